#include "bus/bus_inquiry.hpp"

#include <cerrno>
#include <cstdlib>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "bus/bus_listing.hpp"
#include "errors/try.hpp"
#include "log/syslog.hpp"
#include "records/claim_names.hpp"
#include "records/fail.hpp"
#include "system/shell.hpp"
#include "system/system_calls.hpp"
#include "text/hex_digit.hpp"
#include "text/utf8.hpp"
#include "text/words.hpp"

namespace ondrel {
namespace {

// "pilo.acme.Viewer is held by sdkOther.service (process 1234, user
// pilo-other), not by a unit of Viewer.": what of the listed line can be
// shown.
std::string holder_text(const std::vector<std::string_view>& words, std::string_view dbus_name,
                        std::string_view app_name) {
  const std::string_view listed = listed_bus_name(words[listed_name_word]);
  std::string text(listed.empty() ? dbus_name : listed);
  const std::string_view unit = listed_unit(words[listed_unit_word]);
  text += unit.empty() ? std::string(" is held by another unit") : " is held by " + std::string(unit);
  std::vector<std::string> known;
  if (const std::string_view pid = listed_process_id(words[listed_pid_word]); !pid.empty()) {
    known.push_back("process " + std::string(pid));
  }
  if (const std::string_view user = listed_user(words[listed_user_word]); !user.empty()) {
    known.push_back("user " + std::string(user));
  }
  if (!known.empty()) {
    text += " (" + joined_by_commas(known) + ")";
  }
  return text + ", not by a unit of " + std::string(app_name) + ".";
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

// A value of a D-Bus address with its "%XX" escapes undone.
std::string unescaped_address_value(std::string_view value) {
  const auto hex = hex_digit_value;
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size() && hex(value[i + 1]) >= 0 && hex(value[i + 2]) >= 0) {
      text += static_cast<char>(hex(value[i + 1]) * 16 + hex(value[i + 2]));
      i += 2;
    } else {
      text += value[i];
    }
  }
  return text;
}

// Where busctl finds the system bus: the first address of
// DBUS_SYSTEM_BUS_ADDRESS when it is set, else the bus's fixed socket.
// Nothing for an address that is no Unix socket path.
std::optional<std::string> system_bus_socket() {
  const char* const set = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");  // NOLINT(concurrency-mt-unsafe): never set
  if (set == nullptr || *set == '\0') {
    return std::string(system_bus_socket_path);
  }
  std::string_view address(set);
  address = address.substr(0, address.find(';'));
  if (!address.starts_with("unix:")) {
    return std::nullopt;
  }
  address.remove_prefix(5);
  while (!address.empty()) {
    const std::string_view pair = address.substr(0, address.find(','));
    address.remove_prefix(std::min(address.size(), pair.size() + 1));
    if (pair.starts_with("path=")) {
      return unescaped_address_value(pair.substr(5));
    }
  }
  return std::nullopt;
}

}  // namespace

bool system_bus_is_there() {
  const std::optional<std::string> socket = system_bus_socket();
  if (!socket) {
    return true;
  }
  const sys::Result<UniqueFd> connected = sys::connect_unix(socket->c_str());
  if (connected.has_value()) {
    return true;
  }
  const int error = connected.error().number();
  return error != ENOENT && error != ECONNREFUSED && error != ENOTDIR;
}

std::string busctl_failure_reason(const Error& error) {
  std::string_view text = error.message();
  while (!text.empty() && white_space_length(text, text.size() - 1) == 1) {
    text.remove_suffix(1);
  }
  const std::size_t line_start = text.rfind('\n');
  text = line_start == std::string_view::npos ? text : text.substr(line_start + 1);
  constexpr std::size_t longest = 200;
  if (text.empty()) {
    return "busctl failed and said nothing";
  }
  return std::string(text.substr(0, character_boundary_before(text, std::min(text.size(), longest))));
}

namespace {

// busctl could not give an answer: nobody holds the name where there is no
// bus; otherwise the run cannot tell and ends.
Expected<bool, Failure> without_an_answer(const Error& error) {
  if (!system_bus_is_there()) {
    return false;
  }
  return fail(Status::bus_not_answering, busctl_failure_reason(error));
}

// bus_name_has_owner in two steps: the question goes to the bus when the
// object is made, and answer() waits for the reply. Whatever the caller does
// in between runs while busctl does.
class OwnerQuestion {
 public:
  explicit OwnerQuestion(std::string_view dbus_name) : asked_(start_command(owner_question_command(dbus_name))) {}

  // bus_name_has_owner's answer; once only.
  Expected<bool, Failure> answer() {
    if (!asked_.has_value()) {
      return without_an_answer(asked_.error());
    }
    const Expected<std::string, Error> reply = asked_.value().finish();
    if (!reply.has_value()) {
      return without_an_answer(reply.error());
    }
    return !says_no(reply.value());
  }

 private:
  Expected<StartedCommand, Error> asked_;
};

// The owner question's answer, with meanwhile done while busctl answers.
// The new shell is started on this processor, and a scheduler that finds
// no idle one nearby (a virtual machine's processors each share no cache)
// leaves it waiting there as long as meanwhile runs: a millisecond of file
// searches then made the answer a millisecond later. Yielding once first
// lets the shell start busctl, which goes wherever the scheduler finds
// room; a second thread for meanwhile cost more processor time than the
// searches it hid. A yield that fails changes only the timing.
Expected<bool, Failure> answer_beside(OwnerQuestion& owner, const std::function<void()>& meanwhile) {
  if (meanwhile) {
    (void)sys::yield_processor();
    meanwhile();
  }
  return owner.answer();
}

}  // namespace

Expected<bool, Failure> bus_name_has_owner(std::string_view dbus_name) { return OwnerQuestion(dbus_name).answer(); }

Expected<Success, Failure> check_not_listed_for_other_unit(std::string_view dbus_name, std::string_view app_name) {
  const Expected<std::string, Error> listed = run_shell(owner_list_command(dbus_name));
  if (!listed.has_value()) {
    // grep that finds no line says nothing; busctl that fails says why.
    if (!listed.error().message().empty()) {
      return fail(Status::bus_not_answering, busctl_failure_reason(listed.error()));
    }
    return Success{"D-Bus name not listed by busctl, nobody owns the D-Bus name!"};
  }
  const std::vector<std::string_view> words = split_words(listed.value(), listed_unit_word + 1);
  for (std::size_t i = 0; i < words.size(); ++i) {
    syslog_message(Priority::debug, "busctl: '" + std::to_string(i) + ": " + std::string(words[i]) + "'");
  }
  if (words.size() <= listed_unit_word || is_own_unit(words[listed_unit_word], app_name)) {
    return Success{"This is an upgrade!"};
  }
  return fail_because(Status::bus_name_held_by_other_unit, holder_text(words, dbus_name, app_name));
}

Expected<std::optional<Success>, Failure> name_holder(std::string_view dbus_name, std::string_view app_name,
                                                      const std::function<void()>& meanwhile) {
  OwnerQuestion owner(dbus_name);
  ONDREL_TRY_ASSIGN(const bool owned, answer_beside(owner, meanwhile));
  if (!owned) {
    return std::optional<Success>();
  }
  ONDREL_TRY_ASSIGN(Success holder, check_not_listed_for_other_unit(dbus_name, app_name));
  return std::optional<Success>(std::move(holder));
}

}  // namespace ondrel
