#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bus/bus_inquiry.hpp"
#include "bus/claim_owner.hpp"
#include "errors/error.hpp"
#include "errors/expected.hpp"
#include "errors/system_error.hpp"
#include "errors/try.hpp"
#include "files/atomic_file.hpp"
#include "files/directory_listing.hpp"
#include "files/path.hpp"
#include "files/real_directory.hpp"
#include "log/log_lines.hpp"
#include "log/syslog.hpp"
#include "records/artefact_paths.hpp"
#include "records/claim_names.hpp"
#include "records/fail.hpp"
#include "rules/validate_request.hpp"
#include "sequences/report.hpp"
#include "sequences/run_lock.hpp"
#include "sequences/sequences.hpp"
#include "sequences/step_log.hpp"
#include "system/system_calls.hpp"
#include "system/unique_fd.hpp"
#include "text/words.hpp"

namespace ondrel {
namespace {

// Nobody but this application's own units may hold the name.
Expected<Success, Failure> check_holder(const ClaimRequest& request) {
  ONDREL_TRY_ASSIGN(const std::optional<Success> holder, name_holder(request.dbus_name, request.app_name));
  return holder.value_or(Success{"No owner of the D-Bus name was found!"});
}

// One artefact as the walk finds it: its directory, opened without
// following a link at the directory's own name, and what stands at its name
// in there (a link at that name is looked at, never followed).
struct Found {
  UniqueFd directory;
  std::string name;
  struct stat status {};
};

// Nothing stands at an artefact's path, or its directory is missing.
struct Absent {};
// Its directory is a link: nothing in it is ours.
struct InLinkedDirectory {};

// What stands at an artefact's path.
using Sighting = std::variant<Absent, InLinkedDirectory, Found>;

// A link counts as present even when its target is gone: an interface link
// left dangling by a removed package is still ours to remove, and would
// otherwise stop every later config of the package.
Expected<Sighting, SystemError> look_up(const std::string& path) {
  using Result = Expected<Sighting, SystemError>;
  const std::optional<std::string_view> parent = parent_path(path);
  const std::optional<std::string_view> name = file_name(path);
  if (!parent || parent->empty() || !name) {
    return Unexpected(SystemError("openat", EINVAL, path));
  }
  sys::Result<UniqueFd> directory = open_real_directory(*parent);
  if (!directory.has_value()) {
    const int error = directory.error().number();
    if (error == ELOOP) {
      return Sighting(InLinkedDirectory{});
    }
    // ENOTDIR: something else stands where a directory would, so the
    // artefact cannot be there either.
    return error == ENOENT || error == ENOTDIR ? Result(Sighting(Absent{})) : Result(Unexpected(directory.error()));
  }
  Found found{std::move(directory).value(), std::string(*name), {}};
  sys::Result<struct stat> status = sys::fstat_at(found.directory.get(), found.name.c_str(), AT_SYMLINK_NOFOLLOW);
  if (!status.has_value()) {
    return status.error().number() == ENOENT ? Result(Sighting(Absent{})) : Result(Unexpected(status.error()));
  }
  found.status = status.value();
  return Sighting(std::move(found));
}

// Whether anything stands at path, its directories followed: only to tell
// a warning worth giving from silence, never to delete.
bool entry_exists(const std::string& path) {
  return sys::fstat_at(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW).has_value();
}

// A config that stopped while it wrote the drop-in (a crash, a full disk)
// leaves the drop-in's temporary file in the drop-in directory, which then
// could never be removed. That file is ours and goes before the directory; if
// it cannot, the directory's removal reports the failure. A drop-in
// directory that is a link is not ours, and nothing in it is touched.
void remove_dropin_leftover(const ArtefactPaths& paths) {
  const std::optional<std::string_view> name = file_name(paths.dropin_file);
  if (paths.dropin_file.empty() || !name) {
    return;
  }
  const sys::Result<UniqueFd> directory = open_real_directory(paths.dropin_directory);
  if (!directory.has_value()) {
    return;
  }
  const std::string leftover = std::string(*name) + std::string(temporary_suffix);
  (void)sys::unlink_at(directory.value().get(), leftover.c_str(), 0);
}

// The interface link is this application's only when it points at the
// application's own interface description (whether that still exists or not).
bool is_own_interface_link(const Found& found, const ClaimRequest& request) {
  const std::string wanted = interface_source_path(request);
  // One byte more than wanted: a longer target is not ours.
  const sys::Result<std::string> target =
      sys::read_link_at(found.directory.get(), found.name.c_str(), wanted.size() + 1);
  return target.has_value() && target.value() == wanted;
}

// The two artefacts named after the D-Bus name can be another application's
// (one that claims or claimed the same name). The drop-in directory is never
// made as a link, so a link there was put by someone else and stays.
bool is_ours(const std::string& path, const Found& found, const ArtefactPaths& paths, const ClaimRequest& request) {
  if (path == paths.interface_file) {
    return is_own_interface_link(found, request);
  }
  if (path == paths.dbus_service_file) {
    return starts_own_unit(found.directory.get(), found.name, request.app_name);
  }
  if (path == paths.dropin_directory) {
    return !S_ISLNK(found.status.st_mode);
  }
  return true;
}

void warn_not_ours(LogLines& lines, const std::string& path, const ClaimRequest& request) {
  lines.add(Priority::warning, "Not removing " + path + ": it was not made for " + request.app_name);
}

// Why an artefact cannot go, as its warning says it.
Error removal_failure(const std::string& path, const SystemError& error) {
  return Error("Failed to remove " + path + ": " + error.text(), error);
}

// One artefact that remove deletes, as it was found.
struct Planned {
  std::string path;
  Found found;
};

// What remove does with one artefact: delete it as planned, or, empty, let
// it stay.
using Decision = std::optional<Planned>;

// The names in the drop-in directory that ondrel did not make: an
// administrator's override (systemctl edit), say.
std::vector<std::string> foreign_dropins(const Found& found, const ArtefactPaths& paths) {
  const std::string own(file_name(paths.dropin_file).value_or(""));
  std::vector<std::string> foreign;
  // A directory that cannot be listed holds nothing of anyone else's that
  // could be told: its removal then fails if it is not empty.
  sys::Result<DirectoryListing> listing = DirectoryListing::open(found.directory.get(), found.name);
  if (!listing.has_value()) {
    return foreign;
  }
  while (const std::optional<DirectoryEntry> entry = listing.value().next()) {
    if (entry->name != own && entry->name != own + std::string(temporary_suffix)) {
      foreign.emplace_back(entry->name);
    }
  }
  std::sort(foreign.begin(), foreign.end());
  return foreign;
}

// Looks at one artefact: whether it is there, whether it is this
// application's, and whether its directory lets it go. A link at its own
// name is removed, not followed; an artefact in a directory that is a link
// stays, whatever it is, as does a drop-in directory that holds what ondrel
// did not make. Gives what is to be deleted, nothing for an artefact that
// stays (after the line that says why, where there is one, kept in lines),
// or why it cannot be deleted.
Expected<Decision, Error> plan_artefact(const std::string& path, const ArtefactPaths& paths,
                                        const ClaimRequest& request, LogLines& lines) {
  Expected<Sighting, SystemError> sighting = look_up(path);
  if (!sighting.has_value()) {
    return Unexpected(removal_failure(path, sighting.error()));
  }
  if (std::holds_alternative<Absent>(sighting.value())) {
    return Decision();
  }
  if (std::holds_alternative<InLinkedDirectory>(sighting.value())) {
    if (entry_exists(path)) {
      warn_not_ours(lines, path, request);
    }
    return Decision();
  }
  Found found = std::get<Found>(std::move(sighting).value());
  if (!is_ours(path, found, paths, request)) {
    warn_not_ours(lines, path, request);
    return Decision();
  }
  if (path == paths.dropin_directory) {
    if (const std::vector<std::string> foreign = foreign_dropins(found, paths); !foreign.empty()) {
      lines.add(Priority::info,
                "Keeping " + path + ": it holds files that ondrel did not make (" + joined_by_commas(foreign) + ")");
      return Decision();
    }
  }
  if (const sys::Done writable = sys::may_write_into(found.directory.get()); !writable.has_value()) {
    // The call knows only the directory's descriptor: its debug line names
    // the directory.
    const SystemError& error = writable.error();
    return Unexpected(
        removal_failure(path, SystemError(error.call(), error.number(), std::string(parent_path(path).value_or("")))));
  }
  return Decision(Planned{path, std::move(found)});
}

// Deletes what was planned, through each artefact's directory.
Expected<void, Error> delete_planned(const Planned& planned) {
  const int flags = S_ISDIR(planned.found.status.st_mode) ? AT_REMOVEDIR : 0;
  if (const sys::Done removed = sys::unlink_at(planned.found.directory.get(), planned.found.name.c_str(), flags);
      !removed.has_value()) {
    return Unexpected(removal_failure(planned.path, removed.error()));
  }
  return {};
}

// What the walk over the artefacts found, before anything is deleted: what
// is to go, the artefacts that cannot go (each already told as a warning)
// and the lines that the walk gave, held until the holder of the name has
// been asked.
struct RemovalPlan {
  std::vector<Planned> deletions;
  std::vector<std::string> failed;
  LogLines lines;

  // Nothing of this application's stands: nothing to delete, and nothing
  // that could not be looked at.
  [[nodiscard]] bool finds_nothing() const { return deletions.empty() && failed.empty(); }
};

// Looks at every artefact, deleting nothing: a remove that fails half-way
// leaves a claim that neither works nor can be made again by config alone,
// so nothing goes unless everything that is to go can go, as far as can be
// told beforehand.
void plan_removal(const ArtefactPaths& paths, const ClaimRequest& request, RemovalPlan& plan) {
  for (const std::string_view field : paths.in_order()) {
    if (field.empty()) {
      continue;
    }
    const std::string path(field);
    Expected<Decision, Error> planned = plan_artefact(path, paths, request, plan.lines);
    if (!planned.has_value()) {
      keep_failure_lines(plan.lines, Priority::warning, planned.error());
      plan.failed.push_back(path);
    } else if (planned.value()) {
      plan.deletions.push_back(std::move(*planned.value()));
    }
  }
}

Expected<Success, Failure> carry_out(RemovalPlan& plan, const ArtefactPaths& paths) {
  plan.lines.tell();
  if (!plan.failed.empty()) {
    return fail(Status::remove_failed, joined_by_commas(plan.failed));
  }
  remove_dropin_leftover(paths);
  std::vector<std::string> failed;
  for (const Planned& planned : plan.deletions) {
    if (const Expected<void, Error> deleted = delete_planned(planned); !deleted.has_value()) {
      log_failure(Priority::warning, deleted.error());
      failed.push_back(planned.path);
    }
  }
  if (failed.empty()) {
    return Success{"Removed!"};
  }
  return fail(Status::remove_failed, joined_by_commas(failed));
}

}  // namespace

Expected<Success, Failure> run_remove(const ClaimRequest& request, RunLock& run_lock) {
  // validate_names traces the names and its successes itself.
  ONDREL_TRY(validate_names(request));
  ONDREL_TRY(run_lock.take());
  // Before anything is deleted: a claim that another user's policy file
  // holds under this application's name is not this run's to take.
  ONDREL_TRY(check_claim_owner(request.app_name, request.dyn_username, Status::remove_claim_of_another_user));
  return give_up_artefacts(build_artefact_paths(request), request, check_holder);
}

Expected<Success, Failure> give_up_artefacts(const ArtefactPaths& paths, const ClaimRequest& request,
                                             HolderCheck before_deleting) {
  // A package that never got its claim (another application held the name
  // when it was configured) must still be removable: with nothing of this
  // application's in place there is nothing to give up, whoever holds the
  // name, and the holder is not asked.
  RemovalPlan plan;
  plan_removal(paths, request, plan);
  if (plan.finds_nothing()) {
    plan.lines.tell();
    return Success{"Nothing to remove: " + request.app_name + " holds no claim on " + request.dbus_name + "."};
  }
  ONDREL_TRY_ASSIGN(const Success holder, before_deleting(request));
  report_success(holder);
  return carry_out(plan, paths);
}

}  // namespace ondrel
