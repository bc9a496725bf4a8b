// Interrupted system calls, as only the kernel makes them: strace interrupts
// the installed tool's calls of one kind on the paths it names, each call
// once (every other one: the retry of an interrupted call is the next one).
// The tool must make each interrupted call again at once, and the run must
// be exactly that of an undisturbed one. Calls are
// picked by the paths they touch, never by their number among the process's
// calls, so what the C library does by itself plays no part.
//
// The errors that a call can give are injected in the process, through the
// tool's own wrappers (faults_in_process_test.cpp); a kill at any call is
// faults_crash_test.cpp.

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "faults_support.hpp"

namespace ondrel::test::faults {
namespace {

// Which of the chosen calls are interrupted.
enum class Interrupted {
  each_once,   // every one, once: every other call from the first
  first_only,  // the first of them, once
};

struct Interruption {
  std::string name;
  std::string calls;               // strace's names of the calls
  std::vector<std::string> paths;  // the paths they touch (-P); empty: every call of the kinds
  Interrupted which = Interrupted::each_once;
  std::string command = "config";
};

void PrintTo(const Interruption& interruption, std::ostream* os) { *os << interruption.name; }

std::vector<std::string> strace_arguments(const Interruption& interruption, const std::string& manifest) {
  std::vector<std::string> arguments;
  for (const std::string& path : interruption.paths) {
    arguments.insert(arguments.end(), {"-P", path == "{manifest}" ? manifest : path});
  }
  const std::string when = interruption.which == Interrupted::each_once ? "1+2" : "1";
  arguments.insert(arguments.end(), {"-e", "inject=" + interruption.calls + ":error=EINTR:when=" + when});
  return arguments;
}

std::vector<Interruption> interruptions() {
  const std::string policies = "/etc/dbus-1/system.d";
  const std::string units = "/etc/systemd/system";
  return {
      // The policy file, written through its temporary in /etc. A name
      // opened in a directory is picked by the directory's descriptor.
      {"policy_open_directory_EINTR_retried", "openat", {policies}},
      {"policy_open_temporary_EINTR_retried", "openat", {"/etc"}},
      {"policy_write_temporary_EINTR_retried", "write", {kPolicyTemporary}},
      {"policy_fsync_temporary_EINTR_retried", "fsync", {kPolicyTemporary}},
      {"policy_fchmod_temporary_EINTR_retried", "fchmod", {kPolicyTemporary}},
      {"policy_directory_flush_after_rename_EINTR_retried", "fsync", {policies}, Interrupted::first_only},
      {"policy_every_directory_flush_after_rename_EINTR_retried", "fsync", {policies}},
      // The unit copy: the source, looked at and reopened, and the copy's
      // directory, which it opens and creates the temporary in.
      {"unit_copy_open_source_EINTR_retried", "openat", {kUnitSource}},
      {"unit_copy_open_in_directory_EINTR_retried", "openat", {units}},
      {"unit_copy_read_source_EINTR_retried", "read", {kUnitSource}},
      {"unit_copy_write_temporary_EINTR_retried", "write", {kUnitTemporary}},
      {"unit_copy_fchmod_temporary_EINTR_retried", "fchmod", {kUnitTemporary}},
      {"unit_copy_fsync_temporary_EINTR_retried", "fsync", {kUnitTemporary}},
      // The manifest: looked at, reopened and read.
      {"manifest_read_EINTR_retried", "read", {"{manifest}"}, Interrupted::first_only},
      {"manifest_open_EINTR_retried", "openat", {"{manifest}"}, Interrupted::first_only},
      // Every call of a kind that only the tool makes: the drain of the
      // children's pipes, the waits and the writer's calls.
      {"every_second_poll_EINTR_retried", "poll", {}},
      {"every_second_wait4_EINTR_retried", "wait4", {}},
      {"every_second_write_EINTR_retried", "write", {}},
      {"every_second_fsync_EINTR_retried", "fsync", {}},
      {"every_second_fchmod_EINTR_retried", "fchmod", {}},
      // The loader reads and opens files before the tool runs and retries
      // nothing: these are the files and directories that the tool itself
      // reads and opens.
      {"every_second_read_EINTR_retried", "read", {"{manifest}", kUnitSource, "/usr/share/dbus-1/system.conf"}},
      {"every_second_openat_EINTR_retried",
       "openat",
       {"{manifest}", kUnitSource, "/run/ondrel.lock", "/etc", policies, units, kInterfaceDirectory, kServiceDirectory,
        kDropinDirectory, "/usr/share/dbus-1/system.conf"}},
      // remove: its look at every artefact's directory and the run lock.
      {"remove_every_second_openat_EINTR_retried",
       "openat",
       {"/run/ondrel.lock", policies, units, kInterfaceDirectory, kServiceDirectory, kDropinDirectory},
       Interrupted::each_once,
       "remove"},
  };
}

// A traced call by what it works on: its name and first argument (the
// descriptor, the child), and for openat the path too. The other arguments
// of a read or a wait show what came back, which an interrupted call has not.
std::string call_key(const std::string& line) {
  const std::size_t open = line.find('(');
  const std::size_t first = line.find(", ", open);
  if (open == std::string::npos || first == std::string::npos) {
    return line.substr(0, line.rfind(" = "));
  }
  const bool with_path = line.compare(0, open, "openat") == 0;
  return line.substr(0, with_path ? line.find(", ", first + 2) : first);
}

// The calls of the last traced run that strace interrupted and that were
// not made again at once: a call that the tool gave up on, or one whose
// retry another call came before.
std::vector<std::string> calls_not_retried(const Sandbox& sandbox) {
  std::vector<std::string> calls;
  std::istringstream lines(read_text_file(sandbox.root() / "fault.trace").value_or(""));
  std::string interrupted;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("---") || line.starts_with("+++")) {
      continue;
    }
    const std::string call = call_key(line);
    if (!interrupted.empty() && call != interrupted) {
      calls.push_back(interrupted);
    }
    interrupted = line.find("(INJECTED)") != std::string::npos ? call : "";
  }
  if (!interrupted.empty()) {
    calls.push_back(interrupted);
  }
  return calls;
}

std::string identifier(std::string text) {
  for (char& c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      c = '_';
    }
  }
  return text;
}

class InterruptedCallTest : public TracedSandboxTest, public ::testing::WithParamInterface<Interruption> {};

TEST_P(InterruptedCallTest, IsRetriedAndChangesNothing) {
  const Interruption& interruption = GetParam();
  Claim claim(sandbox);
  const Start start = interruption.command == "remove" ? Start::configured : Start::old;

  // An undisturbed run of the same command from the same state.
  ASSERT_TRUE(claim.prepare(start));
  const RunResult reference = claim.run(interruption.command);
  ASSERT_EQ(reference.exit_code, 0) << reference;
  const std::vector<LogRecord> reference_log = sandbox.log();
  const ArtefactState complete = artefact_state(sandbox);

  ASSERT_TRUE(claim.prepare(start));
  const RunResult result = claim.run(interruption.command, strace_arguments(interruption, claim.manifest().string()));
  RecordProperty("fault_points", 1);

  EXPECT_GE(injected_calls(sandbox), 1) << "no call was interrupted";
  EXPECT_EQ(calls_not_retried(sandbox), std::vector<std::string>{});
  EXPECT_EQ(result.signal, 0) << result;
  EXPECT_EQ(result.exit_code, 0) << result;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(messages(sandbox.log()), messages(reference_log));
  EXPECT_EQ(artefact_state(sandbox), complete);
  EXPECT_EQ(leftover_temporaries(sandbox), std::vector<std::string>{});
}

std::string interruption_name(const ::testing::TestParamInfo<Interruption>& param) {
  return identifier(param.param.name);
}

INSTANTIATE_TEST_SUITE_P(Faults, InterruptedCallTest, ::testing::ValuesIn(interruptions()), interruption_name);

// A kernel without clone3: the C library starts the children some other
// way, and the run is that of an undisturbed one. The tool makes no clone3
// of its own; a C library that starts children without it has nothing to
// show here.
using MissingCallTest = TracedSandboxTest;

TEST_F(MissingCallTest, KernelWithoutClone3ChangesNothing) {
  Claim claim(sandbox);
  ASSERT_TRUE(claim.prepare(Start::old));
  const RunResult reference = claim.run("config");
  ASSERT_EQ(reference.exit_code, 0) << reference;
  const std::vector<LogRecord> reference_log = sandbox.log();
  const ArtefactState complete = artefact_state(sandbox);

  ASSERT_TRUE(claim.prepare(Start::old));
  const RunResult result = claim.run("config", {"-e", "inject=clone3:error=ENOSYS:when=1+"});
  if (injected_calls(sandbox) == 0) {
    GTEST_SKIP() << "the C library starts children without clone3";
  }
  EXPECT_EQ(result.signal, 0) << result;
  EXPECT_EQ(result.exit_code, 0) << result;
  EXPECT_EQ(messages(sandbox.log()), messages(reference_log));
  EXPECT_EQ(artefact_state(sandbox), complete);
}

}  // namespace
}  // namespace ondrel::test::faults
