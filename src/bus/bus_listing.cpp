/*
 * Turns the output of `busctl list` into a map from bus names to what is known of their holders.
 * list_bus_names runs the command and hands its text to parse_bus_listing, which cuts each line
 * into words and filters those it keeps through the listed_ functions. Only when the command fails
 * is the socket checked, to tell an absent bus from one that gave no answer.
 */
#include "bus/bus_listing.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "bus/bus_inquiry.hpp"
#include "records/claim_names.hpp"
#include "rules/ascii.hpp"
#include "system/shell.hpp"
#include "text/words.hpp"

namespace ondrel {
namespace {

// All or nothing: one foreign character or a byte too many gives "", never a shortened word. The
// result views the caller's text and owns nothing.
std::string_view made_of(std::string_view word, std::string_view extra, std::size_t longest) {
  const bool fits = !word.empty() && word.size() <= longest && std::all_of(word.begin(), word.end(), [&](char c) {
    return is_ascii_alnum(c) || extra.find(c) != std::string_view::npos;
  });
  return fits ? word : std::string_view();
}

// What busctl shows in place of the connection of a name that is
// activatable and that nobody holds (with "-" for its process).
constexpr std::string_view activatable_mark = "(activatable)";

}  // namespace

std::string_view listed_bus_name(std::string_view word) { return made_of(word, "._-", 255); }
std::string_view listed_unit(std::string_view word) { return made_of(word, ":_.-@\\", 255); }
std::string_view listed_process_id(std::string_view word) {
  const bool digits = !word.empty() && word.size() <= 10 && std::all_of(word.begin(), word.end(), is_ascii_digit);
  return digits ? word : std::string_view();
}
// busctl shows "-" where it learns no user, as it does for a process.
std::string_view listed_user(std::string_view word) { return word == "-" ? "" : made_of(word, "._-", 32); }

// A unit that listed_unit rejected arrives as "", which is not "-", so it does not pass as having
// no unit.
bool is_own_unit(std::string_view unit, std::string_view app_name) {
  return unit == "-" || unit == claim_names::app_unit(app_name) || unit == claim_names::dbus_unit(app_name);
}

BusListing parse_bus_listing(std::string_view text) {
  BusListing names;
  while (!text.empty()) {
    // Without a final newline find gives npos, so end becomes the text's size; the clamp below
    // then empties the text and ends the loop.
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::vector<std::string_view> words = split_words(text.substr(0, end), listed_unit_word + 1);
    text.remove_prefix(std::min(text.size(), end + 1));
    // Unique names (":1.5") and the legend are no names of a claim.
    if (words.size() <= listed_connection_word || listed_bus_name(words[listed_name_word]).empty() ||
        words[listed_name_word].starts_with(':')) {
      continue;
    }
    ListedName listed;
    // Both words must match; any other mix counts as held, even when its details are filtered to
    // "".
    if (words[listed_pid_word] == "-" && words[listed_connection_word] == activatable_mark) {
      listed.activatable = true;
    } else {
      listed.held = true;
      listed.process_id = listed_process_id(words[listed_pid_word]);
      listed.user = listed_user(words[listed_user_word]);
      listed.unit = words.size() > listed_unit_word ? listed_unit(words[listed_unit_word]) : "";
    }
    // emplace keeps the first entry if a name comes twice.
    names.emplace(std::string(words[listed_name_word]), std::move(listed));
  }
  return names;
}

BusAnswer list_bus_names() {
  const Expected<std::string, Error> listed = run_shell("busctl list");
  if (listed.has_value()) {
    return BusAnswer{BusAnswer::Kind::listed, parse_bus_listing(listed.value()), {}};
  }
  if (!system_bus_is_there()) {
    return BusAnswer{BusAnswer::Kind::no_bus, {}, {}};
  }
  return BusAnswer{BusAnswer::Kind::no_answer, {}, busctl_failure_reason(listed.error())};
}

}  // namespace ondrel
