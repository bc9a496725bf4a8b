#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "artefact_paths.hpp"
#include "common/syslog.hpp"
#include "common/system_error.hpp"
#include "functions/bus_inquiry.hpp"
#include "functions/validate_request.hpp"
#include "sequences.hpp"

namespace ondrel {
namespace {

// Nobody but this application's own units may hold the name.
Outcome check_holder(const ClaimRequest& request) {
  if (!introspect_bus_name(request).success) {
    return Outcome::success("No owner of the D-Bus name was found!");
  }
  return check_bus_name_owner(request);
}

// A link counts as present even when its target is gone: an interface link
// left dangling by a removed package is still ours to remove, and would
// otherwise stop every later config of the package.
bool entry_exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

bool is_directory(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Removes one artefact; returns false after logging why it stayed.
bool remove_artefact(const std::string& path) {
  const int result = is_directory(path) ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
  if (result != 0) {
    syslog_message(Priority::warning, "Failed to remove " + path + ": " + os_error_text(errno));
    return false;
  }
  return true;
}

// A config that stopped while it wrote the drop-in (a crash, a full disk)
// leaves the drop-in's temporary file in the drop-in directory, which then
// could never be removed. That file is ours and goes before the directory; if
// it cannot, the directory's removal reports the failure.
void remove_dropin_leftover(const ArtefactPaths& paths) {
  if (!paths.dropin_file.empty()) {
    (void)::unlink((paths.dropin_file + ".ondrel").c_str());
  }
}

Outcome remove_artefacts(const ArtefactPaths& paths) {
  remove_dropin_leftover(paths);
  std::string failed;
  for (const std::string_view field : paths.in_order()) {
    const std::string path(field);
    if (path.empty() || !entry_exists(path) || remove_artefact(path)) {
      continue;
    }
    failed += failed.empty() ? path : ", " + path;
  }
  if (failed.empty()) {
    return Outcome::success("Removed!");
  }
  return Outcome::failure("Failed to remove file: " + failed, 51);
}

}  // namespace

ExitStatus run_remove(const ClaimRequest& request) {
  log_request_names(request);
  // validate_names traces its successes itself; only a failure is reported.
  if (const Outcome names = validate_names(request); !names.is_success()) {
    return report_outcome(names).value_or(0);
  }
  if (const std::optional<ExitStatus> end = report_outcome(check_holder(request))) {
    return *end;
  }
  return report_outcome(remove_artefacts(build_artefact_paths(request))).value_or(0);
}

}  // namespace ondrel
