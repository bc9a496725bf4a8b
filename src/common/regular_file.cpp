#include "common/regular_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ondrel {

int inspect_file(const std::string& path, InspectedFile& file) {
  if (path.find('\0') != std::string::npos) {
    return EINVAL;
  }
  int result = -1;
  do {
    result = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  } while (result < 0 && errno == EINTR);
  if (result < 0) {
    return errno;
  }
  file.handle.reset(result);
  return ::fstat(result, &file.status) == 0 ? 0 : errno;
}

int open_for_reading(const InspectedFile& file, UniqueFd& fd) {
  if (S_ISDIR(file.status.st_mode)) {
    return EISDIR;
  }
  if (!S_ISREG(file.status.st_mode)) {
    return EINVAL;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(file.handle.get());
  int result = -1;
  do {
    // O_NOCTTY and O_NONBLOCK cost nothing on a regular file and keep even a
    // file swapped in by some other means from taking the terminal or
    // blocking.
    result = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (result < 0 && errno == EINTR);
  if (result < 0) {
    return errno;
  }
  fd.reset(result);
  return 0;
}

int read_at_most(int fd, std::size_t limit, std::size_t expected_size, std::string& content) {
  // Room for the expected size and a byte more, so that the read which finds
  // the end needs no larger buffer: the text is read in place, never copied.
  // A file that grows meanwhile is read on a page at a time, the buffer
  // growing as strings do.
  constexpr std::size_t page = 4096;
  content.clear();
  content.reserve(std::min(expected_size, limit) + 1);
  for (;;) {
    const std::size_t old_size = content.size();
    const std::size_t left = limit + 1 - old_size;
    if (left == 0) {
      return 0;
    }
    const std::size_t room = std::min(content.capacity() > old_size ? content.capacity() - old_size : page, left);
    content.resize(old_size + room);
    ssize_t count = 0;
    do {
      count = ::read(fd, content.data() + old_size, room);
    } while (count < 0 && errno == EINTR);
    const int saved_errno = errno;
    content.resize(old_size + (count > 0 ? static_cast<std::size_t>(count) : 0));
    if (count < 0) {
      content.clear();
      return saved_errno;
    }
    if (count == 0) {
      return 0;
    }
  }
}

}  // namespace ondrel
