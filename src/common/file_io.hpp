#pragma once

#include <string>
#include <string_view>

#include "common/unique_fd.hpp"

namespace ondrel {

// Small wrappers over the system calls of the file writers. Each returns 0 or
// the error number, retries after EINTR, and leaves errno alone otherwise.

// Opens path with flags (close-on-exec is added) and mode for a new file.
[[nodiscard]] int open_file(const std::string& path, int flags, mode_t mode, UniqueFd& fd);
// Writes all of data, continuing after short writes.
[[nodiscard]] int write_all(int fd, std::string_view data);
// Copies everything from one descriptor to another.
[[nodiscard]] int copy_all(int from, int to);
[[nodiscard]] int sync_fd(int fd);
[[nodiscard]] int rename_path(const std::string& from, const std::string& to);

}  // namespace ondrel
