#include "system/child_process.hpp"

#include <cerrno>

#include "system/system_calls.hpp"

namespace ondrel {

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    (void)wait();
  }
}

Expected<int, SystemError> ChildProcess::wait() {
  // Waited for already: waitpid(-1) would take any other child instead.
  if (pid_ <= 0) {
    return Unexpected(SystemError("waitpid", ECHILD));
  }
  return sys::wait_pid(std::exchange(pid_, -1));
}

}  // namespace ondrel
