#pragma once

#include <array>
#include <string>
#include <string_view>

#include "records/claim_request.hpp"

namespace ondrel {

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

// The names have passed their character rules by now, so neither holds a "/"
// and every path stays inside its directory.
[[nodiscard]] ArtefactPaths build_artefact_paths(const ClaimRequest& request);

// The package's interface description, which the interface link points to.
[[nodiscard]] std::string interface_source_path(const ClaimRequest& request);

// The application's own unit, which is copied as the name's unit.
[[nodiscard]] std::string app_unit_path(const ClaimRequest& request);

}  // namespace ondrel
