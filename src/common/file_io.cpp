#include "common/file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

namespace ondrel {

int open_file(const std::string& path, int flags, mode_t mode, UniqueFd& fd) {
  int result = -1;
  do {
    result = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (result < 0 && errno == EINTR);
  if (result < 0) {
    return errno;
  }
  fd.reset(result);
  return 0;
}

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

int copy_all(int from, int to) {
  std::array<char, std::size_t{64} * 1024> buffer{};
  for (;;) {
    const ssize_t count = ::read(from, buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    if (count == 0) {
      return 0;
    }
    if (const int error = write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(count)));
        error != 0) {
      return error;
    }
  }
}

int sync_fd(int fd) {
  int result = 0;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

int rename_path(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace ondrel
