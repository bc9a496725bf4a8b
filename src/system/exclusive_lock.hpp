#pragma once

#include <chrono>
#include <string>

#include "errors/error.hpp"
#include "errors/expected.hpp"
#include "system/unique_fd.hpp"

namespace ondrel {

// Takes an exclusive lock on the file at path, which is created with mode
// 0600 when missing, so that only root can open it and so hold the lock: a
// user who could would keep every holder waiting. A link or anything but a
// regular file at path is refused, never followed. Waits at most patience
// for another holder to let go. The lock is held as long as the descriptor
// stays open (also by children that inherit it, which none does: it is
// close-on-exec), and the kernel lets go of it when the process ends.
// Why it was not taken: "Failed to lock {path}: ..." with the system call as
// its cause when the lock file could not be opened or locked, or an error
// without a cause when another holder kept it for the whole wait.
[[nodiscard]] Expected<UniqueFd, Error> take_exclusive_lock(const std::string& path,
                                                            std::chrono::milliseconds patience);

}  // namespace ondrel
