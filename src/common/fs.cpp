#include "common/fs.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>

#include "common/file_io.hpp"
#include "common/real_directory.hpp"
#include "common/syslog.hpp"
#include "common/system_error.hpp"
#include "common/unique_fd.hpp"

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
  struct stat status {};
  return ::stat(text.c_str(), &status) == 0;
}

std::string format_mode(mode_t mode) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + (mode & 7U)));
    mode >>= 3U;
  } while (mode != 0);
  return "0o" + digits;
}

bool set_mode(std::string_view path, mode_t mode) {
  const std::string text(path);
  syslog_message(Priority::debug, "To set mode " + format_mode(mode) + " for " + text);
  if (mode == 0) {
    return true;
  }
  struct stat status {};
  if (text.find('\0') != std::string::npos) {
    syslog_message(Priority::warning, "Failed to get metadata of " + text + ": " + os_error_text(EINVAL));
    return false;
  }
  if (::stat(text.c_str(), &status) != 0) {
    syslog_message(Priority::warning, "Failed to get metadata of " + text + ": " + os_error_text(errno));
    return false;
  }
  if ((status.st_mode & 0777U) == mode) {
    return true;
  }
  int rc = 0;
  do {
    rc = ::chmod(text.c_str(), mode);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    syslog_message(Priority::warning, "Failed to set permission of " + text + ": " + os_error_text(errno));
    return false;
  }
  return true;
}

bool set_mode_of(int fd, std::string_view shown_path, mode_t mode) {
  const std::string text(shown_path);
  syslog_message(Priority::debug, "To set mode " + format_mode(mode) + " for " + text);
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    syslog_message(Priority::warning, "Failed to get metadata of " + text + ": " + os_error_text(errno));
    return false;
  }
  if ((status.st_mode & 0777U) == mode) {
    return true;
  }
  if (const int error = change_mode(fd, mode); error != 0) {
    syslog_message(Priority::warning, "Failed to set permission of " + text + ": " + os_error_text(error));
    return false;
  }
  return true;
}

bool ensure_directory(std::string_view path) {
  const std::string text(path);
  if (const int error = make_real_directories(path, new_directory_mode); error != 0) {
    syslog_message(Priority::warning, "Failed to create dir " + text + ": " + os_error_text(error));
    return false;
  }
  // The mode goes to the directory itself, never through a link.
  UniqueFd directory;
  if (const int error = open_real_directory(path, directory); error != 0) {
    syslog_message(Priority::debug, "To set mode " + format_mode(new_directory_mode) + " for " + text);
    syslog_message(Priority::warning, "Failed to get metadata of " + text + ": " + os_error_text(error));
    return false;
  }
  return set_mode_of(directory.get(), text, new_directory_mode);
}

}  // namespace ondrel
