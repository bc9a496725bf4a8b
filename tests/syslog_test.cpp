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

}  // namespace
}  // namespace ondrel
