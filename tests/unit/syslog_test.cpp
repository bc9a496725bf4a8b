#include "log/syslog.hpp"

#include <gtest/gtest.h>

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
  const std::string hostile = "$(touch /tmp/x) `id` \"q\" \\back; next\nline\ttab $HOME";
  syslog_message(Priority::warning, hostile);
  syslog_message(Priority::debug, "it's 'quoted'");
  syslog_message(Priority::info, "''");
  EXPECT_EQ(capture.take(), (LogRecords{{4, hostile}, {7, "its quoted"}, {6, ""}}));
}

TEST(SyslogMessage, ANulArrivesAsItsStandIn) {
  LogCapture capture;
  syslog_message(Priority::warning, std::string("Invalid app name a\0b!", 21));
  syslog_message(Priority::debug, std::string("\0\0", 2));
  EXPECT_EQ(capture.take(), (LogRecords{{4, "Invalid app name a\u2400b!"}, {7, "\u2400\u2400"}}));
}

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
