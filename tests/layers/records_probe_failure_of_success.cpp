// A failure can never carry the status of a success: making one does not
// build.
#include "records/outcome.hpp"

namespace ondrel {
Failure records_probe_failure_of_success();
Failure records_probe_failure_of_success() { return Failure(Status::success); }
}  // namespace ondrel
