#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "common/expected.hpp"
#include "common/system_error.hpp"
#include "common/unique_fd.hpp"

namespace ondrel {

// Why the lock was not taken: the system error of a lock file that could not
// be opened or locked, or nothing when another holder kept it for the whole
// wait.
struct LockError {
  std::optional<SystemError> system;
};

// Takes an exclusive lock on the file at path, which is created with mode
// 0600 when missing, so that only root can open it and so hold the lock: a
// user who could would keep every holder waiting. A link or anything but a
// regular file at path is refused, never followed. Waits at most patience
// for another holder to let go. The lock is held as long as the descriptor
// stays open (also by children that inherit it, which none does: it is
// close-on-exec), and the kernel lets go of it when the process ends.
[[nodiscard]] Expected<UniqueFd, LockError> take_exclusive_lock(const std::string& path,
                                                                std::chrono::milliseconds patience);

}  // namespace ondrel
