#include <string>

#include <gtest/gtest.h>

#include "artefact_paths.hpp"
#include "templates.hpp"

namespace ondrel {
namespace {

ClaimRequest viewer(bool activation) {
  ClaimRequest request;
  request.app_name = "Viewer";
  request.dbus_name = "pilo.acme.Viewer";
  request.dyn_username = "pilo-viewer";
  request.activation = activation;
  return request;
}

TEST(ArtefactPaths, BusActivatedName) {
  const ArtefactPaths paths = build_artefact_paths(viewer(true));
  EXPECT_EQ(paths.policy_config_file, "/etc/dbus-1/system.d/Viewer-ondrel.conf");
  EXPECT_EQ(paths.interface_file, "/usr/local/share/dbus-1/interfaces/pilo.acme.Viewer.xml");
  EXPECT_EQ(paths.dbus_service_file, "/usr/local/share/dbus-1/system-services/pilo.acme.Viewer.service");
  EXPECT_EQ(paths.systemd_service_file, "/etc/systemd/system/sdkViewer-dbus.service");
  EXPECT_EQ(paths.dropin_file, "/etc/systemd/system/sdkViewer-dbus.service.d/60-ondrel.conf");
  EXPECT_EQ(paths.dropin_directory, "/etc/systemd/system/sdkViewer-dbus.service.d");
  EXPECT_EQ(interface_source_path(viewer(true)), "/usr/local/packages/Viewer/pilo.acme.Viewer.xml");
  EXPECT_EQ(app_unit_path(viewer(true)), "/etc/systemd/system/sdkViewer.service");
  const auto order = paths.in_order();
  EXPECT_EQ(order[4], paths.dropin_file);
  EXPECT_EQ(order[5], paths.dropin_directory);
}

TEST(ArtefactPaths, WithoutActivationOnlyPolicyAndLink) {
  const ArtefactPaths paths = build_artefact_paths(viewer(false));
  EXPECT_FALSE(paths.policy_config_file.empty());
  EXPECT_FALSE(paths.interface_file.empty());
  EXPECT_EQ(paths.dbus_service_file, "");
  EXPECT_EQ(paths.systemd_service_file, "");
  EXPECT_EQ(paths.dropin_file, "");
  EXPECT_EQ(paths.dropin_directory, "");
}

TEST(Templates, PolicyFileIsExact) {
  EXPECT_EQ(render_policy_file("pilo-viewer", "pilo.acme.Viewer"),
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <!-- Only root or pilo-viewer can own the pilo.acme.Viewer service. -->\n"
            "  <policy user=\"pilo-viewer\">\n"
            "    <allow own=\"pilo.acme.Viewer\"/>\n"
            "    <allow send_destination=\"pilo.acme.Viewer\"/>\n"
            "    <allow receive_sender=\"pilo.acme.Viewer\"/>\n"
            "  </policy>\n"
            "  <policy user=\"root\">\n"
            "    <allow own=\"pilo.acme.Viewer\"/>\n"
            "    <allow send_destination=\"pilo.acme.Viewer\"/>\n"
            "    <allow receive_sender=\"pilo.acme.Viewer\"/>\n"
            "  </policy>\n"
            "  <policy context=\"default\">\n"
            "    <allow send_destination=\"pilo.acme.Viewer\"/>\n"
            "    <allow receive_sender=\"pilo.acme.Viewer\"/>\n"
            "    <deny send_destination=\"pilo.acme.Viewer\" send_interface=\"pilo.zorv.Backend\"/>\n"
            "    <deny receive_sender=\"pilo.acme.Viewer\" receive_interface=\"pilo.zorv.Backend\"/>\n"
            "  </policy>\n"
            "</busconfig>");
}

TEST(Templates, ServiceFileAndDropInAreExact) {
  EXPECT_EQ(render_dbus_service_file("pilo.acme.Viewer", "Viewer"),
            "[D-BUS Service]\n"
            "# D-Bus name that the service set with SystemdService= shall be activated for\n"
            "Name=pilo.acme.Viewer\n"
            "# The D-Bus service shall not run anything and is therefore set to /bin/false\n"
            "Exec=/bin/false\n"
            "# The Systemd service that is activated for calls to the D-Bus name\n"
            "# specified in Name=\n"
            "SystemdService=sdkViewer-dbus.service");
  EXPECT_EQ(render_dropin_file("pilo.acme.Viewer", "Viewer"),
            "[Service]\n"
            "Type=dbus\n"
            "BusName=pilo.acme.Viewer\n"
            "Environment=DBUS_ACTIVATED=true\n"
            "[Unit]\n"
            "StopWhenUnneeded=true\n"
            "Conflicts=sdkViewer.service\n"
            "After=sdkViewer.service");
}

}  // namespace
}  // namespace ondrel
