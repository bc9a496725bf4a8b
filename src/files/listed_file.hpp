#pragma once

#include <sys/stat.h>

#include <string>

#include "files/directory_reader.hpp"
#include "files/regular_file.hpp"
#include "system/system_calls.hpp"
#include "system/unique_fd.hpp"

namespace ondrel {

// A directory that is searched file by file: its descriptor (not owned), and
// whether only root can change what its names stand for. A search that reads
// many files names the OwnDescriptors through which they are reopened (it
// must outlive this); a file alone is reopened through its whole path.
class SearchedDirectory {
 public:
  explicit SearchedDirectory(int fd, const OwnDescriptors* own = nullptr);
  SearchedDirectory(int fd, const OwnDescriptors& own) : SearchedDirectory(fd, &own) {}
  SearchedDirectory(int fd, const OwnDescriptors&& own) = delete;  // it would not outlive this
  // With the directory's status, where the caller has looked at it already.
  SearchedDirectory(int fd, const struct stat& status, const OwnDescriptors& own);
  SearchedDirectory(int fd, const struct stat& status, const OwnDescriptors&& own) = delete;

  [[nodiscard]] int descriptor() const { return fd_; }
  // open_for_reading, through the search's OwnDescriptors where it has one.
  [[nodiscard]] sys::Result<UniqueFd> open_for_reading(const InspectedFile& file) const;
  // Owned by root and writable by neither its group nor others: nobody but
  // root can put another file at one of its names (through ACLs neither,
  // whose mask shows in the group bits).
  [[nodiscard]] bool only_root_changes() const { return only_root_changes_; }

 private:
  int fd_;
  const OwnDescriptors* own_;
  bool only_root_changes_;
};

// What stands at a name of a searched directory: its status (a link's
// target's, where links are followed), and, only when that is a regular
// file's, the file open for reading; for anything else nothing is opened.
struct ListedEntry {
  struct stat status {};
  UniqueFd readable;
};

// Looks at name in directory and opens it for reading if it is a regular
// file; a FIFO or a device is never opened. In a directory that only root
// changes, a regular file at the name (no link) is opened right after the
// look, by its name: nobody else can swap it in between. Anything else (a
// link, any entry of a directory that others may change) is looked at
// through a descriptor that cannot read (inspect_file of regular_file.hpp)
// and opened through that descriptor, so that what was decided holds for
// the very file that is read.
[[nodiscard]] sys::Result<ListedEntry> open_listed_entry(const SearchedDirectory& directory, const std::string& name,
                                                         bool follow_links);

// The same for an entry of the directory's listing, with as few looks as
// the listing allows. In a directory that only root changes, the type that
// the listing gave still holds (only root could have put another file at
// the name since, as between any look and open): a regular file is opened
// at once, with neither a link followed nor a wait, and what was opened is
// looked at through its descriptor; a link goes straight to the look
// through a descriptor that cannot read. Anything else, and every entry of
// a directory that others may change, is looked at as above.
[[nodiscard]] sys::Result<ListedEntry> open_listed_entry(const SearchedDirectory& directory,
                                                         const DirectoryEntry& entry, bool follow_links);

}  // namespace ondrel
