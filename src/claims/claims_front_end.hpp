#pragma once

#include <span>

#include "claims/claims_status.hpp"

namespace ondrel::claims {

// ondrel-claims from argv to its status: the verb and its arguments, that
// it runs as root, then list, check or forget. list and check write their
// answer on standard output and log nothing; forget logs every line and
// shows each (but the debug lines) on standard output as well.
[[nodiscard]] ClaimsStatus run_claims(std::span<const char* const> arguments);

}  // namespace ondrel::claims
