// A manifest's bytes through to a ClaimRequest and the name rules, as the
// front end takes them, with no command run and nothing logged. A refused
// manifest must end with one of its documented statuses and messages. Every
// name that a rule accepts must hold only the characters of that rule, since
// the names go unquoted onto shell command lines and into file paths; the
// artefact paths of an accepted request must stay in their directories.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/artefact_paths.hpp"
#include "records/claim_request.hpp"
#include "log/syslog.hpp"
#include "text/utf8.hpp"
#include "rules/name_rules.hpp"
#include "rules/user_name_rules.hpp"
#include "rules/validate_request.hpp"
#include "fuzz_support.hpp"
#include "front_end/manifest.hpp"
#include "sequences/templates.hpp"

namespace ondrel::fuzz {
namespace {

bool is_letter_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

template <typename Allowed>
bool only(std::string_view text, Allowed allowed) {
  for (const char c : text) {
    if (!allowed(c)) {
      return false;
    }
  }
  return true;
}

bool is_parse_error(std::string_view reason) {
  return reason == "Unexpected end of JSON" || reason == "Exceeded depth limit" ||
         reason == "Failed to parse UTF-8 bytes" || reason.starts_with("Unexpected character: ");
}

void check_refusal(std::string_view content, const Failure& failure) {
  const std::string& message = failure.message();
  const bool unreadable = content.empty() || !is_valid_utf8(content);
  require(unreadable == (failure.exit_code() == 21), "status 21 for other than empty or non-UTF-8 bytes");
  switch (failure.exit_code()) {
    case 21:
      require(message == "Invalid content in manifest file!", "message of status 21");
      return;
    case 22: {
      constexpr std::string_view prefix = "Failed to parse manifest JSON: ";
      require(message.starts_with(prefix) && is_parse_error(std::string_view(message).substr(prefix.size())),
              "message of status 22");
      return;
    }
    case 13:
      require(message == "Missing app name in JSON", "message of status 13");
      return;
    case 34:
      require(message == "Missing D-Bus name in JSON", "message of status 34");
      return;
    case 85:
      require(message == "Missing vendor name in JSON", "message of status 85");
      return;
    case 12:
      require(message == "App name is empty string!", "message of status 12");
      return;
    case 84:
      require(message == "Vendor name is empty string!", "message of status 84");
      return;
    default:
      require(false, "a manifest status that is not documented");
  }
}

// The user name comes from the command line, not the manifest; the strings
// of a hostile manifest are as good a source of hostile names as any.
void check_user_name_form(std::string_view name) {
  if (!validate_user_name_form(name).has_value()) {
    return;
  }
  require(name.starts_with(user_name_prefix), "user name without its prefix");
  require(name.size() >= min_user_name_length && name.size() <= max_user_name_length, "user name length");
  require(only(name, [](char c) { return is_letter_or_digit(c) || c == '-' || c == '_'; }), "user name characters");
  require(name.find("--") == std::string_view::npos, "user name with --");
}

bool is_app_name_char(char c) { return is_letter_or_digit(c) || c == '_'; }
bool is_vendor_char(char c) { return is_letter_or_digit(c) || c == ' ' || c == '-' || c == '_'; }
bool is_dbus_name_char(char c) { return is_letter_or_digit(c) || c == '.' || c == '_'; }

void check_app_name(std::string_view app_name) {
  if (!validate_app_name(app_name).has_value()) {
    return;
  }
  require(!app_name.empty() && app_name.size() <= max_app_name_length, "app name length");
  require(only(app_name, is_app_name_char), "app name characters");
}

// path is directory + "/" + a file name that is not "." or "..".
void check_in_directory(std::string_view path, std::string_view directory) {
  require(path.size() > directory.size() + 1 && path.starts_with(directory) && path[directory.size()] == '/',
          "artefact path outside its directory");
  const std::string_view file = path.substr(directory.size() + 1);
  require(file.find('/') == std::string_view::npos && file != "." && file != "..", "artefact file name");
}

// Only called for a request whose names passed every rule.
void check_accepted(const ClaimRequest& request) {
  const std::string_view dbus_name = request.dbus_name;
  require(only(request.vendor_name, is_vendor_char), "vendor name characters");
  require(only(dbus_name, is_dbus_name_char), "D-Bus name characters");
  require(dbus_name.size() <= max_dbus_name_length, "D-Bus name length");
  require(!dbus_name.starts_with(".") && !dbus_name.ends_with(".") && dbus_name.find("..") == std::string_view::npos,
          "empty D-Bus name component");
  require(!dbus_name.starts_with("org.freedesktop."), "a name of the bus daemon's own namespace");

  const ArtefactPaths paths = build_artefact_paths(request);
  check_in_directory(paths.policy_config_file, "/etc/dbus-1/system.d");
  check_in_directory(paths.interface_file, "/usr/local/share/dbus-1/interfaces");
  check_in_directory(interface_source_path(request), "/usr/local/packages/" + request.app_name);
  check_in_directory(app_unit_path(request), "/etc/systemd/system");
  if (request.activation) {
    check_in_directory(paths.dbus_service_file, "/usr/local/share/dbus-1/system-services");
    check_in_directory(paths.systemd_service_file, "/etc/systemd/system");
    check_in_directory(paths.dropin_directory, "/etc/systemd/system");
    check_in_directory(paths.dropin_file, paths.dropin_directory);
  }
  const std::array<std::string, 3> rendered{render_policy_file(request.dyn_username, dbus_name),
                                            render_dbus_service_file(dbus_name, request.app_name),
                                            render_dropin_file(dbus_name, request.app_name)};
  for (const std::string& text : rendered) {
    require(is_valid_utf8(text) && text.find('\0') == std::string::npos, "a generated file");
  }
}

// Log lines carry hostile text onto a shell command line inside single
// quotes; the command line is built as the logger sink builds it, not run.
void check_log_line(Priority priority, std::string_view message) {
  const std::string line = logger_command_line(priority, message);
  require(line.starts_with("logger -t ondrel -p ") && line.ends_with("'"), "logger command line");
  require(std::count(line.begin(), line.end(), '\'') == 2, "a single quote inside the logged message");
}

void check_manifest(std::string_view content) {
  Expected<ManifestFields, Failure> read = manifest_fields_from_text(content);
  if (!read.has_value()) {
    require(read.error().status() != Status::success, "a failure that is a success");
    check_refusal(content, read.error());
    return;
  }
  const ManifestFields& fields = read.value();
  require(!fields.app_name.empty() && !fields.vendor_name.empty(), "empty app or vendor name read");
  require(is_valid_utf8(fields.app_name) && is_valid_utf8(fields.vendor_name) && is_valid_utf8(fields.dbus_name),
          "a field that is not UTF-8");

  // As the front end builds it.
  const ClaimRequest request{
      .app_name = fields.app_name,
      .dbus_name = fields.dbus_name,
      .vendor_name = fields.vendor_name,
      .activation = fields.activation,
      .ignored_owned_names = fields.ignored_owned_names,
      .dyn_username = "pilo-viewer",
      .manifest_path = "/fuzz/manifest.json",
      .program_name = "validate",
  };

  check_user_name_form(request.app_name);
  check_user_name_form(request.vendor_name);
  check_user_name_form(request.dbus_name);
  check_user_name_form("pilo-" + request.app_name);
  check_app_name(request.app_name);
  if (request.dbus_name.empty()) {
    return;  // the tool ends here with status 0
  }
  const Expected<void, Failure> names = validate_names(request);
  if (names.has_value()) {
    require(validate_app_name(request.app_name).has_value(), "names accepted with a refused app name");
    check_accepted(request);
    return;
  }
  const ExitCode code = names.error().exit_code();
  require(code == 11 || code == 14 || code == 32 || code == 33 || code == 35 || code == 81 || code == 82 || code == 83,
          "a name status that is not documented");
}

}  // namespace
}  // namespace ondrel::fuzz

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // Nothing may start a process: each log line would cost one.
  (void)ondrel::set_log_sink(ondrel::fuzz::check_log_line);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    ondrel::fuzz::check_manifest(ondrel::fuzz::as_text(data, size));
  } catch (...) {
    ondrel::fuzz::require(false, "reading the manifest threw");
  }
  return 0;
}
