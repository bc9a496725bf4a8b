#include "common/fs.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "common/path.hpp"
#include "common/syslog.hpp"
#include "common/system_error.hpp"

namespace ondrel {
namespace {

// Directories that the tool creates are never group- or world-writable,
// whatever the umask: root-owned directories under /etc and /usr/local that
// others could write to would let them plant artefacts.
constexpr mode_t new_directory_mode = 0755;

bool is_directory(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// mkdir that counts an existing directory as success. Returns 0 or errno.
int make_one_directory(const std::string& path) {
  if (::mkdir(path.c_str(), new_directory_mode) == 0) {
    return 0;
  }
  const int error = errno;
  if (error != ENOENT && is_directory(path)) {
    return 0;
  }
  return error;
}

// Creates path and its missing ancestors. Returns 0 or errno.
int make_directories(std::string_view path) {
  std::vector<std::string> missing;
  std::optional<std::string_view> current = path;
  while (current && !current->empty()) {
    std::string text(*current);
    const int error = make_one_directory(text);
    if (error == 0) {
      break;
    }
    if (error != ENOENT) {
      return error;
    }
    missing.push_back(std::move(text));
    current = parent_path(*current);
  }
  // From the top down: each one's parent exists by now. (Not a ranges view:
  // clang 14 cannot build those of libstdc++ 12.)
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (const int error = make_one_directory(*it); error != 0) {
      return error;
    }
  }
  return 0;
}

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

bool ensure_directory(std::string_view path) {
  const std::string text(path);
  if (text.find('\0') != std::string::npos) {
    syslog_message(Priority::warning, "Failed to create dir " + text + ": " + os_error_text(EINVAL));
    return false;
  }
  if (const int error = make_directories(path); error != 0) {
    syslog_message(Priority::warning, "Failed to create dir " + text + ": " + os_error_text(error));
    return false;
  }
  return set_mode(path, 0755);
}

}  // namespace ondrel
