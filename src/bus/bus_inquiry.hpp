#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "errors/error.hpp"
#include "errors/expected.hpp"
#include "records/outcome.hpp"

namespace ondrel {

// Where the system bus listens unless DBUS_SYSTEM_BUS_ADDRESS says otherwise.
inline constexpr std::string_view system_bus_socket_path = "/run/dbus/system_bus_socket";

// Whether a bus is there to ask. Only nothing at its socket
// (DBUS_SYSTEM_BUS_ADDRESS, else system_bus_socket_path), or a socket that
// nobody listens on, means no bus (an image build, a chroot); a bus that
// cannot be told apart from one that is there counts as there.
[[nodiscard]] bool system_bus_is_there();

// Why busctl failed: the last line that it wrote on its standard error,
// at most 200 bytes of it.
[[nodiscard]] std::string busctl_failure_reason(const Error& error);

// Whether someone owns the D-Bus name now, as the bus daemon itself says
// (its NameHasOwner method): the daemon answers every peer whatever the
// policy, starts nothing, and needs no object of the owner's. When there is
// no bus (an image build, a chroot: nothing listens at its socket) nobody
// owns it; a bus that is there but whose answer does not come (busctl fails:
// the bus dropped the connection, a time-out) fails with bus_not_answering;
// an answer that is neither yes nor no counts as an owner, so a held name is
// never reported free.
[[nodiscard]] Expected<bool, Failure> bus_name_has_owner(std::string_view dbus_name);

// Passes unless `busctl list` shows the name held by a unit of another
// application than app_name (bus_name_held_by_other_unit). It decides
// nothing about whether the name has an owner: a name that busctl does not
// list passes as well ("not listed"); a busctl that fails, saying why, fails
// with bus_not_answering. Ask it after bus_name_has_owner has said that someone holds the
// name; its success then says whether the holder runs in this
// application's unit ("an upgrade").
[[nodiscard]] Expected<Success, Failure> check_not_listed_for_other_unit(std::string_view dbus_name,
                                                                         std::string_view app_name);

// Who holds dbus_name, for a claim of app_name: the one flow of the question
// for every command. Asks bus_name_has_owner; when someone owns the name,
// check_not_listed_for_other_unit then says whether it is a unit of app_name
// (its success: "an upgrade", or "not listed") or fails. Nothing when nobody
// owns the name. meanwhile, when given, runs on this thread while busctl
// answers, after busctl's shell has had the processor first, and has ended
// before busctl is asked anything more or the answer is handed back.
[[nodiscard]] Expected<std::optional<Success>, Failure> name_holder(std::string_view dbus_name,
                                                                   std::string_view app_name,
                                                                   const std::function<void()>& meanwhile = {});

}  // namespace ondrel
