#pragma once

// The manifest that the tests give the tool: the application Viewer of the
// vendor Acme, run by pilo-viewer, claiming pilo.acme.Viewer, and variants
// of it.

#include <optional>
#include <string>
#include <string_view>

namespace ondrel::test {

// The Viewer's dynamic user.
inline const std::string kUser = "pilo-viewer";

// A JSON string literal holding exactly these bytes.
[[nodiscard]] std::string json_string(std::string_view text);

// A manifest of this setup object and, if given, this resources object,
// both as JSON texts.
[[nodiscard]] std::string manifest_json(std::string_view setup, std::optional<std::string_view> resources);

// The four values that the tool reads from a manifest, and the manifest
// that holds them.
struct ViewerManifest {
  std::string app = "Viewer";
  std::string vendor = "Acme";
  std::string bus = "pilo.acme.Viewer";
  std::string activation = "false";  // the JSON text of the value

  [[nodiscard]] std::string json() const;
};

// The Viewer's manifest with its name bus-activated.
[[nodiscard]] std::string activated_viewer_manifest();

}  // namespace ondrel::test
