// The harness itself: what runs in the sandbox sees and changes only the
// scratch system directories, the shims record and answer exactly, and the
// private bus enforces its policy.

#include <gtest/gtest.h>
#include <pwd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/sandbox.hpp"

namespace ondrel::test {
namespace {

namespace fs = std::filesystem;

using SandboxSmokeTest = SandboxTest;

// The first checks run `id` inside the sandbox, the last one asks from the test process outside
// it. Both sides are needed: the users must be there for the runs and must not leak into the
// machine's own user database.
TEST_F(SandboxSmokeTest, TestUsersExistOnlyInTheScratchEtc) {
  RunResult result = sandbox.run({"id", "pilo-viewer"});
  EXPECT_EQ(result.exit_code, 0) << result;
  EXPECT_EQ(result.out, "uid=61001(pilo-viewer) gid=61001(pilo-viewer) groups=61001(pilo-viewer)\n");
  EXPECT_EQ(sandbox.run({"id", "-u", "pilo-third"}).out, "61003\n");
  // getpwnam is called in the test process, so it looks the name up on the machine itself; null
  // means that no such user was found there.
  EXPECT_EQ(::getpwnam("pilo-viewer"), nullptr) << "a test user reached the machine's own /etc/passwd";
}

// Each path is touched inside a run and then looked for twice from outside: at its place under the
// scratch root and at the same path on the machine.
TEST_F(SandboxSmokeTest, WritesToSystemDirectoriesStayInTheSandbox) {
  struct Case {
    std::string path;
    bool kept_under_root;  // /run is a fresh tmpfs in every run
  };
  for (const Case& c : {Case{"/etc/ondrel-sandbox-smoke", true}, Case{"/usr/local/ondrel-sandbox-smoke", true},
                        Case{"/run/ondrel-sandbox-smoke", false}, Case{"/tmp/ondrel-sandbox-smoke", true},
                        Case{"/var/tmp/ondrel-sandbox-smoke", true}}) {
    SCOPED_TRACE(c.path);
    RunResult result = sandbox.run({"touch", c.path});
    ASSERT_EQ(result.exit_code, 0) << result;
    // For /run the expected answer is false: touch succeeds, but the file goes away with that
    // run's tmpfs and never shows under the scratch root.
    EXPECT_EQ(fs::exists(sandbox.host_path(c.path)), c.kept_under_root);
    EXPECT_FALSE(fs::exists(c.path)) << "the run wrote the machine's own " << c.path;
  }
}

TEST_F(SandboxSmokeTest, RunSeesFilesPreparedOnTheHostSide) {
  // /run starts empty in each run, so a file prepared there has to be carried into the run to be
  // readable, unlike one under /usr/local, which stays in the scratch tree.
  ASSERT_TRUE(sandbox.write_file("/run/dbus-1/system-services/a.service", "Name=a\n"));
  ASSERT_TRUE(sandbox.write_file("/usr/local/packages/Viewer/x.xml", "<node/>", 0600));
  EXPECT_EQ(sandbox.run({"cat", "/run/dbus-1/system-services/a.service"}).out, "Name=a\n");
  EXPECT_EQ(sandbox.run({"stat", "-c", "%a", "/usr/local/packages/Viewer/x.xml"}).out, "600\n");
  // The second ".." climbs above the root. An empty path comes back, so no host location outside
  // the scratch tree is named.
  EXPECT_EQ(sandbox.host_path("/etc/../../escape"), fs::path());
}

TEST_F(SandboxSmokeTest, LoggerShimRecordsEveryCallExactly) {
  // Passed as one argument with no shell between, so the newline, tab, quotes, $(...) and
  // backslash must all reach the record unchanged.
  const std::string message = "two\nlines\tand tab, 'single' \"double\" $(echo nope) $HOME back\\slash";
  // Directly, and as the tool calls it: through sh with the message in
  // single quotes, where the shell's quoting is the point.
  ASSERT_EQ(sandbox.run({"logger", "-t", "ondrel", "-p", "7", message}).exit_code, 0);
  // In the C++ literal \\d is a backslash and a d, while \n is a real newline. Inside single
  // quotes sh expands nothing, so $(c) is not run and the record holds the same text.
  ASSERT_EQ(sandbox.run({"sh", "-c", "logger -t ondrel -p 4 'a \"b\" $(c) \\d\ne'"}).exit_code, 0);
  EXPECT_EQ(sandbox.log(), (LogRecords{{7, message}, {4, "a \"b\" $(c) \\d\ne"}}));
  sandbox.clear_log();
  EXPECT_TRUE(sandbox.log().empty());
}

// A call that is not of the tool's form is no line of the tool's log.
TEST_F(SandboxSmokeTest, LoggerCallsOfAnotherFormAreReported) {
  // Each call departs from `-t ondrel -p <number> <message>`: options swapped, another tag, a
  // priority in words, two message words, an added `--`, and no options.
  const std::vector<std::string> calls[] = {
      {"-p", "4", "-t", "ondrel", "message"},
      {"-t", "other", "-p", "4", "message"},
      {"-t", "ondrel", "-p", "user.warning", "message"},
      {"-t", "ondrel", "-p", "4", "two", "words"},
      {"-t", "ondrel", "-p", "4", "--", "message"},
      {"message"},
  };
  for (const std::vector<std::string>& call : calls) {
    SCOPED_TRACE(::testing::PrintToString(call));
    sandbox.clear_log();
    std::vector<std::string> argv{"logger"};
    argv.insert(argv.end(), call.begin(), call.end());
    ASSERT_EQ(sandbox.run(argv).exit_code, 0);
    std::string problem;
    // The raw log is parsed here directly to get at the problem text. The logger call itself still
    // exits with 0, so the wrong form shows only at this point.
    EXPECT_EQ(parse_log_records(read_text_file(sandbox.root() / "log").value_or(""), problem), LogRecords{});
    EXPECT_TRUE(problem.starts_with("a logger call not of the form")) << problem;
  }
  // The length is given because the text holds NUL bytes: 7 for "logger\0" and 5 for "5\0-t\0"
  // make 12. The literal is split because \05 would be read as a single octal escape.
  std::string problem;
  (void)parse_log_records(std::string_view("logger\0"
                                           "5\0-t\0",
                                           12),
                          problem);
  EXPECT_EQ(problem, "the logger stand-in's record is damaged");
  sandbox.clear_log();
}

TEST_F(SandboxSmokeTest, BusctlShimAnswersAsScripted) {
  const std::string listing =
      "NAME PID PROCESS USER CONNECTION UNIT\npilo.acme.Viewer 7 viewer pilo-viewer :1.4 sdkViewer.service\n";
  const auto busctl = [](const std::string& name) {
    std::vector<std::string> argv{"busctl"};
    const std::vector<std::string> question = owner_question(name);
    argv.insert(argv.end(), question.begin(), question.end());
    return argv;
  };
  // The first argument sets the answer to the ownership question: 1 gives "b false", 0 gives "b
  // true", and 2 makes the call itself exit with 2. The last one is the exit status of `list`.
  ASSERT_TRUE(sandbox.script_busctl(1, listing, 0));
  EXPECT_EQ(sandbox.run(busctl("pilo.acme.Viewer")).out, "b false\n");
  RunResult list = sandbox.run({"busctl", "list"});
  EXPECT_EQ(list.exit_code, 0);
  EXPECT_EQ(list.out, listing);

  ASSERT_TRUE(sandbox.script_busctl(0, "", 3));
  EXPECT_EQ(sandbox.run(busctl("pilo.acme.Other")).out, "b true\n");
  ASSERT_TRUE(sandbox.script_busctl(2, "", 3));
  EXPECT_EQ(sandbox.run(busctl("pilo.acme.Other")).exit_code, 2);
  EXPECT_EQ(sandbox.run({"busctl", "list"}).exit_code, 3);
  EXPECT_EQ(sandbox.run({"busctl", "status"}).exit_code, 64) << "an unscripted call must not pass";

  // Scripting new answers does not clear the record: all six calls are kept in order, without the
  // program name, including the failed and the unscripted ones.
  EXPECT_EQ(sandbox.busctl_calls(), (std::vector<std::vector<std::string>>{owner_question("pilo.acme.Viewer"),
                                                                           {"list"},
                                                                           owner_question("pilo.acme.Other"),
                                                                           owner_question("pilo.acme.Other"),
                                                                           {"list"},
                                                                           {"status"}}));
}

TEST_F(SandboxSmokeTest, PrivateBusAnswersBusctl) {
  ASSERT_TRUE(sandbox.write_file("/usr/local/share/dbus-1/system-services/pilo.acme.Sleeper.service",
                                 "[D-BUS Service]\nName=pilo.acme.Sleeper\nExec=/bin/false\n"));
  // Installed before the bus starts, because without a policy for the name even root's claim below
  // would be refused.
  ASSERT_TRUE(sandbox.install_system_daemon_policy("pilo.acme.Viewer"));
  ASSERT_TRUE(sandbox.start_system_bus());
  RunResult list = sandbox.run({"busctl", "list"});
  EXPECT_EQ(list.exit_code, 0) << list;
  EXPECT_NE(list.out.find("org.freedesktop.DBus"), std::string::npos) << list;
  EXPECT_NE(list.out.find("pilo.acme.Sleeper"), std::string::npos) << "activatable names are listed\n" << list;

  ASSERT_TRUE(sandbox.own_name("pilo.acme.Viewer"));
  RunResult found = sandbox.run({"busctl", "introspect", "pilo.acme.Viewer", "/pilo/acme/Viewer"});
  EXPECT_EQ(found.exit_code, 0) << found;
  // Nobody owns this name and no service file offers it, so the introspection must fail; that
  // gives the success above its meaning.
  EXPECT_NE(sandbox.run({"busctl", "introspect", "pilo.acme.Free", "/pilo/acme/Free"}).exit_code, 0);
  // The same question that the shim answers, put to the private bus: the real reply has to match
  // the shim's "b true" text.
  std::vector<std::string> asked = owner_question("pilo.acme.Viewer");
  asked.insert(asked.begin(), "busctl");
  EXPECT_EQ(sandbox.run(asked).out, "b true\n");
  EXPECT_FALSE(sandbox.own_name("pilo.acme.Viewer")) << "a name has one owner";
}

// The bus runs on the system's own policy: no name is anyone's, root's
// included, until a policy file says so, and owning a name lets nobody call
// it.
TEST_F(SandboxSmokeTest, PrivateBusEnforcesPolicyFromTheScratchEtc) {
  ONDREL_REQUIRE_USER_SWITCHING(sandbox);
  ASSERT_TRUE(sandbox.start_system_bus());
  EXPECT_FALSE(sandbox.own_name("pilo.acme.Viewer", "pilo-viewer"));
  EXPECT_FALSE(sandbox.own_name("pilo.acme.Viewer")) << "root owned a name that no policy gives it";

  // Grants only the right to own the name, and nothing about sending to it, which is why the call
  // further down is denied. The running bus applies the file after the reload.
  ASSERT_TRUE(sandbox.write_file("/etc/dbus-1/system.d/ondrel-smoke.conf",
                                 "<busconfig><policy user=\"pilo-viewer\"><allow own=\"pilo.acme.Viewer\"/>"
                                 "</policy></busconfig>\n"));
  ASSERT_TRUE(sandbox.reload_system_bus());
  // Tried before pilo-viewer takes the name, so the refusal comes from the policy and not from the
  // name being held already.
  EXPECT_FALSE(sandbox.own_name("pilo.acme.Viewer", "pilo-other"));
  EXPECT_TRUE(sandbox.own_name("pilo.acme.Viewer", "pilo-viewer"));
  const RunResult call =
      sandbox.run({"busctl", "call", "pilo.acme.Viewer", "/pilo/acme/Viewer", "pilo.ondrel.test.Owner", "Ping"});
  EXPECT_NE(call.err.find("Access denied"), std::string::npos) << call;

  // The daemon has dropped to the user that the configuration names, and
  // can write nothing of root's.
  const RunResult user = sandbox.run({"id", "-u", "messagebus"});
  // Must hold before the search below: with empty output the pattern would shrink to "\nUID=" and
  // match whatever the user id is.
  ASSERT_EQ(user.exit_code, 0) << user;
  const RunResult daemon = sandbox.run({"busctl", "status", "--no-pager", "org.freedesktop.DBus"});
  // The output of `id -u` ends in a newline, so the pattern covers a whole line: 10 does not match
  // UID=101, and the leading newline keeps out longer keys that end in UID.
  EXPECT_NE(daemon.out.find("\nUID=" + user.out), std::string::npos) << daemon;
}

}  // namespace
}  // namespace ondrel::test
