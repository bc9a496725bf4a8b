#pragma once

#include <sys/types.h>

#include <utility>

namespace ondrel::test {

// A helper process of a test (a bus daemon, a name owner, a sandboxed run):
// killed, if it still runs, and waited for when its owner goes.
class HelperProcess {
 public:
  HelperProcess() = default;
  explicit HelperProcess(pid_t pid) : pid_(pid) {}
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;
  HelperProcess(HelperProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  HelperProcess& operator=(HelperProcess&& other) noexcept;
  ~HelperProcess() { stop(); }

  [[nodiscard]] bool started() const { return pid_ > 0; }
  // Waits for the process to end and returns its wait status.
  int wait();
  // Kills the process, if it still runs, and waits for it.
  void stop();

 private:
  pid_t pid_ = -1;
};

}  // namespace ondrel::test
