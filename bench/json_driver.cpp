// Does what the tool does with a manifest: read_manifest (stat, read, UTF-8
// check, parse and the lookups of the four values), and the same without the
// file, manifest_fields_from_text on bytes read beforehand. Command line and
// output: json_driver.hpp.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "bench_support.hpp"
#include "system/unique_fd.hpp"
#include "json_driver.hpp"
#include "front_end/manifest.hpp"

namespace {

using bench::read_file;

using Fields = ondrel::Expected<ondrel::ManifestFields, ondrel::Failure>;

bool right(const Fields& fields) {
  if (!fields.has_value()) {
    std::fprintf(stderr, "bench_json_driver: %s\n", fields.error().message().c_str());
    return false;
  }
  const ondrel::ManifestFields& f = fields.value();
  return f.app_name == "Viewer" && f.vendor_name == "Acme" && f.dbus_name == "pilo.acme.Viewer" && f.activation;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::run_driver(
      argc, argv, [](const char* path) { return right(ondrel::read_manifest(path)); },
      [](const std::string& bytes) { return right(ondrel::manifest_fields_from_text(bytes)); }, read_file);
}
