#pragma once

#include <sys/types.h>

#include <string_view>

#include "system/system_calls.hpp"
#include "system/unique_fd.hpp"

namespace ondrel {

// Directories that the tool writes into or creates. Each is reached without
// following a link at its own name, so that nothing is written, created or
// changed through a planted link; the components above it are the system's
// own layout and may be links (/usr/local often is one).

// Opens path as a directory to write into. A symbolic link at its last
// component gives ELOOP.
[[nodiscard]] sys::Result<UniqueFd> open_real_directory(std::string_view path);

// Creates the missing directories of path from the deepest one that exists
// downwards, each inside a real directory and given exactly mode, whatever
// the umask. An existing path must be a real directory (ELOOP for a link,
// EEXIST for anything else); a directory that another process creates
// meanwhile counts as made.
[[nodiscard]] sys::Done make_real_directories(std::string_view path, mode_t mode);

}  // namespace ondrel
