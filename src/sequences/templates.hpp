#pragma once

#include <string>
#include <string_view>

namespace ondrel {

// The generated artefacts, byte for byte, with no line feed after the last
// line. The values have passed their character rules, so they hold nothing
// that is special in XML or in unit files and go in unescaped.

[[nodiscard]] std::string render_policy_file(std::string_view dyn_username, std::string_view dbus_name);
[[nodiscard]] std::string render_dbus_service_file(std::string_view dbus_name, std::string_view app_name);
[[nodiscard]] std::string render_dropin_file(std::string_view dbus_name, std::string_view app_name);

}  // namespace ondrel
