#include "system/child_process.hpp"

#include "system/system_calls.hpp"

namespace ondrel {

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    (void)wait();
  }
}

Expected<int, SystemError> ChildProcess::wait() { return sys::wait_pid(std::exchange(pid_, -1)); }

}  // namespace ondrel
