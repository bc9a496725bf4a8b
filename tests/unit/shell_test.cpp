#include "system/shell.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "support/case_name.hpp"

namespace ondrel {
namespace {

struct ShellCase {
  const char* name;
  const char* command;
  bool success;
  std::string text;
};

// The case's name, not its bytes, in the test's description.
void PrintTo(const ShellCase& c, std::ostream* out) { *out << c.name; }

class RunShellCases : public testing::TestWithParam<ShellCase> {};

// The text of a command's result: its output, or its error's message.
std::string text_of(const Expected<std::string, Error>& output) {
  return output.has_value() ? output.value() : output.error().message();
}

TEST_P(RunShellCases, GivesSuccessAndText) {
  const ShellCase& c = GetParam();
  const Expected<std::string, Error> output = run_shell(c.command);
  EXPECT_EQ(output.has_value(), c.success);
  EXPECT_EQ(text_of(output), c.text);
  // A command that ran and failed is no failed call.
  EXPECT_FALSE(!output.has_value() && output.error().cause().has_value());
}

INSTANTIATE_TEST_SUITE_P(
    RealCommands, RunShellCases,
    testing::Values(
        ShellCase{"silent_success", "true", true, ""}, ShellCase{"quiet_failure", "exit 1", false, ""},
        ShellCase{"output_keeps_newline", "echo hello", true, "hello\n"},
        ShellCase{"stderr_of_success_is_dropped", "echo oops >&2", true, ""},
        ShellCase{"stderr_is_failure_text", "echo out; echo why >&2; exit 3", false, "why\n"},
        ShellCase{"killed_by_signal", "echo before >&2; kill -KILL $$", false, "before\n"},
        ShellCase{"success_output_not_utf8", "printf '\\377'", false, "Failed to get success output info"},
        ShellCase{"failure_text_not_utf8", "printf '\\377' >&2; exit 2", false, "Failed to get failure info"},
        ShellCase{"pipeline_status_is_last_command", "false | true", true, ""},
        ShellCase{"pipeline_fails_with_last_command", "true | grep -q x", false, ""},
        ShellCase{"stdin_is_dev_null", "cat", true, ""},
        // Standard input is /dev/null, and the child holds each of our two
        // pipes once, as its standard output and error: no other end of
        // them leaked into it.
        ShellCase{"no_descriptor_leaks_into_child",
                  "readlink /proc/$$/fd/0; o=$(readlink /proc/$$/fd/1); e=$(readlink /proc/$$/fd/2); n=0; "
                  "for f in /proc/$$/fd/*; do t=$(readlink $f); if [ \"$t\" = \"$o\" ] || [ \"$t\" = \"$e\" ]; "
                  "then n=$((n+1)); fi; done; echo $n",
                  true, "/dev/null\n2\n"},
        ShellCase{"quotes_and_dollars_reach_the_shell", "printf '%s' \"$((6 * 7))\"", true, "42"},
        // One stream ends long before the other: the drain stops polling the
        // closed one and still takes all of the other.
        ShellCase{"stdout_closes_first", "exec >&-; sleep 0.2; echo late >&2; exit 3", false, "late\n"},
        ShellCase{"stderr_closes_first", "exec 2>&-; sleep 0.2; echo late", true, "late\n"}),
    test::CaseName());

TEST(RunShell, DrainsBothLargeStreamsTogetherAndKeepsTheirBeginnings) {
  // 64 MiB to each stream, alternating in 1 MiB pieces: far beyond a pipe
  // buffer, so a runner that reads one stream at a time would block forever.
  // Of each stream the first 16 MiB are kept; the rest is read and dropped.
  const Expected<std::string, Error> output = run_shell(
      "i=0; while [ $i -lt 64 ]; do head -c 1048576 /dev/zero | tr '\\0' a; head -c 1048576 /dev/zero >&2; "
      "i=$((i+1)); done");
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(output.value().size(), kept_output_limit);
  EXPECT_EQ(output.value().find_first_not_of('a'), std::string::npos);
  const Expected<std::string, Error> failed = run_shell(
      "i=0; while [ $i -lt 64 ]; do head -c 1048576 /dev/zero | tr '\\0' a; head -c 1048576 /dev/zero | tr '\\0' b "
      ">&2; "
      "i=$((i+1)); done; exit 1");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message().size(), kept_output_limit);
  EXPECT_EQ(failed.error().message().find_first_not_of('b'), std::string::npos);
}

TEST(RunShell, ACutOutputEndsOnACharacterBoundary) {
  // One byte short of the limit, then a two-byte letter across it: the letter
  // goes whole, and what is kept is still valid text.
  const Expected<std::string, Error> output = run_shell("head -c " + std::to_string(kept_output_limit - 1) +
                                                        " /dev/zero | tr '\\0' a; printf '\\303\\251 and more'");
  ASSERT_TRUE(output.has_value()) << text_of(output).substr(0, 100);
  EXPECT_EQ(output.value().size(), kept_output_limit - 1);
  // Exactly at the limit nothing is cut.
  const Expected<std::string, Error> exact =
      run_shell("head -c " + std::to_string(kept_output_limit - 2) + " /dev/zero | tr '\\0' a; printf '\\303\\251'");
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact.value().size(), kept_output_limit);
  EXPECT_TRUE(exact.value().ends_with("\xC3\xA9"));
}

TEST(RunShell, NulInCommandLineStartsNothing) {
  const Expected<std::string, Error> output = run_shell(std::string("touch /nonexistent-dir/x\0; true", 31));
  EXPECT_FALSE(output.has_value());
  EXPECT_FALSE(text_of(output).empty());
  EXPECT_FALSE(run_shell_quietly(std::string("true\0", 5)).has_value());
}

TEST(RunShell, MissingShellGivesSystemErrorText) {
  const std::string saved = std::getenv("PATH");
  ::setenv("PATH", "/nonexistent-ondrel-path", 1);
  const Expected<std::string, Error> output = run_shell("true");
  const Expected<void, Error> quiet = run_shell_quietly("true");
  ::setenv("PATH", saved.c_str(), 1);
  // The line is the error's text alone; the call and what it looked for
  // are the cause's, for a debug line of the caller.
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(output.error().message(), "No such file or directory (os error 2)");
  ASSERT_TRUE(output.error().cause().has_value());
  EXPECT_EQ(output.error().cause()->describe(), "posix_spawnp sh: No such file or directory (os error 2)");
  ASSERT_FALSE(quiet.has_value());
  EXPECT_EQ(quiet.error().message(), "No such file or directory (os error 2)");
}

TEST(RunShellQuietly, DoneOnlyWhenTheCommandEndsWithZero) {
  EXPECT_TRUE(run_shell_quietly("echo ignored; echo ignored >&2").has_value());
  const Expected<void, Error> failed = run_shell_quietly("exit 3");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "The command exited with status 3");
  EXPECT_FALSE(failed.error().cause().has_value());
  const Expected<void, Error> killed = run_shell_quietly("kill -KILL $$");
  ASSERT_FALSE(killed.has_value());
  EXPECT_EQ(killed.error().message(), "The command was killed by signal 9");
}

TEST(RunShell, LeavesNoChildBehind) {
  (void)run_shell("sleep 0.01 & echo started");
  (void)run_shell("exit 5");
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(RunShell, ChildInheritsEnvironment) {
  ::setenv("ONDREL_SHELL_TEST", "inherited value", 1);
  const Expected<std::string, Error> output = run_shell("printf '%s' \"$ONDREL_SHELL_TEST\"");
  ::unsetenv("ONDREL_SHELL_TEST");
  EXPECT_TRUE(output.has_value());
  EXPECT_EQ(text_of(output), "inherited value");
}

// A started command's output comes when it is finished, as run_shell's
// would; finishing it again waits for no other child of the process.
TEST(StartedCommand, FinishesOnceAndTakesNoOtherChild) {
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    ::_exit(7);
  }
  Expected<StartedCommand, Error> started = start_command("echo started");
  ASSERT_TRUE(started.has_value()) << started.error().message();
  const Expected<std::string, Error> output = started.value().finish();
  ASSERT_TRUE(output.has_value()) << output.error().message();
  EXPECT_EQ(output.value(), "started\n");
  EXPECT_FALSE(started.value().finish().has_value());
  int status = 0;
  ASSERT_EQ(::waitpid(other, &status, 0), other) << "the other child was taken";
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace
}  // namespace ondrel
