// The validation chain as the installed `validate` runs it, with the real
// `id` against the sandbox's users: each rule's refusal with the trace lines
// written up to it, and the complete trace of a valid request.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "e2e_validate_support.hpp"

namespace ondrel::test::e2e {
namespace {

using ValidateChainTest = ValidateTest;

struct Refusal {
  std::string user;
  Request request;
  int code;
  std::string message;  // of the "Err: ..." line
  Trace trace;
  std::vector<Line> before_error;  // lines between the trace and the "Err: ..." line
};

// A user name refused; nothing after "user name: ..." is traced.
Refusal refuse_user(std::string user, int code, std::string message, Request request = {}) {
  return {std::move(user), std::move(request), code, std::move(message), {Reached::user_rules}, {}};
}

// A request of pilo-viewer refused by a naming rule after this trace.
Refusal refuse(Request request, int code, std::string message, Trace trace, std::vector<Line> before_error = {}) {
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
                             std::vector<Line>{warning(logged("Err: " + c.message))});
    }
    EXPECT_EQ(busctl_call_count(), calls) << "a refused request reached the bus inquiries";
  }
};

const Trace kAppRules{Reached::app_rules};
const Trace kVendorRules{Reached::vendor_rules};

Request with_app(std::string app) {
  Request request;
  request.app = std::move(app);
  return request;
}

Request with_vendor(std::string vendor) {
  Request request;
  request.vendor = std::move(vendor);
  return request;
}

Request with_bus(std::string bus, std::string vendor = "Acme") {
  Request request;
  request.bus = std::move(bus);
  request.vendor = std::move(vendor);
  return request;
}

TEST_F(ValidateRefusalTest, UserName) {
  const std::string too_short = "User name is too short!";
  const std::string unknown = "Username does not exist!";
  // 20 characters in 35 bytes: the length rules count characters.
  std::string accented = "pilo-";
  for (int i = 0; i < 15; ++i) {
    accented += "\xc3\xa9";
  }
  expect({
      refuse_user("", 45, too_short),
      // Only the user is reported when the application name is bad too.
      refuse_user("", 45, too_short, with_app("Bad-App")),
      refuse_user("pilo-", 45, too_short),
      // Length before prefix.
      refuse_user(std::string(33, 'x'), 44, "User name is too long!"),
      refuse_user("PILO-viewer", 42, "User name is not started with pilo-!"),
      refuse_user("pilO-viewer", 42, "User name is not started with pilo-!"),
      refuse_user("pilo-vie.wer", 41, "Invalid username pilo-vie.wer!"),
      refuse_user("pilo-view er", 41, "Invalid username pilo-view er!"),
      refuse_user(accented, 41, "Invalid username " + accented + "!"),
      // "--" would end the XML comment that holds the user name in the
      // policy file.
      refuse_user("pilo--viewer", 41, "Invalid username pilo--viewer!"),
      // Well-formed, at both length limits, but no such user.
      refuse_user("pilo-a", 43, unknown),
      refuse_user("pilo-" + std::string(27, 'b'), 43, unknown),
      refuse_user("pilo-nobody", 43, unknown),
  });
}

TEST_F(ValidateRefusalTest, ApplicationAndVendorNames) {
  const std::string long_app = "Abcdefghijklm-nopqrstuvwxyz";  // 27 characters, one of them bad
  expect({
      refuse(with_app(long_app), 14, "App name is too long!", kAppRules,
             {warning("Appname " + long_app + " is too long")}),
      refuse(with_app("View-er"), 11, "Invalid app name View-er!", kAppRules),
      refuse(with_app("View.er"), 11, "Invalid app name View.er!", kAppRules),
      refuse(with_vendor("Ac.me"), 83, "Invalid vendor name Ac.me!", kVendorRules),
      // The apostrophe is refused, and no logged text carries it.
      refuse(with_vendor("Acme's"), 83, "Invalid vendor name Acmes!", kVendorRules),
      refuse(with_vendor("Acm\xc3\xa9"), 83, "Invalid vendor name Acm\xc3\xa9!", kVendorRules),
      // Vendors that normalise to a reserved name, quoted as written.
      refuse(with_vendor("ZORV"), 82, "Vendor ZORV is not allowed!", kVendorRules),
      refuse(with_vendor("zorv communications"), 82, "Vendor zorv communications is not allowed!", kVendorRules),
      refuse(with_vendor("Zorv-Communications"), 82, "Vendor Zorv-Communications is not allowed!", kVendorRules),
      refuse(with_vendor("ZorvCommunications"), 82, "Vendor ZorvCommunications is not allowed!", kVendorRules),
  });
}

TEST_F(ValidateRefusalTest, DBusName) {
  const Trace form{Reached::dbus_rules};
  const std::string malformed = "Invalid D-Bus name!";
  const std::string reserved = "Bus name containing zorv is not allowed!";
  const std::string not_vendor = "Validate vendor failed!";
  // "{name}.service.ondrel" must fit in a file name of 255 bytes: 240 at most.
  const std::string long_name = "com.example." + std::string(229, 'a');  // 241 characters
  const std::string long_bad_name = "com.ex-ample." + std::string(228, 'a');
  expect({
      refuse(with_bus("com.my-app.Viewer"), 32, "Invalid D-Bus name com.my-app.Viewer!", form),
      refuse(with_bus("pilo.acme:Viewer"), 32, "Invalid D-Bus name pilo.acme:Viewer!", form),
      // Characters before length.
      refuse(with_bus(long_bad_name), 32, "Invalid D-Bus name " + long_bad_name + "!", form),
      refuse(with_bus(long_name), 35, "D-Bus name is too long!", form),
      refuse(with_bus(long_name + std::string(14, 'a')), 35, "D-Bus name is too long!", form),  // 255
      refuse(with_bus("org.freedesktop.Viewer"), 33, "Not allowed to claim org.freedesktop.Viewer", form),
      refuse(with_bus("com..Viewer"), 33, malformed, form),
      refuse(with_bus("com.Viewer."), 33, malformed, form),
      refuse(with_bus("com.example.1Viewer"), 33, malformed, form),
      refuse(with_bus("com.zorv.Viewer"), 33, reserved, {Reached::vendor_component, "acme", "zorv"}),
      // A name without a dot is no well-known name; nothing else is judged.
      refuse(with_bus("zorv"), 33, malformed, form),
      refuse(with_bus("Viewer"), 33, malformed, form),
      // In the pilo. namespace the vendor component is the vendor's key.
      refuse(with_bus("pilo.Acme.Viewer"), 81, not_vendor, {Reached::vendor_component, "acme", "Acme"}),
      refuse(with_bus("pilo.acme.Viewer", "Zorv Communications"), 81, not_vendor,
             {Reached::vendor_component, "zorv", "acme"}),
  });
}

TEST_F(ValidateChainTest, ValidRequestTracesEveryStep) {
  const Ran ran = validate(manifest(Request{}));
  EXPECT_EQ(ran.result.exit_code, 0) << ran.result;
  EXPECT_EQ(ran.log, (std::vector<Line>{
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
    Request request;
    Trace trace;
  };
  const Trace acme{};
  const std::string longest_bus = "com.example." + std::string(228, 'a');  // 240 characters
  const Valid cases[] = {
      {"pilo-third", with_app("Abcdefghijklm_nopqrstuvwxy"), acme},  // 26 characters
      {kUser, with_bus("com.example.Viewer", "3D Labs"), {Reached::bus_inquiry, "_3d_labs", "example"}},
      {kUser, with_bus("pilo.acme_corp.Viewer", "Acme Corp"), {Reached::bus_inquiry, "acme_corp", "acme_corp"}},
      // The platform's own vendor may use the reserved words.
      {kUser, with_bus("pilo.zorv.Viewer", "Zorv Communications"), {Reached::bus_inquiry, "zorv", "zorv"}},
      {kUser, with_bus("com.Zorv.Viewer"), {Reached::bus_inquiry, "acme", "Zorv"}},
      {kUser, with_bus("org.freedesktopx.Viewer"), {Reached::bus_inquiry, "acme", "freedesktopx"}},
      {kUser, with_bus("a.b"), {Reached::bus_inquiry, "acme", "b"}},
      {kUser, with_bus(longest_bus), {Reached::bus_inquiry, "acme", "example"}},
  };
  for (const Valid& c : cases) {
    SCOPED_TRACE("app " + c.request.app + ", vendor " + c.request.vendor + ", bus " + c.request.bus);
    const Ran ran = validate(manifest(c.request), c.user);
    EXPECT_EQ(ran.result.exit_code, 0) << ran.result;
    EXPECT_EQ(ran.log, chain_lines(c.request, c.user, c.trace) + std::vector<Line>{info("Ok: " + kFree)});
  }
}

}  // namespace
}  // namespace ondrel::test::e2e
