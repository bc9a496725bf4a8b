#include "front_end/front_end.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "errors/try.hpp"
#include "front_end/manifest.hpp"
#include "log/syslog.hpp"
#include "records/claim_request.hpp"
#include "records/fail.hpp"
#include "rules/validate_request.hpp"
#include "sequences/report.hpp"
#include "sequences/sequences.hpp"
#include "text/utf8.hpp"

namespace ondrel {
namespace {

constexpr std::size_t required_arguments = 3;

// Every argument, also those past the third, must be UTF-8 text; the
// failure names the index of the first one that is not.
Expected<void, Failure> check_arguments_are_text(std::span<const char* const> arguments) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != nullptr && !is_valid_utf8(arguments[i])) {
      return fail(Status::argument_not_utf8, std::to_string(i));
    }
  }
  return {};
}

std::string_view last_component(std::string_view invocation) {
  const std::size_t slash = invocation.rfind('/');
  return slash == std::string_view::npos ? invocation : invocation.substr(slash + 1);
}

// `validate`: the whole chain, and nothing written.
Expected<Success, Failure> run_validate(const ClaimRequest& request) {
  ONDREL_TRY(validate_request_rules(request));
  return check_name_is_free(request);
}

Expected<Success, Failure> dispatch(const ClaimRequest& request, RunLock& run_lock) {
  if (request.program_name == "config") {
    return run_config(request, run_lock);
  }
  if (request.program_name == "remove") {
    return run_remove(request, run_lock);
  }
  if (request.program_name == "validate") {
    return run_validate(request);
  }
  return fail(Status::unknown_program);
}

// A manifest that owns no name has nothing to claim: its run ends quietly.
const Success nothing_to_claim{};

Expected<Success, Failure> run_arguments(std::span<const char* const> arguments, RunLock& run_lock) {
  ONDREL_TRY(check_arguments_are_text(arguments));
  if (arguments.size() < required_arguments) {
    syslog_message(Priority::info, "Example: [program] [manifest path] [username]");
    return fail(Status::too_few_arguments);
  }
  ONDREL_TRY_ASSIGN(ManifestFields manifest, read_manifest(arguments[1]));
  const ClaimRequest request{
      .app_name = std::move(manifest.app_name),
      .dbus_name = std::move(manifest.dbus_name),
      .vendor_name = std::move(manifest.vendor_name),
      .activation = manifest.activation,
      .ignored_owned_names = manifest.ignored_owned_names,
      .dyn_username = arguments[2],
      .manifest_path = arguments[1],
      .program_name = std::string(last_component(arguments[0])),
  };
  if (request.dbus_name.empty()) {
    return nothing_to_claim;
  }
  syslog_message(Priority::info,
                 "Start to " + request.program_name + " " + request.app_name + " " + request.dbus_name + " ...");
  if (request.ignored_owned_names > 0) {
    // Only one name is claimed; a maintainer who declared more is told.
    syslog_message(Priority::info, "Only the first of the ownedNames is claimed: " +
                                       std::to_string(request.ignored_owned_names) + " more are ignored");
  }
  return dispatch(request, run_lock);
}

}  // namespace

ExitCode run_front_end(std::span<const char* const> arguments) {
  // The lock of config and remove outlasts their last line: no other run
  // starts before this one has said how it ended.
  RunLock run_lock;
  return report_end(run_arguments(arguments, run_lock));
}

}  // namespace ondrel
