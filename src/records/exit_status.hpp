/*
 * Turns each way a run can end into its exit code, its message template and its cause, using
 * constants alone. A status's numeric value is also its index in the table, so a lookup is a plain
 * array access with no search. That works only while the enum and the table run in step, which is
 * checked at compile time. A new status therefore needs an enumerator and a row at the same
 * position. Looking up a code allocates nothing, so main can still do it after memory has run out.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ondrel {

// The code a process ends with, 0 to 255: the one type in which a code
// travels, from the table below to main's return.
using ExitCode = std::uint8_t;

// Every way a run can end. The table below gives each its exit code, the
// message logged as "Err: ..." (a template: each "{...}" takes one value, in
// order) and a short cause for the reader of a failed install. Several
// statuses share a code where one code has several causes.
enum class Status : std::uint8_t {
  // Has the value 0 and so takes the first row; the enumerators after it count up from here
  // without gaps, as an index must.
  success,
  app_name_invalid,
  app_name_empty,
  app_name_missing,
  app_name_too_long,
  manifest_unreadable,
  manifest_not_json,
  manifest_missing,
  // This status and the next share both code 31 and the message; only the cause tells them apart.
  bus_name_declared,
  bus_name_granted,
  bus_name_held_by_other_unit,
  bus_name_characters,
  // This status and the next two all end with code 33, each with a message of its own.
  bus_name_freedesktop,
  bus_name_form,
  bus_name_reserved_vendor,
  bus_name_missing,
  bus_name_too_long,
  // Code 36; the same conflict met while removing a claim has its own status, with code 52.
  claim_of_another_user,
  bus_not_answering,
  user_name_invalid,
  user_name_prefix,
  user_name_unknown,
  user_name_too_long,
  user_name_too_short,
  remove_failed,
  remove_claim_of_another_user,
  interface_link_failed,
  too_few_arguments,
  unknown_program,
  argument_not_utf8,
  run_lock_unavailable,
  vendor_mismatch,
  vendor_reserved,
  vendor_name_invalid,
  vendor_name_empty,
  vendor_name_missing,
  policy_file_failed,
  // Shares code 92 with the next status, so the message has to say which of the two files failed.
  activation_file_failed,
  unit_copy_failed,
  dropin_file_failed,
  // Must stay last: the table check takes this value plus one as the number of statuses. An
  // enumerator added after it without a row would pass the check, and its lookup would read past
  // the end of the table.
  out_of_memory,
};

// The text fields are views of string literals, so a row owns nothing and its texts last as long
// as the program.
struct StatusEntry {
  // Repeats the row's own position, so that the check can compare the two; the lookup itself never
  // reads it.
  Status status;
  // Not unique, so a code can't be turned back into one status. A constant above 255 in a row does
  // not compile, as braces refuse the narrowing.
  ExitCode code;
  std::string_view message;  // empty where nothing is logged
  // Empty where the message already says it all, as for app_name_empty.
  std::string_view cause;
};

// Used by the rows of bus_name_declared and bus_name_granted, so a change here changes both.
inline constexpr std::string_view occupied_message = "The bus name is already occupied by another unit.";

// In the order of the codes; the manual and the README list the same rows.
inline constexpr std::array status_table{
    StatusEntry{Status::success, 0, "", "success, or the manifest names no D-Bus name"},
    StatusEntry{Status::app_name_invalid, 11, "Invalid app name {name}!",
                "application name holds other than A-Z a-z 0-9 _"},
    StatusEntry{Status::app_name_empty, 12, "App name is empty string!", ""},
    StatusEntry{Status::app_name_missing, 13, "Missing app name in JSON", "no piloPackageConf.setup.appName"},
    StatusEntry{Status::app_name_too_long, 14, "App name is too long!", "more than 26 characters"},
    StatusEntry{Status::manifest_unreadable, 21, "Invalid content in manifest file!",
                "unreadable, no regular file, larger than 16 MiB, not UTF-8, or empty"},
    StatusEntry{Status::manifest_not_json, 22, "Failed to parse manifest JSON: {reason}", "not JSON"},
    StatusEntry{Status::manifest_missing, 23, "Manifest file missing!", "nothing at the path"},
    StatusEntry{Status::bus_name_declared, 31, occupied_message, "an installed service file declares the name"},
    StatusEntry{Status::bus_name_granted, 31, occupied_message,
                "another policy file of the bus gives or denies the name's ownership"},
    StatusEntry{Status::bus_name_held_by_other_unit, 31,
                "The appName does not match unit currently acquiring the D-Bus name!",
                "another application's unit holds it"},
    StatusEntry{Status::bus_name_characters, 32, "Invalid D-Bus name {name}!",
                "characters other than A-Z a-z 0-9 . _"},
    StatusEntry{Status::bus_name_freedesktop, 33, "Not allowed to claim {name}", "name in org.freedesktop."},
    StatusEntry{Status::bus_name_form, 33, "Invalid D-Bus name!",
                "no dot, an empty component or one that starts with a digit"},
    StatusEntry{Status::bus_name_reserved_vendor, 33, "Bus name containing {component} is not allowed!",
                "reserved vendor word as vendor component"},
    StatusEntry{Status::bus_name_missing, 34, "Missing D-Bus name in JSON", "ownedNames without a usable first bus"},
    StatusEntry{Status::bus_name_too_long, 35, "D-Bus name is too long!", "more than 240 characters"},
    StatusEntry{Status::claim_of_another_user, 36, "The claim of {app} belongs to {owner}, not to {user}!",
                "the application's policy file grants its name to another user"},
    StatusEntry{Status::bus_not_answering, 37, "The system bus did not answer: {reason}",
                "busctl failed although a bus listens (it dropped the connection, a time-out); no bus at all means "
                "nobody holds the name"},
    StatusEntry{Status::user_name_invalid, 41, "Invalid username {name}!",
                "characters other than A-Z a-z 0-9 - _, or \"--\""},
    StatusEntry{Status::user_name_prefix, 42, "User name is not started with pilo-!", ""},
    StatusEntry{Status::user_name_unknown, 43, "Username does not exist!", "id fails"},
    StatusEntry{Status::user_name_too_long, 44, "User name is too long!", "more than 32 characters"},
    StatusEntry{Status::user_name_too_short, 45, "User name is too short!", "fewer than 6 characters"},
    StatusEntry{Status::remove_failed, 51, "Failed to remove file: {paths}", "remove could not delete these"},
    StatusEntry{Status::remove_claim_of_another_user, 52, "Not removing the claim of {app}: it belongs to {owner}!",
                "the application's policy file grants its name to another user"},
    StatusEntry{Status::interface_link_failed, 61, "Failed to soft link interface file!",
                "the interface link could not be made (also when it exists)"},
    StatusEntry{Status::too_few_arguments, 71, "Not enough arguments!", "fewer than two arguments"},
    StatusEntry{Status::unknown_program, 72, "Unknown program invoked", "started under a name that is no command"},
    StatusEntry{Status::argument_not_utf8, 73, "Argument {n} is not valid UTF-8!",
                "an argument that is not UTF-8 text"},
    StatusEntry{Status::run_lock_unavailable, 74, "Could not take the run lock {path}!",
                "another config or remove held it for 10 seconds, or it could not be opened"},
    StatusEntry{Status::vendor_mismatch, 81, "Validate vendor failed!",
                "a pilo. name whose vendor component is not the vendor's key"},
    StatusEntry{Status::vendor_reserved, 82, "Vendor {vendor} is not allowed!",
                "the vendor normalises to a reserved name"},
    StatusEntry{Status::vendor_name_invalid, 83, "Invalid vendor name {vendor}!",
                "characters other than A-Z a-z 0-9 space - _"},
    StatusEntry{Status::vendor_name_empty, 84, "Vendor name is empty string!", ""},
    StatusEntry{Status::vendor_name_missing, 85, "Missing vendor name in JSON", "no piloPackageConf.setup.vendor"},
    StatusEntry{Status::policy_file_failed, 91, "Failed to write policy config file!", ""},
    StatusEntry{Status::activation_file_failed, 92, "Failed to write DBus service file!", "the activation file"},
    StatusEntry{Status::unit_copy_failed, 92, "Failed to create service file!",
                "the unit copy (also a unit that is missing, or not a regular file owned by root, writable by no "
                "group or others, of at most 1 MiB, shaped like a unit)"},
    StatusEntry{Status::dropin_file_failed, 93, "Failed to write dropin file!", ""},
    StatusEntry{Status::out_of_memory, 99, "", "the process ran out of memory (nothing is logged)"},
};

// Every status has its row, found by its value.
inline constexpr bool table_follows_enum = [] {
  for (std::size_t i = 0; i < status_table.size(); ++i) {
    // If the rows of app_name_invalid (1) and app_name_empty (2) were swapped, index 1 would hold
    // value 2 and the check would fail. A duplicated row fails in the same way, as it shifts those
    // after it. Whether the codes ascend is not checked.
    if (static_cast<std::size_t>(status_table[i].status) != i) {
      return false;
    }
  }
  // Catches rows missing at the end, which the loop can't see: out_of_memory is 40, so the table
  // must have 41 rows.
  return static_cast<std::size_t>(Status::out_of_memory) + 1 == status_table.size();
}();
// Stops the build of any source that includes this header while the two are out of step.
static_assert(table_follows_enum, "status_table must list every Status once, in the order of the enum");

// Expects a named Status: the index is not checked against the table's size, so a number cast to
// Status from elsewhere must be checked first. The reference stays valid for the whole run.
[[nodiscard]] constexpr const StatusEntry& entry_of(Status status) {
  // For example, manifest_missing has the value 7, and row 7 gives code 23.
  return status_table[static_cast<std::size_t>(status)];
}

// The code the process ends with.
[[nodiscard]] constexpr ExitCode exit_code(Status status) { return entry_of(status).code; }

}  // namespace ondrel
