#pragma once

#include <string>
#include <string_view>

#include "records/outcome.hpp"

namespace ondrel {

// "/pilo/acme/Viewer" for "pilo.acme.Viewer".
[[nodiscard]] std::string object_path_of(std::string_view dbus_name);

// Whether something answers on the D-Bus name now (`busctl introspect`).
[[nodiscard]] bool introspect_bus_name(std::string_view dbus_name);

// Whether an installed D-Bus system service file declares the name.
[[nodiscard]] bool find_bus_name_in_service_files(std::string_view dbus_name);

// Whether the unit that holds the name (from `busctl list`) belongs to the
// application app_name.
[[nodiscard]] Outcome check_bus_name_owner(std::string_view dbus_name, std::string_view app_name);

}  // namespace ondrel
