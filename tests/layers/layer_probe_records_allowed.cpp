// The records see the errors of the utilities, for the Expected that a
// failure travels in, and build the claim's paths on their own.
#include "records/artefact_paths.hpp"
#include "records/fail.hpp"

namespace ondrel {
Expected<ArtefactPaths, Failure> layer_probe_records_allowed(const ClaimRequest& request);
Expected<ArtefactPaths, Failure> layer_probe_records_allowed(const ClaimRequest& request) {
  if (request.app_name.empty()) {
    return fail(Status::app_name_empty);
  }
  return build_artefact_paths(request);
}
}  // namespace ondrel
