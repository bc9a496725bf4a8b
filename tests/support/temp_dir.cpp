/*
 * Creates uniquely named scratch directories; make_temp_directory leaves removal to its caller,
 * while TempDir removes its own on destruction.
 */
#include "support/temp_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace ondrel::test {

std::filesystem::path make_temp_directory(std::string_view prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/" + std::string(prefix) + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed for " + pattern);
  }
  return pattern;
}

TempDir::TempDir() : path_(make_temp_directory("ondrel-test-")) {}

TempDir::~TempDir() {
  std::error_code ignored;
  // Make everything removable again: tests set restrictive modes.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ignored)) {
    // The chmod happens before the iterator descends, so even a mode 0000 directory can be
    // emptied; links are skipped because chmod would change their targets.
    if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
      ::chmod(entry.path().c_str(), 0700);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace ondrel::test
