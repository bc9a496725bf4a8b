#pragma once

#include <string_view>
#include <vector>

#include "claims/claim_facts.hpp"

namespace ondrel::claims {

// Every claim whose files stand on this host, found from ondrel's own
// artefacts alone (never from a package's manifest) in one pass over their
// directories: the policy files *-ondrel.conf, the interface links that
// point into an application's package directory, the activation files that
// start an application's sdkAPP-dbus.service, the unit copies and their
// drop-ins. An application or D-Bus name that does not pass its character
// rules is none that ondrel made, and nothing is made of it. Each claim is
// judged against the very texts that ondrel writes; the answers of systemd
// and the bus are not asked here. Reads, never follows a link, opens no FIFO
// or device, writes nothing and logs nothing.
[[nodiscard]] std::vector<ClaimFacts> scan_claims();

// Whether name is one that ondrel can have made a claim for: not empty, and
// within the application name's rules (validate_app_name, whose lines go to
// the log sink in place).
[[nodiscard]] bool is_app_name(std::string_view name);

}  // namespace ondrel::claims
