/*
 * Supplies the expected policy, activation and drop-in texts as raw strings, in which each space
 * and line break counts and no newline follows the last line. The activation and drop-in texts are
 * fixed, while policy_text derives the policy from a template by running replace_all once for each
 * build setting and once for the user.
 */
#include "support/viewer_claim.hpp"

namespace ondrel::test {
namespace {

// Written with the two texts that the tool's build sets, at their defaults.
constexpr std::string_view kPolicyWithDefaults =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN" "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <!-- Only root or pilo-viewer can own the pilo.acme.Viewer service. -->
  <policy user="pilo-viewer">
    <allow own="pilo.acme.Viewer"/>
    <allow send_destination="pilo.acme.Viewer"/>
    <allow receive_sender="pilo.acme.Viewer"/>
  </policy>
  <policy user="root">
    <allow own="pilo.acme.Viewer"/>
    <allow send_destination="pilo.acme.Viewer"/>
    <allow receive_sender="pilo.acme.Viewer"/>
  </policy>
  <policy context="default">
    <allow send_destination="pilo.acme.Viewer"/>
    <allow receive_sender="pilo.acme.Viewer"/>
    <deny send_destination="pilo.acme.Viewer" send_interface="pilo.zorv.Backend"/>
    <deny receive_sender="pilo.acme.Viewer" receive_interface="pilo.zorv.Backend"/>
  </policy>
</busconfig>)";

// Both defaults must match the template letter for letter: replace_all changes nothing, and
// reports nothing, when it finds no match.
constexpr std::string_view kDefaultDtdUrl = "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd";
constexpr std::string_view kDefaultBackend = "pilo.zorv.Backend";

}  // namespace

// The search resumes behind the inserted text, so a replacement may contain from: "a" to "aa"
// turns "aba" into "aabaa". An empty from would match at every position and never finish, so it
// must not be passed.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The user's name also stands in the policy's XML comment, so "bob" changes that line as well as
// the first policy element; the root policy stays as it is.
std::string policy_text(std::string_view user) {
  std::string text = replace_all(std::string(kPolicyWithDefaults), kDefaultDtdUrl, ONDREL_POLICY_DTD_URL);
  text = replace_all(std::move(text), kDefaultBackend, ONDREL_RESTRICTED_BACKEND_INTERFACE);
  return replace_all(std::move(text), "pilo-viewer", user);
}

const std::string_view kRestrictedBackendInterface = ONDREL_RESTRICTED_BACKEND_INTERFACE;

const std::string_view kServiceText = R"([D-BUS Service]
# D-Bus name that the service set with SystemdService= shall be activated for
Name=pilo.acme.Viewer
# The D-Bus service shall not run anything and is therefore set to /bin/false
Exec=/bin/false
# The Systemd service that is activated for calls to the D-Bus name
# specified in Name=
SystemdService=sdkViewer-dbus.service)";

const std::string_view kDropinText = R"([Service]
Type=dbus
BusName=pilo.acme.Viewer
Environment=DBUS_ACTIVATED=true
[Unit]
Conflicts=sdkViewer.service
After=sdkViewer.service)";

}  // namespace ondrel::test
