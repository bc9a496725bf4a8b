#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/claim_names.hpp"

namespace ondrel {

// Where the bus daemon finds the activation files of the system bus.
inline constexpr std::array<std::string_view, 5> system_service_directories{
    "/etc/dbus-1/system-services", "/run/dbus-1/system-services", claim_names::activation_directory,
    "/usr/share/dbus-1/system-services", "/lib/dbus-1/system-services"};

// Whether a file named "*.service" directly in one of the directories, or
// in one of more_directories after them (those that the bus configuration
// adds; not a hidden one, not in a subdirectory; links followed; only
// regular files) holds a line "Name=" whose text up to the next "=" or the
// line's end is exactly dbus_name: the path of the first such file. Missing
// or unreadable directories and files count as declaring nothing.
[[nodiscard]] std::optional<std::string> service_file_declaring(std::string_view dbus_name,
                                                                const std::vector<std::string>& more_directories = {});

// The same test over one file's content, for any number and length of lines.
[[nodiscard]] bool text_declares(std::string_view text, std::string_view dbus_name);

}  // namespace ondrel
