// The rules see the utilities, the records and their own headers.
#include "records/claim_request.hpp"
#include "records/outcome.hpp"
#include "rules/name_rules.hpp"
#include "system/unique_fd.hpp"

namespace ondrel {
int layer_probe_rules_allowed();
int layer_probe_rules_allowed() { return exit_code(Status::vendor_mismatch); }
}  // namespace ondrel
