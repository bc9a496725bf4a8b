#include <exception>
#include <span>

#include "front_end/front_end.hpp"
#include "records/exit_status.hpp"
#include "system/shell.hpp"
#include "system/system_calls.hpp"

int main(int argc, char** argv) {
  // Every check waits for its child; an inherited "ignore SIGCHLD" would
  // make each of them look failed. sigaction cannot fail for SIGCHLD.
  (void)ondrel::sys::use_default_child_signal();
  // Every child (sh, logger, id, busctl) inherits the stack limit: under a
  // limit of a few KiB one dies before it has done anything, a logger with
  // it, and its line is lost unseen. Only a run without root's rights, which
  // the tool refuses anyway, can fail to raise it (and keeps what it got).
  (void)ondrel::sys::raise_stack_limit(ondrel::least_child_stack_limit);
  try {
    return ondrel::run_front_end(std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
  } catch (...) {
    // Only running out of memory can get here. Nothing else can be trusted
    // to work then, not even logging, so the status alone tells.
    return ondrel::exit_code(ondrel::Status::out_of_memory);
  }
}
