#pragma once

#include <string>
#include <string_view>

// Every fixed name of a claim, made here and only here: the directories that
// the claim's files go to, the names of the application's units and the
// texts by which a file is known to be the claim's. artefact_paths.hpp
// builds the paths of the claim's files from these, the rules look for
// them, the templates write them.
namespace ondrel::claim_names {

// Where the policy files that grant names go, and how ondrel's own end.
inline constexpr std::string_view policy_directory = "/etc/dbus-1/system.d";
inline constexpr std::string_view policy_suffix = "-ondrel.conf";
// The bus daemon reads every file that appears in its policy directory, so
// the policy file's temporary is made here, on the same file system, and
// renamed in.
inline constexpr std::string_view policy_temporary_directory = "/etc";
// The bus's activation files, the interface descriptions, the units.
inline constexpr std::string_view activation_directory = "/usr/local/share/dbus-1/system-services";
// How the bus knows an activation file by its name.
inline constexpr std::string_view activation_suffix = ".service";
inline constexpr std::string_view interfaces_directory = "/usr/local/share/dbus-1/interfaces";
inline constexpr std::string_view units_directory = "/etc/systemd/system";
// Where a package installs its own files.
inline constexpr std::string_view packages_directory = "/usr/local/packages";
// The drop-in that makes the unit copy a bus service.
inline constexpr std::string_view dropin_name = "60-ondrel.conf";
// The lock that config and remove hold from their first check to their last
// write. /run is root's alone: in the world-writable /run/lock any user
// could take it first and keep every claim waiting.
inline constexpr std::string_view run_lock_path = "/run/ondrel.lock";

// "Viewer-ondrel.conf"
[[nodiscard]] inline std::string policy_file_name(std::string_view app_name) {
  return std::string(app_name) + std::string(policy_suffix);
}

// "pilo.acme.Viewer.service": the activation file of a bus-activated name.
[[nodiscard]] inline std::string activation_file_name(std::string_view dbus_name) {
  return std::string(dbus_name) + std::string(activation_suffix);
}

// "pilo.acme.Viewer.xml": the interface description, in the package and as
// the link to it.
[[nodiscard]] inline std::string interface_file_name(std::string_view dbus_name) {
  return std::string(dbus_name) + ".xml";
}

// The line of a policy file that lets its <policy> own dbus_name.
[[nodiscard]] inline std::string ownership_grant(std::string_view dbus_name) {
  return "<allow own=\"" + std::string(dbus_name) + "\"/>";
}

// "sdkViewer.service": the application's own unit.
[[nodiscard]] inline std::string app_unit(std::string_view app_name) {
  return "sdk" + std::string(app_name) + ".service";
}

// "sdkViewer-dbus.service": the unit that the bus activates, a copy of the
// application's own.
[[nodiscard]] inline std::string dbus_unit(std::string_view app_name) {
  return "sdk" + std::string(app_name) + "-dbus.service";
}

// The line by which an activation file starts the application's unit.
[[nodiscard]] inline std::string systemd_service_line(std::string_view app_name) {
  return "SystemdService=" + dbus_unit(app_name);
}

}  // namespace ondrel::claim_names
