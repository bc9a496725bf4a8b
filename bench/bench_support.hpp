#pragma once

// Small pieces that several benchmark programs share.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "system/unique_fd.hpp"

namespace bench {

struct Pipe {
  ondrel::UniqueFd read_end;
  ondrel::UniqueFd write_end;
};

// Both ends close-on-exec; a benchmark that cannot make one has nothing to
// measure.
inline Pipe make_pipe() {
  std::array<int, 2> fds{-1, -1};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
    std::abort();
  }
  return Pipe{ondrel::UniqueFd(fds[0]), ondrel::UniqueFd(fds[1])};
}

// Appends the whole file to content; false when it cannot be read.
inline bool read_file(const char* path, std::string& content) {
  const ondrel::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    return false;
  }
  std::array<char, 65536> buffer{};
  for (;;) {
    const ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      return count == 0;
    }
    content.append(buffer.data(), static_cast<std::size_t>(count));
  }
}

}  // namespace bench
