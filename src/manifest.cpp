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
  // Room for the whole file and a byte more, so that the read which finds
  // the end needs no larger buffer: the text is read in place, never copied,
  // and the room that resize fills with zeros is no larger than the file. A
  // file that grows meanwhile is read on a page at a time, the buffer growing
  // as strings do.
  constexpr std::size_t page = 4096;
  content.reserve((status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 0) + 1);
  for (;;) {
    const std::size_t old_size = content.size();
    const std::size_t room = content.capacity() > old_size ? content.capacity() - old_size : page;
    content.resize(old_size + room);
    ssize_t count = 0;
    do {
      count = ::read(fd.get(), content.data() + old_size, room);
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

// The bytes of the file, or nothing when it cannot be read (which is logged).
std::string read_content(const std::string& path) {
  std::string content;
  if (const int error = read_whole_file(path, content); error != 0) {
    syslog_message(Priority::warning, "Failed to read " + path + ": " + os_error_text(error));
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
