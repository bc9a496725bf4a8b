/*
 * Judges application, vendor and D-Bus names by their text alone. The vendor name is first reduced
 * to a key, which is held against the reserved keys and then against the second component of the
 * D-Bus name. That name must pass its character and length rules before it is split at the dots
 * and its vendor component is read. The first broken rule ends a check, so the order of the rules
 * decides which failure is reported.
 */
#include "rules/name_rules.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "errors/try.hpp"
#include "log/syslog.hpp"
#include "records/fail.hpp"
#include "rules/ascii.hpp"
#include "text/utf8.hpp"

namespace ondrel {
namespace {

bool is_vendor_char(char c) { return is_ascii_alnum(c) || c == ' ' || c == '-' || c == '_'; }
bool is_dbus_name_char(char c) { return is_ascii_alnum(c) || c == '.' || c == '_'; }

bool is_reserved(std::string_view key) {
  return std::find(reserved_vendor_names.begin(), reserved_vendor_names.end(), key) != reserved_vendor_names.end();
}

// The components are views into name and last no longer than its characters. Empty ones are kept:
// "a..b" gives "a", "" and "b", and an empty name gives one empty component.
std::vector<std::string_view> split_at_dots(std::string_view name) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = name.find('.', start);
    // For the last component dot is npos, and substr cuts the oversized count at the name's end.
    components.push_back(name.substr(start, dot - start));
    if (dot == std::string_view::npos) {
      return components;
    }
    start = dot + 1;
  }
}

// The vendor component of a D-Bus name: the second one.
std::string_view vendor_component(const std::vector<std::string_view>& components) { return components[1]; }

Expected<void, Failure> check_vendor_name(std::string_view vendor_name, std::string_view key) {
  if (!all_of(vendor_name, is_vendor_char)) {
    return fail(Status::vendor_name_invalid, vendor_name);
  }
  // A vendor that normalises to a reserved key is refused; only the
  // platform's own vendor, written exactly, gets the key "zorv".
  if (vendor_name != platform_vendor_name && is_reserved(key)) {
    return fail(Status::vendor_reserved, vendor_name);
  }
  return {};
}

Expected<void, Failure> check_dbus_name_characters(std::string_view dbus_name) {
  if (!all_of(dbus_name, is_dbus_name_char)) {
    return fail(Status::bus_name_characters, dbus_name);
  }
  if (dbus_name.size() > max_dbus_name_length) {  // ASCII by now: bytes are characters
    return fail(Status::bus_name_too_long);
  }
  return {};
}

// The name's components, once they have the form of a well-known name's.
Expected<std::vector<std::string_view>, Failure> dbus_name_components(std::string_view dbus_name) {
  std::vector<std::string_view> components = split_at_dots(dbus_name);
  // A well-known name needs two components at least: no bus daemon lets
  // anyone own a name without a dot.
  if (components.size() < 2) {
    return fail(Status::bus_name_form);
  }
  for (const std::string_view component : components) {
    // The empty test comes first, as front() on an empty view is undefined.
    if (component.empty() || is_ascii_digit(component.front())) {
      return fail(Status::bus_name_form);
    }
  }
  return components;
}

Expected<Success, Failure> check_dbus_name(std::string_view dbus_name, std::string_view key) {
  ONDREL_TRY(check_dbus_name_characters(dbus_name));
  if (dbus_name.starts_with("org.freedesktop.")) {
    return fail(Status::bus_name_freedesktop, dbus_name);
  }
  // vendor_component reads index 1 unchecked and relies on the two components guaranteed here.
  ONDREL_TRY_ASSIGN(const std::vector<std::string_view> components, dbus_name_components(dbus_name));
  const std::string_view in_dbus = vendor_component(components);
  syslog_message(Priority::debug, "vendor_in_dbus: " + std::string(in_dbus));
  if (key != platform_vendor_key && is_reserved(in_dbus)) {
    return fail(Status::bus_name_reserved_vendor, in_dbus);
  }
  // In the platform's namespace a name must carry its own vendor's key.
  if (dbus_name.starts_with("pilo.") && in_dbus != key) {
    return fail(Status::vendor_mismatch);
  }
  return Success{"Validate vendor successful!"};
}

}  // namespace

Expected<Success, Failure> validate_app_name(std::string_view app_name) {
  const std::string name(app_name);
  // The length is judged before the character set, so non-ASCII text can still be present and
  // characters are counted, not bytes.
  if (count_characters(name) > max_app_name_length) {
    syslog_message(Priority::warning, "Appname " + name + " is too long");
    return fail(Status::app_name_too_long);
  }
  if (!all_of(name, [](char c) { return is_ascii_alnum(c) || c == '_'; })) {
    return fail(Status::app_name_invalid, name);
  }
  return Success{"Validate appname successful!"};
}

Expected<void, Failure> validate_dbus_name_form(std::string_view dbus_name) {
  ONDREL_TRY(check_dbus_name_characters(dbus_name));
  ONDREL_TRY(dbus_name_components(dbus_name));
  return {};
}

std::string vendor_key(std::string_view vendor_name) {
  if (vendor_name == platform_vendor_name) {
    return std::string(platform_vendor_key);
  }
  std::string key;
  key.reserve(vendor_name.size() + 1);
  for (const char c : vendor_name) {
    // A D-Bus name may hold neither a hyphen nor a space, so a key that kept one could never match
    // a component.
    if (c == '-' || c == ' ') {
      key += '_';
    } else if (c >= 'A' && c <= 'Z') {
      key += static_cast<char>(c - 'A' + 'a');
    } else {
      key += c;
    }
  }
  // No component of a D-Bus name may start with a digit either, so "3D-Print" gives "_3d_print";
  // the extra byte reserved above is for this "_".
  if (!key.empty() && is_ascii_digit(key.front())) {
    key.insert(key.begin(), '_');
  }
  return key;
}

Expected<Success, Failure> validate_vendor_and_dbus_name(std::string_view vendor_name, std::string_view dbus_name) {
  const std::string key = vendor_key(vendor_name);
  // The key is made from an unchecked name and may still hold refused characters. This check must
  // come before check_dbus_name, which takes the key "zorv" as proof of the platform's vendor,
  // although a plain "Zorv" yields it too and is refused only here.
  ONDREL_TRY(check_vendor_name(vendor_name, key));
  syslog_message(Priority::debug, "vendor_initials: " + key);
  return check_dbus_name(dbus_name, key);
}

}  // namespace ondrel
