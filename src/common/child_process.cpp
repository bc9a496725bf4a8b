#include "common/child_process.hpp"

#include <sys/wait.h>

#include <cerrno>

namespace ondrel {

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    (void)wait();
  }
}

int ChildProcess::wait() {
  int status = 0;
  pid_t result = 0;
  do {
    result = ::waitpid(pid_, &status, 0);
  } while (result < 0 && errno == EINTR);
  pid_ = -1;
  return result < 0 ? -1 : status;
}

}  // namespace ondrel
