/*
 * Builds the text of three files from fixed pieces with the caller's values put between them. Each
 * renderer hands its pieces to concatenate, which joins them as they are, so a value is neither
 * checked nor escaped here. Lines that other code must agree on come from claim_names.
 */
#include "sequences/templates.hpp"

#include <initializer_list>

#include "records/claim_names.hpp"

namespace ondrel {
namespace {

// Fixed when the tool is built.
constexpr std::string_view policy_dtd_url = ONDREL_POLICY_DTD_URL;
constexpr std::string_view restricted_backend_interface = ONDREL_RESTRICTED_BACKEND_INTERFACE;

// Adds up the sizes first, so the text is allocated once: "Name=", "a.b.c" and a line feed reserve
// 5 + 5 + 1 = 11 bytes. The pieces are views, and a temporary string among them lives until the
// call has returned.
std::string concatenate(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (const std::string_view piece : pieces) {
    size += piece.size();
  }
  std::string text;
  text.reserve(size);
  for (const std::string_view piece : pieces) {
    text += piece;
  }
  return text;
}

}  // namespace

// The templates keep one line of the file to a line of code.
// clang-format off
std::string render_policy_file(std::string_view dyn_username, std::string_view dbus_name) {
  const std::string_view user = dyn_username;
  const std::string_view name = dbus_name;
  const std::string_view backend = restricted_backend_interface;
  const std::string grant = claim_names::ownership_grant(name);
  // The bus lets the last matching rule win, so the denies must follow the allows in the default
  // policy. It applies user policies after the default one, which is why the user and root still
  // reach the denied interface.
  return concatenate({
      R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN" ")", policy_dtd_url, "\">\n",
      "<busconfig>\n",
      "  <!-- Only root or ", user, " can own the ", name, " service. -->\n",
      "  <policy user=\"", user, "\">\n",
      "    ", grant, "\n",
      "    <allow send_destination=\"", name, "\"/>\n",
      "    <allow receive_sender=\"", name, "\"/>\n",
      "  </policy>\n",
      "  <policy user=\"root\">\n",
      "    ", grant, "\n",
      "    <allow send_destination=\"", name, "\"/>\n",
      "    <allow receive_sender=\"", name, "\"/>\n",
      "  </policy>\n",
      "  <policy context=\"default\">\n",
      "    <allow send_destination=\"", name, "\"/>\n",
      "    <allow receive_sender=\"", name, "\"/>\n",
      "    <deny send_destination=\"", name, "\" send_interface=\"", backend, "\"/>\n",
      "    <deny receive_sender=\"", name, "\" receive_interface=\"", backend, "\"/>\n",
      "  </policy>\n",
      "</busconfig>",
  });
}

std::string render_dbus_service_file(std::string_view dbus_name, std::string_view app_name) {
  return concatenate({
      "[D-BUS Service]\n",
      "# D-Bus name that the service set with SystemdService= shall be activated for\n",
      "Name=", dbus_name, "\n",
      "# The D-Bus service shall not run anything and is therefore set to /bin/false\n",
      "Exec=/bin/false\n",
      "# The Systemd service that is activated for calls to the D-Bus name\n",
      "# specified in Name=\n",
      claim_names::systemd_service_line(app_name),
  });
}

// With Type=dbus, systemd counts the unit as started once BusName= is taken on the bus. Conflicts=
// stops the application's own unit when this one starts, and After= makes that stop finish first,
// so the two don't run side by side.
std::string render_dropin_file(std::string_view dbus_name, std::string_view app_name) {
  return concatenate({
      "[Service]\n",
      "Type=dbus\n",
      "BusName=", dbus_name, "\n",
      "Environment=DBUS_ACTIVATED=true\n",
      // No StopWhenUnneeded=: nothing but the bus wants a bus-activated unit,
      // so systemd would stop it the moment it started, before it answered.
      "[Unit]\n",
      "Conflicts=", claim_names::app_unit(app_name), "\n",
      "After=", claim_names::app_unit(app_name),
  });
}
// clang-format on

}  // namespace ondrel
