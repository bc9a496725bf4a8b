#pragma once

// The claim of the Viewer manifest (support/viewer_manifest.hpp): where the
// package puts its sources, what config writes where and in which words.

#include <string>
#include <string_view>
#include <vector>

namespace ondrel::test {

// What the application package brings along.
inline const std::string kInterfaceSource = "/usr/local/packages/Viewer/pilo.acme.Viewer.xml";
inline const std::string kUnitSource = "/etc/systemd/system/sdkViewer.service";

// The artefacts, and the temporary files they are written through.
inline const std::string kPolicy = "/etc/dbus-1/system.d/Viewer-ondrel.conf";
inline const std::string kPolicyTemporary = "/etc/Viewer-ondrel.conf.ondrel";
inline const std::string kInterfaceDirectory = "/usr/local/share/dbus-1/interfaces";
inline const std::string kInterface = kInterfaceDirectory + "/pilo.acme.Viewer.xml";
inline const std::string kServiceDirectory = "/usr/local/share/dbus-1/system-services";
inline const std::string kService = kServiceDirectory + "/pilo.acme.Viewer.service";
inline const std::string kServiceTemporary = kService + ".ondrel";
inline const std::string kUnit = "/etc/systemd/system/sdkViewer-dbus.service";
inline const std::string kUnitTemporary = kUnit + ".ondrel";
inline const std::string kDropinDirectory = kUnit + ".d";
inline const std::string kDropin = kDropinDirectory + "/60-ondrel.conf";
inline const std::string kDropinTemporary = kDropin + ".ondrel";

// Everything that config writes, in the order of the remove walk.
inline const std::vector<std::string> kArtefacts = {kPolicy, kInterface, kService, kUnit, kDropin, kDropinDirectory};
// The only names that a temporary file of the claim can have.
inline const std::vector<std::string> kTemporaries = {kPolicyTemporary, kServiceTemporary, kUnitTemporary,
                                                      kDropinTemporary};

// The policy file that config writes for the user, with this build's
// document type and restricted interface.
[[nodiscard]] std::string policy_text(std::string_view user = "pilo-viewer");
// The interface that the policy file keeps the default context from, as
// this build sets it.
extern const std::string_view kRestrictedBackendInterface;
// The activation file of pilo.acme.Viewer.
extern const std::string_view kServiceText;
// The drop-in of the unit copy.
extern const std::string_view kDropinText;

// The text with every from replaced by to: variants of the texts above.
[[nodiscard]] std::string replace_all(std::string text, std::string_view from, std::string_view to);

}  // namespace ondrel::test
