#include "common/directory_reader.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <string_view>

namespace ondrel {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { (void)::closedir(dir); }
};

int open_retrying(const char* path, int flags) {
  int fd = -1;
  do {
    fd = ::open(path, flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::vector<std::string> directory_entry_names(const std::string& path) {
  std::vector<std::string> names;
  const int fd = open_retrying(path.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) {
    return names;
  }
  // fdopendir takes the descriptor over; closedir closes it.
  const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
  if (!dir) {
    ::close(fd);
    return names;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      names.emplace_back(name);
    }
  }
  return names;
}

UniqueFd open_regular_file(const std::string& directory, const std::string& name, bool follow_links) {
  const std::string path = directory + "/" + name;
  // An O_PATH descriptor names the file without opening it for I/O, so the
  // check below looks at the very file that is then opened.
  const UniqueFd handle(open_retrying(path.c_str(), O_PATH | (follow_links ? 0 : O_NOFOLLOW)));
  struct stat status {};
  if (!handle.valid() || ::fstat(handle.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return UniqueFd();
  }
  const std::string reopen = "/proc/self/fd/" + std::to_string(handle.get());
  return UniqueFd(open_retrying(reopen.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY));
}

std::string read_beginning(int fd, std::size_t limit) {
  std::string text;
  std::array<char, 16384> piece;  // not zeroed: read fills what counts
  while (text.size() < limit) {
    const ssize_t count = ::read(fd, piece.data(), std::min(piece.size(), limit - text.size()));
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      break;
    }
    text.append(piece.data(), static_cast<std::size_t>(count));
  }
  return text;
}

}  // namespace ondrel
