/*
 * Joins a claim's names into fixed system paths without checking them, so they must have passed
 * the name rules first: a slash would lead elsewhere.
 */
#include "artefact_paths.hpp"

#include "functions/policy_grants.hpp"

namespace ondrel {
namespace {

std::string dbus_unit_path(const std::string& app_name) { return "/etc/systemd/system/sdk" + app_name + "-dbus.service"; }

}  // namespace

ArtefactPaths build_artefact_paths(const ClaimRequest& request) {
  ArtefactPaths paths;
  paths.policy_config_file = policy_file_of(request.app_name);
  paths.interface_file = "/usr/local/share/dbus-1/interfaces/" + request.dbus_name + ".xml";
  // Without activation these four paths stay unset.
  if (request.activation) {
    paths.dbus_service_file = "/usr/local/share/dbus-1/system-services/" + request.dbus_name + ".service";
    paths.systemd_service_file = dbus_unit_path(request.app_name);
    // systemd looks for drop-ins under the full unit name plus ".d", here sdkViewer-dbus.service.d
    // for "Viewer".
    paths.dropin_directory = paths.systemd_service_file + ".d";
    paths.dropin_file = paths.dropin_directory + "/60-ondrel.conf";
  }
  return paths;
}

std::string interface_source_path(const ClaimRequest& request) {
  return "/usr/local/packages/" + request.app_name + "/" + request.dbus_name + ".xml";
}

// Accepted app names hold no hyphen, so this never equals another app's "-dbus" unit.
std::string app_unit_path(const ClaimRequest& request) {
  return "/etc/systemd/system/sdk" + request.app_name + ".service";
}

}  // namespace ondrel
