#include "functions/validate_request.hpp"

#include <optional>
#include <string>
#include <utility>

#include "common/syslog.hpp"
#include "functions/bus_inquiry.hpp"
#include "functions/claim_owner.hpp"
#include "functions/name_rules.hpp"
#include "functions/policy_grants.hpp"
#include "functions/service_file_search.hpp"
#include "functions/user_name_rules.hpp"

namespace ondrel {
namespace {

// A claim is exclusive: a name that another policy file of the bus gives
// or denies is not free, whether its holder answers now or not. Another
// application's grant keeps a second application from writing a policy for
// the name too (a holder that runs in no unit, "-", passes the unit test);
// a system daemon's policy keeps the name of the daemon, running or not;
// and a name that a policy denies could never be owned. free is the outcome
// when no such rule stands.
Outcome check_not_granted_to_another(const ClaimRequest& request, Outcome free) {
  const std::optional<PolicyRuleFound> rule = policy_rule_for(request.app_name, request.dbus_name);
  if (!rule) {
    return free;
  }
  const char* const verb = rule->allows ? " already grants " : " already denies ";
  syslog_message(Priority::debug, "Policy file " + rule->file + verb + request.dbus_name);
  return Outcome::failure(Status::bus_name_granted);
}

// Whether anything holds or declares the name already.
Outcome check_nobody_else_has_it(const ClaimRequest& request) {
  if (bus_name_has_owner(request.dbus_name)) {
    Outcome owner = check_bus_name_owner(request.dbus_name, request.app_name);
    if (!owner.is_success()) {
      return owner;
    }
    return check_not_granted_to_another(request, std::move(owner));
  }
  if (const std::optional<std::string> declaring = service_file_declaring(request.dbus_name)) {
    // The application's own activation file counts too: a config that
    // stands in place is removed first.
    syslog_message(Priority::debug, "Service file " + *declaring + " declares " + request.dbus_name);
    return Outcome::failure(Status::bus_name_declared);
  }
  return check_not_granted_to_another(request, Outcome::success("DBus name is not currently in use."));
}

}  // namespace

Outcome check_name_is_free(const ClaimRequest& request) {
  // Whose claim it is comes before whether the name is free: another
  // user's claim under this application's name is not this user's to
  // replace, whoever holds the name.
  if (Outcome owner = check_claim_owner(request.app_name, request.dyn_username, Status::claim_of_another_user);
      !owner.is_success()) {
    return owner;
  }
  return check_nobody_else_has_it(request);
}

namespace {

// A success is traced and the next rule runs; a failure is handed back.
bool passes(const Outcome& outcome) {
  if (outcome.is_success()) {
    syslog_message(Priority::debug, outcome.message());
  }
  return outcome.is_success();
}

}  // namespace

void log_request_names(const ClaimRequest& request) {
  syslog_message(Priority::debug, "dbus_name: " + request.dbus_name);
  syslog_message(Priority::debug, "original vendor_name: " + request.vendor_name);
  syslog_message(Priority::debug, "app_name: " + request.app_name);
}

Outcome validate_names(const ClaimRequest& request) {
  if (Outcome app = validate_app_name(request.app_name); !passes(app)) {
    return app;
  }
  Outcome vendor = validate_vendor(request.vendor_name, request.dbus_name);
  (void)passes(vendor);
  return vendor;
}

Outcome validate_request_rules(const ClaimRequest& request) {
  syslog_message(Priority::debug, "user name: " + request.dyn_username);
  if (Outcome user = validate_user_name(request.dyn_username); !passes(user)) {
    return user;
  }
  log_request_names(request);
  return validate_names(request);
}

Outcome validate_request(const ClaimRequest& request) {
  if (Outcome rules = validate_request_rules(request); !rules.is_success()) {
    return rules;
  }
  return check_name_is_free(request);
}

}  // namespace ondrel
