#pragma once

#include <optional>
#include <string>

#include "claim_request.hpp"

namespace ondrel {

// Where the tool writes the policy files that grant names.
inline constexpr std::string_view policy_directory = "/etc/dbus-1/system.d";

// The policy file, written by this tool for another application, that grants
// the request's D-Bus name already: a "*-ondrel.conf" in the policy
// directory other than the application's own that holds
// <allow own="{name}"/> for exactly this name. Nothing when there is none.
[[nodiscard]] std::optional<std::string> policy_file_granting(const ClaimRequest& request);

}  // namespace ondrel
