#include "files/directory_reader.hpp"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "errors/try.hpp"
#include "system/system_calls.hpp"

namespace ondrel {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { (void)::closedir(dir); }
};

}  // namespace

sys::Result<DirectoryReader> DirectoryReader::open(const std::string& path) {
  ONDREL_TRY_ASSIGN(UniqueFd fd, sys::open_at(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY));
  return DirectoryReader(std::move(fd));
}

sys::Result<DirectoryReader> DirectoryReader::open(int directory, const std::string& name) {
  ONDREL_TRY_ASSIGN(UniqueFd fd, sys::open_at(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
  return DirectoryReader(std::move(fd));
}

Listing DirectoryReader::entry_names() const {
  std::vector<std::string> names;
  // fdopendir takes over a descriptor of its own, so that ours stays open
  // for the files.
  sys::Result<UniqueFd> listing = sys::dup(fd_.get());
  if (!listing.has_value()) {
    return Unexpected(PartialListing{std::move(listing).error(), {}});
  }
  UniqueFd& listing_fd = listing.value();
  const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listing_fd.get()));
  if (!dir) {
    return Unexpected(PartialListing{SystemError("fdopendir", errno), {}});  // listing_fd closes it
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
  if (errno != 0) {
    return Unexpected(PartialListing{SystemError("readdir", errno), std::move(names)});
  }
  return names;
}

std::vector<std::string> names_read(Listing listing) {
  return listing.has_value() ? std::move(listing).value() : std::move(listing).error().names_read;
}

}  // namespace ondrel
