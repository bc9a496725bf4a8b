#include "manifest.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include "common/fs.hpp"
#include "common/json.hpp"
#include "common/regular_file.hpp"
#include "common/syslog.hpp"
#include "common/system_error.hpp"
#include "common/unique_fd.hpp"
#include "common/utf8.hpp"

namespace ondrel {
namespace {

Expected<ManifestFields, Outcome> fail(std::string message, std::uint32_t code) {
  return Expected<ManifestFields, Outcome>::failure(Outcome::failure(std::move(message), code));
}

// Far more than any manifest needs, and little enough to hold in memory.
constexpr std::size_t max_manifest_size = std::size_t{16} << 20U;

// Why the bytes of a manifest could not be had.
struct ReadFailure {
  int error = 0;  // a system error, logged as a warning
  std::optional<std::string> too_large;  // or the debug line of a manifest over the limit
};

// Reads the whole file, which must be a regular file of at most
// max_manifest_size bytes. Its type and size are decided on the file itself
// before it is opened for reading, so that a device or a FIFO is never
// opened and a huge file never read.
std::optional<ReadFailure> read_whole_file(const std::string& path, std::string& content) {
  InspectedFile file;
  if (const int error = inspect_file(path, file); error != 0) {
    return ReadFailure{error, std::nullopt};
  }
  const auto size = static_cast<std::size_t>(std::max<off_t>(file.status.st_size, 0));
  const auto too_large = [&path](std::size_t bytes) {
    return ReadFailure{0, "Manifest file " + path + " is " + std::to_string(bytes) + " bytes, more than " +
                              std::to_string(max_manifest_size)};
  };
  if (S_ISREG(file.status.st_mode) && size > max_manifest_size) {
    return too_large(size);
  }
  UniqueFd fd;
  if (const int error = open_for_reading(file, fd); error != 0) {
    return ReadFailure{error, std::nullopt};
  }
  if (const int error = read_at_most(fd.get(), max_manifest_size, size, content); error != 0) {
    return ReadFailure{error, std::nullopt};
  }
  // A file that grew past the limit while it was read.
  if (content.size() > max_manifest_size) {
    struct stat status {};
    const bool known = ::fstat(fd.get(), &status) == 0 && status.st_size > 0;
    content.clear();
    return too_large(known ? static_cast<std::size_t>(status.st_size) : max_manifest_size + 1);
  }
  return std::nullopt;
}

// The bytes of the file, or nothing when it cannot be read (which is logged).
std::string read_content(const std::string& path) {
  std::string content;
  if (const std::optional<ReadFailure> failure = read_whole_file(path, content)) {
    if (failure->too_large) {
      syslog_message(Priority::debug, *failure->too_large);
    } else {
      syslog_message(Priority::warning, "Failed to read " + path + ": " + os_error_text(failure->error));
    }
    return {};
  }
  return content;
}

json::Value setup_of(const json::Value& root) { return root.get("piloPackageConf").get("setup"); }

}  // namespace

Expected<ManifestFields, Outcome> read_manifest(std::string_view path_view) {
  const std::string path(path_view);
  if (!path_exists(path)) {
    return fail("Manifest file missing!", 23);
  }
  return manifest_fields_from_text(read_content(path));
}

Expected<ManifestFields, Outcome> manifest_fields_from_text(std::string_view content) {
  if (content.empty() || !is_valid_utf8(content)) {
    return fail("Invalid content in manifest file!", 21);
  }
  Expected<json::Value, std::string> parsed = json::parse(content);
  if (!parsed.has_value()) {
    return fail("Failed to parse manifest JSON: " + parsed.error(), 22);
  }
  const json::Value& root = parsed.value();

  ManifestFields fields;
  // Every lookup in the root steps over all of it, so setup is looked up once.
  const json::Value setup = setup_of(root);
  const json::Value app_name = setup.get("appName");
  if (app_name.is_null()) {
    return fail("Missing app name in JSON", 13);
  }
  fields.app_name = app_name.text();

  const json::Value owned_names = root.get("resources").get("dbus").get("ownedNames");
  if (owned_names.is_null()) {
    syslog_message(Priority::info, "No ownedNames of D-Bus is provided");
  } else {
    const json::Value first = owned_names.first();
    const json::Value bus = first.get("bus");
    if (bus.is_null()) {
      return fail("Missing D-Bus name in JSON", 34);
    }
    fields.dbus_name = bus.text();
    fields.activation = first.get("activation").is_true();
  }

  const json::Value vendor = setup.get("vendor");
  if (vendor.is_null()) {
    return fail("Missing vendor name in JSON", 85);
  }
  fields.vendor_name = vendor.text();

  if (fields.app_name.empty()) {
    return fail("App name is empty string!", 12);
  }
  if (fields.vendor_name.empty()) {
    return fail("Vendor name is empty string!", 84);
  }
  return fields;
}

}  // namespace ondrel
