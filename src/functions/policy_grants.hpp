#pragma once

#include <optional>
#include <string>

#include <string_view>

namespace ondrel {

// Where the tool writes the policy files that grant names.
inline constexpr std::string_view policy_directory = "/etc/dbus-1/system.d";

// The policy file, written by this tool for another application than
// app_name, that grants dbus_name already: a "*-ondrel.conf" in the policy
// directory other than the application's own that holds
// <allow own="{name}"/> for exactly this name. Nothing when there is none.
[[nodiscard]] std::optional<std::string> policy_file_granting(std::string_view app_name, std::string_view dbus_name);

}  // namespace ondrel
