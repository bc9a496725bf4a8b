// The example maintainer scripts (examples/maintainer-scripts) of a package
// that ships the application Viewer, run inside the sandbox in the order in
// which dpkg runs them: install, upgrade with and without the old version on
// the private bus, failed installations rolled back, and purge. After each
// step the claim's artefacts, the outcome lines of the tool and the calls of
// systemctl are checked.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/case_name.hpp"
#include "support/sandbox.hpp"

namespace ondrel::test {
namespace {

namespace fs = std::filesystem;

// What the package installs.
constexpr std::string_view kManifest = "/usr/local/packages/Viewer/manifest.json";
constexpr std::string_view kInterfaceSource = "/usr/local/packages/Viewer/pilo.acme.Viewer.xml";
constexpr std::string_view kAppUnit = "/etc/systemd/system/sdkViewer.service";

// The claim.
constexpr std::string_view kPolicyFile = "/etc/dbus-1/system.d/Viewer-ondrel.conf";
constexpr std::string_view kInterfaceLink = "/usr/local/share/dbus-1/interfaces/pilo.acme.Viewer.xml";
constexpr std::string_view kServiceFile = "/usr/local/share/dbus-1/system-services/pilo.acme.Viewer.service";
constexpr std::string_view kUnitCopy = "/etc/systemd/system/sdkViewer-dbus.service";
constexpr std::string_view kDropin = "/etc/systemd/system/sdkViewer-dbus.service.d/60-ondrel.conf";
constexpr std::string_view kDropinDir = "/etc/systemd/system/sdkViewer-dbus.service.d";

// Records each call of systemctl, one line of arguments per call, and
// answers is-system-running with the state in systemctl.state (running
// when there is none).
constexpr std::string_view kSystemctlShim = R"(#!/bin/sh
printf '%s\n' "$*" >>"${0%/bin/systemctl}/systemctl.calls"
if [ "$1" = is-system-running ]; then
  cat "${0%/bin/systemctl}/systemctl.state" 2>/dev/null || echo running
fi
)";

// Makes busctl report the given unit for the name's owner, as if systemd had
// started it: the owner's control group, as busctl reads it, is replaced in
// this run's mount namespace only.
constexpr std::string_view kOwnerInUnit = R"(
pid=$(busctl list --no-legend | awk -v name="$OWNED_NAME" '$1 == name { print $2 }')
[ -n "$pid" ] || { echo "nobody owns $OWNED_NAME" >&2; exit 125; }
printf '1:name=systemd:/system.slice/%s\n0::/system.slice/%s\n' "$OWNER_UNIT" "$OWNER_UNIT" >"$CGROUP_FILE"
mount --bind "$CGROUP_FILE" "/proc/$pid/cgroup" || exit 125
exec "$@"
)";

// Runs the command with a journal of its own, kept in this run's /run, and a
// logger that sends every line there as well as to the test's record: the
// scripts show the journal's lines when a call fails.
constexpr std::string_view kWithJournal = R"(
/lib/systemd/systemd-journald </dev/null >/dev/null 2>&1 &
journald=$!
tries=0
until [ -S /run/systemd/journal/dev-log ]; do
  tries=$((tries + 1))
  [ "$tries" -lt 200 ] || { echo "the journal did not start" >&2; exit 125; }
  sleep 0.05
done
PATH=$JOURNAL_BIN:$PATH "$@"
status=$?
kill "$journald"
wait "$journald"
exit "$status"
)";

constexpr std::string_view kJournalLogger = R"(#!/bin/sh
"${0%/journal-bin/logger}/bin/logger" "$@"
exec /usr/bin/logger --socket=/run/systemd/journal/dev-log "$@"
)";

// Only the sandbox's /run may hold the journal; the host's /var/log/journal
// is never written.
constexpr std::string_view kJournaldConf = R"([Journal]
Storage=volatile
ReadKMsg=no
ForwardToSyslog=no
ForwardToWall=no
)";

std::string example_file(std::string_view name) {
  std::optional<std::string> text = read_text_file(fs::path(ONDREL_EXAMPLES_DIR) / "viewer" / name);
  EXPECT_TRUE(text) << "missing example file " << name;
  return text.value_or("");
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// One version of the package: the example Viewer, or its successor with a
// new unit.
struct PackageVersion {
  std::string manifest;
  std::string unit;
  bool with_unit = true;
};

PackageVersion version_1() { return {example_file("manifest.json"), example_file("sdkViewer.service")}; }

PackageVersion version_2() {
  return {replace_all(example_file("manifest.json"), "1.4.2", "2.0.0"),
          replace_all(example_file("sdkViewer.service"), "Description=Acme Viewer", "Description=Acme Viewer 2")};
}

// The claim's artefacts, one "PATH: ENTRY" line each.
using Claim = std::vector<std::string>;

Claim claim_of(const Sandbox& sandbox) {
  Claim claim;
  for (std::string_view path : {kPolicyFile, kInterfaceLink, kServiceFile, kUnitCopy, kDropin, kDropinDir}) {
    claim.push_back(std::string(path) + ": " + entry_at(sandbox, path).summary());
  }
  return claim;
}

const Claim kNoClaim = {std::string(kPolicyFile) + ": nothing",  std::string(kInterfaceLink) + ": nothing",
                        std::string(kServiceFile) + ": nothing", std::string(kUnitCopy) + ": nothing",
                        std::string(kDropin) + ": nothing",      std::string(kDropinDir) + ": nothing"};

const Claim kFullClaim = {std::string(kPolicyFile) + ": file 0644",
                          std::string(kInterfaceLink) + ": link -> " + std::string(kInterfaceSource),
                          std::string(kServiceFile) + ": file 0644",
                          std::string(kUnitCopy) + ": file 0644",
                          std::string(kDropin) + ": file 0644",
                          std::string(kDropinDir) + ": directory 0755"};

// What config leaves when it cannot copy the application's unit.
const Claim kClaimWithoutUnit = {std::string(kPolicyFile) + ": file 0644",
                                 std::string(kInterfaceLink) + ": link -> " + std::string(kInterfaceSource),
                                 std::string(kServiceFile) + ": file 0644",
                                 std::string(kUnitCopy) + ": nothing",
                                 std::string(kDropin) + ": nothing",
                                 std::string(kDropinDir) + ": nothing"};

using Lines = std::vector<std::string>;

Lines operator+(Lines first, const Lines& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The tool's lines that a run ends or reports with (all but the debug ones).
const Lines kRemoveNobody = {"Start to remove Viewer pilo.acme.Viewer ...", "Ok: No owner of the D-Bus name was found!",
                             "Ok: Removed!"};
// remove where nothing of the application's stands: a first install, or
// the postinst of an upgrade, whose prerm took the claim away.
const Lines kRemoveNothing = {"Start to remove Viewer pilo.acme.Viewer ...",
                              "Ok: Nothing to remove: Viewer holds no claim on pilo.acme.Viewer."};
const Lines kRemoveUpgrade = {"Start to remove Viewer pilo.acme.Viewer ...", "Ok: This is an upgrade!", "Ok: Removed!"};
const Lines kConfigFree = {"Start to config Viewer pilo.acme.Viewer ...", "Ok: DBus name is not currently in use.",
                           "Ok: Configured!"};
const Lines kConfigUpgrade = {"Start to config Viewer pilo.acme.Viewer ...", "Ok: This is an upgrade!",
                              "Ok: Configured!"};

// The scripts reload systemd only once it answers that it runs.
const Lines kDaemonReload = {"is-system-running", "--system daemon-reload"};

class MaintainerScriptsTest : public SandboxTest {
 protected:
  void prepare() override {
    // systemd runs, as far as the scripts can tell, and systemctl records
    // what it is asked.
    fs::create_directories(sandbox.host_path("/run/systemd/system"));
    ASSERT_TRUE(sandbox.write_file((sandbox.root() / "bin" / "systemctl").string(), kSystemctlShim, 0755));
  }

  // What dpkg unpacks: the package's files, the unit among them.
  void unpack(const PackageVersion& version) {
    ASSERT_TRUE(sandbox.write_file(kManifest, version.manifest));
    ASSERT_TRUE(sandbox.write_file(kInterfaceSource, example_file("pilo.acme.Viewer.xml")));
    if (version.with_unit) {
      ASSERT_TRUE(sandbox.write_file(kAppUnit, version.unit));
    } else {
      fs::remove(sandbox.host_path(kAppUnit));
    }
  }

  // What dpkg takes away after prerm remove: the files, but not the unit,
  // which as a file under /etc is a conffile and stays until purge.
  void take_files_away() {
    fs::remove(sandbox.host_path(kManifest));
    fs::remove(sandbox.host_path(kInterfaceSource));
  }

  // Runs a maintainer script as dpkg would, as root, with the ondrel of
  // this build; afterwards log() and systemctl_calls() hold only its doings.
  RunResult script(std::string_view name, const std::vector<std::string>& args,
                   const std::vector<std::string>& wrapper = {}, Environment env = {}) {
    sandbox.clear_log();
    fs::remove(sandbox.root() / "systemctl.calls");
    std::vector<std::string> argv = wrapper;
    argv.push_back((fs::path(ONDREL_EXAMPLES_DIR) / "maintainer-scripts" / name).string());
    argv.insert(argv.end(), args.begin(), args.end());
    env.emplace_back("ONDREL_DIR", Sandbox::ondrel_command("ondrel").parent_path().string());
    return sandbox.run(argv, env);
  }

  [[nodiscard]] Lines outcome_lines() const {
    Lines lines;
    for (const LogRecord& record : sandbox.log()) {
      if (record.priority != 7) {
        lines.push_back(record.message);
      }
    }
    return lines;
  }

  [[nodiscard]] Lines systemctl_calls() const {
    Lines calls;
    std::istringstream text(read_text_file(sandbox.root() / "systemctl.calls").value_or(""));
    for (std::string line; std::getline(text, line);) {
      calls.push_back(line);
    }
    return calls;
  }

  [[nodiscard]] Claim claim() const { return claim_of(sandbox); }
  [[nodiscard]] std::string entry(std::string_view path) const { return entry_at(sandbox, path).summary(); }

  void install(const PackageVersion& version) {
    unpack(version);
    const RunResult configured = script("postinst", {"configure", ""});
    ASSERT_EQ(configured.exit_code, 0) << configured;
    ASSERT_EQ(claim(), kFullClaim);
  }

  // Has the application's user own the name, trying for a while: the bus
  // reloads its policy by itself, but not at once.
  bool own_name_once_allowed() {
    for (int tries = 0; tries < 50; ++tries) {
      if (sandbox.own_name("pilo.acme.Viewer", "pilo-viewer")) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Whether anyone holds the name, as the bus itself says.
  bool held() {
    std::vector<std::string> asked = owner_question("pilo.acme.Viewer");
    asked.insert(asked.begin(), "busctl");
    return sandbox.run(asked).out == "b true\n";
  }

  // Whether the test helper serves on the name, to root.
  bool answers() {
    const RunResult call =
        sandbox.run({"busctl", "call", "pilo.acme.Viewer", "/pilo/acme/Viewer", "pilo.ondrel.test.Owner", "Ping"});
    return call.exit_code == 0 && call.out == "s \"pong\"\n";
  }
};

::testing::AssertionResult quietly(const RunResult& result, int status) {
  if (result.exit_code == status && result.signal == 0 && result.out.empty() && result.err.empty()) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "expected exit status " << status << " and no output, got " << result;
}

TEST_F(MaintainerScriptsTest, InstallRemoveAndPurge) {
  unpack(version_1());
  EXPECT_TRUE(quietly(script("postinst", {"configure", ""}), 0));
  EXPECT_EQ(claim(), kFullClaim);
  EXPECT_EQ(sandbox.read_file(kUnitCopy), version_1().unit);
  EXPECT_EQ(outcome_lines(), kRemoveNothing + kConfigFree);
  EXPECT_EQ(systemctl_calls(), kDaemonReload);

  EXPECT_TRUE(quietly(script("prerm", {"remove"}), 0));
  EXPECT_EQ(claim(), kNoClaim);
  EXPECT_EQ(outcome_lines(), kRemoveNobody);
  EXPECT_EQ(systemctl_calls(), kDaemonReload);

  take_files_away();
  EXPECT_TRUE(quietly(script("postrm", {"remove"}), 0));
  EXPECT_EQ(outcome_lines(), Lines());
  EXPECT_EQ(systemctl_calls(), Lines());

  // purge takes the conffiles away, the application's unit among them.
  fs::remove(sandbox.host_path(kAppUnit));
  EXPECT_TRUE(quietly(script("postrm", {"purge"}), 0));
  EXPECT_EQ(claim(), kNoClaim);
  EXPECT_EQ(outcome_lines(), Lines());
  EXPECT_EQ(systemctl_calls(), kDaemonReload);
  // The directories that config made for the daemons stay.
  EXPECT_EQ(entry("/usr/local/share/dbus-1/interfaces"), "directory 0755");
  EXPECT_EQ(entry("/usr/local/share/dbus-1/system-services"), "directory 0755");
}

// The arguments that make no claim and the states in which the scripts leave
// things be: each ends with its status, says what it says, calls ondrel and
// systemctl as listed.
struct LeftAloneCase {
  std::string name;
  std::string script;
  std::vector<std::string> args;
  bool manifest_gone;  // the package's directory deleted by hand
  std::string systemd_state;
  int status;
  std::string err;
  Lines lines;
  Lines systemctl;
};

void PrintTo(const LeftAloneCase& c, std::ostream* os) { *os << c.name; }

class MaintainerScriptsLeftAloneTest : public MaintainerScriptsTest,
                                       public ::testing::WithParamInterface<LeftAloneCase> {};

TEST_P(MaintainerScriptsLeftAloneTest, EndsAsListed) {
  const LeftAloneCase& c = GetParam();
  install(version_1());
  if (c.manifest_gone) {
    take_files_away();
  }
  ASSERT_TRUE(sandbox.write_file((sandbox.root() / "systemctl.state").string(), c.systemd_state + "\n"));
  const RunResult result = script(c.script, c.args);
  EXPECT_EQ(result.exit_code, c.status) << result;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(outcome_lines(), c.lines);
  EXPECT_EQ(systemctl_calls(), c.systemctl);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MaintainerScriptsLeftAloneTest,
    ::testing::Values(
        // What debhelper adds after the case runs on a trigger.
        LeftAloneCase{.name = "TriggeredDoesNothing",
                      .script = "postinst",
                      .args = {"triggered", "/usr/share/foo"},
                      .manifest_gone = false,
                      .systemd_state = "running",
                      .status = 0,
                      .err = "",
                      .lines = {},
                      .systemctl = {}},
        LeftAloneCase{.name = "UnknownArgumentFails",
                      .script = "postinst",
                      .args = {"reconfigure-all"},
                      .manifest_gone = false,
                      .systemd_state = "running",
                      .status = 1,
                      .err = "acme-viewer postinst: unknown argument 'reconfigure-all'\n",
                      .lines = {},
                      .systemctl = {}},
        // A removal still goes through; the claim stays until the next install.
        LeftAloneCase{.name = "RemovalWithoutThePackageDirectory",
                      .script = "prerm",
                      .args = {"remove"},
                      .manifest_gone = true,
                      .systemd_state = "running",
                      .status = 0,
                      .err = "acme-viewer prerm: " + std::string(kManifest) +
                             " is missing: the claim on the application's D-Bus name stays\n",
                      .lines = {},
                      .systemctl = {}},
        // A chroot or an image build: /run/systemd/system, but no systemd
        // that answers. No daemon-reload, and nothing said about it.
        LeftAloneCase{.name = "SystemdDoesNotAnswer",
                      .script = "postinst",
                      .args = {"configure", "1.4.2"},
                      .manifest_gone = false,
                      .systemd_state = "offline",
                      .status = 0,
                      .err = "",
                      .lines = kRemoveNobody + kConfigFree,
                      .systemctl = {"is-system-running"}}),
    CaseName());

// A first install where the application's user does not exist yet: postinst
// makes it, a system user with a group of its own and no login, and claims.
TEST_F(MaintainerScriptsTest, FirstInstallMakesTheUser) {
  for (const std::string_view file : {"/etc/passwd", "/etc/group", "/etc/shadow", "/etc/gshadow"}) {
    std::istringstream text(sandbox.read_file(file).value_or(""));
    std::string kept;
    for (std::string line; std::getline(text, line);) {
      if (!line.starts_with("pilo-viewer:")) {
        kept += line + "\n";
      }
    }
    ASSERT_TRUE(sandbox.write_file(file, kept, file.ends_with("shadow") ? 0640 : 0644));
  }
  unpack(version_1());
  EXPECT_TRUE(quietly(script("postinst", {"configure", ""}), 0));
  EXPECT_EQ(claim(), kFullClaim);
  const RunResult user = sandbox.run({"getent", "passwd", "pilo-viewer"});
  ASSERT_EQ(user.exit_code, 0) << user;
  std::vector<std::string> fields;
  std::istringstream entry_text(user.out);
  for (std::string field; std::getline(entry_text, field, ':');) {
    fields.push_back(field);
  }
  ASSERT_EQ(fields.size(), 7U) << user.out;
  EXPECT_LT(std::stoi(fields[2]), 1000) << "not a system user: " << user.out;
  EXPECT_EQ(fields[6], "/usr/sbin/nologin\n");
  const RunResult group = sandbox.run({"getent", "group", "pilo-viewer"});
  EXPECT_EQ(group.exit_code, 0) << group;
  EXPECT_TRUE(group.out.starts_with("pilo-viewer:x:" + fields[3] + ":")) << group.out;
}

struct UpgradeCase {
  std::string name;
  bool old_version_runs;
  int config_alone_status;  // what config alone with the new manifest gives
  Lines remove_lines;  // of prerm's remove, which finds the claim
  Lines config_lines;
};

void PrintTo(const UpgradeCase& c, std::ostream* os) { *os << c.name; }

class MaintainerScriptsUpgradeTest : public MaintainerScriptsTest, public ::testing::WithParamInterface<UpgradeCase> {};

// dpkg's order: old prerm upgrade, unpack, old postrm upgrade, new postinst
// configure. The old version, when it runs, keeps its name throughout.
TEST_P(MaintainerScriptsUpgradeTest, RemovesWithTheOldManifestAndConfiguresWithTheNew) {
  const UpgradeCase& c = GetParam();
  if (c.old_version_runs) {
    ONDREL_REQUIRE_USER_SWITCHING(sandbox);
  }
  ASSERT_TRUE(sandbox.start_system_bus());
  install(version_1());
  std::vector<std::string> wrapper;
  Environment env;
  if (c.old_version_runs) {
    // The bus loads the new policy by itself, a moment after postinst.
    ASSERT_TRUE(own_name_once_allowed());
    wrapper = {"sh", "-c", std::string(kOwnerInUnit), "sh"};
    env = {{"OWNED_NAME", "pilo.acme.Viewer"},
           {"OWNER_UNIT", "sdkViewer.service"},
           {"CGROUP_FILE", (sandbox.root() / "owner.cgroup").string()}};
  }

  // config alone cannot upgrade: its own artefacts stand in its way.
  std::vector<std::string> config_alone = wrapper;
  config_alone.insert(config_alone.end(),
                      {Sandbox::ondrel_command("config").string(), std::string(kManifest), "pilo-viewer"});
  EXPECT_TRUE(quietly(sandbox.run(config_alone, env), c.config_alone_status));

  EXPECT_TRUE(quietly(script("prerm", {"upgrade", "2.0.0"}, wrapper, env), 0));
  EXPECT_EQ(claim(), kNoClaim);
  EXPECT_EQ(outcome_lines(), c.remove_lines);
  EXPECT_EQ(systemctl_calls(), kDaemonReload);
  // The bus leaves the name with its holder, but without the policy file
  // nobody, root included, may call it.
  ASSERT_TRUE(sandbox.reload_system_bus());
  EXPECT_EQ(held(), c.old_version_runs) << "the bus took the name away with the policy";
  EXPECT_FALSE(answers()) << "the bus let root call a name that no policy lets it call";

  unpack(version_2());
  EXPECT_TRUE(quietly(script("postrm", {"upgrade", "2.0.0"}, wrapper, env), 0));
  EXPECT_EQ(outcome_lines(), Lines());

  EXPECT_TRUE(quietly(script("postinst", {"configure", "1.4.2"}, wrapper, env), 0));
  EXPECT_EQ(claim(), kFullClaim);
  EXPECT_EQ(sandbox.read_file(kUnitCopy), version_2().unit);
  EXPECT_EQ(outcome_lines(), kRemoveNothing + c.config_lines);
  EXPECT_EQ(systemctl_calls(), kDaemonReload);
  // With the new policy file, which the bus may not have read yet by itself.
  ASSERT_TRUE(sandbox.reload_system_bus());
  EXPECT_EQ(answers(), c.old_version_runs);
}

INSTANTIATE_TEST_SUITE_P(Cases, MaintainerScriptsUpgradeTest,
                         ::testing::Values(
                             // The name's own activation file declares it.
                             UpgradeCase{.name = "OldVersionStopped",
                                         .old_version_runs = false,
                                         .config_alone_status = 31,
                                         .remove_lines = kRemoveNobody,
                                         .config_lines = kConfigFree},
                             // The name's own interface link stands.
                             UpgradeCase{.name = "OldVersionOwnsItsName",
                                         .old_version_runs = true,
                                         .config_alone_status = 61,
                                         .remove_lines = kRemoveUpgrade,
                                         .config_lines = kConfigUpgrade}),
                         CaseName());

// An upgrade that fails before the new files are in place (its preinst or
// its unpack): dpkg calls the new postrm, then the old postinst, which
// claims the name again with the old manifest.
TEST_F(MaintainerScriptsTest, AbortedUpgradeClaimsAgainWithTheOldVersion) {
  install(version_1());
  EXPECT_TRUE(quietly(script("prerm", {"upgrade", "2.0.0"}), 0));
  EXPECT_EQ(claim(), kNoClaim);

  EXPECT_TRUE(quietly(script("postrm", {"abort-upgrade", "1.4.2", "2.0.0"}), 0));
  EXPECT_EQ(claim(), kNoClaim);
  EXPECT_TRUE(quietly(script("postinst", {"abort-upgrade", "2.0.0"}), 0));
  EXPECT_EQ(claim(), kFullClaim);
  EXPECT_EQ(sandbox.read_file(kUnitCopy), version_1().unit);
  EXPECT_EQ(outcome_lines(), kRemoveNothing + kConfigFree);
}

struct RollbackCase {
  std::string name;
  bool unit_shipped_meanwhile;  // the package is fixed before the step
  std::string script;
  std::vector<std::string> args;
  Lines lines;
  Claim after;
};

void PrintTo(const RollbackCase& c, std::ostream* os) { *os << c.name; }

class MaintainerScriptsFailedInstallTest : public MaintainerScriptsTest,
                                           public ::testing::WithParamInterface<RollbackCase> {};

// A package whose manifest asks for activation but that ships no unit:
// config stops at the unit copy, postinst fails and shows the run's lines
// from the journal. What config left goes with the rollback, and does not
// stand in the way when the package, fixed, is configured again.
TEST_P(MaintainerScriptsFailedInstallTest, ShowsTheLogAndLeavesNothingAfterTheRollback) {
  const RollbackCase& c = GetParam();
  PackageVersion broken = version_1();
  broken.with_unit = false;
  unpack(broken);
  ASSERT_TRUE(sandbox.write_file("/etc/systemd/journald.conf.d/zz-ondrel-test.conf", kJournaldConf));
  ASSERT_TRUE(sandbox.write_file((sandbox.root() / "journal-bin" / "logger").string(), kJournalLogger, 0755));

  const RunResult failed = script("postinst", {"configure", ""}, {"sh", "-c", std::string(kWithJournal), "sh"},
                                  {{"JOURNAL_BIN", (sandbox.root() / "journal-bin").string()}});
  EXPECT_EQ(failed.exit_code, 92) << failed;
  EXPECT_EQ(claim(), kClaimWithoutUnit);
  const Lines config_failed = {"Start to config Viewer pilo.acme.Viewer ...", "Ok: DBus name is not currently in use.",
                               "Failed to copy /etc/systemd/system/sdkViewer.service: No such file or directory (os error 2)",
                               "Err: Failed to create service file!"};
  EXPECT_EQ(outcome_lines(), kRemoveNothing + config_failed);
  EXPECT_EQ(systemctl_calls(), kDaemonReload);

  // What the user sees: the failed call, then every line of config's run
  // as the journal has it ("TIME HOST ondrel[PID]: MESSAGE"), and no other.
  Lines config_messages;
  for (const LogRecord& record : sandbox.log()) {
    if (record.message.starts_with("Start to config")) {
      config_messages.clear();
    }
    config_messages.push_back(record.message);
  }
  std::istringstream shown(failed.err);
  std::string first;
  std::getline(shown, first);
  EXPECT_EQ(first, "acme-viewer: ondrel config " + std::string(kManifest) + " pilo-viewer failed with status 92");
  Lines journal_messages;
  for (std::string line; std::getline(shown, line);) {
    const std::size_t tag = line.find(" ondrel[");
    const std::size_t colon = line.find("]: ", tag);
    ASSERT_NE(colon, std::string::npos) << line;
    journal_messages.push_back(line.substr(colon + 3));
  }
  EXPECT_EQ(journal_messages, config_messages) << failed.err;

  if (c.unit_shipped_meanwhile) {
    unpack(version_1());
  }
  EXPECT_TRUE(quietly(script(c.script, c.args), 0));
  EXPECT_EQ(claim(), c.after);
  EXPECT_EQ(outcome_lines(), c.lines);
  EXPECT_EQ(systemctl_calls(), kDaemonReload);
}

INSTANTIATE_TEST_SUITE_P(Cases, MaintainerScriptsFailedInstallTest,
                         ::testing::Values(
                             // A package manager that undoes a failed configure before it takes
                             // the files away.
                             RollbackCase{.name = "RolledBack",
                                          .unit_shipped_meanwhile = false,
                                          .script = "postrm",
                                          .args = {"abort-install"},
                                          .lines = kRemoveNobody,
                                          .after = kNoClaim},
                             // dpkg leaves the package half-configured; removing it runs prerm.
                             RollbackCase{.name = "RemovedHalfConfigured",
                                          .unit_shipped_meanwhile = false,
                                          .script = "prerm",
                                          .args = {"remove"},
                                          .lines = kRemoveNobody,
                                          .after = kNoClaim},
                             // dpkg --configure once the unit is there.
                             RollbackCase{.name = "ConfiguredAgainOnceFixed",
                                          .unit_shipped_meanwhile = true,
                                          .script = "postinst",
                                          .args = {"configure", ""},
                                          .lines = kRemoveNobody + kConfigFree,
                                          .after = kFullClaim}),
                         CaseName());

// Without a journal (a chroot, an image build) a failed call's lines still
// reach the person installing: the script keeps them as ondrel logs them.
TEST_F(MaintainerScriptsTest, FailedInstallWithoutAJournalShowsTheKeptLines) {
  PackageVersion broken = version_1();
  broken.with_unit = false;
  unpack(broken);
  const RunResult failed = script("postinst", {"configure", ""});
  EXPECT_EQ(failed.exit_code, 92) << failed;
  EXPECT_EQ(claim(), kClaimWithoutUnit);

  std::string expected = "acme-viewer: ondrel config " + std::string(kManifest) + " pilo-viewer failed with status 92\n";
  bool in_config = false;
  for (const LogRecord& record : sandbox.log()) {
    in_config = in_config || record.message.starts_with("Start to config");
    if (in_config) {
      expected += "ondrel: " + record.message + "\n";
    }
  }
  ASSERT_TRUE(in_config) << failed;
  EXPECT_EQ(failed.err, expected);
}

}  // namespace
}  // namespace ondrel::test
