#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "errors/expected.hpp"
#include "records/outcome.hpp"

namespace ondrel {

// What `busctl list` shows comes from the holder's process (its name, and
// whatever a process name with blanks shifts into the other columns), so a
// word is taken only when it is made of what its kind of name is made of,
// and never reaches a command line: each gives the word, or "" when it is
// not of its kind.
[[nodiscard]] std::string_view listed_bus_name(std::string_view word);
[[nodiscard]] std::string_view listed_unit(std::string_view word);
[[nodiscard]] std::string_view listed_process_id(std::string_view word);
[[nodiscard]] std::string_view listed_user(std::string_view word);

// Whether a unit that busctl lists as a name's holder is app_name's own:
// "-" (none), sdkAPP.service or sdkAPP-dbus.service.
[[nodiscard]] bool is_own_unit(std::string_view unit, std::string_view app_name);

// In the layout of `busctl list` (NAME PID PROCESS USER CONNECTION UNIT ...)
// the places of the words that ondrel reads.
inline constexpr std::size_t listed_name_word = 0;
inline constexpr std::size_t listed_pid_word = 1;
inline constexpr std::size_t listed_user_word = 3;
inline constexpr std::size_t listed_connection_word = 4;
inline constexpr std::size_t listed_unit_word = 5;

// One well-known name as `busctl list` lists it: activatable and held by
// nobody ("(activatable)" in place of a connection), or held, with what of its
// holder can be shown (each "" where the word is not of its kind).
struct ListedName {
  bool activatable = false;
  bool held = false;
  std::string unit;
  std::string process_id;
  std::string user;
};

// Every name that one `busctl list` shows, by name. A name that is held is
// listed as held alone, whether it is activatable too or not.
using BusListing = std::map<std::string, ListedName, std::less<>>;

// How the one question to the bus ended: its listing; no bus at all (an
// image build, a chroot: nothing listens at its socket), with an empty
// listing; or a bus that is there and did not answer, with why.
struct BusAnswer {
  enum class Kind { listed, no_bus, no_answer };
  Kind kind = Kind::listed;
  BusListing names;
  std::string reason;
};

// Asks the bus once for all names: `busctl list`, which only lists (it
// starts nothing, whatever is activatable).
[[nodiscard]] BusAnswer list_bus_names();

// The names of a listing's text, as list_bus_names reads them.
[[nodiscard]] BusListing parse_bus_listing(std::string_view text);

}  // namespace ondrel
