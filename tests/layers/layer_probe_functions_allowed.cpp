// functions sees common, the records and its own headers.
#include "common/unique_fd.hpp"
#include "functions/name_rules.hpp"
#include "records/claim_request.hpp"
#include "records/outcome.hpp"

namespace ondrel {
int layer_probe_functions_allowed();
int layer_probe_functions_allowed() { return exit_code(Status::vendor_mismatch); }
}  // namespace ondrel
