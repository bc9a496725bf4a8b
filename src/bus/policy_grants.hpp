#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/log_lines.hpp"
#include "records/claim_names.hpp"

namespace ondrel {

// The configuration that the system bus reads first; it includes the rest.
inline constexpr std::string_view system_bus_config = "/usr/share/dbus-1/system.conf";

// The policy directories of the system bus, read whatever its configuration
// says, so that a policy installed there counts even when the configuration
// is missing or does not name the directory.
inline constexpr std::array<std::string_view, 2> system_policy_directories{"/usr/share/dbus-1/system.d",
                                                                           claim_names::policy_directory};

// A policy file of the bus that has a rule on owning a name.
struct PolicyRuleFound {
  std::string file;
  bool allows = false;  // an <allow>; else a <deny>
};

// What one walk through the files that the system bus reads finds for a
// claim of a name:
// - rule: the first policy file, in the bus's order, with an <allow> or
//   <deny> of own= or own_prefix= that covers the name (in any context),
//   other than the claiming application's own policy file; nothing when
//   none has.
// - service_directories: the directories that a <servicedir> adds to those
//   the bus activates from, a relative one resolved against its file's
//   directory, each once, in the order the bus reads them (the
//   application's own policy file read too).
struct BusFilesFound {
  std::optional<PolicyRuleFound> rule;
  std::vector<std::string> service_directories;
};

// Both, for app_name's claim of dbus_name: follows <include> and
// <includedir> from system_bus_config, then reads system_policy_directories;
// every file is read once for both, and at most include_depth_limit
// includes deep. Only regular files of at most 1 MiB are read (links
// followed, as the bus follows them); a file that is not well-formed XML
// counts as nothing, with a debug line. The debug lines go into lines, for
// the caller to tell where they belong.
[[nodiscard]] BusFilesFound bus_files_for(std::string_view app_name, std::string_view dbus_name, LogLines& lines);

// The same walk from other starting points, each a configuration file or a
// policy directory (read as an <includedir>), the rule search leaving out
// the file at skipped_file (whatever path leads to it; none when empty).
[[nodiscard]] BusFilesFound search_bus_files(const std::vector<std::string>& starts, const std::string& skipped_file,
                                             std::string_view dbus_name, LogLines& lines);

// How many includes deep the search goes: deeper ones the bus would refuse.
inline constexpr int include_depth_limit = 16;

// The users other than root whom the policy file at path allows to own a
// name (users_granted_ownership of bus_policy.hpp). None when the file is
// missing, no regular file, larger than 1 MiB or not well-formed XML.
[[nodiscard]] std::vector<std::string> policy_file_grantees(const std::string& path);

}  // namespace ondrel
