#pragma once

#include <array>
#include <string>
#include <string_view>

#include "records/claim_names.hpp"
#include "records/claim_request.hpp"

// Every path of a claim's files, made here and only here from the fixed
// names: config writes them, remove and the checks look at them.
namespace ondrel {

namespace artefact_path_detail {

[[nodiscard]] inline std::string in(std::string_view directory, std::string_view name) {
  return std::string(directory) + "/" + std::string(name);
}

}  // namespace artefact_path_detail

// The names have passed their character rules by now, so neither holds a "/"
// and every path stays inside its directory.

// "/etc/dbus-1/system.d/Viewer-ondrel.conf": the policy file that grants the
// application its name.
[[nodiscard]] inline std::string policy_file_of(std::string_view app_name) {
  return artefact_path_detail::in(claim_names::policy_directory, claim_names::policy_file_name(app_name));
}

// The activation file of a bus-activated name.
[[nodiscard]] inline std::string activation_file_of(std::string_view dbus_name) {
  return artefact_path_detail::in(claim_names::activation_directory, claim_names::activation_file_name(dbus_name));
}

// Where the artefacts of one claim live. The remove sequence walks them in
// this order, so the drop-in file comes before its directory. The last four
// are empty when the name is not bus-activated.
struct ArtefactPaths {
  std::string policy_config_file;
  std::string interface_file;
  std::string dbus_service_file;
  std::string systemd_service_file;
  std::string dropin_file;
  std::string dropin_directory;

  [[nodiscard]] std::array<std::string_view, 6> in_order() const {
    return {policy_config_file, interface_file, dbus_service_file, systemd_service_file, dropin_file, dropin_directory};
  }
};

[[nodiscard]] inline ArtefactPaths build_artefact_paths(const ClaimRequest& request) {
  using artefact_path_detail::in;
  ArtefactPaths paths;
  paths.policy_config_file = policy_file_of(request.app_name);
  paths.interface_file = in(claim_names::interfaces_directory, claim_names::interface_file_name(request.dbus_name));
  if (request.activation) {
    paths.dbus_service_file = activation_file_of(request.dbus_name);
    paths.systemd_service_file = in(claim_names::units_directory, claim_names::dbus_unit(request.app_name));
    paths.dropin_directory = paths.systemd_service_file + ".d";
    paths.dropin_file = in(paths.dropin_directory, claim_names::dropin_name);
  }
  return paths;
}

// The package's interface description, which the interface link points to.
[[nodiscard]] inline std::string interface_source_path(const ClaimRequest& request) {
  return artefact_path_detail::in(claim_names::packages_directory,
                                  request.app_name + "/" + claim_names::interface_file_name(request.dbus_name));
}

// The application's own unit, which is copied as the name's unit.
[[nodiscard]] inline std::string app_unit_path(const ClaimRequest& request) {
  return artefact_path_detail::in(claim_names::units_directory, claim_names::app_unit(request.app_name));
}

}  // namespace ondrel
