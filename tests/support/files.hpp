#pragma once

// Files of a test: whole texts written and read, descriptors written to the
// end, permission bits, the umask of a scope and NUL-separated record files.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::test {

// Writes the whole text, creating the parent directories.
void write_text_file(const std::filesystem::path& path, std::string_view contents);
// The whole content of a file, or nothing when it cannot be read.
[[nodiscard]] std::optional<std::string> read_text_file(const std::filesystem::path& path);

// Writes all of data, again after an interrupted or short write.
[[nodiscard]] bool write_all(int fd, std::string_view data);

// The permission bits of a path (following links); fails the test when the
// path cannot be looked at.
[[nodiscard]] mode_t mode_of(const std::filesystem::path& path);

// Sets the process umask, which every run inherits, for one scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask);
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;
  ~ScopedUmask();

 private:
  mode_t previous_;
};

// The NUL-terminated fields of a record file; complete is false when the
// data ends inside a field (which is then left out).
[[nodiscard]] std::vector<std::string> split_nul_fields(std::string_view data, bool& complete);

}  // namespace ondrel::test
