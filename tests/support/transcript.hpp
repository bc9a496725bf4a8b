#pragma once

// The lines that a run of the tool logs for a request while the validation
// chain judges it: the one transcript that the tests of validate, config
// and remove compare their logs with.

#include <optional>
#include <string>
#include <string_view>

#include "support/log_record.hpp"
#include "support/viewer_manifest.hpp"

namespace ondrel::test {

// The text as the log receives it: the tool drops every single quote.
inline std::string logged(std::string_view text) {
  std::string kept;
  for (const char c : text) {
    if (c != '\'') {
      kept += c;
    }
  }
  return kept;
}

inline LogRecord start_line(std::string_view program, const ViewerManifest& request) {
  return info(logged("Start to " + std::string(program) + " " + request.app + " " + request.bus + " ..."));
}

// How far the validation chain got before it stopped; each stage adds the
// trace lines that the chain writes once the stage before it has passed.
enum class Reached {
  user_rules,        // only "user name: ..."
  app_rules,         // the user passed: the request's names are traced
  vendor_rules,      // the application name passed
  dbus_rules,        // the vendor passed: "vendor_initials: ..."
  vendor_component,  // the D-Bus name's form passed: "vendor_in_dbus: ..."
  bus_inquiry,       // every naming rule passed
};

struct Trace {
  Reached reached = Reached::bus_inquiry;
  std::string vendor_initials = "acme";
  std::string vendor_in_dbus = "acme";
};

// The lines that `program` logs for a request, from its start line up to
// the stage that the trace names. config and validate judge the user's name
// first; remove judges none and is given no user.
inline LogRecords validation_lines(std::string_view program, const ViewerManifest& request,
                                   std::optional<std::string_view> user, const Trace& trace = {}) {
  LogRecords lines{start_line(program, request)};
  if (user) {
    lines.push_back(debug(logged("user name: " + std::string(*user))));
    if (trace.reached >= Reached::app_rules) {
      lines.push_back(debug("Validate dyn_username successful!"));
    }
  }
  if (trace.reached >= Reached::app_rules) {
    lines.push_back(debug(logged("dbus_name: " + request.bus)));
    lines.push_back(debug(logged("original vendor_name: " + request.vendor)));
    lines.push_back(debug(logged("app_name: " + request.app)));
  }
  if (trace.reached >= Reached::vendor_rules) {
    lines.push_back(debug("Validate appname successful!"));
  }
  if (trace.reached >= Reached::dbus_rules) {
    lines.push_back(debug("vendor_initials: " + trace.vendor_initials));
  }
  if (trace.reached >= Reached::vendor_component) {
    lines.push_back(debug("vendor_in_dbus: " + trace.vendor_in_dbus));
  }
  if (trace.reached >= Reached::bus_inquiry) {
    lines.push_back(debug("Validate vendor successful!"));
  }
  return lines;
}

// The lines of `validate` for a request.
inline LogRecords chain_lines(const ViewerManifest& request, std::string_view user, const Trace& trace = {}) {
  return validation_lines("validate", request, user, trace);
}

}  // namespace ondrel::test
