#pragma once

#include <string>
#include <string_view>

#include "records/outcome.hpp"

namespace ondrel {

// "/pilo/acme/Viewer" for "pilo.acme.Viewer".
[[nodiscard]] std::string object_path_of(std::string_view dbus_name);

// Whether someone owns the D-Bus name now, as the bus daemon itself says
// (its NameHasOwner method): the daemon answers every peer whatever the
// policy, starts nothing, and needs no object of the owner's. When no bus can
// be asked (an image build, a chroot) nobody owns it; an answer that is
// neither yes nor no counts as an owner, so a held name is never reported
// free.
[[nodiscard]] bool bus_name_has_owner(std::string_view dbus_name);

// Whether the unit that holds the name (from `busctl list`) belongs to the
// application app_name.
[[nodiscard]] Outcome check_bus_name_owner(std::string_view dbus_name, std::string_view app_name);

}  // namespace ondrel
