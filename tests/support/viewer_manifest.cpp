/*
 * Builds manifest JSON by joining strings: names go through json_string, while setup, resources
 * and activation are inserted as raw JSON that nothing here checks.
 */
#include "support/viewer_manifest.hpp"

namespace ondrel::test {

std::string json_string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string quoted = "\"";
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
    // character below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c == '\n') {
      quoted += "\\n";
    } else if (byte < 0x20) {
      quoted += "\\u00";
      quoted += kHex[byte >> 4U];
      quoted += kHex[byte & 0xFU];
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string manifest_json(std::string_view setup, std::optional<std::string_view> resources) {
  std::string json = R"({"piloPackageConf": {"setup": )" + std::string(setup) + "}";
  if (resources) {
    json += R"(, "resources": )" + std::string(*resources);
  }
  return json + "}";
}

std::string ViewerManifest::json() const {
  return manifest_json(
      R"({"appName": )" + json_string(app) + R"(, "vendor": )" + json_string(vendor) + "}",
      R"({"dbus": {"ownedNames": [{"bus": )" + json_string(bus) + R"(, "activation": )" + activation + "}]}}");
}

std::string activated_viewer_manifest() { return ViewerManifest{.activation = "true"}.json(); }

}  // namespace ondrel::test
