// Crashes at every step: config is killed (SIGKILL, which nothing can catch)
// on entering its Nth system call of one kind, for every N of a complete run,
// from a state with earlier versions of the artefacts and from an empty one.
// After each kill every artefact is absent, as it was, or the complete new
// version, and remove followed by config reaches the complete state again.
//
// The kill stops the call before it runs, so killing at every call that can
// change a file leaves every state that a crash at any call can leave; the
// sweep over all kinds of calls (ONDREL_FULL_CRASH_SWEEP, ctest label "long")
// shows that too.
//
// A kill may leave temporary files (*.ondrel) behind; that is allowed. They
// can only have the four names in kTemporaries, none of which the bus daemon
// or systemd reads, and the next config reuses each of them.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "faults_support.hpp"

namespace ondrel::test::faults {
namespace {

// Every call of Linux that can create, change or remove a file.
const std::set<std::string> kChangingCalls = {
    "open",      "openat",   "openat2", "creat",     "write",           "pwrite64",  "writev",
    "pwritev",   "pwritev2", "fsync",   "fdatasync", "sync_file_range", "chmod",     "fchmod",
    "fchmodat",  "chown",    "fchown",  "lchown",    "fchownat",        "rename",    "renameat",
    "renameat2", "mkdir",    "mkdirat", "symlink",   "symlinkat",       "link",      "linkat",
    "unlink",    "unlinkat", "rmdir",   "truncate",  "ftruncate",       "fallocate", "copy_file_range",
    "sendfile",  "splice",   "mknod",   "mknodat",   "utimensat"};

// The kinds of calls that the default sweep kills at: those that config
// makes among the calls above (the test below checks that no other one
// appears).
const std::vector<std::string> kSweptCalls = {"openat",   "write",    "fsync",   "fchmod",   "fchown",
                                              "unlinkat", "renameat", "mkdirat", "symlinkat"};

// An open changes nothing unless it may write, create or truncate (the
// sanitizer runtime, for one, reads /proc with plain opens).
[[maybe_unused]] bool changes_files(const TracedCall& call) {
  if (!kChangingCalls.contains(call.name)) {
    return false;
  }
  if (call.name != "open" && call.name != "openat" && call.name != "openat2") {
    return true;
  }
  for (const char* flag : {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC"}) {
    if (call.line.find(flag) != std::string::npos) {
      return true;
    }
  }
  return false;
}

struct Sweep {
  Start start;
  std::string calls;  // empty: every kind of call that the run makes
};

void PrintTo(const Sweep& sweep, std::ostream* os) { *os << to_string(sweep.start) << " " << sweep.calls; }

class CrashTest : public TracedSandboxTest, public ::testing::WithParamInterface<Sweep> {
 protected:
  // Kills config at the Nth call of this kind and checks what it leaves.
  // Returns whether the kill happened.
  bool kill_at(Claim& claim, Start start, const std::string& calls, int n, const ArtefactState& complete) {
    SCOPED_TRACE(calls + " #" + std::to_string(n));
    if (!claim.prepare(start)) {
      return false;
    }
    const ArtefactState before = artefact_state(sandbox);
    const RunResult killed = claim.run("config", {"-e", "inject=" + calls + ":signal=KILL:when=" + std::to_string(n)});
    const bool was_killed = killed.signal == SIGKILL;
    if (!was_killed) {
      // Only a call whose number varies from run to run (poll, read of a
      // pipe) can be missed; the run then went to its end.
      EXPECT_EQ(killed.exit_code, 0) << killed;
      EXPECT_EQ(artefact_state(sandbox), complete);
    }

    const ArtefactState after = artefact_state(sandbox);
    for (const std::string& path : kArtefacts) {
      EXPECT_TRUE(after.at(path) == before.at(path) || after.at(path) == complete.at(path))
          << path << " is neither as it was nor complete:\n  now:    " << ::testing::PrintToString(after.at(path))
          << "\n  before: " << ::testing::PrintToString(before.at(path))
          << "\n  after a complete run: " << ::testing::PrintToString(complete.at(path));
    }
    for (const std::string& leftover : leftover_temporaries(sandbox)) {
      EXPECT_NE(std::find(kTemporaries.begin(), kTemporaries.end(), leftover), kTemporaries.end())
          << "unexpected temporary file " << leftover;
      leftovers_seen.insert(leftover);
    }

    const RunResult removed = claim.run("remove");
    EXPECT_EQ(removed.exit_code, 0) << removed;
    const RunResult configured = claim.run("config");
    EXPECT_EQ(configured.exit_code, 0) << configured;
    EXPECT_EQ(artefact_state(sandbox), complete) << "remove and config after the kill";
    EXPECT_EQ(leftover_temporaries(sandbox), std::vector<std::string>{}) << "config reuses every temporary file";
    return was_killed;
  }

  std::set<std::string> leftovers_seen;
};

TEST_P(CrashTest, EveryKillLeavesWholeArtefacts) {
  const Sweep& sweep = GetParam();
  Claim claim(sandbox);
  ASSERT_TRUE(claim.prepare(sweep.start));
  const RunResult reference = claim.run("config");
  ASSERT_EQ(reference.exit_code, 0) << reference;
  const ArtefactState complete = artefact_state(sandbox);

  ASSERT_TRUE(claim.prepare(sweep.start));
  const std::map<std::string, int> counts = count_calls(trace_calls(sandbox, claim, "config"));
  std::vector<std::string> kinds;
  if (sweep.calls.empty()) {
    for (const auto& [name, count] : counts) {
      kinds.push_back(name);
    }
  } else {
    kinds.push_back(sweep.calls);
  }

  int points = 0;
  int kills = 0;
  for (const std::string& calls : kinds) {
    const auto found = counts.find(calls);
    const int count = found == counts.end() ? 0 : found->second;
    for (int n = 1; n <= count && !HasFailure(); ++n) {
      ++points;
      const bool was_killed = kill_at(claim, sweep.start, calls, n, complete);
      kills += was_killed ? 1 : 0;
      if (!sweep.calls.empty()) {
        EXPECT_TRUE(was_killed) << calls << " #" << n << " of " << count << " did not come";
      }
    }
  }
  RecordProperty("crash_points", points);
  RecordProperty("kills", kills);
  std::cout << "crash points (" << to_string(sweep.start) << ", " << (sweep.calls.empty() ? "all" : sweep.calls)
            << "): " << points << ", killed: " << kills << "; temporary files left:";
  for (const std::string& leftover : leftovers_seen) {
    std::cout << " " << leftover;
  }
  std::cout << "\n";
}

#ifdef ONDREL_FULL_CRASH_SWEEP
std::string sweep_name(const ::testing::TestParamInfo<Sweep>& param) {
  return std::string(to_string(param.param.start)) + "_every_call";
}

INSTANTIATE_TEST_SUITE_P(Crash, CrashTest, ::testing::Values(Sweep{Start::old, ""}, Sweep{Start::empty, ""}),
                         sweep_name);
#else
std::vector<Sweep> default_sweeps() {
  std::vector<Sweep> sweeps;
  for (const Start start : {Start::old, Start::empty}) {
    for (const std::string& calls : kSweptCalls) {
      // In the old state every directory is there already.
      if (start != Start::old || calls != "mkdirat") {
        sweeps.push_back(Sweep{start, calls});
      }
    }
  }
  return sweeps;
}

std::string sweep_name(const ::testing::TestParamInfo<Sweep>& param) {
  return std::string(to_string(param.param.start)) + "_" + param.param.calls;
}

INSTANTIATE_TEST_SUITE_P(Crash, CrashTest, ::testing::ValuesIn(default_sweeps()), sweep_name);

// What a leftover temporary file can be taken for: the bus daemon reads only
// *.conf in its policy directory and *.service in the service directory,
// systemd only unit names in its unit directory and *.conf in a drop-in
// directory.
bool could_be_read_as_an_artefact(const std::filesystem::path& path) {
  const std::string directory = path.parent_path().string();
  const std::string extension = path.extension().string();
  if (directory == "/etc/dbus-1/system.d" || directory.ends_with(".service.d")) {
    return extension == ".conf";
  }
  if (directory == kServiceDirectory) {
    return extension == ".service";
  }
  if (directory == "/etc/systemd/system") {
    return extension == ".service" || extension == ".socket" || extension == ".target" || extension == ".timer";
  }
  return false;
}

using CrashSweepTest = TracedSandboxTest;

// The default sweep kills at every call that changes a file only if it
// knows every kind of such call that config makes.
TEST_F(CrashSweepTest, CoversEveryKindOfCallThatChangesFiles) {
  for (const Start start : {Start::old, Start::empty}) {
    Claim claim(sandbox);
    ASSERT_TRUE(claim.prepare(start));
    std::set<std::string> unswept;
    for (const TracedCall& call : trace_calls(sandbox, claim, "config")) {
      if (changes_files(call) && std::find(kSweptCalls.begin(), kSweptCalls.end(), call.name) == kSweptCalls.end()) {
        unswept.insert(call.name);
      }
    }
    EXPECT_TRUE(unswept.empty()) << "calls that change files but are not swept: " << testing::PrintToString(unswept);
  }
}

// No temporary file that a crash leaves has a name that the bus daemon or
// systemd would read as an artefact. config is killed just before each
// rename that would turn a temporary into its artefact, so that every
// temporary it writes is left behind once, where the tool put it.
using CrashLeftovers = TracedSandboxTest;

TEST_F(CrashLeftovers, NoTemporaryFileCanBeTakenForAnArtefact) {
  Claim claim(sandbox);
  ASSERT_TRUE(claim.prepare(Start::empty));
  const int renames = count_calls(trace_calls(sandbox, claim, "config", {"renameat"}))["renameat"];
  std::set<std::string> left;
  for (int n = 1; n <= renames; ++n) {
    SCOPED_TRACE("renameat #" + std::to_string(n));
    ASSERT_TRUE(claim.prepare(Start::empty));
    const RunResult killed = claim.run("config", {"-e", "inject=renameat:signal=KILL:when=" + std::to_string(n)});
    ASSERT_EQ(killed.signal, SIGKILL) << killed;
    const std::vector<std::string> leftovers = leftover_temporaries(sandbox);
    EXPECT_FALSE(leftovers.empty()) << "the kill before a rename left no temporary file";
    for (const std::string& leftover : leftovers) {
      EXPECT_TRUE(entry_at(sandbox, leftover).kind == Entry::Kind::file) << leftover;
      EXPECT_FALSE(could_be_read_as_an_artefact(leftover)) << leftover;
      // The policy file's temporary does not even lie in the watched
      // directory.
      EXPECT_NE(std::filesystem::path(leftover).parent_path(), std::filesystem::path(kPolicy).parent_path())
          << leftover;
      left.insert(leftover);
    }
  }
  // Each of the claim's files was written through a temporary of its own.
  EXPECT_EQ(left, std::set<std::string>(kTemporaries.begin(), kTemporaries.end()));

  // The check itself tells artefacts from temporaries: every file that a
  // complete run writes is read as one.
  ASSERT_TRUE(claim.prepare(Start::empty));
  const RunResult configured = claim.run("config");
  ASSERT_EQ(configured.exit_code, 0) << configured;
  for (const auto& [path, entry] : artefact_state(sandbox)) {
    if (entry.kind == Entry::Kind::file) {
      EXPECT_TRUE(could_be_read_as_an_artefact(path)) << path;
    }
  }
}
#endif

}  // namespace
}  // namespace ondrel::test::faults
