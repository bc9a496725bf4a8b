#include "files/file_modes.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "errors/system_error.hpp"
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

std::string format_mode(mode_t mode) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + (mode & 7U)));
    mode >>= 3U;
  } while (mode != 0);
  return "0o" + digits;
}

Expected<void, Error> set_mode(std::string_view path, mode_t mode) {
  const std::string text(path);
  if (mode == 0) {
    return {};
  }
  if (text.find('\0') != std::string::npos) {
    const SystemError invalid("stat", EINVAL, text);
    return Unexpected(Error("Failed to get metadata of " + text + ": " + invalid.text(), invalid));
  }
  const sys::Result<struct stat> status = sys::stat(text.c_str());
  if (!status.has_value()) {
    return Unexpected(Error("Failed to get metadata of " + text + ": " + status.error().text(), status.error()));
  }
  if ((status.value().st_mode & 0777U) == mode) {
    return {};
  }
  if (const sys::Done changed = sys::chmod(text.c_str(), mode); !changed.has_value()) {
    return Unexpected(Error("Failed to set permission of " + text + ": " + changed.error().text(), changed.error()));
  }
  return {};
}

Expected<void, Error> set_mode_of(int fd, std::string_view shown_path, mode_t mode) {
  const std::string text(shown_path);
  const sys::Result<struct stat> status = sys::fstat(fd);
  if (!status.has_value()) {
    return Unexpected(Error("Failed to get metadata of " + text + ": " + status.error().text(), status.error()));
  }
  if ((status.value().st_mode & 0777U) == mode) {
    return {};
  }
  if (const sys::Done changed = sys::fchmod(fd, mode); !changed.has_value()) {
    return Unexpected(Error("Failed to set permission of " + text + ": " + changed.error().text(), changed.error()));
  }
  return {};
}

Expected<void, Error> ensure_directory(std::string_view path, const ModeTrace& trace) {
  const std::string text(path);
  if (const sys::Done made = make_real_directories(path, new_directory_mode); !made.has_value()) {
    return Unexpected(Error("Failed to create dir " + text + ": " + made.error().text(), made.error()));
  }
  if (trace) {
    trace(text, new_directory_mode);
  }
  // The mode goes to the directory itself, never through a link.
  const sys::Result<UniqueFd> directory = open_real_directory(path);
  if (!directory.has_value()) {
    return Unexpected(Error("Failed to get metadata of " + text + ": " + directory.error().text(), directory.error()));
  }
  return set_mode_of(directory.value().get(), text, new_directory_mode);
}

}  // namespace ondrel
