#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "files/looked_at_file.hpp"
#include "system/system_calls.hpp"
#include "system/unique_fd.hpp"

namespace ondrel {

// One name of a listing and the type of file that the listing gave for it
// (a DT_ value of <dirent.h>; DT_UNKNOWN where the file system tells none).
// The type is what stood there when the directory was read: only where
// nobody else can change the directory may it stand for a later look.
struct DirectoryEntry {
  std::string_view name;
  unsigned char type = 0;
};

// One directory, opened once and walked name by name through its descriptor
// (never through a shell, so any number of entries is fine); what was walked
// past is not kept.
class DirectoryListing {
 public:
  // The directory at path, following links.
  [[nodiscard]] static sys::Result<DirectoryListing> open(const std::string& path);
  // The directory name in directory, never through a link at that name.
  [[nodiscard]] static sys::Result<DirectoryListing> open(int directory, const std::string& name);

  // The next entry, without "." and "..", in the order the file system gives
  // them; none at the end or once the listing failed (complete() tells
  // which). The name stands until the next call.
  [[nodiscard]] std::optional<DirectoryEntry> next();
  // Whether the walk reached the end without a failure.
  [[nodiscard]] bool complete() const { return ended_ && !failed_; }

  // The directory's status; none when it cannot be told.
  [[nodiscard]] const std::optional<struct stat>& status() const;
  // The directory's descriptor, for the calls on its entries' names that no
  // look makes (a link's target).
  [[nodiscard]] int descriptor() const { return fd_.get(); }

  // Looks at an entry and opens it for reading if it is a regular file (a
  // FIFO or a device is never opened): through a descriptor that cannot read
  // (look_at), reopened from that descriptor, so that what was decided holds
  // for the very file that is read. In a directory that only root can change
  // (owned by root, writable by neither group nor others, ACLs' mask
  // included) the type that the listing gave still holds, as nobody but root
  // can put another file at the name since: a regular file there is opened
  // at once by its name, without following a link or waiting, and looked at
  // through what was opened.
  [[nodiscard]] sys::Result<LookedAtFile> look_at(const DirectoryEntry& entry, Links links) const;

 private:
  explicit DirectoryListing(UniqueFd fd);

  [[nodiscard]] bool only_root_changes() const;
  [[nodiscard]] sys::Result<LookedAtFile> looked_at_and_reopened(std::string_view name, Links links) const;
  [[nodiscard]] sys::Result<LookedAtFile> opened_by_name(std::string_view name, Links links) const;
  [[nodiscard]] int own_descriptors() const;

  UniqueFd fd_;
  std::unique_ptr<char[]> records_;
  std::size_t at_ = 0;
  std::size_t size_ = 0;
  bool ended_ = false;
  bool failed_ = false;
  mutable std::optional<std::optional<struct stat>> status_;
  // This process's descriptors as a directory (/proc/self/fd), opened by the
  // first file that is reopened, so that a walk that reopens none (every
  // file opened at its name in a directory that only root changes) never
  // opens it: each file is then reopened in one step of a path walk instead
  // of four. Where it cannot be opened, files are reopened through the whole
  // path.
  mutable std::optional<UniqueFd> own_descriptors_;
};

}  // namespace ondrel
