#pragma once

#include "errors/expected.hpp"
#include "records/outcome.hpp"
#include "system/unique_fd.hpp"

namespace ondrel {

// config and remove run one at a time, from their first look at what another
// run can change (the bus, the service and policy files) to their last
// write and the line that says how they ended: two claims of one name that
// both passed the checks before either wrote would otherwise both be
// written. The lock is held by whoever decides how long the run lasts (the
// front end, until the run's last line is logged), at most until the
// process ends.
class RunLock {
 public:
  // Waits for the lock. A run that does not get it within a bounded wait is
  // told why (a warning) and fails with run_lock_unavailable.
  [[nodiscard]] Expected<void, Failure> take();

 private:
  UniqueFd lock_;
};

}  // namespace ondrel
