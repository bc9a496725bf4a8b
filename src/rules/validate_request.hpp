#pragma once

#include "errors/expected.hpp"
#include "records/claim_request.hpp"
#include "records/outcome.hpp"

namespace ondrel {

// The validation chain, as its commands compose it: config and validate
// take validate_request_rules and then check_name_is_free (config with the
// run lock between them), remove takes validate_names alone and asks who
// holds the name (name_holder, bus_inquiry.hpp) once it has found something
// to remove. Each logs its progress, never its final result.

// The chain's fixed rules: the user name, then validate_names. They read
// nothing that another run can change.
[[nodiscard]] Expected<void, Failure> validate_request_rules(const ClaimRequest& request);

// The three names of the request traced at debug priority, then the
// application name and then the vendor and D-Bus names, each success traced
// at debug priority.
[[nodiscard]] Expected<void, Failure> validate_names(const ClaimRequest& request);

// The rest of the chain: whose claim the application's policy file holds,
// then whether the name is free on the bus, in the installed service files
// and in the policy files. What it finds can change between the check and a
// write, so config holds the run lock around both. The success says how the
// name was found free (nobody holds it, an upgrade, ...), for config to log.
[[nodiscard]] Expected<Success, Failure> check_name_is_free(const ClaimRequest& request);

}  // namespace ondrel
