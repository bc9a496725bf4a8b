#pragma once

#include <string>
#include <string_view>

#include "common/expected.hpp"
#include "common/outcome.hpp"

namespace ondrel {

// The four values that the tool takes from a package manifest.
struct ManifestFields {
  std::string app_name;  // non-empty
  std::string dbus_name;  // empty when the manifest owns no name
  std::string vendor_name;  // non-empty, exactly as written
  bool activation = false;
};

// Reads the manifest at path. A failure carries its message and exit code.
[[nodiscard]] Expected<ManifestFields, Outcome> read_manifest(std::string_view path);

}  // namespace ondrel
