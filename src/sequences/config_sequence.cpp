#include <optional>
#include <string>
#include <string_view>

#include "errors/try.hpp"
#include "files/atomic_file.hpp"
#include "files/existence.hpp"
#include "files/file_modes.hpp"
#include "files/path.hpp"
#include "files/real_directory.hpp"
#include "log/syslog.hpp"
#include "records/artefact_paths.hpp"
#include "records/claim_names.hpp"
#include "records/fail.hpp"
#include "rules/unit_file.hpp"
#include "rules/validate_request.hpp"
#include "sequences/report.hpp"
#include "sequences/run_lock.hpp"
#include "sequences/sequences.hpp"
#include "sequences/step_log.hpp"
#include "sequences/templates.hpp"
#include "system/system_calls.hpp"
#include "system/unique_fd.hpp"

namespace ondrel {
namespace {

// A step that puts a file in place: its failure is logged as warnings, and
// the run fails with status.
Expected<void, Failure> placed_or(const Expected<void, Error>& placed, FailingStatus status) {
  if (placed.has_value()) {
    return {};
  }
  log_failure(Priority::warning, placed.error());
  return fail(status);
}

// The same for a step that gives modes: each mode it came to give is told
// at debug first, as it was about to give it.
Expected<void, Failure> placed_or(const FileStep& placed, FailingStatus status) {
  for (const ModeGiven& mode : placed.modes) {
    log_mode_step(mode.path, mode.mode);
  }
  return placed_or(placed.result, status);
}

// Makes the link in the directory itself: a link standing at the
// directory's own name is not followed.
sys::Done make_link(const std::string& target, std::string_view directory, std::string_view name) {
  const sys::Result<UniqueFd> fd = open_real_directory(directory);
  if (!fd.has_value()) {
    return Unexpected(fd.error());
  }
  if (sys::Done linked = sys::symlink_at(target.c_str(), fd.value().get(), std::string(name).c_str());
      !linked.has_value()) {
    // Named by its whole path for the debug line.
    const SystemError& error = linked.error();
    return Unexpected(SystemError(error.call(), error.number(), std::string(directory) + "/" + std::string(name)));
  }
  return {};
}

// Links the package's interface description into the shared interfaces
// directory. A package without a description gets no link. Nothing that
// stands at the link's place is removed first: an existing link fails.
Expected<void, Failure> link_interface(const ClaimRequest& request, const std::string& interface_file) {
  const std::string source = interface_source_path(request);
  if (!path_exists(source)) {
    // Not a failure (a package may have no description), but whoever
    // debugs a missing link is told why.
    syslog_message(Priority::info, "No interface description at " + source + ": no interface link is made");
    return {};
  }
  const std::optional<std::string_view> parent = parent_path(interface_file);
  const std::optional<std::string_view> name = file_name(interface_file);
  if (!parent || parent->empty() || !name) {
    syslog_message(Priority::warning, "Failed to soft link to " + interface_file + ": Bad directory");
    return fail(Status::interface_link_failed);
  }
  if (!path_exists(*parent)) {
    ONDREL_TRY(placed_or(ensure_directory(*parent), Status::interface_link_failed));
  }
  if (const sys::Done linked = make_link(source, *parent, *name); !linked.has_value()) {
    log_failure(Priority::warning,
                Error("Failed to soft link from " + source + ": " + linked.error().text(), linked.error()));
    return fail(Status::interface_link_failed);
  }
  // A link has no mode of its own; the log has always told it as mode 0
  // once the link is made.
  log_mode_step(interface_file, 0);
  return {};
}

const Success configured{"Configured!"};

// The artefacts of a bus-activated name: the activation file, the name's
// unit (a copy of the application's own) and the drop-in that makes it a
// bus service.
Expected<Success, Failure> put_activation_in_place(const ClaimRequest& request, const ArtefactPaths& paths) {
  ONDREL_TRY(placed_or(
      write_file_atomically(paths.dbus_service_file, render_dbus_service_file(request.dbus_name, request.app_name)),
      Status::activation_file_failed));
  ONDREL_TRY(placed_or(copy_file_atomically(app_unit_path(request), paths.systemd_service_file, check_unit_file_shape),
                       Status::unit_copy_failed));
  ONDREL_TRY(
      placed_or(write_file_atomically(paths.dropin_file, render_dropin_file(request.dbus_name, request.app_name)),
                Status::dropin_file_failed));
  return configured;
}

Expected<Success, Failure> put_claim_in_place(const ClaimRequest& request) {
  const ArtefactPaths paths = build_artefact_paths(request);
  ONDREL_TRY(placed_or(
      write_file_atomically(paths.policy_config_file, render_policy_file(request.dyn_username, request.dbus_name),
                            claim_names::policy_temporary_directory),
      Status::policy_file_failed));
  ONDREL_TRY(link_interface(request, paths.interface_file));
  if (!request.activation) {
    return configured;
  }
  return put_activation_in_place(request, paths);
}

}  // namespace

Expected<Success, Failure> run_config(const ClaimRequest& request, RunLock& run_lock) {
  ONDREL_TRY(validate_request_rules(request));
  ONDREL_TRY(run_lock.take());
  ONDREL_TRY_ASSIGN(const Success free, check_name_is_free(request));
  report_success(free);
  return put_claim_in_place(request);
}

}  // namespace ondrel
