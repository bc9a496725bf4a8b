/*
 * Joins fixed directories with names taken from the request, so config and remove arrive at the
 * same paths when given the same request.
 */
#include "sequences/artefact_paths.hpp"

#include "bus/policy_grants.hpp"
#include "records/claim_names.hpp"

namespace ondrel {
namespace {

std::string in(std::string_view directory, const std::string& name) { return std::string(directory) + "/" + name; }

}  // namespace

ArtefactPaths build_artefact_paths(const ClaimRequest& request) {
  ArtefactPaths paths;
  paths.policy_config_file = policy_file_of(request.app_name);
  paths.interface_file = in(claim_names::interfaces_directory, claim_names::interface_file_name(request.dbus_name));
  // Without activation these fields stay empty, and plan_removal skips every empty field.
  if (request.activation) {
    paths.dbus_service_file =
        in(claim_names::activation_directory, claim_names::activation_file_name(request.dbus_name));
    paths.systemd_service_file = in(claim_names::units_directory, claim_names::dbus_unit(request.app_name));
    // Built from the unit's path, so that must be set first: a unit at U gives the directory U.d,
    // where systemd looks for the unit's drop-ins, and the drop-in file goes inside it.
    paths.dropin_directory = paths.systemd_service_file + ".d";
    paths.dropin_file = in(paths.dropin_directory, std::string(claim_names::dropin_name));
  }
  return paths;
}

std::string interface_source_path(const ClaimRequest& request) {
  return in(claim_names::packages_directory,
            request.app_name + "/" + claim_names::interface_file_name(request.dbus_name));
}

std::string app_unit_path(const ClaimRequest& request) {
  return in(claim_names::units_directory, claim_names::app_unit(request.app_name));
}

}  // namespace ondrel
