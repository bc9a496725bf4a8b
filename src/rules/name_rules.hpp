#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "errors/expected.hpp"
#include "records/outcome.hpp"

namespace ondrel {

// Vendor keys that belong to the platform's own vendor alone.
inline constexpr std::array<std::string_view, 5> reserved_vendor_names{
    "zorv", "zorv_communication", "zorv_communications", "zorvcommunication", "zorvcommunications"};

// The platform's own vendor, exactly as it is written, and its key.
inline constexpr std::string_view platform_vendor_name = "Zorv Communications";
inline constexpr std::string_view platform_vendor_key = "zorv";

inline constexpr std::size_t max_app_name_length = 26;
// "{name}.service.ondrel", the longest file named after a D-Bus name, must fit
// in a file name of 255 bytes.
inline constexpr std::size_t max_dbus_name_length = 240;

// Letters, digits and "_", at most 26 characters.
[[nodiscard]] Expected<Success, Failure> validate_app_name(std::string_view app_name);

// The characters, the length and the components of a well-known name, which
// keep a name found in a file fit for a path and a command line; nothing of
// the vendor's rules.
[[nodiscard]] Expected<void, Failure> validate_dbus_name_form(std::string_view dbus_name);

// The vendor name's rules, then the D-Bus name's, which include that the
// name carries the vendor's key in the platform's own "pilo." namespace: the
// two are judged together, as the name's rules need the vendor's key.
[[nodiscard]] Expected<Success, Failure> validate_vendor_and_dbus_name(std::string_view vendor_name,
                                                                       std::string_view dbus_name);

// The key of a vendor name: lower case, "-" and " " as "_", "_" before a
// leading digit; "zorv" for the platform's own vendor.
[[nodiscard]] std::string vendor_key(std::string_view vendor_name);

}  // namespace ondrel
