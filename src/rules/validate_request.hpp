#pragma once

#include "errors/expected.hpp"
#include "records/claim_request.hpp"
#include "records/outcome.hpp"

namespace ondrel {

// The whole validation chain: the user name, the application, vendor and
// D-Bus names, whether the application's claim belongs to the user, then
// whether the name is free on the bus, in the installed service files and in
// the policy files of the bus. Logs its progress, never its final result:
// the success says how the name was found free.
[[nodiscard]] Expected<Success, Failure> validate_request(const ClaimRequest& request);

// The chain's fixed rules alone: the user name, then the application,
// vendor and D-Bus names. They read nothing that another run can change.
[[nodiscard]] Expected<void, Failure> validate_request_rules(const ClaimRequest& request);

// The rest of the chain: whose claim the application's policy file holds,
// then whether the name is free on the bus, in the installed service files
// and in the policy files. What it finds can change between the check and a
// write, so config holds the run lock around both. The success says how the
// name was found free (nobody holds it, an upgrade, ...), for config to log.
[[nodiscard]] Expected<Success, Failure> check_name_is_free(const ClaimRequest& request);

// Traces the three names of the request at debug priority.
void log_request_names(const ClaimRequest& request);

// The application name and then the vendor and D-Bus names, each success
// traced at debug priority.
[[nodiscard]] Expected<void, Failure> validate_names(const ClaimRequest& request);

}  // namespace ondrel
