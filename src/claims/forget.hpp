#pragma once

#include <string_view>

#include "claims/claims_status.hpp"

namespace ondrel::claims {

// Gives up the claims of app (which has passed the application name's
// rules) whose package is gone, under the run lock that config and remove
// take: every file that ondrel made for it, found as scan_claims finds
// them, goes the way remove takes it away (give_up_artefacts: no link
// followed, another application's and the administrator's files left).
// Refuses while the package's directory or manifest is there (that is
// remove's job) or while anybody holds one of its names on the bus. Every
// line goes to the system log.
[[nodiscard]] ClaimsStatus forget_claims_of(std::string_view app);

}  // namespace ondrel::claims
