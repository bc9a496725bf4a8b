#include "files/real_directory.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "files/path.hpp"

namespace ondrel {
namespace {

constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;

// ENOTDIR from an open with O_NOFOLLOW is a link when one stands there.
SystemError link_or(SystemError error, int directory, const char* name) {
  if (error.number() == ENOTDIR) {
    const sys::Result<struct stat> status = sys::fstat_at(directory, name, AT_SYMLINK_NOFOLLOW);
    if (status.has_value() && S_ISLNK(status.value().st_mode)) {
      return SystemError(error.call(), ELOOP, error.path());
    }
  }
  return error;
}

sys::Result<UniqueFd> open_child(int directory, const char* name) {
  sys::Result<UniqueFd> fd = sys::open_at(directory, name, directory_flags);
  if (!fd.has_value()) {
    return Unexpected(link_or(std::move(fd).error(), directory, name));
  }
  return fd;
}

SystemError with_number(const SystemError& error, int number) {
  return SystemError(error.call(), number, error.path());
}

// Creates name in directory with exactly mode and opens it. The umask is
// cleared for the mkdir alone, so that the directory has its mode from the
// start: a chmod afterwards would leave a moment in which a crash keeps the
// umask's mode for good, since a later run finds the directory in place.
sys::Result<UniqueFd> make_child(int directory, const std::string& name, mode_t mode) {
  const mode_t saved_umask = ::umask(0);
  const sys::Done created = sys::mkdir_at(directory, name.c_str(), mode);
  ::umask(saved_umask);
  if (!created.has_value() && created.error().number() != EEXIST) {
    return Unexpected(created.error());
  }
  sys::Result<UniqueFd> child = open_child(directory, name.c_str());
  if (!child.has_value() && child.error().number() == ENOTDIR) {
    return Unexpected(with_number(child.error(), EEXIST));
  }
  return child;
}

}  // namespace

sys::Result<UniqueFd> open_real_directory(std::string_view path_view) {
  const std::string path(path_view);
  if (path.find('\0') != std::string::npos) {
    return Unexpected(SystemError("openat", EINVAL, path));
  }
  return open_child(AT_FDCWD, path.c_str());
}

sys::Done make_real_directories(std::string_view path, mode_t mode) {
  if (path.empty()) {
    return {};
  }
  if (path.find('\0') != std::string_view::npos) {
    return Unexpected(SystemError("mkdirat", EINVAL, std::string(path)));
  }
  // Up to the deepest directory that exists; links above it are followed.
  std::vector<std::string> missing;
  std::optional<std::string_view> current = path;
  while (current && !current->empty()) {
    const std::string text(*current);
    const sys::Result<struct stat> status = sys::stat(text.c_str());
    if (status.has_value()) {
      break;
    }
    if (status.error().number() != ENOENT) {
      return Unexpected(status.error());
    }
    missing.push_back(text);
    current = parent_path(*current);
  }
  if (missing.empty()) {
    sys::Result<UniqueFd> existing = open_real_directory(path);
    if (!existing.has_value()) {
      const SystemError& error = existing.error();
      return Unexpected(error.number() == ENOTDIR ? with_number(error, EEXIST) : error);
    }
    return {};
  }
  const std::string base = current ? std::string(*current) : std::string();
  sys::Result<UniqueFd> directory = open_real_directory(base.empty() ? "." : base);
  if (!directory.has_value()) {
    return Unexpected(directory.error());
  }
  // From the top down: each one's parent is open by now. (Not a ranges view:
  // clang 14 cannot build those of libstdc++ 12.)
  UniqueFd parent = std::move(directory).value();
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    const std::optional<std::string_view> name = file_name(*it);
    if (!name) {
      return Unexpected(SystemError("mkdirat", EINVAL, *it));
    }
    sys::Result<UniqueFd> child = make_child(parent.get(), std::string(*name), mode);
    if (!child.has_value()) {
      // The call saw a name in its parent; the error names the whole path.
      return Unexpected(SystemError(child.error().call(), child.error().number(), *it));
    }
    parent = std::move(child).value();
  }
  return {};
}

}  // namespace ondrel
