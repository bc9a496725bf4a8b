#include "common/directory_reader.hpp"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "common/regular_file.hpp"
#include "common/system_calls.hpp"

namespace ondrel {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { (void)::closedir(dir); }
};

UniqueFd open_directory(const std::string& path) {
  sys::Result<UniqueFd> fd = sys::open_at(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY);
  return fd.has_value() ? std::move(fd).value() : UniqueFd();
}

}  // namespace

DirectoryReader::DirectoryReader(const std::string& path) : fd_(open_directory(path)) {}

DirectoryReader::DirectoryReader(int directory, const std::string& name) {
  sys::Result<UniqueFd> fd = sys::open_at(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd.has_value()) {
    fd_ = std::move(fd).value();
  }
}

std::vector<std::string> DirectoryReader::entry_names(bool* complete) const {
  std::vector<std::string> names;
  if (complete != nullptr) {
    *complete = false;
  }
  if (!fd_.valid()) {
    return names;
  }
  // fdopendir takes over a descriptor of its own, so that ours stays open
  // for the files.
  sys::Result<UniqueFd> listing = sys::dup(fd_.get());
  if (!listing.has_value()) {
    return names;
  }
  UniqueFd& listing_fd = listing.value();
  const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listing_fd.get()));
  if (!dir) {
    return names;  // listing_fd closes it
  }
  (void)listing_fd.release();  // the DIR owns it now
  for (;;) {
    errno = 0;  // readdir tells an error from the end only by errno
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      break;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      names.emplace_back(name);
    }
  }
  if (complete != nullptr) {
    *complete = errno == 0;
  }
  return names;
}

UniqueFd DirectoryReader::open_regular_file(const std::string& name, bool follow_links) const {
  if (!fd_.valid()) {
    return UniqueFd();
  }
  return ondrel::open_regular_file(fd_.get(), name, follow_links);
}

}  // namespace ondrel
