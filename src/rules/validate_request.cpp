#include "rules/validate_request.hpp"

#include <fcntl.h>

#include <optional>
#include <string>
#include <utility>

#include "bus/bus_inquiry.hpp"
#include "bus/claim_owner.hpp"
#include "bus/policy_grants.hpp"
#include "bus/service_file_search.hpp"
#include "errors/try.hpp"
#include "log/log_lines.hpp"
#include "log/syslog.hpp"
#include "records/artefact_paths.hpp"
#include "records/fail.hpp"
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
// when no rule stands; rule is what the policy search found.
Expected<Success, Failure> judge_policy_rule(const ClaimRequest& request, const std::optional<PolicyRuleFound>& rule,
                                             Success free) {
  if (!rule) {
    return free;
  }
  const char* const verb = rule->allows ? " already grants " : " already denies ";
  syslog_message(Priority::debug, "Policy file " + rule->file + verb + request.dbus_name);
  // The application's own policy file is never what the search finds.
  return fail_because(Status::bus_name_granted, rule->file + verb + request.dbus_name + ".");
}

// What a service file that declares the name is: the application's own
// activation file is the claim that an earlier config made and that remove
// takes away (a second config, or validate of an installed package whose
// service is stopped, finds it); any other file is someone else's.
std::string declared_cause(const ClaimRequest& request, const std::string& file) {
  const std::string own = activation_file_of(request.dbus_name);
  // Only a manifest with activation has remove take the activation file.
  if (request.activation && file == own && starts_own_unit(AT_FDCWD, file, request.app_name)) {
    // The log takes out straight single quotes, so the apostrophe is U+2019.
    return file + " is this application\u2019s own claim: remove gives it up.";
  }
  return file + " declares " + request.dbus_name + ".";
}

// What the searches beside the owner question found: the service file
// that declares the name, and the policy file with a rule on it, with the
// lines that the policy search would tell.
struct FileSearches {
  std::optional<std::string> declaring;
  std::optional<PolicyRuleFound> rule;
  LogLines policy_lines;
};

// The bus's policy files, then the service files in the directories they
// add. The service search has nothing to tell; the policy search's lines
// are kept for their turn.
FileSearches search_files(const ClaimRequest& request) {
  FileSearches found;
  BusFilesFound bus_files = bus_files_for(request.app_name, request.dbus_name, found.policy_lines);
  found.rule = std::move(bus_files.rule);
  found.declaring = service_file_declaring(request.dbus_name, bus_files.service_directories);
  return found;
}

// Whether anything holds or declares the name already. The bus is asked
// first, and while busctl answers, the files are searched beside it. The
// policy search's lines are told where a search after the answer would
// have told them; a search whose turn never comes (the service files of a
// name that has an owner, the policy files of a claim that fails before
// them) counts for nothing, and its lines are dropped unheard.
Expected<Success, Failure> check_nobody_else_has_it(const ClaimRequest& request) {
  FileSearches found;
  ONDREL_TRY_ASSIGN(const std::optional<Success> holder,
                    name_holder(request.dbus_name, request.app_name, [&] { found = search_files(request); }));
  if (holder) {
    found.policy_lines.tell();
    return judge_policy_rule(request, found.rule, *holder);
  }
  if (found.declaring) {
    // The application's own activation file counts too: a config that
    // stands in place is removed first.
    syslog_message(Priority::debug, "Service file " + *found.declaring + " declares " + request.dbus_name);
    return fail_because(Status::bus_name_declared, declared_cause(request, *found.declaring));
  }
  found.policy_lines.tell();
  return judge_policy_rule(request, found.rule, Success{"DBus name is not currently in use."});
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

Expected<void, Failure> validate_names(const ClaimRequest& request) {
  syslog_message(Priority::debug, "dbus_name: " + request.dbus_name);
  syslog_message(Priority::debug, "original vendor_name: " + request.vendor_name);
  syslog_message(Priority::debug, "app_name: " + request.app_name);
  ONDREL_TRY(traced(validate_app_name(request.app_name)));
  return traced(validate_vendor_and_dbus_name(request.vendor_name, request.dbus_name));
}

Expected<void, Failure> validate_request_rules(const ClaimRequest& request) {
  syslog_message(Priority::debug, "user name: " + request.dyn_username);
  ONDREL_TRY(traced(validate_user_name(request.dyn_username)));
  return validate_names(request);
}

}  // namespace ondrel
