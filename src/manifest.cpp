#include "manifest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/fs.hpp"
#include "common/json.hpp"
#include "common/syslog.hpp"
#include "common/system_error.hpp"
#include "common/unique_fd.hpp"
#include "common/utf8.hpp"

namespace ondrel {
namespace {

Expected<ManifestFields, Outcome> fail(std::string message, std::uint32_t code) {
  return Expected<ManifestFields, Outcome>::failure(Outcome::failure(std::move(message), code));
}

// Reads the whole file. Returns 0 or an error number.
int read_whole_file(const std::string& path, std::string& content) {
  // O_NONBLOCK so that a FIFO does not wait for a writer; it has no effect on
  // the regular file that a manifest is.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) {
    return errno;
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) {
    return errno;
  }
  // A device or a FIFO could feed us without end or not at all; only regular
  // files are read. A directory gets the system's own error from read below.
  if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
    return EINVAL;
  }
  if (status.st_size > 0) {
    content.reserve(static_cast<std::size_t>(status.st_size));
  }
  constexpr std::size_t chunk = 1U << 20U;
  for (;;) {
    const std::size_t old_size = content.size();
    content.resize(old_size + chunk);
    ssize_t count = 0;
    do {
      count = ::read(fd.get(), content.data() + old_size, chunk);
    } while (count < 0 && errno == EINTR);
    const int saved_errno = errno;
    content.resize(old_size + (count > 0 ? static_cast<std::size_t>(count) : 0));
    if (count < 0) {
      content.clear();
      return saved_errno;
    }
    if (count == 0) {
      return 0;
    }
  }
}

std::string read_content(const std::string& path) {
  std::string content;
  if (const int error = read_whole_file(path, content); error != 0) {
    syslog_message(Priority::warning, "Failed to read " + path + ": " + os_error_text(error));
    return {};
  }
  if (!is_valid_utf8(content)) {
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
  const std::string content = read_content(path);
  if (content.empty()) {
    return fail("Invalid content in manifest file!", 21);
  }
  Expected<json::Value, std::string> parsed = json::parse(content);
  if (!parsed.has_value()) {
    return fail("Failed to parse manifest JSON: " + parsed.error(), 22);
  }
  const json::Value& root = parsed.value();

  ManifestFields fields;
  const json::Value app_name = setup_of(root).get("appName");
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

  const json::Value vendor = setup_of(root).get("vendor");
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
