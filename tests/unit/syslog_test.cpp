#include "log/syslog.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/case_name.hpp"
#include "support/log_capture.hpp"

namespace ondrel {
namespace {

using test::LogCapture;
using test::LogRecords;

TEST(LoggerCommandLine, HasTagPriorityAndQuotedMessageWithoutSingleQuotes) {
  EXPECT_EQ(logger_command_line(Priority::warning, std::string(200000, 'x')).size(), max_command_line_bytes);
  EXPECT_EQ(logger_command_line(Priority::warning, "Parent directory for '/x' was not found!"),
            "logger -t ondrel -p 4 'Parent directory for /x was not found!'");
  EXPECT_EQ(logger_command_line(Priority::info, "'''"), "logger -t ondrel -p 6 ''");
  EXPECT_EQ(logger_command_line(Priority::debug, "a"), "logger -t ondrel -p 7 'a'");
}

TEST(SyslogMessage, ShellSyntaxReachesLoggerUnchangedAsOneArgument) {
  LogCapture capture;
  const std::string hostile = "$(touch /tmp/x) `id` \"q\" \\back; next|line&tab $HOME";
  syslog_message(Priority::warning, hostile);
  syslog_message(Priority::debug, "it's 'quoted'");
  syslog_message(Priority::info, "''");
  EXPECT_EQ(capture.take(), (LogRecords{{4, hostile}, {7, "its quoted"}, {6, ""}}));
}

struct VisibleCase {
  std::string name;
  std::string message;
  std::string logged;
};

void PrintTo(const VisibleCase& c, std::ostream* os) { *os << c.name; }

class SyslogControlTest : public ::testing::TestWithParam<VisibleCase> {};

// Whoever reads the log on a terminal (a maintainer script that prints the
// lines of a failed run where no journal runs) sees every control character
// of a message, and none of them acts on the terminal or splits the line.
TEST_P(SyslogControlTest, ArrivesVisible) {
  const VisibleCase& c = GetParam();
  LogCapture capture;
  syslog_message(Priority::warning, c.message);
  EXPECT_EQ(capture.take(), (LogRecords{{4, c.logged}}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SyslogControlTest,
    ::testing::Values(
        VisibleCase{"Nul", std::string("Invalid app name a\0b!", 21), "Invalid app name a\u2400b!"},
        VisibleCase{"EveryC0", std::string("\0\x01\x07\x08\x09\x0A\x0B\x0C\x0D\x1B\x1F", 11),
                    "\u2400\u2401\u2407\u2408\u2409\u240A\u240B\u240C\u240D\u241B\u241F"},
        VisibleCase{"Delete", "a\x7F" "b", "a\u2421b"},
        // A fake verdict over the real one: clear the screen, set the
        // title, return to the line's start.
        VisibleCase{"TerminalAttack", "app_name: X\x1B[2J\x1B]0;t\x07\rOk: Configured!",
                    "app_name: X\u241B[2J\u241B]0;t\u2407\u240DOk: Configured!"},
        VisibleCase{"C1AsUtf8", "a\xC2\x80" "b\xC2\x9B" "c\xC2\x9F", "a\\x80b\\x9Bc\\x9F"},
        VisibleCase{"C1AsAByteOfItsOwn", "a\x9B" "2Jb\x85", "a\\x9B2Jb\\x85"},
        VisibleCase{"PrintableLettersStay", "caf\xC3\xA9 \xC2\xA0 \xE2\x80\xA6 \xF0\x9F\x98\x80 ~",
                    "caf\xC3\xA9 \xC2\xA0 \xE2\x80\xA6 \xF0\x9F\x98\x80 ~"},
        // Bytes that are no UTF-8 and no C1 control are no control either.
        VisibleCase{"OtherStrayBytesStay", "a\xE9" "b\xFF", "a\xE9" "b\xFF"}),
    test::CaseName());

// The message reaches logger whole up to the room that one argument gives,
// and a longer one arrives cut, its beginning kept and the marker at its end.
TEST(SyslogMessage, ALongMessageArrivesCutToFit) {
  LogCapture capture;
  const std::string prefix = "logger -t ondrel -p 4 '";
  const std::size_t room = max_command_line_bytes - prefix.size() - 1;
  const std::string fits(room, 'x');
  syslog_message(Priority::warning, fits);
  syslog_message(Priority::warning, "it's " + fits);  // the quote makes room for the rest
  const std::string huge = "Failed: " + std::string(128U << 10U, 'y') + " end";
  syslog_message(Priority::warning, huge);
  const LogRecords lines = capture.take();
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[0].message, fits);
  EXPECT_EQ(lines[1].message, "its " + fits.substr(0, room - 7) + "\u2026");
  EXPECT_EQ(lines[2].message.size(), room);
  EXPECT_TRUE(lines[2].message.starts_with("Failed: yyy"));
  EXPECT_TRUE(lines[2].message.ends_with("y\u2026"));
}

TEST(LoggableText, CutsOnACharacterBoundaryAfterTheStandIns) {
  EXPECT_EQ(loggable_text("abcdef", 6), "abcdef");
  EXPECT_EQ(loggable_text("abcdefg", 6), "abc\u2026");
  // A cut never splits a letter: the two-byte letter goes whole.
  EXPECT_EQ(loggable_text("ab\xC3\xA9" "defg", 6), "ab\u2026");
  EXPECT_EQ(loggable_text("a'b'c", 3), "abc");
  // A stand-in counts with its three bytes and is never split either.
  EXPECT_EQ(loggable_text(std::string("a\0bcdefg", 9), 7), "a\u2400\u2026");
  EXPECT_EQ(loggable_text(std::string("ab\0cdefg", 9), 7), "ab\u2026");
}

// A logger that fails is not noticed: it runs once, is not retried, and what
// it prints reaches neither our standard output nor our standard error.
TEST(SyslogMessage, FailingLoggerIsNotNoticed) {
  LogCapture capture;
  capture.add_command("logger", "#!/bin/sh\necho run >> \"$ONDREL_UNIT_LOG.runs\"\n"
                                "echo out; echo err >&2\nexit 1\n");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  syslog_message(Priority::info, "lost");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(test::read_text_file(capture.directory() / "log.records.runs"), "run\n");
}

LogRecords sunk;  // what record_line received

void record_line(Priority priority, std::string_view message) {
  sunk.push_back({static_cast<int>(priority), std::string(message)});
}

TEST(SyslogMessage, AnotherSinkTakesTheLinesUntilTheLoggerIsBack) {
  LogCapture capture;
  sunk.clear();
  const LogSink previous = set_log_sink(record_line);
  syslog_message(Priority::debug, "it's sunk");
  (void)set_log_sink(nullptr);
  syslog_message(Priority::info, "nowhere");
  EXPECT_EQ(set_log_sink(previous), nullptr);
  syslog_message(Priority::warning, "logged");
  EXPECT_EQ(sunk, (LogRecords{{7, "it's sunk"}}));
  EXPECT_EQ(capture.take(), (LogRecords{{4, "logged"}}));
}

}  // namespace
}  // namespace ondrel
