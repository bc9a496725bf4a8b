#include "claims/forget.hpp"

#include <string>
#include <vector>

#include "bus/bus_inquiry.hpp"
#include "claims/claim_scan.hpp"
#include "log/syslog.hpp"
#include "records/artefact_paths.hpp"
#include "records/claim_names.hpp"
#include "records/claim_request.hpp"
#include "sequences/report.hpp"
#include "sequences/run_lock.hpp"
#include "sequences/sequences.hpp"

namespace ondrel::claims {
namespace {

void say_error(const std::string& message) { syslog_message(Priority::warning, "Err: " + message); }

// The claims of app alone. The scan's own rules say nothing worth a line
// (a file name that is no application's is simply none of ondrel's).
std::vector<ClaimFacts> claims_of(std::string_view app) {
  const LogSink sink = set_log_sink(nullptr);
  std::vector<ClaimFacts> all = scan_claims();
  (void)set_log_sink(sink);
  std::vector<ClaimFacts> own;
  for (ClaimFacts& claim : all) {
    if (claim.app == app) {
      own.push_back(std::move(claim));
    }
  }
  return own;
}

// Why the claim is not forget's to give up, or "" when it is.
std::string refusal(const std::vector<ClaimFacts>& claims) {
  const ClaimFacts& claim = claims.front();
  const std::string refused = "Not forgetting the claim of " + claim.app + ": ";
  if (claim.manifest_present) {
    return refused + "its manifest " + claim.manifest_path +
           " is there; the package's removal gives the claim up (remove MANIFEST USER).";
  }
  if (claim.package_directory_present) {
    return refused + "its package directory " + claim.package_directory +
           " is there, and its manifest may be elsewhere; the package's removal gives the claim up (remove "
           "MANIFEST USER).";
  }
  for (const ClaimFacts& named : claims) {
    if (named.dbus_name.empty()) {
      continue;
    }
    const Expected<bool, Failure> owned = bus_name_has_owner(named.dbus_name);
    if (!owned.has_value()) {
      return refused + "cannot tell who holds " + named.dbus_name + ": " + owned.error().message();
    }
    if (owned.value()) {
      return refused + named.dbus_name + " is held on the bus; stop what holds it first (systemctl stop " +
             claim_names::dbus_unit(named.app) + ", or see busctl status " + named.dbus_name + ").";
    }
  }
  return {};
}

// Nothing holds the name: refusal() asked under the run lock.
Expected<Success, Failure> nothing_more_to_ask(const ClaimRequest& /*request*/) { return Success{}; }

Expected<Success, Failure> give_up(const ClaimFacts& claim) {
  ClaimRequest request;
  request.app_name = claim.app;
  request.dbus_name = claim.dbus_name;
  request.dyn_username = claim.user;
  // Every file that a claim can have is looked at, whatever the claim was.
  request.activation = true;
  ArtefactPaths paths = build_artefact_paths(request);
  if (claim.dbus_name.empty()) {
    // Without a name there is no file named after it to look at.
    paths.interface_file.clear();
    paths.dbus_service_file.clear();
  }
  return give_up_artefacts(paths, request, nothing_more_to_ask);
}

}  // namespace

ClaimsStatus forget_claims_of(std::string_view app) {
  syslog_message(Priority::info, "Start to forget " + std::string(app) + " ...");
  RunLock run_lock;
  if (const Expected<void, Failure> taken = run_lock.take(); !taken.has_value()) {
    say_error(taken.error().message());
    return ClaimsStatus::failed;
  }
  const std::vector<ClaimFacts> claims = claims_of(app);
  if (claims.empty()) {
    syslog_message(Priority::info, "Ok: Nothing to forget: " + std::string(app) + " holds no claim.");
    return ClaimsStatus::success;
  }
  if (const std::string why = refusal(claims); !why.empty()) {
    say_error(why);
    return ClaimsStatus::refused;
  }
  for (const ClaimFacts& claim : claims) {
    if (const Expected<Success, Failure> given_up = give_up(claim); !given_up.has_value()) {
      say_error(given_up.error().message());
      return ClaimsStatus::failed;
    } else {
      report_success(given_up.value());
    }
  }
  syslog_message(Priority::info,
                 "systemd and the bus forget the files once they reload: systemctl daemon-reload; busctl call "
                 "org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus ReloadConfig");
  syslog_message(Priority::info, "Ok: Forgot the claim of " + std::string(app) + ".");
  return ClaimsStatus::success;
}

}  // namespace ondrel::claims
