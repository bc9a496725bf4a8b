#include "files/listed_file.hpp"

#include <fcntl.h>

#include <cerrno>
#include <utility>

#include "files/regular_file.hpp"

namespace ondrel {
namespace {

bool only_root_changes(int fd) {
  if (fd < 0) {
    return false;
  }
  const sys::Result<struct stat> status = sys::fstat(fd);
  return status.has_value() && S_ISDIR(status.value().st_mode) && status.value().st_uid == 0 &&
         (status.value().st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Through a descriptor that cannot read: safe wherever the entry stands.
sys::Result<ListedEntry> inspected_entry(const SearchedDirectory& directory, const std::string& name,
                                         bool follow_links) {
  sys::Result<InspectedFile> file = inspect_file(directory.descriptor(), name, follow_links);
  if (!file.has_value()) {
    return Unexpected(std::move(file).error());
  }
  ListedEntry entry{file.value().status, UniqueFd()};
  if (S_ISREG(entry.status.st_mode)) {
    sys::Result<UniqueFd> readable = directory.open_for_reading(file.value());
    if (!readable.has_value()) {
      return Unexpected(std::move(readable).error());
    }
    entry.readable = std::move(readable).value();
  }
  return entry;
}

}  // namespace

SearchedDirectory::SearchedDirectory(int fd, const OwnDescriptors* own)
    : fd_(fd), own_(own), only_root_changes_(ondrel::only_root_changes(fd)) {}

sys::Result<UniqueFd> SearchedDirectory::open_for_reading(const InspectedFile& file) const {
  return own_ != nullptr ? own_->open_for_reading(file) : ondrel::open_for_reading(file);
}

sys::Result<ListedEntry> open_listed_entry(const SearchedDirectory& directory, const std::string& name,
                                           bool follow_links) {
  if (name.find('\0') != std::string::npos) {
    return Unexpected(SystemError("fstatat", EINVAL, name));
  }
  if (!directory.only_root_changes()) {
    return inspected_entry(directory, name, follow_links);
  }
  const sys::Result<struct stat> status = sys::fstat_at(directory.descriptor(), name.c_str(), AT_SYMLINK_NOFOLLOW);
  if (!status.has_value()) {
    return Unexpected(status.error());
  }
  if (S_ISLNK(status.value().st_mode)) {
    return inspected_entry(directory, name, follow_links);
  }
  ListedEntry entry{status.value(), UniqueFd()};
  if (S_ISREG(entry.status.st_mode)) {
    // O_NOFOLLOW and O_NONBLOCK: even what root might swap in meanwhile is
    // neither followed nor waited on.
    sys::Result<UniqueFd> readable =
        sys::open_at(directory.descriptor(), name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (!readable.has_value()) {
      return Unexpected(std::move(readable).error());
    }
    entry.readable = std::move(readable).value();
  }
  return entry;
}

}  // namespace ondrel
