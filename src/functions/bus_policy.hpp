#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"

namespace ondrel {

// What one <allow> or <deny> of a <policy> says about owning names.
struct OwnershipRule {
  bool allows = false;      // <allow>, else <deny>
  bool prefix = false;      // own_prefix=, else own=
  std::string name;         // the attribute's value
  std::string policy_user;  // user= of the enclosing <policy>; empty in any other context
};

// An <include> (a file) or an <includedir> (every "*.conf" in a directory),
// its path as written: a relative one is relative to the including file's
// directory.
struct BusConfigInclude {
  bool directory = false;
  bool ignore_missing = false;
  std::string path;
};

// The parts of one bus configuration file that decide who may own a name,
// in the order in which they stand.
struct BusConfig {
  std::vector<OwnershipRule> rules;
  std::vector<BusConfigInclude> includes;
};

// Reads a bus configuration file's text with the XML parser that the bus
// daemon uses itself. External entities are never loaded. Text that is not
// well-formed XML gives the parser's reason ("line 3: not well-formed"),
// and nothing of it counts: the bus leaves such a file out as well.
[[nodiscard]] Expected<BusConfig, std::string> parse_bus_config(std::string_view text);

// Whether the rule is about dbus_name: own="N" for exactly the name,
// own_prefix="P" for P itself and every name below it (P.X). A rule for
// every name (own="*", an empty value) is about no name in particular.
[[nodiscard]] bool rule_covers(const OwnershipRule& rule, std::string_view dbus_name);

// The users other than root whom a <policy user="U"> allows to own a name,
// each once, in the order of their first grant.
[[nodiscard]] std::vector<std::string> users_granted_ownership(const BusConfig& config);

}  // namespace ondrel
