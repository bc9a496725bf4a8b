/*
 * Checks how log messages reach the logger command: the quoting of its command line, the delivery
 * of awkward text as one argument, and the way a sink set with set_log_sink takes its place.
 * LogCapture collects what the logger receives, with priorities as numbers: 4 for warning, 6 for
 * info, 7 for debug.
 */
#include "common/syslog.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace ondrel {
namespace {

using test::LogCapture;
using test::LogLine;

TEST(LoggerCommandLine, HasTagPriorityAndQuotedMessageWithoutSingleQuotes) {
  EXPECT_EQ(logger_command_line(Priority::warning, "Parent directory for '/x' was not found!"),
            "logger -t ondrel -p 4 'Parent directory for /x was not found!'");
  // With all three quotes dropped, the message is still passed, as an empty argument.
  EXPECT_EQ(logger_command_line(Priority::info, "'''"), "logger -t ondrel -p 6 ''");
  EXPECT_EQ(logger_command_line(Priority::debug, "a"), "logger -t ondrel -p 7 'a'");
}

TEST(SyslogMessage, ShellSyntaxReachesLoggerUnchangedAsOneArgument) {
  LogCapture capture;
  const std::string hostile = "$(touch /tmp/x) `id` \"q\" \\back; next\nline\ttab $HOME";
  syslog_message(Priority::warning, hostile);
  syslog_message(Priority::debug, "it's 'quoted'");
  syslog_message(Priority::info, "''");
  EXPECT_EQ(capture.take(), (std::vector<LogLine>{{4, hostile}, {7, "its quoted"}, {6, ""}}));
}

TEST(SyslogMessage, MissingLoggerIsNotNoticed) {
  LogCapture capture;
  capture.add_command("logger", "#!/bin/sh\nexit 1\n");
  syslog_message(Priority::info, "lost");  // returns, nothing else happens
  SUCCEED();
}

// Shared by the whole file, so a test clears it before installing record_line.
std::vector<LogLine> sunk;  // what record_line received

void record_line(Priority priority, std::string_view message) {
  sunk.push_back({static_cast<int>(priority), std::string(message)});
}

// A null sink discards "nowhere", which therefore shows up in neither list. The sink receives
// "it's sunk" with its quote, since quotes are dropped only on the way to the logger.
TEST(SyslogMessage, AnotherSinkTakesTheLinesUntilTheLoggerIsBack) {
  LogCapture capture;
  sunk.clear();
  const LogSink previous = set_log_sink(record_line);
  syslog_message(Priority::debug, "it's sunk");
  (void)set_log_sink(nullptr);
  syslog_message(Priority::info, "nowhere");
  EXPECT_EQ(set_log_sink(previous), nullptr);
  syslog_message(Priority::warning, "logged");
  EXPECT_EQ(sunk, (std::vector<LogLine>{{7, "it's sunk"}}));
  EXPECT_EQ(capture.take(), (std::vector<LogLine>{{4, "logged"}}));
}

}  // namespace
}  // namespace ondrel
