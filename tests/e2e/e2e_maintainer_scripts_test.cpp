// The lifecycle helper, through the example maintainer scripts
// (examples/maintainer-scripts, each one call of it) of a package that ships
// the application Viewer, run inside the sandbox in the order in which dpkg
// runs them: install, upgrade with and without the old version on the
// private bus, failed installations rolled back, removal and purge, and the
// claims that are not the package's to give up. After each step the claim's
// artefacts, the outcome lines of the tool, what the person installing sees
// and the calls of systemctl are checked.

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

// Records each call of systemctl, one line of arguments per call; answers
// is-system-running with the state in systemctl.state (running when there
// is none) and is-active with whether systemctl.active lists the unit; a
// stop hangs while systemctl.hang exists, and a kill ends every unit.
constexpr std::string_view kSystemctlShim = R"(#!/bin/sh
root=${0%/bin/systemctl}
printf '%s\n' "$*" >>"$root/systemctl.calls"
for argument; do :; done
case " $* " in
  *" is-system-running "*) cat "$root/systemctl.state" 2>/dev/null || echo running ;;
  *" is-active "*) grep -qxF -- "$argument" "$root/systemctl.active" 2>/dev/null || exit 3 ;;
  *" stop "*) [ ! -e "$root/systemctl.hang" ] || exec sleep 60 ;;
  *" kill "*) : >"$root/systemctl.active" ;;
esac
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

// The helper reloads systemd only once it answers that it runs.
const Lines kDaemonReload = {"is-system-running", "--system daemon-reload"};
// It asks which of the application's units run before it stops or
// restarts them.
const Lines kWhichUnitsRun = {"--system --quiet is-active sdkViewer-dbus.service",
                              "--system --quiet is-active sdkViewer.service"};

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

  // The units that systemd runs, as the systemctl stand-in answers.
  void units_run(std::string_view units) {
    ASSERT_TRUE(sandbox.write_file((sandbox.root() / "systemctl.active").string(), units));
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

  RunResult ondrel(std::string_view command, std::string_view user) {
    return sandbox.run({Sandbox::ondrel_command(command).string(), std::string(kManifest), std::string(user)});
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

  // Has the user own the name, trying for a while: the bus reloads its
  // policy by itself, but not at once.
  bool own_name_once_allowed(std::string_view user = "pilo-viewer") {
    for (int tries = 0; tries < 50; ++tries) {
      if (sandbox.own_name("pilo.acme.Viewer", user)) {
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
  // A first install starts and restarts nothing.
  EXPECT_EQ(systemctl_calls(), kDaemonReload);

  // The activated unit serves: removal stops it before the claim goes, so
  // that no process of the removed package keeps the name.
  units_run("sdkViewer-dbus.service\n");
  EXPECT_TRUE(quietly(script("prerm", {"remove"}), 0));
  EXPECT_EQ(claim(), kNoClaim);
  EXPECT_EQ(outcome_lines(), kRemoveNobody);
  const Lines stop = {"--system stop sdkViewer-dbus.service", "--system daemon-reload"};
  EXPECT_EQ(systemctl_calls(), Lines{"is-system-running"} + kWhichUnitsRun + stop);
  units_run("");

  take_files_away();
  EXPECT_TRUE(quietly(script("postrm", {"remove"}), 0));
  EXPECT_EQ(outcome_lines(), Lines());
  EXPECT_EQ(systemctl_calls(), Lines());

  // The administrator had enabled the application's unit: its link goes
  // with the purge, which takes the unit (a conffile) away. Links of other
  // names, and one of the unit's name that enables nothing, stay.
  const std::string wants = "/etc/systemd/system/multi-user.target.wants/";
  ASSERT_TRUE(sandbox.write_file("/etc/systemd/system/other.service", "[Service]\nExecStart=/bin/true\n"));
  for (const auto& [link, target] : {std::pair{wants + "sdkViewer.service", std::string(kAppUnit)},
                                     std::pair{wants + "other.service", std::string("/etc/systemd/system/other.service")},
                                     std::pair{std::string("/etc/systemd/system/kept/sdkViewer.service"), std::string(kAppUnit)}}) {
    fs::create_directories(sandbox.host_path(link).parent_path());
    fs::create_symlink(target, sandbox.host_path(link));
  }
  fs::remove(sandbox.host_path(kAppUnit));
  EXPECT_TRUE(quietly(script("postrm", {"purge"}), 0));
  EXPECT_EQ(claim(), kNoClaim);
  EXPECT_EQ(outcome_lines(), Lines());
  EXPECT_EQ(systemctl_calls(), kDaemonReload);
  EXPECT_EQ(entry(wants + "sdkViewer.service"), "nothing");
  EXPECT_EQ(entry(wants + "other.service"), "link -> /etc/systemd/system/other.service");
  EXPECT_EQ(entry("/etc/systemd/system/kept/sdkViewer.service"), "link -> " + std::string(kAppUnit));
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
        // What debhelper adds after the call runs on a trigger.
        LeftAloneCase{.name = "TriggeredDoesNothing",
                      .script = "postinst",
                      .args = {"triggered", "/usr/share/foo"},
                      .manifest_gone = false,
                      .systemd_state = "running",
                      .status = 0,
                      .err = "",
                      .lines = {},
                      .systemctl = {}},
        // An action that a later dpkg may add is not the claim's business.
        LeftAloneCase{.name = "UnknownActionDoesNothing",
                      .script = "postinst",
                      .args = {"reconfigure-all"},
                      .manifest_gone = false,
                      .systemd_state = "running",
                      .status = 0,
                      .err = "",
                      .lines = {},
                      .systemctl = {}},
        // A removal still goes through; the claim stays until the next install.
        LeftAloneCase{.name = "RemovalWithoutThePackageDirectory",
                      .script = "prerm",
                      .args = {"remove"},
                      .manifest_gone = true,
                      .systemd_state = "running",
                      .status = 0,
                      .err = "acme-viewer: removing: " + std::string(kManifest) +
                             " is missing: the claim of Viewer on its D-Bus name stays (ondrel-claims forget Viewer "
                             "gives it up; installing the package again makes it anew)\n",
                      .lines = {},
                      .systemctl = Lines{"is-system-running"} + kWhichUnitsRun + Lines{"--system daemon-reload"}},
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
  Lines restarts;  // what postinst asks of systemd after the reloads
};

void PrintTo(const UpgradeCase& c, std::ostream* os) { *os << c.name; }

class MaintainerScriptsUpgradeTest : public MaintainerScriptsTest, public ::testing::WithParamInterface<UpgradeCase> {};

// dpkg's order: old prerm upgrade, unpack, old postrm upgrade, new postinst
// configure. The old version, when it runs, keeps its name until the new
// claim is in place; then its unit is restarted, so that the new version
// answers.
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
    units_run("sdkViewer.service\n");
  }

  // config alone cannot upgrade: its own artefacts stand in its way.
  std::vector<std::string> config_alone = wrapper;
  config_alone.insert(config_alone.end(),
                      {Sandbox::ondrel_command("config").string(), std::string(kManifest), "pilo-viewer"});
  EXPECT_TRUE(quietly(sandbox.run(config_alone, env), c.config_alone_status));

  // Nothing is stopped, and nothing reloaded before the new claim.
  EXPECT_TRUE(quietly(script("prerm", {"upgrade", "2.0.0"}, wrapper, env), 0));
  EXPECT_EQ(claim(), kNoClaim);
  EXPECT_EQ(outcome_lines(), c.remove_lines);
  EXPECT_EQ(systemctl_calls(), Lines());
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
  // prerm took the claim: postinst's remove finds nothing.
  EXPECT_EQ(outcome_lines(), kRemoveNothing + c.config_lines);
  EXPECT_EQ(systemctl_calls(), kDaemonReload + kWhichUnitsRun + c.restarts);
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
                                         .config_lines = kConfigFree,
                                         .restarts = {}},
                             // The name's own interface link stands.
                             UpgradeCase{.name = "OldVersionOwnsItsName",
                                         .old_version_runs = true,
                                         .config_alone_status = 61,
                                         .remove_lines = kRemoveUpgrade,
                                         .config_lines = kConfigUpgrade,
                                         .restarts = {"--system try-restart sdkViewer.service"}}),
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

// What the person installing sees of a failed call: the headline with the
// operation and ondrel's verdict, the warnings, then every line of the call.
std::string shown_failure(const std::string& headline, const LogRecords& call) {
  std::string shown = "acme-viewer: " + headline + "\n";
  for (const LogRecord& record : call) {
    if (record.priority == 4) {
      shown += "  ondrel: " + record.message + "\n";
    }
  }
  shown += "  every line of the call:\n";
  for (const LogRecord& record : call) {
    shown += "    ondrel: " + record.message + "\n";
  }
  return shown;
}

// The records of the command's run among the log's, from its start line to
// the next start line.
LogRecords records_of(const LogRecords& log, std::string_view command) {
  LogRecords found;
  bool in_run = false;
  for (const LogRecord& record : log) {
    if (record.message.starts_with("Start to ")) {
      in_run = record.message.starts_with("Start to " + std::string(command) + " ") && found.empty();
    }
    if (in_run) {
      found.push_back(record);
    }
  }
  return found;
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
// config stops at the unit copy, and postinst fails with its status, shows
// why and undoes what config wrote. Every way on from there works.
TEST_P(MaintainerScriptsFailedInstallTest, ShowsWhyAndLeavesNoHalfClaim) {
  const RollbackCase& c = GetParam();
  PackageVersion broken = version_1();
  broken.with_unit = false;
  unpack(broken);

  const RunResult failed = script("postinst", {"configure", ""});
  EXPECT_EQ(failed.exit_code, 92) << failed;
  EXPECT_EQ(claim(), kNoClaim);
  const Lines config_failed = {"Start to config Viewer pilo.acme.Viewer ...", "Ok: DBus name is not currently in use.",
                               "Failed to copy /etc/systemd/system/sdkViewer.service: No such file or directory (os error 2)",
                               "Err: Failed to create service file!"};
  EXPECT_EQ(outcome_lines(), kRemoveNothing + config_failed + kRemoveNobody);
  EXPECT_EQ(systemctl_calls(), kDaemonReload);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err,
            shown_failure("installing: Viewer could not claim its D-Bus name (ondrel config, status 92: Failed to create "
                          "service file!)",
                          records_of(sandbox.log(), "config")));

  if (c.unit_shipped_meanwhile) {
    unpack(version_1());
  }
  const RunResult next = script(c.script, c.args);
  EXPECT_EQ(next.exit_code, 0) << next;
  EXPECT_EQ(claim(), c.after);
  EXPECT_EQ(outcome_lines(), c.lines);
}

INSTANTIATE_TEST_SUITE_P(Cases, MaintainerScriptsFailedInstallTest,
                         ::testing::Values(
                             // A package manager that undoes a failed configure before it takes
                             // the files away.
                             RollbackCase{.name = "RolledBack",
                                          .unit_shipped_meanwhile = false,
                                          .script = "postrm",
                                          .args = {"abort-install"},
                                          .lines = kRemoveNothing,
                                          .after = kNoClaim},
                             // dpkg leaves the package half-configured; removing it runs prerm.
                             RollbackCase{.name = "RemovedHalfConfigured",
                                          .unit_shipped_meanwhile = false,
                                          .script = "prerm",
                                          .args = {"remove"},
                                          .lines = kRemoveNothing,
                                          .after = kNoClaim},
                             // dpkg --configure once the unit is there.
                             RollbackCase{.name = "ConfiguredAgainOnceFixed",
                                          .unit_shipped_meanwhile = true,
                                          .script = "postinst",
                                          .args = {"configure", ""},
                                          .lines = kRemoveNothing + kConfigFree,
                                          .after = kFullClaim}),
                         CaseName());

// The manifest is the package author's: what ondrel logs of it reaches the
// terminal of whoever installs with every control character made visible.
TEST_F(MaintainerScriptsTest, AFailureShowsNoControlCharacterOfTheManifest) {
  PackageVersion hostile = version_1();
  hostile.manifest = replace_all(hostile.manifest, "\"Acme\"", "\"Ac\\u001b]0;owned\\u0007\\r\\u009bme\"");
  ASSERT_NE(hostile.manifest, version_1().manifest);
  unpack(hostile);
  const RunResult failed = script("postinst", {"configure", ""});
  EXPECT_NE(failed.exit_code, 0) << failed;
  EXPECT_EQ(claim(), kNoClaim);
  ASSERT_FALSE(failed.err.empty());
  for (const char c : failed.err) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte == '\n' || byte == '\t' || (byte >= 0x20 && byte != 0x7f)) << "byte " << int{byte} << " shown";
  }
  EXPECT_EQ(failed.err.find("\xc2\x9b"), std::string::npos) << failed.err;
}

// Claims that are not the package's: a removal goes on, touching nothing of
// the other application's, and says so; an install fails with ondrel's
// refusal. Neither leaves anything of its own behind.
TEST_F(MaintainerScriptsTest, AnotherApplicationsClaimUnderTheSameAppName) {
  // Another package's application under the same appName, with its own
  // user, claimed first.
  unpack(version_1());
  ASSERT_EQ(ondrel("config", "pilo-other").exit_code, 0);
  ASSERT_EQ(claim(), kFullClaim);
  const std::optional<std::string> others_policy = sandbox.read_file(kPolicyFile);

  const RunResult installed = script("postinst", {"configure", ""});
  EXPECT_EQ(installed.exit_code, 52) << installed;
  EXPECT_TRUE(installed.err.starts_with("acme-viewer: installing: the earlier claim of Viewer could not be given up "
                                        "(ondrel remove, status 52: Not removing the claim of Viewer: it belongs to "
                                        "pilo-other!)\n"))
      << installed.err;

  for (const auto& [name, args] : {std::pair{"prerm", std::vector<std::string>{"remove"}},
                                   std::pair{"postrm", std::vector<std::string>{"purge"}}}) {
    const RunResult removed = script(name, args);
    EXPECT_EQ(removed.exit_code, 0) << name << ": " << removed;
    EXPECT_TRUE(removed.err.starts_with("acme-viewer: warning: "))
        << name << ": " << removed.err;
    EXPECT_NE(removed.err.find("nothing of mine to give up"), std::string::npos) << removed.err;
    EXPECT_EQ(claim(), kFullClaim);
    EXPECT_EQ(sandbox.read_file(kPolicyFile), others_policy);
  }
}

// Another application's unit holds the name: this package never gets its
// claim, and can still be removed and purged.
TEST_F(MaintainerScriptsTest, ANameThatAnotherApplicationHolds) {
  ONDREL_REQUIRE_USER_SWITCHING(sandbox);
  ASSERT_TRUE(sandbox.start_system_bus());
  // The application Other of the same vendor claimed pilo.acme.Viewer first
  // and runs.
  const std::string other_manifest = "/usr/local/packages/Other/manifest.json";
  ASSERT_TRUE(sandbox.write_file(other_manifest, replace_all(replace_all(example_file("manifest.json"), "\"Viewer\"",
                                                                        "\"Other\""),
                                                            "\"activation\": true", "\"activation\": false")));
  const RunResult other =
      sandbox.run({Sandbox::ondrel_command("config").string(), other_manifest, "pilo-other"});
  ASSERT_EQ(other.exit_code, 0) << other;
  ASSERT_TRUE(sandbox.reload_system_bus());
  ASSERT_TRUE(own_name_once_allowed("pilo-other"));
  const std::vector<std::string> wrapper = {"sh", "-c", std::string(kOwnerInUnit), "sh"};
  const Environment env = {{"OWNED_NAME", "pilo.acme.Viewer"},
                           {"OWNER_UNIT", "sdkOther.service"},
                           {"CGROUP_FILE", (sandbox.root() / "owner.cgroup").string()}};

  unpack(version_1());
  const RunResult installed = script("postinst", {"configure", ""}, wrapper, env);
  EXPECT_EQ(installed.exit_code, 31) << installed;
  EXPECT_EQ(claim(), kNoClaim);

  for (const auto& [name, args] : {std::pair{"prerm", std::vector<std::string>{"remove"}},
                                   std::pair{"postrm", std::vector<std::string>{"purge"}}}) {
    const RunResult removed = script(name, args, wrapper, env);
    EXPECT_EQ(removed.exit_code, 0) << name << ": " << removed;
    EXPECT_EQ(claim(), kNoClaim);
  }
  EXPECT_TRUE(held());
  EXPECT_EQ(entry("/etc/dbus-1/system.d/Other-ondrel.conf"), "file 0644");
}

// The unit is the package author's, and its stop may never end: the
// removal kills what still runs after its time and goes on.
TEST_F(MaintainerScriptsTest, AUnitThatDoesNotStopIsKilled) {
  install(version_1());
  units_run("sdkViewer-dbus.service\n");
  ASSERT_TRUE(sandbox.write_file((sandbox.root() / "systemctl.hang").string(), ""));
  const RunResult removed = script("prerm", {"remove"}, {}, {{"ONDREL_STOP_SECONDS", "1"}});
  EXPECT_EQ(removed.exit_code, 0) << removed;
  EXPECT_EQ(removed.err, "acme-viewer: the units of Viewer did not stop in 1 s: killing what runs\n");
  EXPECT_EQ(claim(), kNoClaim);
  const Lines kill = {"--system stop sdkViewer-dbus.service", "--system kill --signal=SIGKILL sdkViewer-dbus.service"};
  const Lines calls = systemctl_calls();
  ASSERT_GE(calls.size(), 5U) << ::testing::PrintToString(calls);
  EXPECT_EQ(Lines(calls.begin() + 3, calls.begin() + 5), kill);
}

// The helper takes only settings that cannot change a command.
TEST_F(MaintainerScriptsTest, RefusesSettingsOutsideTheirRules) {
  const std::string helper = Sandbox::ondrel_command("lifecycle").string();
  for (const std::vector<std::string>& settings :
       {std::vector<std::string>{"--package=acme-viewer", "--app=Viewer;touch /x"},
        std::vector<std::string>{"--package=acme-viewer", "--app=Viewer", "--user=pilo-viewer x"},
        std::vector<std::string>{"--package=Acme Viewer", "--app=Viewer"},
        std::vector<std::string>{"--package=acme-viewer", "--app=Viewer", "--manifest=relative.json"},
        std::vector<std::string>{"--package=acme-viewer", "--app=Viewer", "elsewhere"}}) {
    std::vector<std::string> argv = {helper};
    argv.insert(argv.end(), settings.begin(), settings.end());
    argv.insert(argv.end(), {"postinst", "configure", ""});
    sandbox.clear_log();
    const RunResult result = sandbox.run(argv);
    EXPECT_EQ(result.exit_code, 2) << result;
    EXPECT_TRUE(sandbox.log().empty());
  }
  EXPECT_EQ(entry("/x"), "nothing");
}

}  // namespace
}  // namespace ondrel::test
