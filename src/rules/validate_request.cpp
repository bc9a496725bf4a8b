#include "rules/validate_request.hpp"

#include <optional>
#include <string>

#include "bus/bus_inquiry.hpp"
#include "bus/claim_owner.hpp"
#include "bus/policy_grants.hpp"
#include "bus/service_file_search.hpp"
#include "errors/try.hpp"
#include "log/syslog.hpp"
#include "rules/fail.hpp"
#include "rules/name_rules.hpp"
#include "rules/user_name_rules.hpp"

namespace ondrel {
namespace {

// A claim is exclusive: a name that another policy file of the bus gives
// or denies is not free, whether its holder answers now or not. Another
// application's grant keeps a second application from writing a policy for
// the name too (a holder that runs in no unit, "-", passes the unit test);
// a system daemon's policy keeps the name of the daemon, running or not;
// and a name that a policy denies could never be owned. free is the success
// when no such rule stands.
Expected<Success, Failure> check_not_granted_to_another(const ClaimRequest& request, Success free) {
  const std::optional<PolicyRuleFound> rule = policy_rule_for(request.app_name, request.dbus_name);
  if (!rule) {
    return free;
  }
  const char* const verb = rule->allows ? " already grants " : " already denies ";
  syslog_message(Priority::debug, "Policy file " + rule->file + verb + request.dbus_name);
  return fail(Status::bus_name_granted);
}

// Whether anything holds or declares the name already.
Expected<Success, Failure> check_nobody_else_has_it(const ClaimRequest& request) {
  if (bus_name_has_owner(request.dbus_name)) {
    ONDREL_TRY_ASSIGN(const Success holder, check_not_listed_for_other_unit(request.dbus_name, request.app_name));
    return check_not_granted_to_another(request, holder);
  }
  if (const std::optional<std::string> declaring = service_file_declaring(request.dbus_name)) {
    // The application's own activation file counts too: a config that
    // stands in place is removed first.
    syslog_message(Priority::debug, "Service file " + *declaring + " declares " + request.dbus_name);
    return fail(Status::bus_name_declared);
  }
  return check_not_granted_to_another(request, Success{"DBus name is not currently in use."});
}

// A rule's success is traced and the next rule runs; a failure is handed
// back.
Expected<void, Failure> traced(const Expected<Success, Failure>& rule) {
  if (!rule.has_value()) {
    return Unexpected(rule.error());
  }
  syslog_message(Priority::debug, rule.value().message);
  return {};
}

}  // namespace

Expected<Success, Failure> check_name_is_free(const ClaimRequest& request) {
  // Whose claim it is comes before whether the name is free: another
  // user's claim under this application's name is not this user's to
  // replace, whoever holds the name.
  ONDREL_TRY(check_claim_owner(request.app_name, request.dyn_username, Status::claim_of_another_user));
  return check_nobody_else_has_it(request);
}

void log_request_names(const ClaimRequest& request) {
  syslog_message(Priority::debug, "dbus_name: " + request.dbus_name);
  syslog_message(Priority::debug, "original vendor_name: " + request.vendor_name);
  syslog_message(Priority::debug, "app_name: " + request.app_name);
}

Expected<void, Failure> validate_names(const ClaimRequest& request) {
  ONDREL_TRY(traced(validate_app_name(request.app_name)));
  return traced(validate_vendor_and_dbus_name(request.vendor_name, request.dbus_name));
}

Expected<void, Failure> validate_request_rules(const ClaimRequest& request) {
  syslog_message(Priority::debug, "user name: " + request.dyn_username);
  ONDREL_TRY(traced(validate_user_name(request.dyn_username)));
  log_request_names(request);
  return validate_names(request);
}

Expected<Success, Failure> validate_request(const ClaimRequest& request) {
  ONDREL_TRY(validate_request_rules(request));
  return check_name_is_free(request);
}

}  // namespace ondrel
