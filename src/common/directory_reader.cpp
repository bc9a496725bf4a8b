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

int open_at_retrying(int dir_fd, const char* path, int flags) {
  int fd = -1;
  do {
    fd = ::openat(dir_fd, path, flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The process's own descriptor directory, through which an O_PATH descriptor
// is opened for reading as the very file it names. Opened once per run.
int own_descriptors() {
  static const UniqueFd fd(open_at_retrying(AT_FDCWD, "/proc/self/fd", O_PATH | O_DIRECTORY));
  return fd.get();
}

}  // namespace

DirectoryReader::DirectoryReader(const std::string& path)
    : fd_(open_at_retrying(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY)) {}

std::vector<std::string> DirectoryReader::entry_names() const {
  std::vector<std::string> names;
  if (!fd_.valid()) {
    return names;
  }
  // fdopendir takes over a descriptor of its own, so that ours stays open
  // for the files.
  const int listing_fd = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
  if (listing_fd < 0) {
    return names;
  }
  const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listing_fd));
  if (!dir) {
    ::close(listing_fd);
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

UniqueFd DirectoryReader::open_regular_file(const std::string& name, bool follow_links) const {
  if (!fd_.valid()) {
    return UniqueFd();
  }
  return open_regular_file_at(fd_.get(), name, follow_links);
}

UniqueFd open_regular_file_at(int directory, const std::string& name, bool follow_links) {
  if (own_descriptors() < 0) {
    return UniqueFd();
  }
  // An O_PATH descriptor names the file without opening it for I/O, so the
  // check below looks at the very file that is then opened.
  const UniqueFd handle(open_at_retrying(directory, name.c_str(), O_PATH | (follow_links ? 0 : O_NOFOLLOW)));
  struct stat status {};
  if (!handle.valid() || ::fstat(handle.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return UniqueFd();
  }
  const std::string number = std::to_string(handle.get());
  return UniqueFd(open_at_retrying(own_descriptors(), number.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY));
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
