#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>

#include "system/system_calls.hpp"
#include "system/unique_fd.hpp"

namespace ondrel {

// A file looked at through a descriptor that cannot read it (O_PATH): opening
// it opens no device and waits on no FIFO, and what is decided on its status
// holds for the very file that is read afterwards, whatever happens to the
// path meanwhile.
struct InspectedFile {
  UniqueFd handle;
  struct stat status {};
};

// Looks at what name in directory (AT_FDCWD: a path) names. follow_links
// says whether a symbolic link there leads to its target (a dangling one
// gives ENOENT) or is looked at itself (its status is the link's, which no
// open_for_reading opens).
[[nodiscard]] sys::Result<InspectedFile> inspect_file(int directory, const std::string& name, bool follow_links);

// inspect_file of a path, following links.
[[nodiscard]] inline sys::Result<InspectedFile> inspect_file(const std::string& path) {
  return inspect_file(AT_FDCWD, path, /*follow_links=*/true);
}

// Which of the inspected file's group and others read bits (S_IRGRP,
// S_IROTH) really let someone read it where it is, on the real path of the
// file (links resolved): others read it when every directory from / down
// lets others search it; the group counts only when it is root's group
// (gid 0), which a copy made by root gets, and every directory lets others
// or root's group search it. A file whose path cannot be told (one already
// deleted, say) reaches nobody through these bits.
[[nodiscard]] mode_t reaching_read_bits(const InspectedFile& file);

// Opens the inspected file for reading, if it is a regular file: the file
// itself is reopened through /proc/self/fd, never the path. A directory gives
// EISDIR and anything else that is no regular file EINVAL, without opening
// it.
[[nodiscard]] sys::Result<UniqueFd> open_for_reading(const InspectedFile& file);

// This process's descriptors as a directory (/proc/self/fd), opened once by
// a reader of many files (a search), for as long as it reads them: each file
// is then reopened in one step of a path walk instead of four (with the link
// "self"). It is opened by the first file that is reopened, so that a search
// that reopens none (every file it reads opened at its name in a directory
// that only root changes) never opens it. Opening it reads nothing; where it
// cannot be opened, each file is reopened through the whole path, as
// open_for_reading does.
class OwnDescriptors {
 public:
  OwnDescriptors() = default;

  // open_for_reading through this directory.
  [[nodiscard]] sys::Result<UniqueFd> open_for_reading(const InspectedFile& file) const;

 private:
  [[nodiscard]] const sys::Result<UniqueFd>& directory() const;

  mutable std::optional<sys::Result<UniqueFd>> directory_;
};

// The two steps at once, for callers that only want a regular file: the
// error of inspect_file, or EISDIR or EINVAL for anything but a regular file.
[[nodiscard]] sys::Result<UniqueFd> open_regular_file(int directory, const std::string& name, bool follow_links);

// Whether a read that gave count bytes of the asked ends a regular file
// whose text now holds total bytes and that had inspected_size bytes when it
// was looked at. A regular file gives less than asked only at its end: once
// a read has come short with all the bytes the file had, the read that would
// find the end is spared. An inspected_size of 0 (a size that says nothing,
// as some file systems show) never ends it: such a file is read to its end.
[[nodiscard]] constexpr bool short_read_ends_file(std::size_t count, std::size_t asked, std::size_t total,
                                                  std::size_t inspected_size) {
  return count < asked && inspected_size > 0 && total >= inspected_size;
}

// Reads from fd until its end, but never more than limit + 1 bytes, so that
// the caller can tell a file of more than limit bytes; expected_size (the
// file's size when it was looked at) sizes the buffer.
// With ends_short (for a descriptor of a regular file): a short read ends
// the text as short_read_ends_file says.
[[nodiscard]] sys::Result<std::string> read_at_most(int fd, std::size_t limit, std::size_t expected_size,
                                                    bool ends_short = false);

// At most limit bytes from the current offset of fd, read in pieces so that
// only what came is held.
[[nodiscard]] sys::Result<std::string> read_beginning(int fd, std::size_t limit);

}  // namespace ondrel
