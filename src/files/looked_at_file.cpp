/*
 * Takes hold of a file without reading it, reopens that same file for reading later, and works out
 * which of its read bits take effect where it stands. The descriptor from look_at ties the steps
 * together: reopened and reaching_read_bits both start from its entry in /proc/self/fd, not from
 * the name first given.
 */
#include "files/looked_at_file.hpp"

#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <string>

#include "errors/try.hpp"

namespace ondrel {
namespace {

// O_NOCTTY and O_NONBLOCK cost nothing on a regular file and keep even a
// file swapped in by some other means from taking the terminal or blocking.
constexpr int reading_flags = O_RDONLY | O_NOCTTY | O_NONBLOCK;

// The path under which the kernel knows the file behind fd.
std::optional<std::string> real_path_of(int fd) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  sys::Result<std::string> target = sys::read_link_at(AT_FDCWD, self.c_str(), PATH_MAX);
  // Pipes and sockets have targets such as "pipe:[123]", which are no paths. The kernel appends "
  // (deleted)" once the name is gone.
  if (!target.has_value() || !target.value().starts_with('/') || target.value().ends_with(" (deleted)")) {
    return std::nullopt;
  }
  return std::move(target).value();
}

// Which of others and root's group may search directory.
mode_t searchers_of(const std::string& directory) {
  const sys::Result<struct stat> status = sys::stat(directory.c_str());
  if (!status.has_value() || !S_ISDIR(status.value().st_mode)) {
    return 0;
  }
  const mode_t mode = status.value().st_mode;
  const bool others = (mode & S_IXOTH) != 0;
  // 0755 gives both bits, 0750 with gid 0 only S_IRGRP, and 0750 with another gid none.
  const bool group = others || (status.value().st_gid == 0 && (mode & S_IXGRP) != 0);
  return (others ? S_IROTH : 0) | (group ? S_IRGRP : 0);
}

}  // namespace

sys::Result<LookedAtFile> look_at(int directory, const std::string& name, Links links) {
  if (name.find('\0') != std::string::npos) {
    return Unexpected(SystemError("openat", EINVAL, name));
  }
  // Together with O_PATH, O_NOFOLLOW opens the link itself instead of failing with ELOOP.
  const int no_link = links == Links::followed ? 0 : O_NOFOLLOW;
  ONDREL_TRY_ASSIGN(UniqueFd handle, sys::open_at(directory, name.c_str(), O_PATH | no_link));
  ONDREL_TRY_ASSIGN(const struct stat status, sys::fstat(handle.get()));
  return LookedAtFile(std::move(handle), status, /*readable=*/false);
}

mode_t reaching_read_bits(const LookedAtFile& file) {
  mode_t reach = file.status_.st_mode & S_IROTH;
  if (file.status_.st_gid == 0) {
    reach |= file.status_.st_mode & S_IRGRP;
  }
  const std::optional<std::string> path = real_path_of(file.fd_.get());
  if (!path) {
    return 0;
  }
  // For /a/b/f this asks /a/b, then /a. It stops at slash 0, which also keeps slash - 1 from
  // wrapping, so "/" is left to the return.
  for (std::size_t slash = path->rfind('/'); reach != 0 && slash != std::string::npos && slash > 0;
       slash = path->rfind('/', slash - 1)) {
    reach &= searchers_of(path->substr(0, slash));
  }
  return reach & searchers_of("/");
}

sys::Result<UniqueFd> LookedAtFile::reopened(int own_descriptors) const {
  if (S_ISDIR(status_.st_mode)) {
    return Unexpected(SystemError("open", EISDIR));
  }
  if (!S_ISREG(status_.st_mode)) {
    return Unexpected(SystemError("open", EINVAL));
  }
  const std::string number = std::to_string(fd_.get());
  if (own_descriptors >= 0) {
    return sys::open_at(own_descriptors, number.c_str(), reading_flags);
  }
  const std::string path = "/proc/self/fd/" + number;
  return sys::open_at(AT_FDCWD, path.c_str(), reading_flags);
}

}  // namespace ondrel
