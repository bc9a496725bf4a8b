/*
 * Checks the pure text side of a claim: one fixed request goes through the path builder, and fixed
 * names go through the renderers. Results are compared with constants from the shared test
 * support, so a changed path or text must be changed there too.
 */
#include <string>

#include <gtest/gtest.h>

#include "records/artefact_paths.hpp"
#include "sequences/templates.hpp"
#include "support/viewer_claim.hpp"
#include "support/viewer_manifest.hpp"

namespace ondrel {
namespace {

// Only the activation flag varies, so differences between the two path tests come from it alone.
ClaimRequest viewer(bool activation) {
  ClaimRequest request;
  request.app_name = "Viewer";
  request.dbus_name = "pilo.acme.Viewer";
  request.dyn_username = test::kUser;
  request.activation = activation;
  return request;
}

TEST(ArtefactPaths, BusActivatedName) {
  const ArtefactPaths paths = build_artefact_paths(viewer(true));
  EXPECT_EQ(paths.policy_config_file, test::kPolicy);
  EXPECT_EQ(paths.interface_file, test::kInterface);
  EXPECT_EQ(paths.dbus_service_file, test::kService);
  EXPECT_EQ(paths.systemd_service_file, test::kUnit);
  EXPECT_EQ(paths.dropin_file, test::kDropin);
  EXPECT_EQ(paths.dropin_directory, test::kDropinDirectory);
  EXPECT_EQ(interface_source_path(viewer(true)), test::kInterfaceSource);
  EXPECT_EQ(app_unit_path(viewer(true)), test::kUnitSource);
  // The drop-in file must come before its directory, the order a removal needs, since rmdir
  // refuses a directory that is not empty.
  const auto order = paths.in_order();
  EXPECT_EQ(order[4], paths.dropin_file);
  EXPECT_EQ(order[5], paths.dropin_directory);
}

TEST(ArtefactPaths, WithoutActivationOnlyPolicyAndLink) {
  const ArtefactPaths paths = build_artefact_paths(viewer(false));
  EXPECT_FALSE(paths.policy_config_file.empty());
  EXPECT_FALSE(paths.interface_file.empty());
  // An empty string marks an artefact that a claim without activation does not have.
  EXPECT_EQ(paths.dbus_service_file, "");
  EXPECT_EQ(paths.systemd_service_file, "");
  EXPECT_EQ(paths.dropin_file, "");
  EXPECT_EQ(paths.dropin_directory, "");
}

// The renderers give exactly the texts that the end-to-end tests find on
// disk after config.
TEST(Templates, PolicyFileIsExact) {
  EXPECT_EQ(render_policy_file(test::kUser, "pilo.acme.Viewer"), test::policy_text());
}

// Both renderers take the bus name first, then the application's name.
TEST(Templates, ServiceFileAndDropInAreExact) {
  EXPECT_EQ(render_dbus_service_file("pilo.acme.Viewer", "Viewer"), test::kServiceText);
  EXPECT_EQ(render_dropin_file("pilo.acme.Viewer", "Viewer"), test::kDropinText);
}

}  // namespace
}  // namespace ondrel
