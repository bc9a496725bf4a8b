#pragma once

#include "claims/claim_facts.hpp"

namespace ondrel::claims {

// Every claim of the host (scan_claims), with what systemd says of each
// bus-activated claim's unit and what the bus lists for each name: one
// question to each, for all claims at once, and only when there are
// claims. Neither question starts, activates or reloads anything:
// `systemctl show` reads the units' properties, `busctl list` lists.
[[nodiscard]] HostClaims gather_host_claims();

}  // namespace ondrel::claims
