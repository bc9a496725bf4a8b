#include "files/existence.hpp"

#include <sys/stat.h>

#include <string>

#include "files/real_directory.hpp"
#include "system/system_calls.hpp"
#include "system/unique_fd.hpp"

namespace ondrel {
namespace {

// Directories that the tool creates are never group- or world-writable and
// always readable by the daemons, whatever the umask: root-owned directories
// under /etc and /usr/local that others could write to would let them plant
// artefacts, and ones that the bus daemon cannot read hide the claim.
constexpr mode_t new_directory_mode = 0755;

}  // namespace

bool path_exists(std::string_view path) {
  const std::string text(path);
  if (text.find('\0') != std::string::npos) {
    return false;
  }
  return sys::stat(text.c_str()).has_value();
}

FileStep ensure_directory(std::string_view path) {
  const std::string text(path);
  if (const sys::Done made = make_real_directories(path, new_directory_mode); !made.has_value()) {
    return {{}, Unexpected(Error("Failed to create dir " + text + ": " + made.error().text(), made.error()))};
  }
  FileStep step{{ModeGiven{text, new_directory_mode}}, {}};
  // The mode goes to the directory itself, never through a link.
  const sys::Result<UniqueFd> directory = open_real_directory(path);
  if (!directory.has_value()) {
    step.result =
        Unexpected(Error("Failed to get metadata of " + text + ": " + directory.error().text(), directory.error()));
    return step;
  }
  step.result = set_mode_of(directory.value().get(), text, new_directory_mode);
  return step;
}

}  // namespace ondrel
