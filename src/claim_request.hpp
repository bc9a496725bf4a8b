#pragma once

#include <string>

namespace ondrel {

// Everything one run is about, built once from the command line and the
// manifest. Every step after the front end reads it and never changes it.
struct ClaimRequest {
  std::string dyn_username;  // third argument, unchanged
  std::string manifest_path;  // second argument, unchanged
  std::string app_name;
  std::string dbus_name;  // the first owned name; non-empty once a command runs
  std::string vendor_name;  // as written in the manifest
  std::string program_name;  // the invocation name after its last "/"
  bool activation = false;
};

}  // namespace ondrel
