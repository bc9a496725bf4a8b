#pragma once

#include <sys/types.h>

#include <utility>

#include "errors/expected.hpp"
#include "errors/system_error.hpp"

namespace ondrel {

// Owns a started child process. A child that is still unwaited when its owner
// goes away is waited for, so that no child outlives the call that made it.
class ChildProcess {
 public:
  ChildProcess() = default;
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();

  // Waits for the child, retrying after EINTR: its wait status. Once: a
  // second wait fails with ECHILD and waits for nothing.
  [[nodiscard]] Expected<int, SystemError> wait();

 private:
  pid_t pid_ = -1;
};

}  // namespace ondrel
