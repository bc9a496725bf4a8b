#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "artefact_paths.hpp"
#include "common/directory_reader.hpp"
#include "common/regular_file.hpp"
#include "common/syslog.hpp"
#include "common/system_error.hpp"
#include "functions/bus_inquiry.hpp"
#include "functions/validate_request.hpp"
#include "sequences.hpp"

namespace ondrel {
namespace {

// Nobody but this application's own units may hold the name.
Outcome check_holder(const ClaimRequest& request) {
  if (!introspect_bus_name(request.dbus_name)) {
    return Outcome::success("No owner of the D-Bus name was found!");
  }
  return check_bus_name_owner(request.dbus_name, request.app_name);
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

// An activation file is a few hundred bytes; only its beginning is read.
constexpr std::size_t activation_read_limit = std::size_t{1} << 20U;

// The interface link is this application's only when it points at the
// application's own interface description (whether that still exists or not).
bool is_own_interface_link(const std::string& path, const ClaimRequest& request) {
  const std::string wanted = interface_source_path(request);
  std::string target(wanted.size() + 1, '\0');  // one more: a longer target is not ours
  const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
  return length >= 0 && static_cast<std::size_t>(length) == wanted.size() && target.compare(0, wanted.size(), wanted) == 0;
}

// The activation file is this application's only when it starts this
// application's unit; the file of another application at the same name is
// that application's.
bool is_own_activation_file(const std::string& path, const ClaimRequest& request) {
  const std::size_t slash = path.rfind('/');
  const DirectoryReader directory(path.substr(0, slash));
  const UniqueFd fd = directory.open_regular_file(path.substr(slash + 1), /*follow_links=*/false);
  if (!fd.valid()) {
    return false;
  }
  const std::string wanted = "SystemdService=sdk" + request.app_name + "-dbus.service";
  const std::string text = read_beginning(fd.get(), activation_read_limit);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (std::string_view(text).substr(start, end - start) == wanted) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// The two artefacts named after the D-Bus name can be another application's
// (one that claims or claimed the same name); those stay, with a warning.
bool is_ours(const std::string& path, const ArtefactPaths& paths, const ClaimRequest& request) {
  const bool ours = path == paths.interface_file        ? is_own_interface_link(path, request)
                    : path == paths.dbus_service_file ? is_own_activation_file(path, request)
                                                      : true;
  if (!ours) {
    syslog_message(Priority::warning, "Not removing " + path + ": it was not made for " + request.app_name);
  }
  return ours;
}

Outcome remove_artefacts(const ArtefactPaths& paths, const ClaimRequest& request) {
  remove_dropin_leftover(paths);
  std::string failed;
  for (const std::string_view field : paths.in_order()) {
    const std::string path(field);
    if (path.empty() || !entry_exists(path) || !is_ours(path, paths, request) || remove_artefact(path)) {
      continue;
    }
    failed += failed.empty() ? path : ", " + path;
  }
  if (failed.empty()) {
    return Outcome::success("Removed!");
  }
  return Outcome::failure(Status::remove_failed, failed);
}

}  // namespace

ExitStatus run_remove(const ClaimRequest& request) {
  log_request_names(request);
  // validate_names traces its successes itself; only a failure is reported.
  if (const Outcome names = validate_names(request); !names.is_success()) {
    return report_final(names);
  }
  if (const std::optional<ExitStatus> end = report_outcome(check_holder(request))) {
    return *end;
  }
  return report_final(remove_artefacts(build_artefact_paths(request), request));
}

}  // namespace ondrel
