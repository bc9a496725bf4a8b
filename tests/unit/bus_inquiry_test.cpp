#include "bus/bus_inquiry.hpp"
#include "bus/service_file_search.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "step_results.hpp"
#include "support/log_capture.hpp"

namespace ondrel {
namespace {

using test::LogCapture;
using test::LogRecords;

// What stands at the system bus's socket, which DBUS_SYSTEM_BUS_ADDRESS
// names for as long as the object lives.
enum class BusSocket { missing, refusing, listening };

class ScriptedBusSocket {
 public:
  ScriptedBusSocket(const std::filesystem::path& directory, BusSocket kind) : path_(directory / "bus socket") {
    const char* const before = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    before_ = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
    // Escaped as a D-Bus address escapes a blank.
    const std::string address = "unix:path=" + (directory / "bus%20socket").string() + ",guid=0";
    EXPECT_EQ(::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1), 0);
    if (kind == BusSocket::missing) {
      return;
    }
    socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address_of_socket{};
    address_of_socket.sun_family = AF_UNIX;
    const std::string path = path_.string();
    path.copy(address_of_socket.sun_path, sizeof(address_of_socket.sun_path) - 1);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    EXPECT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&address_of_socket), sizeof(address_of_socket)), 0);
    if (kind == BusSocket::listening) {
      EXPECT_EQ(::listen(socket_, 4), 0);
    } else {
      ::close(socket_);  // its file stays: a socket that nobody listens on
      socket_ = -1;
    }
  }
  ScriptedBusSocket(const ScriptedBusSocket&) = delete;
  ScriptedBusSocket& operator=(const ScriptedBusSocket&) = delete;
  ~ScriptedBusSocket() {
    if (socket_ >= 0) {
      ::close(socket_);
    }
    std::filesystem::remove(path_);
    if (before_) {
      ::setenv("DBUS_SYSTEM_BUS_ADDRESS", before_->c_str(), 1);
    } else {
      ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
  }

 private:
  std::filesystem::path path_;
  std::optional<std::string> before_;
  int socket_ = -1;
};

std::string outcome_of(const Expected<bool, Failure>& owned) {
  if (!owned.has_value()) {
    return std::to_string(owned.error().exit_code()) + " " + owned.error().message();
  }
  return owned.value() ? "owned" : "free";
}

// The bus daemon itself is asked; only its "no" makes the name free. Where
// busctl gets no answer, nothing at the bus's socket, or a socket that
// nobody listens on, means that there is no bus and so no owner; a bus that
// listens but does not answer ends the run (37) with busctl's reason.
TEST(BusNameHasOwner, AsksTheBusDaemonAndOnlyItsNoMeansFree) {
  const std::string connect_failed = "echo 'Failed to connect to bus: No such file or directory' >&2; exit 1";
  const std::string timed_out = "echo 'Call failed: Connection timed out' >&2; exit 1";
  const struct {
    const char* name;
    std::string script;
    BusSocket bus;
    std::string outcome;
  } cases[] = {
      {"yes", "echo 'b true'", BusSocket::listening, "owned"},
      {"no", "echo 'b false'", BusSocket::listening, "free"},
      {"no_without_line_end", "printf 'b false'", BusSocket::listening, "free"},
      {"other_answer", "echo 'i 1'", BusSocket::listening, "owned"},
      {"no_bus", connect_failed, BusSocket::missing, "free"},
      {"nobody_listens", "echo 'Failed to connect to bus: Connection refused' >&2; exit 1", BusSocket::refusing,
       "free"},
      {"time_out", timed_out, BusSocket::listening, "37 The system bus did not answer: Call failed: Connection timed out"},
      {"dropped", "printf 'x\\nCall failed: Connection reset by peer\\n\\n' >&2; exit 1", BusSocket::listening,
       "37 The system bus did not answer: Call failed: Connection reset by peer"},
      {"killed", "kill -9 $$", BusSocket::listening, "37 The system bus did not answer: Killed"},  // as sh says it
      {"silent", "exit 1", BusSocket::listening, "37 The system bus did not answer: busctl failed and said nothing"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    const ScriptedBusSocket bus(log.directory(), c.bus);
    log.add_command("busctl", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$ONDREL_UNIT_LOG.busctl\"\n" + c.script + "\n");
    EXPECT_EQ(outcome_of(bus_name_has_owner("pilo.acme.Viewer")), c.outcome) << c.name;
    EXPECT_EQ(test::read_text_file(log.directory() / "log.records.busctl"),
              "call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus NameHasOwner s pilo.acme.Viewer\n")
        << c.name;
  }
}

// A "Name" line is read as the bus daemon reads it: blanks may stand around
// the key, the "=" and the value, and a carriage return ends a line as a
// line feed does; the value, up to a second "=" or the line's end, must be
// the whole name, in its own letter case.
TEST(ServiceFileText, DeclaresOnlyTheWholeName) {
  const struct {
    const char* name;
    std::string text;
    bool declares;
  } cases[] = {
      {"exact", "[D-BUS Service]\nName=a.B\nExec=/bin/false\n", true},
      {"last_line_without_newline", "Exec=x\nName=a.B", true},
      {"value_ends_at_second_equals", "Name=a.B=extra\n", true},
      {"trailing_text", "Name=a.Bc\n", false},
      {"trailing_space", "Name=a.B \n", true},
      {"carriage_return", "Name=a.B\r\n", true},
      {"carriage_return_alone", "Name=a.B\rExec=x", true},
      {"blanks_around_equals", "Name \t= a.B\n", true},
      {"blank_then_second_equals", "Name=a.B =x\n", true},
      {"text_after_blank", "Name=a.B x\n", false},
      {"key_with_blank_inside", "Na me=a.B\n", false},
      {"no_equals", "Name a.B\n", false},
      {"other_case", "Name=a.b\n", false},
      {"prefix_only", "Name=a.\n", false},
      {"key_after_blanks", " \tName=a.B\n", true},
      {"other_key", "name=a.B\nXName=a.B\n", false},
      {"empty", "", false},
      // A long line before the declaration is judged in pieces, not held.
      {"after_a_long_line", "Name=" + std::string(1U << 20U, 'x') + "\nName=a.B\n", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_declares(c.text, "a.B"), c.declares) << c.name;
  }
}

// A scripted `busctl list` that prints the given text.
void script_busctl_list(LogCapture& log, const std::string& listing) {
  test::write_text_file(log.directory() / "busctl.out", listing);
  log.add_command("busctl", "#!/bin/sh\n[ \"$1\" = list ] && [ -s \"$(dirname \"$ONDREL_UNIT_LOG\")/busctl.out\" ] && "
                           "exec cat \"$(dirname \"$ONDREL_UNIT_LOG\")/busctl.out\"\n"
                           "echo 'Failed to list names: Connection timed out' >&2; exit 1\n");
}

struct OwnerCase {
  const char* name;
  std::string listing;
  ExitCode code;  // 0: success
  std::string message;
  std::vector<std::string> words_logged;
};

const std::string upgrade = "This is an upgrade!";
const std::string held = "The appName does not match unit currently acquiring the D-Bus name! ";
const std::string line_prefix = "pilo.acme.Viewer 1234 viewer pilo-viewer :1.7 ";
const std::string line_suffix = " - -\n";

// Only another application's unit in the listing fails; a name that busctl
// does not list passes.
TEST(CheckNotListedForOtherUnit, JudgesTheUnitColumnOfTheFirstMatch) {
  const OwnerCase cases[] = {
      {"own_unit", line_prefix + "sdkViewer.service" + line_suffix, 0, upgrade, {}},
      {"own_dbus_unit", line_prefix + "sdkViewer-dbus.service" + line_suffix, 0, upgrade, {}},
      {"no_unit", line_prefix + "-" + line_suffix, 0, upgrade, {}},
      {"other_unit",
       line_prefix + "sdkOther.service" + line_suffix,
       31,
       held + "pilo.acme.Viewer is held by sdkOther.service (process 1234, user pilo-viewer), not by a unit of Viewer.",
       {}},
      {"unit_case_differs",
       line_prefix + "sdkviewer.service" + line_suffix,
       31,
       held + "pilo.acme.Viewer is held by sdkviewer.service (process 1234, user pilo-viewer), not by a unit of Viewer.",
       {}},
      // What the holder's process can put into the listing is shown only
      // when it is the kind of name that its column holds.
      {"hostile_words",
       "pilo.acme.Viewer 12a x $(id) :1.7 sdk$(touch\t/x).service - -\n",
       31,
       held + "pilo.acme.Viewer is held by another unit, not by a unit of Viewer.",
       {}},
      {"session_scope",
       "pilo.acme.Viewer 77 viewer pilo-viewer :1.7 session-2.scope 2 -\n",
       31,
       held + "pilo.acme.Viewer is held by session-2.scope (process 77, user pilo-viewer), not by a unit of Viewer.",
       {}},
      // Where busctl learns neither (it shows "-" for both), nothing is told.
      {"holder_unknown",
       "pilo.acme.Viewer - - - :1.7 sdkOther.service - -\n",
       31,
       held + "pilo.acme.Viewer is held by sdkOther.service, not by a unit of Viewer.",
       {}},
      {"few_words", "pilo.acme.Viewer 12 x\n", 0, upgrade, {"0: pilo.acme.Viewer", "1: 12", "2: x"}},
      {"not_listed", "other.Name 1 a b c d e\n", 0, "D-Bus name not listed by busctl, nobody owns the D-Bus name!", {}},
      // busctl fails and says why: the bus, which answered a moment ago,
      // does not answer now.
      {"listing_fails",
       "",
       37,
       "The system bus did not answer: Failed to list names: Connection timed out",
       {}},
      // The dots of the name match any character, and a longer name matches
      // too: the first matching line decides.
      {"dot_matches_any",
       "piloXacme.Viewer 1 a b c sdkOther.service\npilo.acme.Viewer 2 a b c sdkViewer.service\n",
       31,
       held + "piloXacme.Viewer is held by sdkOther.service (process 1, user b), not by a unit of Viewer.",
       {}},
      {"longer_name_first",
       "pilo.acme.ViewerTwo 1 a b c sdkViewer.service\npilo.acme.Viewer 2 a b c sdkOther.service\n",
       0,
       upgrade,
       {}},
  };
  for (const OwnerCase& c : cases) {
    LogCapture log;
    script_busctl_list(log, c.listing);
    EXPECT_EQ(test::result_of(check_not_listed_for_other_unit("pilo.acme.Viewer", "Viewer")),
              (test::StepResult{c.code, c.message}))
        << c.name;
    const LogRecords lines = log.take();
    if (!c.words_logged.empty()) {
      LogRecords expected;
      for (const std::string& word : c.words_logged) {
        expected.push_back({7, "busctl: " + word});
      }
      EXPECT_EQ(lines, expected) << c.name;
    }
  }
}

// The one flow of "who holds the name": the owner question, then the
// listing only when someone owns the name; the work beside the question
// has ended before the listing is asked and before the answer comes back,
// whatever the answer.
TEST(NameHolder, ListsOnlyAnOwnedNameAndEndsTheWorkBesideItFirst) {
  const struct {
    const char* name;
    std::string answer;  // the script's reply to NameHasOwner
    std::string holder;  // "": nobody
    test::StepResult result;
    std::string asked;  // what busctl was asked and the work beside it, in order
  } cases[] = {
      {"free", "echo 'b false'", "", {0, "nobody"}, "NameHasOwner\nbeside\n"},
      {"upgrade", "echo 'b true'", "sdkViewer.service", {0, "This is an upgrade!"}, "NameHasOwner\nbeside\nlist\n"},
      {"another_unit",
       "echo 'b true'",
       "sdkOther.service",
       {31,
        "The appName does not match unit currently acquiring the D-Bus name! pilo.acme.Viewer is held by "
        "sdkOther.service (process 1, user b), not by a unit of Viewer."},
       "NameHasOwner\nbeside\nlist\n"},
      {"no_answer",
       "echo 'Call failed: Connection timed out' >&2; exit 1",
       "",
       {37, "The system bus did not answer: Call failed: Connection timed out"},
       "NameHasOwner\nbeside\n"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    const ScriptedBusSocket bus(log.directory(), BusSocket::listening);
    const std::filesystem::path asked = log.directory() / "asked";
    test::write_text_file(log.directory() / "listing", "pilo.acme.Viewer 1 a b c " + c.holder + "\n");
    log.add_command("busctl", "#!/bin/sh\nd=$(dirname \"$ONDREL_UNIT_LOG\")\n"
                              "if [ \"$1\" = list ]; then echo list >> \"$d/asked\"; exec cat \"$d/listing\"; fi\n"
                              "echo NameHasOwner >> \"$d/asked\"\n" +
                                  c.answer + "\n");
    const Expected<std::optional<Success>, Failure> holder = name_holder("pilo.acme.Viewer", "Viewer", [&] {
      // After the question's own line, so that the order read below is the
      // flow's alone (a bounded wait: a busctl that never writes fails the
      // case, it does not hang it).
      for (int i = 0; i < 10000 && !test::read_text_file(asked); ++i) {
        ::usleep(1000);
      }
      std::ofstream(asked, std::ios::app) << "beside\n";
    });
    const test::StepResult result =
        holder.has_value() ? test::StepResult{0, holder.value() ? holder.value()->message : "nobody"}
                           : test::StepResult{holder.error().exit_code(), holder.error().message()};
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(test::read_text_file(asked), c.asked) << c.name;
  }
}

TEST(CheckNotListedForOtherUnit, LogsExactlySixWords) {
  LogCapture log;
  script_busctl_list(log, "pilo.acme.Viewer 1234 viewer pilo-viewer :1.7 sdkViewer.service - -\nmore words here\n");
  EXPECT_TRUE(check_not_listed_for_other_unit("pilo.acme.Viewer", "Viewer").has_value());
  EXPECT_EQ(log.take(), (LogRecords{{7, "busctl: 0: pilo.acme.Viewer"},
                                    {7, "busctl: 1: 1234"},
                                    {7, "busctl: 2: viewer"},
                                    {7, "busctl: 3: pilo-viewer"},
                                    {7, "busctl: 4: :1.7"},
                                    {7, "busctl: 5: sdkViewer.service"}}));
}

}  // namespace
}  // namespace ondrel
