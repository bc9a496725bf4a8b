#pragma once

// Files of a test: whole texts written and read, descriptors written to the
// end, permission bits, what stands at a path, the umask of a scope and
// NUL-separated record files.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <ostream>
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

// Permission bits as four octal digits: "0644".
[[nodiscard]] std::string octal(mode_t bits);

// What stands at a path, without following a final symbolic link: the one
// description of a path that every test compares.
struct Entry {
  enum class Kind { absent, file, directory, link, other };
  Kind kind = Kind::absent;
  mode_t mode = 0;      // permission bits; 0 for a link and for nothing
  std::string content;  // bytes of a file, target of a link
  bool operator==(const Entry&) const = default;

  // The kind and the mode, without a file's bytes: "file 0644",
  // "directory 0755", "link -> TARGET", "other 0644" or "nothing".
  [[nodiscard]] std::string summary() const;
};
// The summary, and a file's bytes.
void PrintTo(const Entry& entry, std::ostream* os);
[[nodiscard]] Entry entry_at(const std::filesystem::path& path);
[[nodiscard]] Entry file_entry(std::string_view content, mode_t mode);
[[nodiscard]] Entry link_entry(std::string_view target);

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
