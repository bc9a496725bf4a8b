#include "common/shell.hpp"

#include <sys/wait.h>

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

TEST_P(RunShellCases, GivesSuccessAndText) {
  const ShellCase& c = GetParam();
  const CommandOutput output = run_shell(c.command);
  EXPECT_EQ(output.success, c.success);
  EXPECT_EQ(output.text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    RealCommands, RunShellCases,
    testing::Values(
        ShellCase{"silent_success", "true", true, ""},
        ShellCase{"quiet_failure", "exit 1", false, ""},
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
  const CommandOutput output = run_shell(
      "i=0; while [ $i -lt 64 ]; do head -c 1048576 /dev/zero | tr '\\0' a; head -c 1048576 /dev/zero >&2; "
      "i=$((i+1)); done");
  ASSERT_TRUE(output.success);
  EXPECT_EQ(output.text.size(), kept_output_limit);
  EXPECT_EQ(output.text.find_first_not_of('a'), std::string::npos);
  const CommandOutput failed = run_shell(
      "i=0; while [ $i -lt 64 ]; do head -c 1048576 /dev/zero | tr '\\0' a; head -c 1048576 /dev/zero | tr '\\0' b >&2; "
      "i=$((i+1)); done; exit 1");
  ASSERT_FALSE(failed.success);
  EXPECT_EQ(failed.text.size(), kept_output_limit);
  EXPECT_EQ(failed.text.find_first_not_of('b'), std::string::npos);
}

TEST(RunShell, ACutOutputEndsOnACharacterBoundary) {
  // One byte short of the limit, then a two-byte letter across it: the letter
  // goes whole, and what is kept is still valid text.
  const CommandOutput output = run_shell("head -c " + std::to_string(kept_output_limit - 1) +
                                         " /dev/zero | tr '\\0' a; printf '\\303\\251 and more'");
  ASSERT_TRUE(output.success) << output.text.substr(0, 100);
  EXPECT_EQ(output.text.size(), kept_output_limit - 1);
  // Exactly at the limit nothing is cut.
  const CommandOutput exact = run_shell("head -c " + std::to_string(kept_output_limit - 2) +
                                        " /dev/zero | tr '\\0' a; printf '\\303\\251'");
  ASSERT_TRUE(exact.success);
  EXPECT_EQ(exact.text.size(), kept_output_limit);
  EXPECT_TRUE(exact.text.ends_with("\xC3\xA9"));
}

TEST(RunShell, DiscardedOutputIsDrainedNotKept) {
  // The child writes far more than a pipe holds and still ends: it was read.
  const CommandOutput large = run_shell("head -c 67108864 /dev/zero; echo done >&2", StandardOutput::discard);
  EXPECT_TRUE(large.success);
  EXPECT_EQ(large.text, "");
  // Only the exit status decides; bytes that are not text do not matter.
  EXPECT_TRUE(run_shell("printf '\\377'", StandardOutput::discard).success);
  const CommandOutput failed = run_shell("echo out; echo why >&2; exit 4", StandardOutput::discard);
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.text, "why\n");
}

TEST(RunShell, NulInCommandLineStartsNothing) {
  const CommandOutput output = run_shell(std::string("touch /nonexistent-dir/x\0; true", 31));
  EXPECT_FALSE(output.success);
  EXPECT_FALSE(output.text.empty());
}

TEST(RunShell, MissingShellGivesSystemErrorText) {
  const std::string saved = std::getenv("PATH");
  ::setenv("PATH", "/nonexistent-ondrel-path", 1);
  const CommandOutput output = run_shell("true");
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(output.success);
  EXPECT_EQ(output.text, "No such file or directory (os error 2)");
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
  const CommandOutput output = run_shell("printf '%s' \"$ONDREL_SHELL_TEST\"");
  ::unsetenv("ONDREL_SHELL_TEST");
  EXPECT_TRUE(output.success);
  EXPECT_EQ(output.text, "inherited value");
}

}  // namespace
}  // namespace ondrel
