#pragma once

#include <cstddef>
#include <limits>
#include <string>

#include "files/looked_at_file.hpp"
#include "system/system_calls.hpp"

namespace ondrel {

// How much of a file its reader takes.
struct ReadLimit {
  std::size_t bytes = 0;
  // The first bytes of a longer file are all that is wanted, rather than
  // none of it.
  bool beginning_only = false;
};

// For files that only root writes and that are judged whatever their size.
inline constexpr ReadLimit whole_file{std::numeric_limits<std::size_t>::max() - 1};

// The bytes of a file that was looked at (look_at, DirectoryListing), from
// its start; a file is read once. Only a regular file is opened for reading
// (EISDIR for a directory, EINVAL for anything else, unopened). A file that
// holds more than limit.bytes gives EFBIG: decided on its size before a byte
// is read, and on what the read finds, never more than one byte past the
// limit. With beginning_only, its first limit.bytes bytes instead.
[[nodiscard]] sys::Result<std::string> read_contents(const LookedAtFile& file, const ReadLimit& limit);

}  // namespace ondrel
