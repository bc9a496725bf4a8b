#include "files/directory_listing.hpp"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <utility>

#include "errors/try.hpp"

namespace ondrel {
namespace {

// One buffer of the kernel's records is read at a time; as much as the C
// library's own directory streams take.
constexpr std::size_t listing_buffer_size = std::size_t{32} * 1024;

bool only_root_changes(const struct stat& status) {
  return S_ISDIR(status.st_mode) && status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// O_NOFOLLOW and O_NONBLOCK: even what root might swap in at the name of a
// regular file is neither followed nor waited on.
sys::Result<UniqueFd> open_regular_by_name(int directory, const std::string& name) {
  return sys::open_at(directory, name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
}

}  // namespace

DirectoryListing::DirectoryListing(UniqueFd fd) : fd_(std::move(fd)) {}

sys::Result<DirectoryListing> DirectoryListing::open(const std::string& path) {
  ONDREL_TRY_ASSIGN(UniqueFd fd, sys::open_at(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY));
  return DirectoryListing(std::move(fd));
}

sys::Result<DirectoryListing> DirectoryListing::open(int directory, const std::string& name) {
  ONDREL_TRY_ASSIGN(UniqueFd fd, sys::open_at(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
  return DirectoryListing(std::move(fd));
}

std::optional<DirectoryEntry> DirectoryListing::next() {
  // The records are read through the directory's own descriptor, which
  // stays open for the *at calls on its files; no stream of the C library
  // (and no copy of the descriptor for it) is needed.
  while (!ended_) {
    if (at_ >= size_) {
      if (!records_) {
        // Not zeroed: the kernel fills what the read counts.
        records_ = std::make_unique_for_overwrite<char[]>(listing_buffer_size);  // NOLINT(modernize-avoid-c-arrays)
      }
      const sys::Result<std::size_t> count = sys::read_directory(fd_.get(), records_.get(), listing_buffer_size);
      at_ = 0;
      size_ = count.has_value() ? count.value() : 0;
      failed_ = !count.has_value();
      ended_ = size_ == 0;
      continue;
    }
    const auto* record =
        reinterpret_cast<const dirent64*>(records_.get() + at_);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    at_ += record->d_reclen;
    const std::string_view name = record->d_name;
    if (name != "." && name != "..") {
      return DirectoryEntry{name, record->d_type};
    }
  }
  return std::nullopt;
}

const std::optional<struct stat>& DirectoryListing::status() const {
  if (!status_) {
    const sys::Result<struct stat> status = sys::fstat(fd_.get());
    status_ = status.has_value() ? std::optional<struct stat>(status.value()) : std::nullopt;
  }
  return *status_;
}

bool DirectoryListing::only_root_changes() const {
  return status().has_value() && ondrel::only_root_changes(*status());
}

int DirectoryListing::own_descriptors() const {
  if (!own_descriptors_) {
    sys::Result<UniqueFd> opened = sys::open_at(AT_FDCWD, "/proc/self/fd", O_PATH | O_DIRECTORY);
    own_descriptors_ = opened.has_value() ? std::move(opened).value() : UniqueFd();
  }
  return own_descriptors_->get();
}

// Through a descriptor that cannot read: safe wherever the entry stands.
sys::Result<LookedAtFile> DirectoryListing::looked_at_and_reopened(std::string_view name, Links links) const {
  ONDREL_TRY_ASSIGN(LookedAtFile file, ondrel::look_at(fd_.get(), std::string(name), links));
  if (file.is_regular()) {
    ONDREL_TRY_ASSIGN(UniqueFd readable, file.reopened(own_descriptors()));
    return LookedAtFile(std::move(readable), file.status_, /*readable=*/true);
  }
  return file;
}

// A link that root put at the name since the listing is looked at as any
// link.
sys::Result<LookedAtFile> DirectoryListing::opened_by_name(std::string_view name, Links links) const {
  sys::Result<UniqueFd> readable = open_regular_by_name(fd_.get(), std::string(name));
  if (!readable.has_value()) {
    if (readable.error().number() == ELOOP) {
      return looked_at_and_reopened(name, links);
    }
    return Unexpected(std::move(readable).error());
  }
  ONDREL_TRY_ASSIGN(const struct stat status, sys::fstat(readable.value().get()));
  return LookedAtFile(std::move(readable).value(), status, /*readable=*/S_ISREG(status.st_mode));
}

sys::Result<LookedAtFile> DirectoryListing::look_at(const DirectoryEntry& entry, Links links) const {
  if (entry.name.find('\0') != std::string_view::npos) {
    return Unexpected(SystemError("fstatat", EINVAL, std::string(entry.name)));
  }
  if (!only_root_changes() || entry.type == DT_LNK) {
    return looked_at_and_reopened(entry.name, links);
  }
  if (entry.type == DT_REG) {
    return opened_by_name(entry.name, links);
  }
  // A type that the listing did not give is looked up first: only a
  // regular file is opened.
  const std::string name(entry.name);
  ONDREL_TRY_ASSIGN(const struct stat status, sys::fstat_at(fd_.get(), name.c_str(), AT_SYMLINK_NOFOLLOW));
  if (S_ISLNK(status.st_mode)) {
    return looked_at_and_reopened(entry.name, links);
  }
  if (!S_ISREG(status.st_mode)) {
    return LookedAtFile(UniqueFd(), status, /*readable=*/false);
  }
  ONDREL_TRY_ASSIGN(UniqueFd readable, open_regular_by_name(fd_.get(), name));
  return LookedAtFile(std::move(readable), status, /*readable=*/true);
}

}  // namespace ondrel
