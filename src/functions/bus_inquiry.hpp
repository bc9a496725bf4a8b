#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "claim_request.hpp"
#include "common/outcome.hpp"
#include "common/shell.hpp"

namespace ondrel {

// "/pilo/acme/Viewer" for "pilo.acme.Viewer".
[[nodiscard]] std::string object_path_of(std::string_view dbus_name);

// Whether something answers on the D-Bus name now (`busctl introspect`).
[[nodiscard]] CommandOutput introspect_bus_name(const ClaimRequest& request);

// Whether an installed D-Bus system service file declares the name.
[[nodiscard]] bool find_bus_name_in_service_files(std::string_view dbus_name);

// Whether the unit that holds the name (from `busctl list`) belongs to this
// application.
[[nodiscard]] Outcome check_bus_name_owner(const ClaimRequest& request);

// The command lines of the inquiries; the names have passed their character
// rules, so they stand unquoted.
[[nodiscard]] std::string introspect_command(std::string_view dbus_name);
[[nodiscard]] std::string owner_list_command(std::string_view dbus_name);

}  // namespace ondrel
