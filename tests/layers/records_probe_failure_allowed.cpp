// A failure with a failing status builds, so that the probe beside this one
// cannot pass because nothing builds at all.
#include "records/outcome.hpp"

namespace ondrel {
Failure records_probe_failure_allowed();
Failure records_probe_failure_allowed() { return Failure(Status::app_name_invalid, "Vie-wer"); }
}  // namespace ondrel
