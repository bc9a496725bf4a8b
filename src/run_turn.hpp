#pragma once

#include "common/expected.hpp"
#include "common/unique_fd.hpp"
#include "records/outcome.hpp"

namespace ondrel {

// config and remove run one at a time, from their first look at what another
// run can change (the bus, the service and policy files) to their last
// write: two claims of one name that both passed the checks before either
// wrote would otherwise both be written. The turn lasts as long as the
// descriptor is held, at most until the process ends. A run that does not
// get its turn within a bounded wait is told why (a warning) and fails with
// run_lock_unavailable.
[[nodiscard]] Expected<UniqueFd, Failure> wait_for_turn();

}  // namespace ondrel
