#include "front_end/manifest.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "errors/system_error.hpp"
#include "errors/try.hpp"
#include "files/existence.hpp"
#include "files/file_contents.hpp"
#include "files/looked_at_file.hpp"
#include "log/syslog.hpp"
#include "records/fail.hpp"
#include "system/system_calls.hpp"
#include "system/unique_fd.hpp"
#include "text/json.hpp"
#include "text/utf8.hpp"

namespace ondrel {
namespace {

// Far more than any manifest needs, and little enough to hold in memory.
constexpr std::size_t max_manifest_size = std::size_t{16} << 20U;

// Why the bytes of a manifest could not be had: the line that says so.
struct ReadFailure {
  Priority priority;  // warning for a system error, debug for a manifest over the limit
  std::string line;
};

// Reads the whole file, which must be a regular file of at most
// max_manifest_size bytes. Its type and size are decided on the file itself
// before it is opened for reading, so that a device or a FIFO is never
// opened and a huge file never read.
Expected<std::string, ReadFailure> read_whole_file(const std::string& path) {
  const auto system_failure = [&path](const SystemError& error) {
    return Unexpected(ReadFailure{Priority::warning, "Failed to read " + path + ": " + error.text()});
  };
  const auto too_large = [&path](std::size_t bytes) {
    return Unexpected(ReadFailure{Priority::debug, "Manifest file " + path + " is " + std::to_string(bytes) +
                                                       " bytes, more than " + std::to_string(max_manifest_size)});
  };
  const sys::Result<LookedAtFile> file = look_at(AT_FDCWD, path, Links::followed);
  if (!file.has_value()) {
    return system_failure(file.error());
  }
  const struct stat& status = file.value().status();
  const auto size = static_cast<std::size_t>(std::max<off_t>(status.st_size, 0));
  if (file.value().is_regular() && size > max_manifest_size) {
    return too_large(size);
  }
  sys::Result<std::string> content = read_contents(file.value(), ReadLimit{max_manifest_size});
  // A file that grew past the limit while it was read.
  if (!content.has_value() && content.error().number() == EFBIG) {
    const sys::Result<struct stat> now = file.value().status_now();
    const bool known = now.has_value() && now.value().st_size > 0;
    return too_large(known ? static_cast<std::size_t>(now.value().st_size) : max_manifest_size + 1);
  }
  if (!content.has_value()) {
    return system_failure(content.error());
  }
  return std::move(content).value();
}

// The bytes of the file, or the failure (whose reason is logged).
Expected<std::string, Failure> read_content(const std::string& path) {
  Expected<std::string, ReadFailure> content = read_whole_file(path);
  if (!content.has_value()) {
    syslog_message(content.error().priority, content.error().line);
    return fail(Status::manifest_unreadable);
  }
  return std::move(content).value();
}

json::Value setup_of(const json::Value& root) { return root.get("piloPackageConf").get("setup"); }

}  // namespace

Expected<ManifestFields, Failure> read_manifest(std::string_view path_view) {
  const std::string path(path_view);
  if (!path_exists(path)) {
    return fail(Status::manifest_missing);
  }
  ONDREL_TRY_ASSIGN(const std::string content, read_content(path));
  return manifest_fields_from_text(content);
}

Expected<ManifestFields, Failure> manifest_fields_from_text(std::string_view content) {
  if (content.empty() || !is_valid_utf8(content)) {
    return fail(Status::manifest_unreadable);
  }
  Expected<json::Value, Error> parsed = json::parse(content);
  if (!parsed.has_value()) {
    return fail(Status::manifest_not_json, parsed.error().message());
  }
  const json::Value& root = parsed.value();

  ManifestFields fields;
  // Every lookup in the root steps over all of it, so setup is looked up once.
  const json::Value setup = setup_of(root);
  const json::Value app_name = setup.get("appName");
  if (app_name.is_null()) {
    return fail(Status::app_name_missing);
  }
  fields.app_name = app_name.text();

  const json::Value owned_names = root.get("resources").get("dbus").get("ownedNames");
  if (owned_names.is_null()) {
    syslog_message(Priority::info, "No ownedNames of D-Bus is provided");
  } else {
    const json::Value first = owned_names.first();
    const json::Value bus = first.get("bus");
    if (bus.is_null()) {
      return fail(Status::bus_name_missing);
    }
    fields.dbus_name = bus.text();
    fields.activation = first.get("activation").is_true();
    fields.ignored_owned_names = owned_names.element_count() - 1;
  }

  const json::Value vendor = setup.get("vendor");
  if (vendor.is_null()) {
    return fail(Status::vendor_name_missing);
  }
  fields.vendor_name = vendor.text();

  if (fields.app_name.empty()) {
    return fail(Status::app_name_empty);
  }
  if (fields.vendor_name.empty()) {
    return fail(Status::vendor_name_empty);
  }
  return fields;
}

}  // namespace ondrel
