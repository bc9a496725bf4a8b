#include "files/regular_file.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <optional>
#include <string>

#include "errors/try.hpp"

namespace ondrel {

sys::Result<InspectedFile> inspect_file(int directory, const std::string& name, bool follow_links) {
  if (name.find('\0') != std::string::npos) {
    return Unexpected(SystemError("openat", EINVAL, name));
  }
  sys::Result<UniqueFd> handle = sys::open_at(directory, name.c_str(), O_PATH | (follow_links ? 0 : O_NOFOLLOW));
  if (!handle.has_value()) {
    return Unexpected(std::move(handle).error());
  }
  const sys::Result<struct stat> status = sys::fstat(handle.value().get());
  if (!status.has_value()) {
    return Unexpected(status.error());
  }
  return InspectedFile{std::move(handle).value(), status.value()};
}

namespace {

// The path under which the kernel knows the file behind fd.
std::optional<std::string> real_path_of(int fd) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  sys::Result<std::string> target = sys::read_link_at(AT_FDCWD, self.c_str(), PATH_MAX);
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
  const bool group = others || (status.value().st_gid == 0 && (mode & S_IXGRP) != 0);
  return (others ? S_IROTH : 0) | (group ? S_IRGRP : 0);
}

}  // namespace

mode_t reaching_read_bits(const InspectedFile& file) {
  mode_t reach = file.status.st_mode & S_IROTH;
  if (file.status.st_gid == 0) {
    reach |= file.status.st_mode & S_IRGRP;
  }
  const std::optional<std::string> path = real_path_of(file.handle.get());
  if (!path) {
    return 0;
  }
  for (std::size_t slash = path->rfind('/'); reach != 0 && slash != std::string::npos && slash > 0;
       slash = path->rfind('/', slash - 1)) {
    reach &= searchers_of(path->substr(0, slash));
  }
  return reach & searchers_of("/");
}

namespace {

// O_NOCTTY and O_NONBLOCK cost nothing on a regular file and keep even a
// file swapped in by some other means from taking the terminal or blocking.
constexpr int reading_flags = O_RDONLY | O_NOCTTY | O_NONBLOCK;

// Whether the inspected file may be opened for reading at all.
sys::Done may_be_read(const InspectedFile& file) {
  if (S_ISDIR(file.status.st_mode)) {
    return Unexpected(SystemError("open", EISDIR));
  }
  if (!S_ISREG(file.status.st_mode)) {
    return Unexpected(SystemError("open", EINVAL));
  }
  return {};
}

}  // namespace

sys::Result<UniqueFd> open_for_reading(const InspectedFile& file) {
  ONDREL_TRY(may_be_read(file));
  const std::string path = "/proc/self/fd/" + std::to_string(file.handle.get());
  return sys::open_at(AT_FDCWD, path.c_str(), reading_flags);
}

const sys::Result<UniqueFd>& OwnDescriptors::directory() const {
  if (!directory_) {
    directory_ = sys::open_at(AT_FDCWD, "/proc/self/fd", O_PATH | O_DIRECTORY);
  }
  return *directory_;
}

sys::Result<UniqueFd> OwnDescriptors::open_for_reading(const InspectedFile& file) const {
  const sys::Result<UniqueFd>& own = directory();
  if (!own.has_value()) {
    return ondrel::open_for_reading(file);
  }
  ONDREL_TRY(may_be_read(file));
  const std::string number = std::to_string(file.handle.get());
  return sys::open_at(own.value().get(), number.c_str(), reading_flags);
}

sys::Result<UniqueFd> open_regular_file(int directory, const std::string& name, bool follow_links) {
  ONDREL_TRY_ASSIGN(const InspectedFile file, inspect_file(directory, name, follow_links));
  return open_for_reading(file);
}

sys::Result<std::string> read_at_most(int fd, std::size_t limit, std::size_t expected_size, bool ends_short) {
  // Room for the expected size and a byte more, so that the read which finds
  // the end needs no larger buffer: the text is read in place, never copied.
  // A file that grows meanwhile is read on a page at a time, the buffer
  // growing as strings do.
  constexpr std::size_t page = 4096;
  std::string content;
  content.reserve(std::min(expected_size, limit) + 1);
  for (;;) {
    const std::size_t old_size = content.size();
    const std::size_t left = limit + 1 - old_size;
    if (left == 0) {
      return content;
    }
    const std::size_t room = std::min(content.capacity() > old_size ? content.capacity() - old_size : page, left);
    content.resize(old_size + room);
    ONDREL_TRY_ASSIGN(const std::size_t count, sys::read(fd, content.data() + old_size, room));
    content.resize(old_size + count);
    if (count == 0 || (ends_short && short_read_ends_file(count, room, content.size(), expected_size))) {
      return content;
    }
  }
}

sys::Result<std::string> read_beginning(int fd, std::size_t limit) {
  std::string text;
  std::array<char, 16384> piece;  // not zeroed: read fills what counts
  while (text.size() < limit) {
    ONDREL_TRY_ASSIGN(const std::size_t count,
                      sys::read(fd, piece.data(), std::min(piece.size(), limit - text.size())));
    if (count == 0) {
      break;
    }
    text.append(piece.data(), count);
  }
  return text;
}

}  // namespace ondrel
