#pragma once

// Shared pieces of the end-to-end tests of the installed `validate` command:
// runs of the installed executable that check it printed nothing, and the
// log lines of each run (the chain's own lines: support/transcript.hpp).

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/sandbox.hpp"
#include "support/transcript.hpp"
#include "support/viewer_manifest.hpp"

namespace ondrel::test::e2e {

// What one run of the installed tool did.
struct Ran {
  RunResult result;
  LogRecords log;
};

inline const std::string kFree = "DBus name is not currently in use.";
inline const std::string kUpgrade = "This is an upgrade!";
inline const std::string kNotListed = "D-Bus name not listed by busctl, nobody owns the D-Bus name!";
inline const std::string kDeclared = "The bus name is already occupied by another unit.";
inline const std::string kOtherUnit = "The appName does not match unit currently acquiring the D-Bus name!";

// The 31 of the Viewer's name declared by file, with its cause.
inline std::string declared_by(const std::string& file) { return kDeclared + " " + file + " declares pilo.acme.Viewer."; }
// The 31 of a name that the unit holds, in a process and for a user that
// busctl lists.
inline std::string held_by(const std::string& unit, const std::string& process = "4242",
                           const std::string& user = "pilo-viewer", const std::string& name = "pilo.acme.Viewer") {
  return kOtherUnit + " " + name + " is held by " + unit + " (process " + process + ", user " + user +
         "), not by a unit of Viewer.";
}

// Runs the installed tool in a sandbox of its own.
class ToolTest : public SandboxTest {
 protected:
  // Writes a manifest of its own for every call.
  std::string manifest(std::string_view json) {
    const std::filesystem::path path = sandbox.write_manifest("m" + std::to_string(++manifests_) + ".json", json);
    EXPECT_FALSE(path.empty());
    return path.string();
  }
  std::string manifest(const ViewerManifest& request) { return manifest(request.json()); }

  // Runs argv (argv[0] the program to start) and returns its status and the
  // lines it logged (the sandbox checks that each came as
  // `logger -t ondrel -p N MESSAGE`); the tool must print nothing itself.
  Ran run(const std::vector<std::string>& argv) {
    sandbox.clear_log();
    Ran ran{sandbox.run(argv), {}};
    EXPECT_EQ(ran.result.out, "") << "the tool printed on standard output";
    EXPECT_EQ(ran.result.err, "") << "the tool printed on standard error";
    ran.log = sandbox.log();
    return ran;
  }

  // Runs `program` with argument 0 set to exactly argv0 (which need not name
  // any file).
  Ran run_named(std::string_view argv0, const std::filesystem::path& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"bash", "-c", "exec -a \"$0\" \"$@\"", std::string(argv0), program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
  }

  Ran command(std::string_view name, const std::string& manifest_path, const std::string& user = kUser) {
    return run({Sandbox::ondrel_command(name).string(), manifest_path, user});
  }
  Ran validate(const std::string& manifest_path, const std::string& user = kUser) {
    return command("validate", manifest_path, user);
  }

  // How many calls busctl has had so far.
  std::size_t busctl_call_count() const { return sandbox.busctl_calls().size(); }

 private:
  int manifests_ = 0;
};

// A sandbox in which busctl finds nobody on any name until a test scripts
// other answers, so that no run depends on a bus.
class ValidateTest : public ToolTest {
 protected:
  void prepare() override { ASSERT_TRUE(sandbox.answer_nobody_on_the_bus()); }
};

}  // namespace ondrel::test::e2e
