#include <exception>
#include <span>

#include "claims/claims_front_end.hpp"
#include "system/system_calls.hpp"

int main(int argc, char** argv) {
  // Every question waits for its child; an inherited "ignore SIGCHLD" would
  // make each of them look failed.
  (void)ondrel::sys::use_default_child_signal();
  try {
    return static_cast<int>(
        ondrel::claims::run_claims(std::span<const char* const>(argv, static_cast<std::size_t>(argc))));
  } catch (...) {
    // Only running out of memory can get here.
    return static_cast<int>(ondrel::claims::ClaimsStatus::out_of_memory);
  }
}
