// A loud child: writes MIB mebibytes of ASCII in all, CHUNK_KIB kibibytes at
// a time, to standard output and standard error in turn.
//
// Usage: bench_writer MIB [CHUNK_KIB]   (CHUNK_KIB defaults to 64)

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t count = ::write(fd, data, size);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      return false;
    }
    data += count;
    size -= static_cast<std::size_t>(count);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    return 2;
  }
  const std::size_t total = std::strtoul(argv[1], nullptr, 10) << 20U;
  const std::size_t chunk = (argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 64) << 10U;
  if (chunk == 0) {
    return 2;
  }
  const std::string block(chunk, 'o');
  int fd = STDOUT_FILENO;
  for (std::size_t written = 0; written < total; written += chunk) {
    if (!write_all(fd, block.data(), std::min(chunk, total - written))) {
      return 1;
    }
    fd = fd == STDOUT_FILENO ? STDERR_FILENO : STDOUT_FILENO;
  }
  return 0;
}
