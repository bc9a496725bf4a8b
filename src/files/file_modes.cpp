/*
 * Formats permission bits as octal text and gives them to a file that is already open.
 */
#include "files/file_modes.hpp"

#include <sys/stat.h>

#include <string>

#include "system/system_calls.hpp"

namespace ondrel {

std::string format_mode(mode_t mode) {
  std::string digits;
  do {
    // Digits come off lowest first and go in front: 0644 grows as "4", "44", "644".
    digits.insert(digits.begin(), static_cast<char>('0' + (mode & 7U)));
    mode >>= 3U;
  } while (mode != 0);
  return "0o" + digits;
}

Expected<void, Error> set_mode_of(int fd, std::string_view shown_path, mode_t mode) {
  const std::string text(shown_path);
  const sys::Result<struct stat> status = sys::fstat(fd);
  if (!status.has_value()) {
    return Unexpected(Error("Failed to get metadata of " + text + ": " + status.error().text(), status.error()));
  }
  // With the bits already right no fchmod is made, so a caller who doesn't own the file still
  // succeeds.
  if ((status.value().st_mode & 0777U) == mode) {
    return {};
  }
  if (const sys::Done changed = sys::fchmod(fd, mode); !changed.has_value()) {
    return Unexpected(Error("Failed to set permission of " + text + ": " + changed.error().text(), changed.error()));
  }
  return {};
}

}  // namespace ondrel
