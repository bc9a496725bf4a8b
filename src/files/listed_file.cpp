/*
 * Looks at one entry of a directory and opens it for reading if it is a regular file, by one of
 * two routes. Where only root changes the directory, the entry is opened by its name; elsewhere,
 * and for links, inspect_file yields a descriptor first and the opening goes through that. The
 * constructors of SearchedDirectory settle which route applies, once, and both overloads of
 * open_listed_entry ask for that answer. The overload for a listing's entry hands over to the one
 * for a name where the listed type alone does not decide.
 */
#include "files/listed_file.hpp"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <utility>

#include "files/regular_file.hpp"

namespace ondrel {
namespace {

// Root's 0755 passes; 0775 fails even where the group is root's, and so does 1777, since the
// sticky bit is not considered.
bool only_root_changes(const struct stat& status) {
  return S_ISDIR(status.st_mode) && status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A negative descriptor (AT_FDCWD among them) or a failed fstat counts as a directory that others
// may change, which leads to the route through inspect_file.
bool only_root_changes(int fd) {
  if (fd < 0) {
    return false;
  }
  const sys::Result<struct stat> status = sys::fstat(fd);
  return status.has_value() && only_root_changes(status.value());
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

// O_NOFOLLOW and O_NONBLOCK: even what root might swap in at the name of a
// regular file is neither followed nor waited on.
sys::Result<UniqueFd> open_named_regular_file(const SearchedDirectory& directory, const std::string& name) {
  return sys::open_at(directory.descriptor(), name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
}

}  // namespace

SearchedDirectory::SearchedDirectory(int fd, const OwnDescriptors* own)
    : fd_(fd), own_(own), only_root_changes_(ondrel::only_root_changes(fd)) {}

SearchedDirectory::SearchedDirectory(int fd, const struct stat& status, const OwnDescriptors& own)
    : fd_(fd), own_(&own), only_root_changes_(fd >= 0 && ondrel::only_root_changes(status)) {}

sys::Result<UniqueFd> SearchedDirectory::open_for_reading(const InspectedFile& file) const {
  return own_ != nullptr ? own_->open_for_reading(file) : ondrel::open_for_reading(file);
}

sys::Result<ListedEntry> open_listed_entry(const SearchedDirectory& directory, const std::string& name,
                                           bool follow_links) {
  // c_str() would end at the NUL, and the calls below would look up a shorter, different name.
  if (name.find('\0') != std::string::npos) {
    return Unexpected(SystemError("fstatat", EINVAL, name));
  }
  if (!directory.only_root_changes()) {
    return inspected_entry(directory, name, follow_links);
  }
  // The status must be the link's own here: a followed link would look like its target and miss
  // the branch for links below.
  const sys::Result<struct stat> status = sys::fstat_at(directory.descriptor(), name.c_str(), AT_SYMLINK_NOFOLLOW);
  if (!status.has_value()) {
    return Unexpected(status.error());
  }
  if (S_ISLNK(status.value().st_mode)) {
    return inspected_entry(directory, name, follow_links);
  }
  ListedEntry entry{status.value(), UniqueFd()};
  if (S_ISREG(entry.status.st_mode)) {
    sys::Result<UniqueFd> readable = open_named_regular_file(directory, name);
    if (!readable.has_value()) {
      return Unexpected(std::move(readable).error());
    }
    entry.readable = std::move(readable).value();
  }
  return entry;
}

sys::Result<ListedEntry> open_listed_entry(const SearchedDirectory& directory, const DirectoryEntry& entry,
                                           bool follow_links) {
  // A name with a NUL goes to the other overload as well, which turns it into EINVAL.
  if (!directory.only_root_changes() || entry.name.find('\0') != std::string::npos) {
    return open_listed_entry(directory, entry.name, follow_links);
  }
  if (entry.type == DT_LNK) {
    return inspected_entry(directory, entry.name, follow_links);
  }
  // DT_UNKNOWN lands here too: without a sure DT_REG, the status has to come before any open.
  if (entry.type != DT_REG) {
    return open_listed_entry(directory, entry.name, follow_links);
  }
  sys::Result<UniqueFd> readable = open_named_regular_file(directory, entry.name);
  if (!readable.has_value()) {
    // A link that root put at the name since the listing is looked at as
    // any link.
    if (readable.error().number() == ELOOP) {
      return inspected_entry(directory, entry.name, follow_links);
    }
    return Unexpected(std::move(readable).error());
  }
  const sys::Result<struct stat> status = sys::fstat(readable.value().get());
  if (!status.has_value()) {
    return Unexpected(status.error());
  }
  ListedEntry listed{status.value(), UniqueFd()};
  // If root replaced the file since the listing, the status tells the new type; the descriptor
  // then closes on return and readable stays empty.
  if (S_ISREG(listed.status.st_mode)) {
    listed.readable = std::move(readable).value();
  }
  return listed;
}

}  // namespace ondrel
