/*
 * Ends and reaps a child process once at most: wait() and a move both leave -1 as the pid, so a
 * further stop() or wait() does nothing.
 */
#include "support/helper_process.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <csignal>

namespace ondrel::test {

HelperProcess& HelperProcess::operator=(HelperProcess&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = std::exchange(other.pid_, -1);
  }
  return *this;
}

int HelperProcess::wait() {
  int status = 0;
  while (pid_ > 0 && ::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) {
      status = -1;
      break;
    }
  }
  pid_ = -1;
  return status;
}

void HelperProcess::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    wait();
  }
}

}  // namespace ondrel::test
