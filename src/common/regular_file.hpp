#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "common/unique_fd.hpp"

namespace ondrel {

// A file looked at through a descriptor that cannot read it (O_PATH): opening
// it opens no device and waits on no FIFO, and what is decided on its status
// holds for the very file that is read afterwards, whatever happens to the
// path meanwhile.
struct InspectedFile {
  UniqueFd handle;
  struct stat status {};
};

// Looks at what path names, following links. Returns 0 or the error number
// (ENOENT for a dangling link).
[[nodiscard]] int inspect_file(const std::string& path, InspectedFile& file);

// Opens the inspected file for reading, if it is a regular file: the file
// itself is reopened through /proc/self/fd, never the path. A directory gives
// EISDIR and anything else that is no regular file EINVAL, without opening
// it. Returns 0 or the error number.
[[nodiscard]] int open_for_reading(const InspectedFile& file, UniqueFd& fd);

// Reads from fd until its end, but never more than limit + 1 bytes, so that
// the caller can tell a file of more than limit bytes; expected_size (the
// file's size when it was looked at) sizes the buffer. Returns 0 or the
// error number.
[[nodiscard]] int read_at_most(int fd, std::size_t limit, std::size_t expected_size, std::string& content);

}  // namespace ondrel
