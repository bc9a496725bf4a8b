#pragma once

#include "records/claim_request.hpp"
#include "report.hpp"

namespace ondrel {

// `config`: validates the request, then puts the claim's artefacts in place.
[[nodiscard]] ExitStatus run_config(const ClaimRequest& request);

// `remove`: checks the names, that the claim belongs to the user and the
// holder of the name, then deletes the claim's artefacts.
[[nodiscard]] ExitStatus run_remove(const ClaimRequest& request);

}  // namespace ondrel
