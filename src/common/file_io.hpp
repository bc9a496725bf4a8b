#pragma once

#include <sys/types.h>

#include <string_view>

namespace ondrel {

// Small wrappers over the system calls of the file writers. Each returns 0 or
// the error number, retries after EINTR, and leaves errno alone otherwise.

// Writes all of data, continuing after short writes.
[[nodiscard]] int write_all(int fd, std::string_view data);
[[nodiscard]] int sync_fd(int fd);
[[nodiscard]] int change_mode(int fd, mode_t mode);

}  // namespace ondrel
