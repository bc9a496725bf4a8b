/*
 * Turns the command line into one run: the arguments are checked, the manifest is read into a
 * ClaimRequest, and the name by which the program was invoked selects config, remove or validate.
 * The first failure ends the run; report_outcome logs its line and turns it into the exit status.
 * The request is filled completely before dispatch hands it on.
 */
#include "front_end.hpp"

#include <string>
#include <string_view>

#include "claim_request.hpp"
#include "common/syslog.hpp"
#include "common/utf8.hpp"
#include "functions/validate_request.hpp"
#include "manifest.hpp"
#include "sequences.hpp"

namespace ondrel {
namespace {

constexpr std::size_t required_arguments = 3;

// Every argument, also those past the third, must be UTF-8 text. Returns the
// index of the first one that is not.
std::optional<std::size_t> first_invalid_argument(std::span<const char* const> arguments) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != nullptr && !is_valid_utf8(arguments[i])) {
      return i;
    }
  }
  return std::nullopt;
}

// "/usr/bin/config" gives "config". Without a slash the whole text is the name; a trailing slash
// leaves an empty one, which dispatch answers with 72.
std::string_view last_component(std::string_view invocation) {
  const std::size_t slash = invocation.rfind('/');
  return slash == std::string_view::npos ? invocation : invocation.substr(slash + 1);
}

ExitStatus run_validate(const ClaimRequest& request) {
  return report_outcome(validate_request(request)).value_or(0);
}

ExitStatus dispatch(const ClaimRequest& request) {
  if (request.program_name == "config") {
    return run_config(request);
  }
  if (request.program_name == "remove") {
    return run_remove(request);
  }
  if (request.program_name == "validate") {
    return run_validate(request);
  }
  syslog_message(Priority::warning, "Err: Unknown program invoked");
  return 72;
}

}  // namespace

// Empty on success, so that a caller can tell it from a failure's code; value_or(0) then makes it
// the exit status.
std::optional<ExitStatus> report_outcome(const Outcome& outcome) {
  if (outcome.is_success()) {
    syslog_message(Priority::info, "Ok: " + outcome.message());
    return std::nullopt;
  }
  syslog_message(Priority::warning, "Err: " + outcome.message());
  return static_cast<ExitStatus>(outcome.exit_code());
}

ExitStatus run_front_end(std::span<const char* const> arguments) {
  // Comes before the count, so an argument that is not UTF-8 gives 73 even when there are too few.
  if (const std::optional<std::size_t> invalid = first_invalid_argument(arguments)) {
    return report_outcome(Outcome::failure("Argument " + std::to_string(*invalid) + " is not valid UTF-8!", 73))
        .value_or(0);
  }
  if (arguments.size() < required_arguments) {
    syslog_message(Priority::info, "Example: [program] [manifest path] [username]");
    return report_outcome(Outcome::failure("Not enough arguments!", 71)).value_or(0);
  }
  ClaimRequest request;
  request.program_name = std::string(last_component(arguments[0]));
  request.manifest_path = arguments[1];
  Expected<ManifestFields, Outcome> manifest = read_manifest(request.manifest_path);
  if (!manifest.has_value()) {
    return report_outcome(manifest.error()).value_or(0);
  }
  request.dyn_username = arguments[2];
  request.app_name = std::move(manifest.value().app_name);
  request.dbus_name = std::move(manifest.value().dbus_name);
  request.vendor_name = std::move(manifest.value().vendor_name);
  request.activation = manifest.value().activation;
  // Without a name the run ends with 0 before dispatch, whatever the program name is.
  if (request.dbus_name.empty()) {
    return 0;
  }
  syslog_message(Priority::info,
                 "Start to " + request.program_name + " " + request.app_name + " " + request.dbus_name + " ...");
  return dispatch(request);
}

}  // namespace ondrel
