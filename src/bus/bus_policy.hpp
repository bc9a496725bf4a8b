#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "errors/error.hpp"
#include "errors/expected.hpp"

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
  // Each <servicedir>'s path as written, where the bus finds activation
  // files besides its standard directories.
  std::vector<std::string> service_directories;
};

// Reads a bus configuration file's text with the XML parser that the bus
// daemon uses itself, as the bus reads it: as UTF-8, whatever encoding its
// XML declaration names. External entities are never loaded. Text that is not
// well-formed XML gives the parser's reason as its error's message ("line 3:
// not well-formed"), and nothing of it counts: the bus leaves such a file
// out as well. The parser is the calling thread's own.
[[nodiscard]] Expected<BusConfig, Error> parse_bus_config(std::string_view text);

// What a text could hold for the searches of the bus's files, judged in one
// pass over it.
struct TextMarks {
  // As may_bear_on below.
  bool may_bear_on = false;
  // Whether text could hold a <servicedir> or an include, as the parser
  // would read it; false only when neither element's name stands in it, in
  // a text without NUL and without "&" (see may_bear_on).
  bool may_name_service_directory = false;
};
[[nodiscard]] TextMarks marks_of(std::string_view text, std::string_view dbus_name);

// Whether text could hold a rule about dbus_name or an include, as the
// parser would read it; false only when it plainly holds neither, so that a
// search spares parsing the many files that name other services. A rule
// that covers the name (rule_covers) has as its value the name itself, a
// prefix of it made of whole elements, or the name and a dot first, between
// quotes, and an include is an element named so ("<include",
// "<includedir"); in a text without NUL (every encoding but UTF-16, whose
// ASCII has NUL bytes), without "&" (no character or entity reference) and
// without "<!ATTLIST" (which could have the parser trim a value) both stand
// there byte for byte.
[[nodiscard]] bool may_bear_on(std::string_view text, std::string_view dbus_name);

// Whether the rule bears on a claim of dbus_name: a rule of own= or
// own_prefix= on the name itself, on a name above it (P with P.X the name)
// or on a name below it (the name.X), as dbus-broker takes own= for the
// name and every name below it. A rule for every name (own="*", an empty
// value) is about no name in particular.
[[nodiscard]] bool rule_covers(const OwnershipRule& rule, std::string_view dbus_name);

// The users other than root whom a <policy user="U"> allows to own a name,
// each once, in the order of their first grant.
[[nodiscard]] std::vector<std::string> users_granted_ownership(const BusConfig& config);

}  // namespace ondrel
