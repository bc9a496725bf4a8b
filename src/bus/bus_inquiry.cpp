#include "bus/bus_inquiry.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "log/syslog.hpp"
#include "records/claim_names.hpp"
#include "rules/fail.hpp"
#include "system/shell.hpp"
#include "text/words.hpp"

namespace ondrel {
namespace {

// In the layout of `busctl list` (NAME PID PROCESS USER CONNECTION UNIT ...)
// the words of the first matching line.
constexpr std::size_t name_word = 0;
constexpr std::size_t pid_word = 1;
constexpr std::size_t user_word = 3;
constexpr std::size_t unit_word = 5;

// What busctl lists comes from the holder's process (its name, and what
// stands where a process name with blanks shifts the columns), so a word
// is shown only when it is made of what its kind of name is made of, and
// never reaches a command line.
bool made_of(std::string_view word, std::string_view extra, std::size_t longest) {
  return !word.empty() && word.size() <= longest && std::all_of(word.begin(), word.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           extra.find(c) != std::string_view::npos;
  });
}

bool is_process_id(std::string_view word) {
  return !word.empty() && word.size() <= 10 &&
         std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "pilo.acme.Viewer is held by sdkOther.service (process 1234, user
// pilo-other), not by a unit of Viewer.": what of the listed line can be
// shown.
std::string holder_text(const std::vector<std::string_view>& words, std::string_view dbus_name,
                        std::string_view app_name) {
  const std::string_view listed = words[name_word];
  std::string text(made_of(listed, "._-", 255) ? listed : dbus_name);
  const std::string_view unit = words[unit_word];
  text += made_of(unit, ":_.-@\\", 255) ? " is held by " + std::string(unit) : std::string(" is held by another unit");
  std::vector<std::string> known;
  if (is_process_id(words[pid_word])) {
    known.push_back("process " + std::string(words[pid_word]));
  }
  if (made_of(words[user_word], "._-", 32)) {
    known.push_back("user " + std::string(words[user_word]));
  }
  if (!known.empty()) {
    text += " (" + joined_by_commas(known) + ")";
  }
  return text + ", not by a unit of " + std::string(app_name) + ".";
}

bool is_own_unit(std::string_view unit, std::string_view app_name) {
  return unit == "-" || unit == claim_names::app_unit(app_name) || unit == claim_names::dbus_unit(app_name);
}

// The command lines of the inquiries; the names have passed their character
// rules, so they stand unquoted.
std::string owner_question_command(std::string_view dbus_name) {
  return "busctl call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus NameHasOwner s " +
         std::string(dbus_name);
}

// busctl prints a boolean reply as "b true" or "b false", and a line end.
bool says_no(std::string_view answer) { return answer == "b false\n" || answer == "b false"; }

std::string owner_list_command(std::string_view dbus_name) { return "busctl list | grep ^" + std::string(dbus_name); }

}  // namespace

std::string object_path_of(std::string_view dbus_name) {
  std::string path = "/";
  for (const char c : dbus_name) {
    path += c == '.' ? '/' : c;
  }
  return path;
}

OwnerQuestion::OwnerQuestion(std::string_view dbus_name) : asked_(start_command(owner_question_command(dbus_name))) {}

bool OwnerQuestion::answer() {
  if (!asked_.has_value()) {
    return false;  // no busctl to ask: no bus, so nobody owns the name
  }
  const Expected<std::string, Error> reply = asked_.value().finish();
  return reply.has_value() && !says_no(reply.value());
}

bool bus_name_has_owner(std::string_view dbus_name) { return OwnerQuestion(dbus_name).answer(); }

Expected<Success, Failure> check_not_listed_for_other_unit(std::string_view dbus_name, std::string_view app_name) {
  const Expected<std::string, Error> listed = run_shell(owner_list_command(dbus_name));
  if (!listed.has_value()) {
    return Success{"D-Bus name not listed by busctl, nobody owns the D-Bus name!"};
  }
  const std::vector<std::string_view> words = split_words(listed.value(), unit_word + 1);
  for (std::size_t i = 0; i < words.size(); ++i) {
    syslog_message(Priority::debug, "busctl: '" + std::to_string(i) + ": " + std::string(words[i]) + "'");
  }
  if (words.size() <= unit_word || is_own_unit(words[unit_word], app_name)) {
    return Success{"This is an upgrade!"};
  }
  return fail_because(Status::bus_name_held_by_other_unit, holder_text(words, dbus_name, app_name));
}

}  // namespace ondrel
