#pragma once

// Shared pieces of the fault tests: one claim (application Viewer of vendor
// Acme, user pilo-viewer, bus-activated name pilo.acme.Viewer) prepared in a
// sandbox in a chosen state, runs of the installed commands under strace,
// and what stands at the artefact paths afterwards.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/sandbox.hpp"
#include "support/viewer_claim.hpp"
#include "support/viewer_manifest.hpp"

namespace ondrel::test::faults {

// The Viewer's bus-activated claim.
inline const std::string kManifest = activated_viewer_manifest();

// "{description} (os error {number})", as the tool reports a system error.
std::string os_error(int number);

// What stands at each artefact path (Entry and entry_at: support/files.hpp
// and support/sandbox.hpp).
using ArtefactState = std::map<std::string, Entry>;
ArtefactState artefact_state(const Sandbox& sandbox);

// The states a run can start from.
enum class Start {
  empty,       // no artefact and none of the directories that config creates
  old,         // an earlier version of every artefact but the link
  configured,  // what a complete config run leaves
};
const char* to_string(Start start);

// The earlier versions of the artefacts in Start::old.
ArtefactState old_versions();

// Sets up the claim's sources, the manifest and answers of the bus that let
// config and remove through, then brings the artefacts into the state.
// Start::configured runs config once.
class Claim {
 public:
  explicit Claim(Sandbox& sandbox) : sandbox_(sandbox) {}
  // False (with a test failure) when the state cannot be reached.
  bool prepare(Start start);
  [[nodiscard]] const std::filesystem::path& manifest() const { return manifest_; }

  // Runs COMMAND (config, remove, validate) on the claim, under strace with
  // these arguments when they are not empty.
  RunResult run(std::string_view command, const std::vector<std::string>& strace_arguments = {},
                const Environment& env = {});

 private:
  void clear();
  Sandbox& sandbox_;
  std::filesystem::path manifest_;
};

// How many calls strace tampered with in the last run of Claim::run under
// strace.
int injected_calls(const Sandbox& sandbox);

// Whether strace can run inside the sandbox; the tests that need it skip
// (or fail under CI) when it cannot.
bool strace_works(Sandbox& sandbox);

// A sandbox test that also needs a working strace: skipped without one,
// except under CI, where that is a failure.
class TracedSandboxTest : public SandboxTest {
 protected:
  void prepare() override {
    if (!strace_works(sandbox)) {
      ONDREL_SKIP_UNLESS_REQUIRED("strace does not work here (install strace; it needs ptrace)");
    }
  }
};

// One system call of the traced process, as strace printed it.
struct TracedCall {
  std::string name;
  std::string line;
};
// The system calls of the tool itself (not of its children) in one run.
std::vector<TracedCall> trace_calls(Sandbox& sandbox, Claim& claim, std::string_view command,
                                    const std::vector<std::string>& trace_filter = {});
// How many calls of each name the trace holds.
std::map<std::string, int> count_calls(const std::vector<TracedCall>& calls);

// Installs the recording sh in the sandbox's bin directory, first on PATH.
bool install_sh_shim(Sandbox& sandbox);
// The command lines that the tool gave the shell (the argument after -c).
std::vector<std::string> shell_commands(const Sandbox& sandbox);

// The messages of the log at warning priority, in order.
std::vector<std::string> warnings(const std::vector<LogRecord>& log);
std::vector<std::string> messages(const std::vector<LogRecord>& log);

// Where the fault tests' helper scripts live.
std::filesystem::path helper(std::string_view name);

}  // namespace ondrel::test::faults
