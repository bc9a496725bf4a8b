#include "rules/name_rules.hpp"

#include <string>

#include <gtest/gtest.h>

#include "step_results.hpp"
#include "support/log_capture.hpp"

namespace ondrel {
namespace {

using test::LogCapture;
using test::LogRecords;

// code 0 stands for success.
struct RuleCase {
  std::string vendor;
  std::string dbus_name;
  ExitCode code;
  std::string message;
};

void expect_result(const Expected<Success, Failure>& result, ExitCode code, const std::string& message,
                   const std::string& label) {
  EXPECT_EQ(test::result_of(result), (test::StepResult{code, message})) << label;
}

TEST(ValidateAppName, LengthBeforeCharacters) {
  LogCapture log;
  const std::string ok = "Validate appname successful!";
  const std::string longest(26, 'a');
  expect_result(validate_app_name(longest), 0, ok, "26");
  expect_result(validate_app_name("Viewer_2"), 0, ok, "plain");
  expect_result(validate_app_name("x"), 0, ok, "one character");
  EXPECT_TRUE(log.take().empty());
  const std::string too_long = std::string(26, 'a') + "-";
  expect_result(validate_app_name(too_long), 14, "App name is too long!", "27 with hyphen");
  EXPECT_EQ(log.take(), (LogRecords{{4, "Appname " + too_long + " is too long"}}));
  expect_result(validate_app_name("my-app"), 11, "Invalid app name my-app!", "hyphen");
  expect_result(validate_app_name("my.app"), 11, "Invalid app name my.app!", "dot");
  // 26 two-byte letters are 26 characters: not too long, but not ASCII.
  std::string accented;
  for (int i = 0; i < 26; ++i) {
    accented += "\xC3\xA9";
  }
  expect_result(validate_app_name(accented), 11, "Invalid app name " + accented + "!", "26 accented letters");
  expect_result(validate_app_name(accented + "\xC3\xA9"), 14, "App name is too long!", "27 accented letters");
  expect_result(validate_app_name("\xC3\xA9"), 11, "Invalid app name \xC3\xA9!", "non-ASCII letter");
}

TEST(VendorKey, Normalises) {
  EXPECT_EQ(vendor_key("Acme Corp"), "acme_corp");
  EXPECT_EQ(vendor_key("3D Labs"), "_3d_labs");
  EXPECT_EQ(vendor_key("Zorv Communications"), "zorv");
  EXPECT_EQ(vendor_key("a-B_c"), "a_b_c");
}

TEST(ValidateVendorAndDbusName, VendorAndNameRulesInOrder) {
  const std::string ok = "Validate vendor successful!";
  const std::string name_240 = "com.a." + std::string(234, 'b');
  const std::string invalid = "Invalid D-Bus name!";
  const RuleCase cases[] = {
      {"Acme", "pilo.acme.Viewer", 0, ok},
      {"Acme", "pilo.Acme.Viewer", 81, "Validate vendor failed!"},
      {"Acme", "com.example.Viewer", 0, ok},
      {"Acme Corp", "pilo.acme_corp.Viewer", 0, ok},
      {"3D Labs", "pilo._3d_labs.Viewer", 0, ok},
      {"Acme", "pilo.acme", 0, ok},
      {"Acme", "pilo.", 33, "Invalid D-Bus name!"},
      // A well-known name has two components at least.
      {"Acme", "pilo", 33, invalid},
      {"Acme", "Viewer", 33, invalid},
      // The platform's own vendor and the reserved words.
      {"Zorv Communications", "com.zorv.Viewer", 0, ok},
      {"Zorv Communications", "pilo.zorv.Viewer", 0, ok},
      {"Zorv Communications", "pilo.acme.Viewer", 81, "Validate vendor failed!"},
      {"Zorv Communications", "zorv", 33, invalid},
      {"ZORV", "pilo.zorv.Viewer", 82, "Vendor ZORV is not allowed!"},
      {"zorv communications", "pilo.x.Y", 82, "Vendor zorv communications is not allowed!"},
      {"Zorv-Communications", "pilo.x.Y", 82, "Vendor Zorv-Communications is not allowed!"},
      {"ZorvCommunications", "pilo.x.Y", 82, "Vendor ZorvCommunications is not allowed!"},
      {"Zorv_Communication", "pilo.x.Y", 82, "Vendor Zorv_Communication is not allowed!"},
      {"Zorv  Communications", "pilo.x.Y", 81, "Validate vendor failed!"},
      {"Acme", "com.zorv.Viewer", 33, "Bus name containing zorv is not allowed!"},
      {"Acme", "com.zorvcommunications", 33, "Bus name containing zorvcommunications is not allowed!"},
      {"Acme", "com.Zorv.Viewer", 0, ok},
      {"Acme", "zorv.acme.Viewer", 0, ok},
      {"Acme", "zorv", 33, invalid},
      {"Acme", "zorv.x", 0, ok},
      // Characters of the vendor name.
      {"Acme.", "pilo.acme.Viewer", 83, "Invalid vendor name Acme.!"},
      {"Acme's", "pilo.acme.Viewer", 83, "Invalid vendor name Acme's!"},
      {"Acm\xC3\xA9", "pilo.acme.Viewer", 83, "Invalid vendor name Acm\xC3\xA9!"},
      {"Acme.", "bad-name", 83, "Invalid vendor name Acme.!"},
      // Characters, length and form of the D-Bus name.
      {"Acme", "com.my-app.Viewer", 32, "Invalid D-Bus name com.my-app.Viewer!"},
      {"Acme", "com:app", 32, "Invalid D-Bus name com:app!"},
      {"Acme", name_240, 0, ok},
      {"Acme", name_240 + "b", 35, "D-Bus name is too long!"},
      {"Acme", name_240 + std::string(15, 'b'), 35, "D-Bus name is too long!"},
      {"Acme", name_240 + "-", 32, "Invalid D-Bus name " + name_240 + "-!"},
      // Length before the dot rule: a long name without a dot is too long.
      {"Acme", std::string(241, 'b'), 35, "D-Bus name is too long!"},
      {"Acme", "org.freedesktop.Viewer", 33, "Not allowed to claim org.freedesktop.Viewer"},
      {"Acme", "org.freedesktopx.Viewer", 0, ok},
      {"Acme", "com..Viewer", 33, "Invalid D-Bus name!"},
      {"Acme", ".com.Viewer", 33, "Invalid D-Bus name!"},
      {"Acme", "com.Viewer.", 33, "Invalid D-Bus name!"},
      {"Acme", "com.example.1Viewer", 33, "Invalid D-Bus name!"},
  };
  LogCapture log;
  for (const RuleCase& c : cases) {
    expect_result(validate_vendor_and_dbus_name(c.vendor, c.dbus_name), c.code, c.message,
                  c.vendor + " / " + c.dbus_name);
  }
}

TEST(ValidateVendorAndDbusName, TracesKeyAndVendorComponent) {
  LogCapture log;
  EXPECT_TRUE(validate_vendor_and_dbus_name("Acme", "pilo.acme.Viewer").has_value());
  EXPECT_EQ(log.take(), (LogRecords{{7, "vendor_initials: acme"}, {7, "vendor_in_dbus: acme"}}));
  // A name without a dot has no vendor component to trace.
  EXPECT_FALSE(validate_vendor_and_dbus_name("Acme", "Viewer").has_value());
  EXPECT_EQ(log.take(), (LogRecords{{7, "vendor_initials: acme"}}));
  EXPECT_FALSE(validate_vendor_and_dbus_name("ZORV", "Viewer").has_value());
  EXPECT_TRUE(log.take().empty());
}

}  // namespace
}  // namespace ondrel
