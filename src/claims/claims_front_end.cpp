/*
 * Runs one ondrel-claims command: it checks the words, then the user, and hands over to list,
 * check or forget, whose status it returns. The log sink is taken away before anything else, as
 * the check of an application name can log, and is set again just before forget. list and check
 * both start from gather_host_claims and leave the wording to the report functions.
 */
#include "claims/claims_front_end.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "claims/claim_scan.hpp"
#include "claims/claim_verdict.hpp"
#include "claims/claims_report.hpp"
#include "claims/forget.hpp"
#include "claims/host_claims.hpp"
#include "log/syslog.hpp"
#include "system/system_calls.hpp"
#include "text/visible_text.hpp"

namespace ondrel::claims {
namespace {

constexpr std::string_view usage =
    "usage: ondrel-claims list [--json]\n"
    "       ondrel-claims check [APP...]\n"
    "       ondrel-claims forget APP\n";

constexpr std::size_t default_width = 80;

// The result is dropped on purpose: a failed write does not change the status that the command
// returns.
void print(int fd, std::string_view text) { (void)sys::write_all(fd, text); }

// why can hold words from the command line, so it passes through visible_text before it is shown.
ClaimsStatus wrong_call(std::string_view why) {
  print(STDERR_FILENO, "ondrel-claims: " + visible_text(why) + "\n" + std::string(usage));
  return ClaimsStatus::wrong_call;
}

// The terminal's width: COLUMNS where it is a number, else what the
// terminal on standard output says, else 80.
std::size_t output_width() {
  const char* const columns = std::getenv("COLUMNS");  // NOLINT(concurrency-mt-unsafe): one thread
  if (columns != nullptr) {
    const std::string_view text(columns);
    std::size_t width = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), width);
    // The whole text has to be a number above 0: "120" gives 120, while "120x", "-5", "0" and an
    // empty value go on to the terminal's own answer.
    if (error == std::errc() && end == text.data() + text.size() && width > 0) {
      return width;
    }
  }
  const sys::Result<unsigned> terminal = sys::terminal_columns(STDOUT_FILENO);
  return terminal.has_value() && terminal.value() > 0 ? terminal.value() : default_width;
}

// The status is success even where claims have problems; check is the verb whose status tells.
ClaimsStatus list(bool as_json) {
  const HostClaims host = gather_host_claims();
  print(STDOUT_FILENO, as_json ? claims_json(host) : claims_table(host, output_width()));
  return ClaimsStatus::success;
}

ClaimsStatus check(const std::vector<std::string_view>& apps) {
  const HostClaims host = gather_host_claims();
  // These point into host.claims, so host has to stay as it is until the report is written and the
  // verdicts are taken.
  std::vector<const ClaimFacts*> chosen;
  std::string unclaimed;
  for (const ClaimFacts& claim : host.claims) {
    if (apps.empty() || std::find(apps.begin(), apps.end(), claim.app) != apps.end()) {
      chosen.push_back(&claim);
    }
  }
  for (const std::string_view app : apps) {
    // An application without a claim has nothing in chosen, so it is noted apart: "check a b" with
    // claims of a alone prints "b: no claim" and returns not_whole, however whole a is.
    if (std::none_of(chosen.begin(), chosen.end(), [&](const ClaimFacts* claim) { return claim->app == app; })) {
      unclaimed += std::string(app) + ": no claim\n";
    }
  }
  print(STDOUT_FILENO, unclaimed + check_report(host, chosen));
  // all_of is true for an empty list, so check without arguments succeeds on a host that has no
  // claims.
  const bool all_whole = std::all_of(chosen.begin(), chosen.end(), [](const ClaimFacts* claim) {
    return verdict_of(problems_of(*claim)) == Verdict::whole;
  });
  return all_whole && unclaimed.empty() ? ClaimsStatus::success : ClaimsStatus::not_whole;
}

// forget's lines reach the system log and the administrator who runs it.
void log_and_show(Priority priority, std::string_view message) {
  log_through_logger(priority, message);
  if (priority != Priority::debug) {
    print(STDOUT_FILENO, visible_text(message) + "\n");
  }
}

}  // namespace

ClaimsStatus run_claims(std::span<const char* const> arguments) {
  // Nothing that list and check find is worth a line of the system log:
  // they change nothing.
  (void)set_log_sink(nullptr);
  // Skips the program's name; an empty span has none, and stepping past it would leave the range.
  // No argument may be null, as each becomes a string_view.
  const std::vector<std::string_view> words(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());
  if (words.empty()) {
    return wrong_call("no verb given");
  }
  const std::string_view verb = words.front();
  const std::vector<std::string_view> rest(words.begin() + 1, words.end());
  if (verb == "--help" || verb == "help") {
    print(STDOUT_FILENO, usage);
    return ClaimsStatus::success;
  }
  // True for a wrong call: list takes nothing or --json, forget exactly one word, check any
  // number, and any other verb ends up in the last branch.
  if (verb == "list"     ? !(rest.empty() || (rest.size() == 1 && rest.front() == "--json"))
      : verb == "forget" ? rest.size() != 1
                         : verb != "check") {
    return wrong_call(verb == "list" || verb == "forget" || verb == "check" ? "wrong arguments for " + std::string(verb)
                                                                            : "unknown verb " + std::string(verb));
  }
  // list is left out because its one possible word, --json, is no application name.
  for (const std::string_view app : verb == "list" ? std::vector<std::string_view>{} : rest) {
    if (!is_app_name(app)) {
      return wrong_call(std::string(app) + " is no application name (letters, digits and _, at most 26)");
    }
  }
  // Asked only after the words are checked, so help and the usage text need no root.
  if (sys::effective_user() != 0) {
    print(STDERR_FILENO, "ondrel-claims must be run as root.\n");
    return ClaimsStatus::not_root;
  }
  if (verb == "list") {
    return list(!rest.empty());
  }
  if (verb == "check") {
    return check(rest);
  }
  (void)set_log_sink(log_and_show);
  return forget_claims_of(rest.front());
}

}  // namespace ondrel::claims
