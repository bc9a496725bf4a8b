#include "common/real_directory.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "common/path.hpp"

namespace ondrel {
namespace {

constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// ENOTDIR from an open with O_NOFOLLOW is a link when one stands there.
int link_or(int error, int directory, const char* name) {
  struct stat status {};
  if (error == ENOTDIR && ::fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
    return ELOOP;
  }
  return error;
}

int open_child(int directory, const char* name, UniqueFd& fd) {
  int result = -1;
  do {
    result = ::openat(directory, name, directory_flags);
  } while (result < 0 && errno == EINTR);
  if (result < 0) {
    return link_or(errno, directory, name);
  }
  fd.reset(result);
  return 0;
}

// Creates name in directory with exactly mode and opens it. The umask is
// cleared for the mkdir alone, so that the directory has its mode from the
// start: a chmod afterwards would leave a moment in which a crash keeps the
// umask's mode for good, since a later run finds the directory in place.
int make_child(int directory, const std::string& name, mode_t mode, UniqueFd& child) {
  const mode_t saved_umask = ::umask(0);
  const bool created = ::mkdirat(directory, name.c_str(), mode) == 0;
  const int mkdir_error = errno;
  ::umask(saved_umask);
  if (!created && mkdir_error != EEXIST) {
    return mkdir_error;
  }
  const int error = open_child(directory, name.c_str(), child);
  return error == ENOTDIR ? EEXIST : error;
}

}  // namespace

int open_real_directory(std::string_view path_view, UniqueFd& fd) {
  const std::string path(path_view);
  if (path.find('\0') != std::string::npos) {
    return EINVAL;
  }
  return open_child(AT_FDCWD, path.c_str(), fd);
}

int make_real_directories(std::string_view path, mode_t mode) {
  if (path.empty()) {
    return 0;
  }
  if (path.find('\0') != std::string_view::npos) {
    return EINVAL;
  }
  // Up to the deepest directory that exists; links above it are followed.
  std::vector<std::string> missing;
  std::optional<std::string_view> current = path;
  while (current && !current->empty()) {
    const std::string text(*current);
    struct stat status {};
    if (::stat(text.c_str(), &status) == 0) {
      break;
    }
    if (errno != ENOENT) {
      return errno;
    }
    missing.push_back(text);
    current = parent_path(*current);
  }
  UniqueFd directory;
  if (missing.empty()) {
    const int error = open_real_directory(path, directory);
    return error == ENOTDIR ? EEXIST : error;
  }
  const std::string base = current ? std::string(*current) : std::string();
  if (const int error = open_real_directory(base.empty() ? "." : base, directory); error != 0) {
    return error;
  }
  // From the top down: each one's parent is open by now. (Not a ranges view:
  // clang 14 cannot build those of libstdc++ 12.)
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    const std::optional<std::string_view> name = file_name(*it);
    if (!name) {
      return EINVAL;
    }
    UniqueFd child;
    if (const int error = make_child(directory.get(), std::string(*name), mode, child); error != 0) {
      return error;
    }
    directory = std::move(child);
  }
  return 0;
}

}  // namespace ondrel
