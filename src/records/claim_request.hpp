#pragma once

#include <cstddef>
#include <string>

namespace ondrel {

// The four values that the tool takes from a package manifest, as read.
struct ManifestFields {
  std::string app_name;     // non-empty
  std::string dbus_name;    // empty when the manifest owns no name
  std::string vendor_name;  // non-empty, exactly as written
  bool activation = false;
  std::size_t ignored_owned_names = 0;  // entries of ownedNames after the first
};

// Everything one run is about: the manifest's fields and the command line,
// built once by the front end, field by field by name. Every step after it
// reads it and never changes it.
struct ClaimRequest {
  std::string app_name;   // from the manifest, as in ManifestFields
  std::string dbus_name;
  std::string vendor_name;
  bool activation = false;
  std::size_t ignored_owned_names = 0;
  std::string dyn_username;   // third argument, unchanged
  std::string manifest_path;  // second argument, unchanged
  std::string program_name;   // the invocation name after its last "/"
};

}  // namespace ondrel
