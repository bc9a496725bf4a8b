// The validation chain as the installed `validate` runs it, with the real
// `id` against the sandbox's users: each rule's refusal with the trace lines
// written up to it, and the complete trace of a valid request.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "validate_support.hpp"

namespace ondrel::test::e2e {
namespace {

using ValidateChainTest = ValidateTest;

struct Refusal {
  std::string user;
  ViewerManifest request;
  int code;
  std::string message;  // of the "Err: ..." line
  Trace trace;
  LogRecords before_error;  // lines between the trace and the "Err: ..." line
};

// A user name refused; nothing after "user name: ..." is traced.
Refusal refuse_user(std::string user, int code, std::string message, ViewerManifest request = {}) {
  return {std::move(user), std::move(request), code, std::move(message), {Reached::user_rules}, {}};
}

// A request of pilo-viewer refused by a naming rule after this trace.
Refusal refuse(ViewerManifest request, int code, std::string message, Trace trace, LogRecords before_error = {}) {
  return {kUser, std::move(request), code, std::move(message), std::move(trace), std::move(before_error)};
}

// Runs each case; none of them may reach the bus inquiries.
class ValidateRefusalTest : public ValidateChainTest {
 protected:
  void expect(const std::vector<Refusal>& cases) {
    const std::size_t calls = busctl_call_count();
    for (const Refusal& c : cases) {
      SCOPED_TRACE("user " + ::testing::PrintToString(c.user) + ", app " + c.request.app + ", vendor " +
                   c.request.vendor + ", bus " + c.request.bus);
      const Ran ran = validate(manifest(c.request), c.user);
      EXPECT_EQ(ran.result.exit_code, c.code) << ran.result;
      EXPECT_EQ(ran.log, chain_lines(c.request, c.user, c.trace) + c.before_error +
                             LogRecords{warning(logged("Err: " + c.message))});
    }
    EXPECT_EQ(busctl_call_count(), calls) << "a refused request reached the bus inquiries";
  }
};

const Trace kAppRules{Reached::app_rules};
const Trace kVendorRules{Reached::vendor_rules};

ViewerManifest with_app(std::string app) {
  ViewerManifest request;
  request.app = std::move(app);
  return request;
}

ViewerManifest with_vendor(std::string vendor) {
  ViewerManifest request;
  request.vendor = std::move(vendor);
  return request;
}

ViewerManifest with_bus(std::string bus, std::string vendor = "Acme") {
  ViewerManifest request;
  request.bus = std::move(bus);
  request.vendor = std::move(vendor);
  return request;
}

// One refusal of each status with the trace up to it; the rules in full
// are tested on their own (ValidateUserName, ValidateAppName,
// ValidateVendor).
TEST_F(ValidateRefusalTest, UserName) {
  const std::string too_short = "User name is too short!";
  expect({
      refuse_user("", 45, too_short),
      // Only the user is reported when the application name is bad too.
      refuse_user("", 45, too_short, with_app("Bad-App")),
      refuse_user(std::string(33, 'x'), 44, "User name is too long!"),
      refuse_user("PILO-viewer", 42, "User name is not started with pilo-!"),
      refuse_user("pilo-vie.wer", 41, "Invalid username pilo-vie.wer!"),
      // Well-formed, but the real `id` knows no such user in the sandbox.
      refuse_user("pilo-nobody", 43, "Username does not exist! id found no user pilo-nobody."),
  });
}

TEST_F(ValidateRefusalTest, ApplicationAndVendorNames) {
  const std::string long_app = "Abcdefghijklm-nopqrstuvwxyz";  // 27 characters, one of them bad
  expect({
      refuse(with_app(long_app), 14, "App name is too long!", kAppRules,
             {warning("Appname " + long_app + " is too long")}),
      refuse(with_app("View-er"), 11, "Invalid app name View-er!", kAppRules),
      // The apostrophe is refused, and no logged text carries it.
      refuse(with_vendor("Acme's"), 83, "Invalid vendor name Acmes!", kVendorRules),
      // A vendor that normalises to a reserved name, quoted as written.
      refuse(with_vendor("Zorv-Communications"), 82, "Vendor Zorv-Communications is not allowed!", kVendorRules),
  });
}

TEST_F(ValidateRefusalTest, DBusName) {
  const Trace form{Reached::dbus_rules};
  // "{name}.service.ondrel" must fit in a file name of 255 bytes: 240 at most.
  const std::string long_name = "com.example." + std::string(229, 'a');  // 241 characters
  expect({
      refuse(with_bus("com.my-app.Viewer"), 32, "Invalid D-Bus name com.my-app.Viewer!", form),
      refuse(with_bus(long_name), 35, "D-Bus name is too long!", form),
      refuse(with_bus("com..Viewer"), 33, "Invalid D-Bus name!", form),
      // Refusals after the vendor component is traced.
      refuse(with_bus("com.zorv.Viewer"), 33, "Bus name containing zorv is not allowed!",
             {Reached::vendor_component, "acme", "zorv"}),
      // In the pilo. namespace the vendor component is the vendor's key.
      refuse(with_bus("pilo.Acme.Viewer"), 81, "Validate vendor failed!", {Reached::vendor_component, "acme", "Acme"}),
  });
}

TEST_F(ValidateChainTest, ValidRequestTracesEveryStep) {
  const Ran ran = validate(manifest(ViewerManifest{}));
  EXPECT_EQ(ran.result.exit_code, 0) << ran.result;
  EXPECT_EQ(ran.log, (LogRecords{
                         info("Start to validate Viewer pilo.acme.Viewer ..."),
                         debug("user name: pilo-viewer"),
                         debug("Validate dyn_username successful!"),
                         debug("dbus_name: pilo.acme.Viewer"),
                         debug("original vendor_name: Acme"),
                         debug("app_name: Viewer"),
                         debug("Validate appname successful!"),
                         debug("vendor_initials: acme"),
                         debug("vendor_in_dbus: acme"),
                         debug("Validate vendor successful!"),
                         info("Ok: DBus name is not currently in use."),
                     }));
}

TEST_F(ValidateChainTest, ValidNamesAtTheEdgesOfTheRules) {
  struct Valid {
    std::string user;
    ViewerManifest request;
    Trace trace;
  };
  const Valid cases[] = {
      // Another user of the sandbox, and the longest application name.
      {"pilo-third", with_app("Abcdefghijklm_nopqrstuvwxy"), {}},  // 26 characters
      // A vendor key that starts with a digit is traced with its underscore.
      {kUser, with_bus("com.example.Viewer", "3D Labs"), {Reached::bus_inquiry, "_3d_labs", "example"}},
  };
  for (const Valid& c : cases) {
    SCOPED_TRACE("app " + c.request.app + ", vendor " + c.request.vendor + ", bus " + c.request.bus);
    const Ran ran = validate(manifest(c.request), c.user);
    EXPECT_EQ(ran.result.exit_code, 0) << ran.result;
    EXPECT_EQ(ran.log, chain_lines(c.request, c.user, c.trace) + LogRecords{info("Ok: " + kFree)});
  }
}

}  // namespace
}  // namespace ondrel::test::e2e
