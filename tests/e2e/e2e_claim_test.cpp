// The installed config and remove commands inside the sandbox: the exact
// artefacts and log lines, failures of real file systems (mounts made in the
// run's own namespace), and the real readers of what config writes: the bus
// daemon (policy and activation file) and systemd (unit copy and drop-in).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/case_name.hpp"
#include "support/sandbox.hpp"
#include "support/transcript.hpp"
#include "support/viewer_claim.hpp"
#include "support/viewer_manifest.hpp"

namespace ondrel::test {
namespace {

namespace fs = std::filesystem;

// A second application that declares the Viewer's name.
constexpr std::string_view kOtherInterfaceSource = "/usr/local/packages/Other/pilo.acme.Viewer.xml";
constexpr std::string_view kOtherPolicyFile = "/etc/dbus-1/system.d/Other-ondrel.conf";

std::string viewer_json(bool activation) { return ViewerManifest{.activation = activation ? "true" : "false"}.json(); }

std::string fixture(std::string_view name) {
  std::optional<std::string> text = read_text_file(fs::path(ONDREL_CLAIM_FIXTURES) / name);
  EXPECT_TRUE(text) << "missing fixture " << name;
  return text.value_or("");
}

using Lines = LogRecords;

Lines last_lines(const Lines& lines, std::size_t count) {
  const std::size_t from = lines.size() > count ? lines.size() - count : 0;
  return {lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end()};
}

// The lines of config up to a name found free.
Lines config_validation_lines(std::string_view user = "pilo-viewer") {
  return validation_lines("config", ViewerManifest{}, user) + Lines{info("Ok: DBus name is not currently in use.")};
}

// The lines of remove before it asks the bus.
const Lines kRemoveStartLines = validation_lines("remove", ViewerManifest{}, std::nullopt);

// How remove ends when nothing of the Viewer's stands.
const LogRecord kNothingToRemove{6, "Ok: Nothing to remove: Viewer holds no claim on pilo.acme.Viewer."};

::testing::AssertionResult exited_quietly(const RunResult& result, int status) {
  if (result.exit_code == status && result.signal == 0 && result.out.empty() && result.err.empty()) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "expected exit status " << status << " and no output, got " << result;
}

// Runs the command inside the sandbox on a fresh small tmpfs at TMPFS_DIR,
// seeded from TMPFS_SEED and, with TMPFS_FILL set, filled up first. The mount
// ends with the run, so what it held afterwards is copied to TMPFS_KEEP.
constexpr std::string_view kOnTmpfs = R"(
mount -t tmpfs -o "$TMPFS_OPTIONS" ondrel-test "$TMPFS_DIR" || exit 125
cp -a "$TMPFS_SEED/." "$TMPFS_DIR/" || exit 125
if [ -n "$TMPFS_FILL" ]; then cat /dev/zero >"$TMPFS_DIR/.fill" 2>/dev/null; fi
"$@"
status=$?
rm -f "$TMPFS_DIR/.fill"
cp -a "$TMPFS_DIR/." "$TMPFS_KEEP/" || exit 125
exit "$status"
)";

// Runs the command inside the sandbox with READ_ONLY_DIR mounted read-only.
constexpr std::string_view kReadOnly = R"(
mount --bind "$READ_ONLY_DIR" "$READ_ONLY_DIR" || exit 125
mount -o remount,bind,ro "$READ_ONLY_DIR" || exit 125
exec "$@"
)";

std::vector<std::string> shell_wrapper(std::string_view script) { return {"sh", "-c", std::string(script), "sh"}; }

// A case of a table is shown by its name, in the test's name and in failures.
template <class Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The application as its package installs it, the runs of the tool, and
// the state of the claim.
class ClaimTest : public SandboxTest {
 protected:
  // Nobody answers on the name: the bus is not the subject here.
  void prepare() override { ASSERT_TRUE(sandbox.answer_nobody_on_the_bus()); }

  void install_application(bool with_interface = true, mode_t unit_mode = 0644) {
    if (with_interface) {
      ASSERT_TRUE(sandbox.write_file(kInterfaceSource, fixture("pilo.acme.Viewer.xml")));
    }
    ASSERT_TRUE(sandbox.write_file(kUnitSource, fixture("sdkViewer.service"), unit_mode));
  }

  // Runs the installed command for the Viewer manifest, inside wrapper if
  // one is given; afterwards the log holds only this run's lines.
  RunResult run_ondrel(std::string_view command, bool activation, std::string_view user = "pilo-viewer",
                       const std::vector<std::string>& wrapper = {}, const Environment& env = {}) {
    const fs::path manifest = sandbox.write_manifest("viewer.json", viewer_json(activation));
    sandbox.clear_log();
    std::vector<std::string> argv = wrapper;
    argv.insert(argv.end(), {Sandbox::ondrel_command(command).string(), manifest.string(), std::string(user)});
    return sandbox.run(argv, env);
  }

  // A second application, Other, run by pilo-other, that declares the same
  // name as Viewer.
  void install_other_application() {
    ASSERT_TRUE(sandbox.write_file(kOtherInterfaceSource, fixture("pilo.acme.Viewer.xml")));
    ASSERT_TRUE(sandbox.write_file("/etc/systemd/system/sdkOther.service", fixture("sdkViewer.service")));
  }

  RunResult run_other(std::string_view command, bool activation = true) {
    const fs::path manifest =
        sandbox.write_manifest("other.json", ViewerManifest{.app = "Other", .activation = activation ? "true" : "false"}.json());
    sandbox.clear_log();
    return sandbox.run({Sandbox::ondrel_command(command).string(), manifest.string(), "pilo-other"});
  }

  RunResult config(bool activation = true, std::string_view user = "pilo-viewer") {
    return run_ondrel("config", activation, user);
  }
  RunResult remove(bool activation = true, std::string_view user = "pilo-viewer") {
    return run_ondrel("remove", activation, user);
  }

  [[nodiscard]] std::string entry(std::string_view path) const { return entry_at(sandbox, path).summary(); }

  void expect_full_claim(mode_t unit_mode = 0644) {
    EXPECT_EQ(sandbox.read_file(kPolicy), policy_text());
    EXPECT_EQ(entry(kPolicy), "file 0644");
    EXPECT_EQ(entry(kInterface), "link -> " + std::string(kInterfaceSource));
    EXPECT_EQ(sandbox.read_file(kService), kServiceText);
    EXPECT_EQ(entry(kService), "file 0644");
    EXPECT_EQ(sandbox.read_file(kUnit), fixture("sdkViewer.service"));
    EXPECT_EQ(entry(kUnit), "file " + octal(unit_mode));
    EXPECT_EQ(sandbox.read_file(kDropin), kDropinText);
    EXPECT_EQ(entry(kDropin), "file 0644");
    EXPECT_EQ(entry(kDropinDirectory), "directory 0755");
    EXPECT_EQ(leftover_temporaries(sandbox), std::vector<std::string>());
  }

  // What the package itself installed is never changed.
  void expect_application_intact(mode_t unit_mode = 0644) {
    EXPECT_EQ(sandbox.read_file(kInterfaceSource), fixture("pilo.acme.Viewer.xml"));
    EXPECT_EQ(sandbox.read_file(kUnitSource), fixture("sdkViewer.service"));
    EXPECT_EQ(entry(kUnitSource), "file " + octal(unit_mode));
  }

  // Every artefact but those listed is gone.
  void expect_only_remaining(const std::vector<std::string>& remaining) {
    for (const std::string& path : kArtefacts) {
      const bool kept = std::find(remaining.begin(), remaining.end(), path) != remaining.end();
      if (kept) {
        EXPECT_NE(entry(path), "nothing") << path;
      } else {
        EXPECT_EQ(entry(path), "nothing") << path;
      }
    }
  }
};

template <class Case>
class ClaimCaseTest : public ClaimTest, public ::testing::WithParamInterface<Case> {};

// ---- config -----------------------------------------------------------------

using ClaimConfigTest = ClaimTest;

TEST_F(ClaimConfigTest, PutsTheWholeClaimInPlace) {
  const ScopedUmask umask(022);
  install_application();
  EXPECT_TRUE(exited_quietly(config(), 0));

  expect_full_claim();
  expect_application_intact();
  const Lines artefact_lines = {
      // The policy file's temporary lies outside the watched directory.
      {7, "To set mode 0o644 for /etc/Viewer-ondrel.conf.ondrel"},
      {7, "To set mode 0o755 for /usr/local/share/dbus-1/interfaces"},
      {7, "To set mode 0o0 for " + std::string(kInterface)},
      {7, "To set mode 0o755 for /usr/local/share/dbus-1/system-services"},
      {7, "To set mode 0o644 for " + std::string(kService) + ".ondrel"},
      {7, "To set mode 0o755 for " + std::string(kDropinDirectory)},
      {7, "To set mode 0o644 for " + std::string(kDropin) + ".ondrel"},
      {6, "Ok: Configured!"},
  };
  EXPECT_EQ(sandbox.log(), config_validation_lines() + artefact_lines);
}

struct WithoutActivationCase {
  std::string name;
  bool with_interface;
  Lines after_validation;
};

using ClaimConfigWithoutActivationTest = ClaimCaseTest<WithoutActivationCase>;

TEST_P(ClaimConfigWithoutActivationTest, WritesOnlyPolicyAndLink) {
  const WithoutActivationCase& c = GetParam();
  install_application(c.with_interface);
  EXPECT_TRUE(exited_quietly(config(false), 0));

  EXPECT_EQ(sandbox.log(), config_validation_lines() + c.after_validation);
  EXPECT_EQ(sandbox.read_file(kPolicy), policy_text());
  EXPECT_EQ(entry(kInterface), c.with_interface ? "link -> " + std::string(kInterfaceSource) : "nothing");
  EXPECT_EQ(entry("/usr/local/share/dbus-1/interfaces"), c.with_interface ? "directory 0755" : "nothing");
  expect_only_remaining(c.with_interface ? std::vector{kPolicy, kInterface} : std::vector{kPolicy});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClaimConfigWithoutActivationTest,
    ::testing::Values(WithoutActivationCase{"NoInterfaceDescription",
                                            false,
                                            {{7, "To set mode 0o644 for /etc/Viewer-ondrel.conf.ondrel"},
                                             {6, "No interface description at " + std::string(kInterfaceSource) +
                                                     ": no interface link is made"},
                                             {6, "Ok: Configured!"}}},
                      WithoutActivationCase{"WithInterfaceDescription",
                                            true,
                                            {{7, "To set mode 0o644 for /etc/Viewer-ondrel.conf.ondrel"},
                                             {7, "To set mode 0o755 for /usr/local/share/dbus-1/interfaces"},
                                             {7, "To set mode 0o0 for " + std::string(kInterface)},
                                             {6, "Ok: Configured!"}}}),
    CaseName());

// What already stands where the interface link goes.
enum class AtTheLink { earlier_config, earlier_config_still_running, dangling_link };

struct ExistingLinkCase {
  std::string name;
  AtTheLink before;
  bool activation;
};

using ClaimConfigExistingLinkTest = ClaimCaseTest<ExistingLinkCase>;

// The link is never replaced: a later config stops at it, after rewriting
// the policy file.
TEST_P(ClaimConfigExistingLinkTest, EndsWith61) {
  const ExistingLinkCase& c = GetParam();
  install_application();
  switch (c.before) {
    case AtTheLink::earlier_config:
      ASSERT_TRUE(exited_quietly(config(c.activation), 0));
      break;
    case AtTheLink::earlier_config_still_running:
      ASSERT_TRUE(exited_quietly(config(c.activation), 0));
      // An upgrade: the name's own unit holds the name now.
      ASSERT_TRUE(sandbox.script_busctl(0,
                                        "NAME PID PROCESS USER CONNECTION UNIT SESSION DESCRIPTION\n"
                                        "pilo.acme.Viewer 4242 viewer pilo-viewer :1.9 sdkViewer-dbus.service - -\n"));
      break;
    case AtTheLink::dangling_link:
      fs::create_directories(sandbox.host_path("/usr/local/share/dbus-1/interfaces"));
      fs::create_symlink("/usr/local/packages/Old/pilo.acme.Viewer.xml", sandbox.host_path(kInterface));
      break;
  }
  const std::string link_before = entry(kInterface);
  ASSERT_TRUE(sandbox.write_file(kPolicy, "stale"));

  EXPECT_TRUE(exited_quietly(config(c.activation), 61));
  EXPECT_EQ(last_lines(sandbox.log(), 4),
            (Lines{{7, "To set mode 0o644 for /etc/Viewer-ondrel.conf.ondrel"},
                   {4, "Failed to soft link from " + std::string(kInterfaceSource) + ": File exists (os error 17)"},
                   {7, "symlinkat " + std::string(kInterface) + ": File exists (os error 17)"},
                   {4, "Err: Failed to soft link interface file!"}}));
  EXPECT_EQ(sandbox.read_file(kPolicy), policy_text());
  EXPECT_EQ(entry(kInterface), link_before);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClaimConfigExistingLinkTest,
                         ::testing::Values(ExistingLinkCase{"SecondConfig", AtTheLink::earlier_config, false},
                                           ExistingLinkCase{"UpgradeWhileItsUnitHoldsTheName",
                                                            AtTheLink::earlier_config_still_running, true},
                                           ExistingLinkCase{"DanglingLink", AtTheLink::dangling_link, false}),
                         CaseName());

// What stands at the application's unit.
enum class UnitSource {
  missing,
  link_to_nobodys_setuid_file,
  link_to_shadow,
};

struct UnitSourceCase {
  std::string name;
  UnitSource source;
  std::string warning;  // how the line before the failure begins
  bool failed_call;     // a system call failed: a debug line names it
};

using ClaimConfigUnitSourceTest = ClaimCaseTest<UnitSourceCase>;

// Without a unit that root may copy the claim stops after the activation
// file, and the copy's warning comes between that file's line and the Err
// line. Which sources the copy refuses, and with which texts, is the one
// table of CopyFileAtomically.RefusesAnyFileThatRootMayNotTrust; here a
// source that is missing, one that root may not trust and one that only the
// unit check refuses (which shows that config asks for that check) go
// through a whole run.
TEST_P(ClaimConfigUnitSourceTest, EndsWith92) {
  const UnitSourceCase& c = GetParam();
  ASSERT_TRUE(sandbox.write_file(kInterfaceSource, fixture("pilo.acme.Viewer.xml")));
  const fs::path unit = sandbox.host_path(kUnitSource);
  // A file that the application's user could have made, as the link's
  // target: owned by nobody, set-user-ID and open to all.
  const fs::path planted = sandbox.root() / "home" / "sdkViewer.service";
  switch (c.source) {
    case UnitSource::missing:
      break;
    case UnitSource::link_to_nobodys_setuid_file:
      if (!sandbox.can_switch_users()) {
        ONDREL_SKIP_UNLESS_REQUIRED("only root can give a file to nobody");
      }
      ASSERT_TRUE(sandbox.write_file(planted.string(), "[Service]\nExecStart=/usr/bin/id\n"));
      ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
      ASSERT_EQ(::chmod(planted.c_str(), 04777), 0);
      fs::create_directories(unit.parent_path());
      fs::create_symlink(planted, unit);
      break;
    case UnitSource::link_to_shadow:
      // A root file of 0640 that is plainly no unit.
      ASSERT_TRUE(sandbox.write_file("/etc/shadow", "root:*:19000:0:99999:7:::\n", 0640));
      fs::create_directories(unit.parent_path());
      fs::create_symlink("/etc/shadow", unit);
      break;
  }
  EXPECT_TRUE(exited_quietly(config(), 92));
  const Lines log = sandbox.log();
  const std::size_t count = c.failed_call ? 4 : 3;
  ASSERT_GE(log.size(), count);
  const Lines last = last_lines(log, count);
  EXPECT_EQ(last.front(), (LogRecord{7, "To set mode 0o644 for " + std::string(kService) + ".ondrel"}));
  EXPECT_EQ(last[1].priority, 4);
  EXPECT_TRUE(last[1].message.starts_with(c.warning)) << last[1].message;
  if (c.failed_call) {
    EXPECT_EQ(last[2].priority, 7);
    EXPECT_TRUE(last[2].message.starts_with("openat " + std::string(kUnitSource) + ": ")) << last[2].message;
  }
  EXPECT_EQ(last.back(), (LogRecord{4, "Err: Failed to create service file!"}));
  expect_only_remaining({kPolicy, kInterface, kService});
  EXPECT_EQ(sandbox.read_file(kService), kServiceText);
  EXPECT_EQ(leftover_temporaries(sandbox), std::vector<std::string>());
  if (c.source == UnitSource::link_to_nobodys_setuid_file) {
    EXPECT_EQ(entry(planted.string()), "file 4777");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClaimConfigUnitSourceTest,
                         ::testing::Values(UnitSourceCase{"Missing", UnitSource::missing,
                                                          "Failed to copy " + std::string(kUnitSource) + ": ", true},
                                           UnitSourceCase{"LinkToNobodysSetuidFile",
                                                          UnitSource::link_to_nobodys_setuid_file,
                                                          "Refused to copy " + std::string(kUnitSource) + ": ", false},
                                           UnitSourceCase{"LinkToShadow", UnitSource::link_to_shadow,
                                                          "Refused to copy " + std::string(kUnitSource) +
                                                              ": it is not a unit file: ",
                                                          false}),
                         CaseName());

// The copy never lets anyone read what they could not read at the source:
// the package's unit is a link to a root file that everyone could read, but
// that lies in a directory that only root may enter.
TEST_F(ClaimTest, ACopyHidesWhatItsSourceHides) {
  ASSERT_TRUE(sandbox.write_file(kInterfaceSource, fixture("pilo.acme.Viewer.xml")));
  const std::string secret = "/usr/local/root-only/secret.service";
  ASSERT_TRUE(sandbox.write_file(secret, fixture("sdkViewer.service"), 0644));
  ASSERT_EQ(::chmod(sandbox.host_path(secret).parent_path().c_str(), 0700), 0);
  const std::string package_unit = "/usr/local/packages/Viewer/sdkViewer.service";
  fs::create_directories(sandbox.host_path(package_unit).parent_path());
  fs::create_symlink(secret, sandbox.host_path(package_unit));
  fs::create_directories(sandbox.host_path(kUnitSource).parent_path());
  fs::create_symlink(package_unit, sandbox.host_path(kUnitSource));
  EXPECT_TRUE(exited_quietly(config(), 0));
  EXPECT_EQ(sandbox.read_file(kUnit), fixture("sdkViewer.service"));
  EXPECT_EQ(entry(kUnit), "file 0600");

  // Once everyone may enter the directory, the copy is as readable as its source.
  ASSERT_EQ(::chmod(sandbox.host_path(secret).parent_path().c_str(), 0755), 0);
  EXPECT_TRUE(exited_quietly(remove(), 0));
  EXPECT_TRUE(exited_quietly(config(), 0));
  EXPECT_EQ(entry(kUnit), "file 0644");
}

struct ModesCase {
  std::string name;
  mode_t umask;
  mode_t unit_mode;
  mode_t copy_mode;
};

using ClaimConfigModesTest = ClaimCaseTest<ModesCase>;

// Nothing config creates in a system directory is writable by others or
// hidden from the daemons, whatever the umask; the unit copy keeps the
// source's read bits and the owner's write bit, and never a set-user-ID,
// set-group-ID, sticky or execute bit.
TEST_P(ClaimConfigModesTest, DoNotDependOnTheUmask) {
  const ModesCase& c = GetParam();
  install_application(true, c.unit_mode);
  {
    const ScopedUmask umask(c.umask);
    EXPECT_TRUE(exited_quietly(config(), 0));
  }
  expect_full_claim(c.copy_mode);
  expect_application_intact(c.unit_mode);
  EXPECT_EQ(entry("/usr/local/share"), "directory 0755");
  EXPECT_EQ(entry("/usr/local/share/dbus-1"), "directory 0755");
  EXPECT_EQ(entry("/usr/local/share/dbus-1/interfaces"), "directory 0755");
  EXPECT_EQ(entry("/usr/local/share/dbus-1/system-services"), "directory 0755");
}

INSTANTIATE_TEST_SUITE_P(Cases, ClaimConfigModesTest,
                         ::testing::Values(ModesCase{"Umask000SetuidUnit", 0, 04755, 0644},
                                           ModesCase{"Umask022PrivateUnit", 022, 0640, 0640},
                                           ModesCase{"Umask027PrivateUnit", 027, 0640, 0640},
                                           ModesCase{"Umask077SetgidStickyUnit", 077, 03750, 0640}),
                         CaseName());

// Copying through a link at the destination would overwrite the
// application's own unit; the link itself is replaced instead.
TEST_F(ClaimConfigTest, ReplacesALinkAtTheUnitCopy) {
  install_application(true, 0640);
  fs::create_symlink("sdkViewer.service", sandbox.host_path(kUnit));
  EXPECT_TRUE(exited_quietly(config(), 0));
  expect_full_claim(0640);
  expect_application_intact(0640);
}

struct PlantedLinkCase {
  std::string name;
  std::string temporary;  // where the link is planted
};

using ClaimConfigPlantedLinkTest = ClaimCaseTest<PlantedLinkCase>;

// A link planted at a temporary file's name is removed, never written
// through: the file it points to keeps its content and its mode.
TEST_P(ClaimConfigPlantedLinkTest, IsRemovedNotFollowed) {
  const PlantedLinkCase& c = GetParam();
  install_application();
  const fs::path victim = sandbox.root() / "victim";
  ASSERT_TRUE(sandbox.write_file(victim.string(), "precious\n", 0600));
  const fs::path link = sandbox.host_path(c.temporary);
  fs::create_directories(link.parent_path());
  fs::create_symlink(victim, link);

  EXPECT_TRUE(exited_quietly(config(), 0));
  expect_full_claim();
  EXPECT_EQ(entry(c.temporary), "nothing");
  EXPECT_EQ(sandbox.read_file(victim.string()), "precious\n");
  EXPECT_EQ(entry(victim.string()), "file 0600");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClaimConfigPlantedLinkTest,
    ::testing::Values(PlantedLinkCase{"PolicyTemporary", "/etc/Viewer-ondrel.conf.ondrel"},
                      PlantedLinkCase{"ServiceTemporary", std::string(kService) + ".ondrel"},
                      PlantedLinkCase{"UnitCopyTemporary", std::string(kUnit) + ".ondrel"},
                      PlantedLinkCase{"DropinTemporary", std::string(kDropin) + ".ondrel"}),
    CaseName());

struct LinkedDirectoryCase {
  std::string name;
  std::string directory;  // a link to another directory, or a dangling one
  bool dangling;
  int status;
  Lines last;
};

using ClaimConfigLinkedDirectoryTest = ClaimCaseTest<LinkedDirectoryCase>;

const std::string kLinkLoop = "Too many levels of symbolic links (os error 40)";

// A directory that config writes into and that is a link ends the run with
// that step's code; nothing is written, made or changed through it.
TEST_P(ClaimConfigLinkedDirectoryTest, IsRefused) {
  const LinkedDirectoryCase& c = GetParam();
  install_application();
  const fs::path elsewhere = sandbox.root() / "elsewhere";
  fs::create_directories(elsewhere);
  ASSERT_EQ(::chmod(elsewhere.c_str(), 0700), 0);
  const fs::path link = sandbox.host_path(c.directory);
  fs::create_directories(link.parent_path());
  fs::create_symlink(c.dangling ? elsewhere / "gone" : elsewhere, link);

  EXPECT_TRUE(exited_quietly(config(), c.status));
  EXPECT_EQ(last_lines(sandbox.log(), c.last.size()), c.last);
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_EQ(entry(elsewhere.string()), "directory 0700");
  EXPECT_TRUE(fs::is_symlink(link));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClaimConfigLinkedDirectoryTest,
    ::testing::Values(
        LinkedDirectoryCase{"Dropin",
                            std::string(kDropinDirectory),
                            false,
                            93,
                            {{4, kLinkLoop},
                             {7, "openat " + std::string(kDropinDirectory) + ": " + kLinkLoop},
                             {4, "Err: Failed to write dropin file!"}}},
        LinkedDirectoryCase{"DanglingDropin",
                            std::string(kDropinDirectory),
                            true,
                            93,
                            {{4, "Failed to create dir " + std::string(kDropinDirectory) + ": " + kLinkLoop},
                             {7, "openat " + std::string(kDropinDirectory) + ": " + kLinkLoop},
                             {4, "Err: Failed to write dropin file!"}}},
        LinkedDirectoryCase{"Services",
                            "/usr/local/share/dbus-1/system-services",
                            false,
                            92,
                            {{4, kLinkLoop},
                             {7, "openat /usr/local/share/dbus-1/system-services: " + kLinkLoop},
                             {4, "Err: Failed to write DBus service file!"}}},
        LinkedDirectoryCase{"Interfaces",
                            "/usr/local/share/dbus-1/interfaces",
                            false,
                            61,
                            {{4, "Failed to soft link from " + std::string(kInterfaceSource) + ": " + kLinkLoop},
                             {7, "openat /usr/local/share/dbus-1/interfaces: " + kLinkLoop},
                             {4, "Err: Failed to soft link interface file!"}}}),
    CaseName());

// ---- config on failing file systems -----------------------------------------

enum class Mount { tmpfs, read_only };

struct FileSystemCase {
  std::string name{};
  Mount mount = Mount::tmpfs;
  std::string dir{};            // the mount point
  std::string options{};        // of a tmpfs
  bool fill = false;            // the tmpfs is full when config starts
  bool holds_app_unit = false;  // the mount hides the application's unit, so it gets a copy
  std::string target{};         // a file in dir that must keep its contents
  std::string earlier{};        // those contents
  int status = 0;
  Lines last{};
  std::string temporary{};  // a temporary file that must be gone
};

class ClaimConfigFileSystemTest : public ClaimCaseTest<FileSystemCase> {
 protected:
  // Where a path of the sandbox can be seen after the run: what a tmpfs held
  // was copied to keep/.
  [[nodiscard]] fs::path after_run(std::string_view path) const {
    const FileSystemCase& c = GetParam();
    const fs::path relative = fs::path(path).lexically_relative(c.dir);
    if (c.mount == Mount::tmpfs && !relative.empty() && *relative.begin() != "..") {
      return sandbox.root() / "keep" / relative;
    }
    return sandbox.host_path(path);
  }
};

TEST_P(ClaimConfigFileSystemTest, FailsWithoutTouchingTheTarget) {
  const FileSystemCase& c = GetParam();
  install_application();
  ASSERT_TRUE(fs::create_directories(sandbox.host_path(c.dir)) || fs::is_directory(sandbox.host_path(c.dir)));
  const fs::path seed = c.mount == Mount::tmpfs ? sandbox.root() / "seed" : sandbox.host_path(c.dir);
  fs::create_directories(seed);
  fs::create_directories(sandbox.root() / "keep");
  ASSERT_TRUE(sandbox.write_file((seed / c.target).string(), c.earlier));
  if (c.holds_app_unit) {
    ASSERT_TRUE(sandbox.write_file((seed / fs::path(kUnitSource).filename()).string(), fixture("sdkViewer.service")));
  }
  const std::string script(c.mount == Mount::tmpfs ? kOnTmpfs : kReadOnly);
  const Environment env = {{"TMPFS_DIR", c.dir},
                           {"TMPFS_OPTIONS", c.options},
                           {"TMPFS_FILL", c.fill ? "yes" : ""},
                           {"TMPFS_SEED", (sandbox.root() / "seed").string()},
                           {"TMPFS_KEEP", (sandbox.root() / "keep").string()},
                           {"READ_ONLY_DIR", c.dir}};

  EXPECT_TRUE(exited_quietly(run_ondrel("config", true, "pilo-viewer", shell_wrapper(script), env), c.status));
  EXPECT_EQ(last_lines(sandbox.log(), c.last.size()), c.last);
  const fs::path target = after_run(c.dir + "/" + c.target);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target))) << target;
  EXPECT_EQ(read_text_file(target), c.earlier) << target;
  if (!c.temporary.empty()) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(after_run(c.temporary)))) << c.temporary;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClaimConfigFileSystemTest,
                         ::testing::Values(
                             // The policy file's temporary in /etc cannot be renamed onto another
                             // file system.
                             FileSystemCase{.name = "CrossDeviceRename",
                                            .mount = Mount::tmpfs,
                                            .dir = "/etc/dbus-1/system.d",
                                            .options = "mode=0755",
                                            .target = "Viewer-ondrel.conf",
                                            .earlier = "earlier policy",
                                            .status = 91,
                                            .last = {{7, "To set mode 0o644 for " + kPolicyTemporary},
                                                     {4, "Invalid cross-device link (os error 18)"},
                                                     {7, "renameat " + kPolicyTemporary +
                                                             ": Invalid cross-device link (os error 18)"},
                                                     {4, "Err: Failed to write policy config file!"}},
                                            .temporary = kPolicyTemporary},
                             FileSystemCase{.name = "ReadOnlyEtc",
                                            .mount = Mount::read_only,
                                            .dir = "/etc",
                                            .target = "dbus-1/system.d/Viewer-ondrel.conf",
                                            .earlier = "earlier policy",
                                            .status = 91,
                                            .last = {{6, "Ok: DBus name is not currently in use."},
                                                     {4, "Read-only file system (os error 30)"},
                                                     {7, "openat " + kPolicyTemporary + ": Read-only file system (os error 30)"},
                                                     {4, "Err: Failed to write policy config file!"}},
                                            .temporary = kPolicyTemporary},
                             // An earlier activation file must not declare the name, or the name
                             // would count as taken.
                             FileSystemCase{.name = "FullServiceDirectory",
                                            .mount = Mount::tmpfs,
                                            .dir = kServiceDirectory,
                                            .options = "size=64k,mode=0755",
                                            .fill = true,
                                            .target = "pilo.acme.Viewer.service",
                                            .earlier = "# earlier file\n",
                                            .status = 92,
                                            .last = {{7, "To set mode 0o0 for " + kInterface},
                                                     {4, "No space left on device (os error 28)"},
                                                     {7, "write " + kServiceTemporary + ": No space left on device (os error 28)"},
                                                     {4, "Err: Failed to write DBus service file!"}}},
                             FileSystemCase{.name = "FullDropinDirectory",
                                            .mount = Mount::tmpfs,
                                            .dir = kDropinDirectory,
                                            .options = "size=64k,mode=0755",
                                            .fill = true,
                                            .target = "60-ondrel.conf",
                                            .earlier = "earlier drop-in",
                                            .status = 93,
                                            .last = {{7, "To set mode 0o644 for " + kServiceTemporary},
                                                     {4, "No space left on device (os error 28)"},
                                                     {7, "write " + kDropinTemporary + ": No space left on device (os error 28)"},
                                                     {4, "Err: Failed to write dropin file!"}}},
                             // The copy logs nothing of its own and leaves no temporary file.
                             FileSystemCase{.name = "FullUnitDirectory",
                                            .mount = Mount::tmpfs,
                                            .dir = "/etc/systemd/system",
                                            .options = "size=64k,mode=0755",
                                            .fill = true,
                                            .holds_app_unit = true,
                                            .target = "sdkViewer-dbus.service",
                                            .earlier = "earlier unit copy",
                                            .status = 92,
                                            .last = {{7, "To set mode 0o644 for " + kServiceTemporary},
                                                     {4, "Failed to copy " + kUnitSource + " to " + kUnit +
                                                             ": No space left on device (os error 28)"},
                                                     {7, "write " + kUnitTemporary + ": No space left on device (os error 28)"},
                                                     {4, "Err: Failed to create service file!"}},
                                            .temporary = kUnitTemporary}),
                         CaseName());

// ---- remove -----------------------------------------------------------------

using ClaimRemoveTest = ClaimTest;

struct RemoveUserCase {
  std::string name;
  std::string user;
  int status;
  std::optional<std::string> policy{};  // replaces the policy file that config wrote
  std::string owners = "pilo-viewer";   // named by the refusal
};

using ClaimRemoveUserTest = ClaimCaseTest<RemoveUserCase>;

// remove takes the claim only for the user that its policy file grants the
// name to; the claim of another user stays whole. A policy file that grants
// nobody is the application's by its name, whoever asks. A second run finds
// nothing left and says the same.
TEST_P(ClaimRemoveUserTest, RemovesOnlyTheClaimOfItsUser) {
  const RemoveUserCase& c = GetParam();
  install_application();
  ASSERT_TRUE(exited_quietly(config(), 0));
  if (c.policy) {
    ASSERT_TRUE(sandbox.write_file(kPolicy, *c.policy));
  }
  if (c.status != 0) {
    EXPECT_TRUE(exited_quietly(remove(true, c.user), c.status));
    EXPECT_EQ(sandbox.log(), (kRemoveStartLines +
                              Lines{{7, "Policy file " + kPolicy + " grants ownership to " + c.owners},
                                    {4, "Err: Not removing the claim of Viewer: it belongs to " + c.owners + "!"}}));
    if (c.policy) {
      EXPECT_EQ(sandbox.read_file(kPolicy), *c.policy);
      expect_only_remaining(kArtefacts);
    } else {
      expect_full_claim();
    }
    return;
  }
  // The second run finds nothing of the application's and asks no holder.
  const std::pair<const char*, Lines> runs[] = {
      {"first", kRemoveStartLines + Lines{{6, "Ok: No owner of the D-Bus name was found!"}, {6, "Ok: Removed!"}}},
      {"second", kRemoveStartLines + Lines{kNothingToRemove}}};
  for (const auto& [run, expected] : runs) {
    SCOPED_TRACE(run);
    EXPECT_TRUE(exited_quietly(remove(true, c.user), 0));
    EXPECT_EQ(sandbox.log(), expected);
    expect_only_remaining({});
    expect_application_intact();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClaimRemoveUserTest,
    ::testing::Values(RemoveUserCase{"ValidUser", "pilo-viewer", 0}, RemoveUserCase{"AnotherUser", "pilo-other", 52},
                      RemoveUserCase{"EmptyUser", "", 52}, RemoveUserCase{"UserWithoutPrefix", "viewer", 52},
                      RemoveUserCase{"InvalidUser", "pilo--viewer", 52},
                      // Any other user than the one asking is enough to refuse.
                      RemoveUserCase{"PolicyOfTwoUsers", "pilo-viewer", 52,
                                     replace_all(policy_text(), "</busconfig>",
                                                 "<policy user=\"pilo-third\"><allow own=\"pilo.acme.Viewer\"/>"
                                                 "</policy></busconfig>"),
                                     "pilo-viewer, pilo-third"},
                      RemoveUserCase{"PolicyGrantingNobody", "pilo-other", 0,
                                     "<busconfig><policy user=\"root\"><allow own=\"pilo.acme.Viewer\"/></policy>"
                                     "</busconfig>"}),
    CaseName());

struct HolderCase {
  std::string name;
  std::string unit;  // of the connection that holds the name
  int status;
  Lines last;
};

using ClaimRemoveHolderTest = ClaimCaseTest<HolderCase>;

TEST_P(ClaimRemoveHolderTest, OnlyTheApplicationsOwnUnitMayHoldTheName) {
  const HolderCase& c = GetParam();
  install_application();
  ASSERT_TRUE(exited_quietly(config(), 0));
  ASSERT_TRUE(sandbox.script_busctl(0,
                                    "NAME PID PROCESS USER CONNECTION UNIT SESSION DESCRIPTION\n"
                                    "pilo.acme.Viewer 4242 viewer pilo-viewer :1.9 " +
                                        c.unit + " - -\n"));
  EXPECT_TRUE(exited_quietly(remove(), c.status));
  EXPECT_EQ(last_lines(sandbox.log(), c.last.size()), c.last);
  if (c.status == 0) {
    expect_only_remaining({});
  } else {
    expect_full_claim();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClaimRemoveHolderTest,
    ::testing::Values(
        HolderCase{"AnotherApplicationsUnit",
                   "sdkOther.service",
                   31,
                   {{7, "busctl: 5: sdkOther.service"},
                    {4, "Err: The appName does not match unit currently acquiring the D-Bus name! pilo.acme.Viewer is "
                        "held by sdkOther.service (process 4242, user pilo-viewer), not by a unit of Viewer."}}},
        HolderCase{"ItsOwnDbusUnit",
                   "sdkViewer-dbus.service",
                   0,
                   {{7, "busctl: 5: sdkViewer-dbus.service"}, {6, "Ok: This is an upgrade!"}, {6, "Ok: Removed!"}}}),
    CaseName());

// The manifest decides what belongs to the claim, not what config once wrote.
TEST_F(ClaimRemoveTest, WithoutActivationOnlyPolicyAndLink) {
  install_application();
  ASSERT_TRUE(exited_quietly(config(true), 0));
  EXPECT_TRUE(exited_quietly(remove(false), 0));
  EXPECT_EQ(last_lines(sandbox.log(), 1), (Lines{{6, "Ok: Removed!"}}));
  expect_only_remaining({kService, kUnit, kDropin, kDropinDirectory});
}

struct RemoveCase {
  std::string name;
  std::string read_only_dir;  // empty: none
  int status;
  Lines last;
  std::vector<std::string> remaining;
};

using ClaimRemoveKeepsTest = ClaimCaseTest<RemoveCase>;

// An administrator's drop-in (systemctl edit) is not ondrel's: remove takes
// its own drop-in, keeps the directory with the other file, says so, and
// succeeds. A removal that it can tell beforehand would fail deletes
// nothing, so that a failed remove leaves the claim whole.
TEST_P(ClaimRemoveKeepsTest, WhatIsNotOursOrCannotGo) {
  const RemoveCase& c = GetParam();
  install_application();
  ASSERT_TRUE(exited_quietly(config(), 0));
  const std::string local_dropin = std::string(kDropinDirectory) + "/override.conf";
  ASSERT_TRUE(sandbox.write_file(local_dropin, "[Service]\nNice=5\n"));
  const RunResult result = c.read_only_dir.empty() ? remove()
                                                   : run_ondrel("remove", true, "pilo-viewer", shell_wrapper(kReadOnly),
                                                                {{"READ_ONLY_DIR", c.read_only_dir}});

  EXPECT_TRUE(exited_quietly(result, c.status));
  EXPECT_EQ(last_lines(sandbox.log(), c.last.size()), c.last);
  expect_only_remaining(c.remaining);
  EXPECT_EQ(entry(local_dropin), "file 0644");
  if (c.status == 0) {
    // The next config puts the claim in place again beside the override.
    install_application();
    EXPECT_TRUE(exited_quietly(config(), 0));
    EXPECT_EQ(entry(kDropin), "file 0644");
    EXPECT_EQ(entry(local_dropin), "file 0644");
  }
}

const LogRecord kKeepingDropinDirectory = {
    6, "Keeping " + std::string(kDropinDirectory) + ": it holds files that ondrel did not make (override.conf)"};

INSTANTIATE_TEST_SUITE_P(
    Cases, ClaimRemoveKeepsTest,
    ::testing::Values(
        RemoveCase{"AnAdministratorsDropin",
                   "",
                   0,
                   {{6, "Ok: No owner of the D-Bus name was found!"}, kKeepingDropinDirectory, {6, "Ok: Removed!"}},
                   {kDropinDirectory}},
        RemoveCase{"AndReadOnlyPolicyDirectory",
                   "/etc/dbus-1/system.d",
                   51,
                   {{6, "Ok: No owner of the D-Bus name was found!"},
                    {4, "Failed to remove " + std::string(kPolicy) + ": Read-only file system (os error 30)"},
                    {7, "faccessat /etc/dbus-1/system.d: Read-only file system (os error 30)"},
                    kKeepingDropinDirectory,
                    {4, "Err: Failed to remove file: " + std::string(kPolicy)}},
                   kArtefacts}),
    CaseName());

// A link whose package description is gone is still the claim's: it is
// removed, so that the next config can make it again.
TEST_F(ClaimRemoveTest, DanglingLinkIsRemovedAndConfigWorksAgain) {
  install_application();
  ASSERT_TRUE(exited_quietly(config(), 0));
  fs::remove(sandbox.host_path(kInterfaceSource));

  EXPECT_TRUE(exited_quietly(remove(), 0));
  EXPECT_EQ(sandbox.log(),
            (kRemoveStartLines + Lines{{6, "Ok: No owner of the D-Bus name was found!"}, {6, "Ok: Removed!"}}));
  expect_only_remaining({});

  install_application();
  EXPECT_TRUE(exited_quietly(config(), 0));
  EXPECT_EQ(last_lines(sandbox.log(), 1), (Lines{{6, "Ok: Configured!"}}));
  expect_full_claim();
}

// ---- a claim is exclusive ------------------------------------------------------

const std::string kOccupied = "Err: The bus name is already occupied by another unit. ";

const Lines kOccupiedByViewer = {
    {7, "Policy file " + std::string(kPolicy) + " already grants pilo.acme.Viewer"},
    {4, kOccupied + std::string(kPolicy) + " already grants pilo.acme.Viewer."}};

struct GrantCase {
  std::string name;
  std::string path;    // where the policy file stands
  std::string policy;  // its text; empty: a FIFO
  bool link = false;   // a link to a file with that text instead
  int status;          // of the second application's validate and config
  std::string rule{};  // "grants" or "denies", in the line before 31
};

using ClaimGrantTest = ClaimCaseTest<GrantCase>;

const std::string kEtcPolicies = "/etc/dbus-1/system.d/";
const std::string kSystemPolicies = "/usr/share/dbus-1/system.d/";

const std::string kDaemonPolicy = system_daemon_policy("pilo.acme.Viewer");

const std::string kDeniedToEveryone =
    "<busconfig><policy context=\"default\"><deny own=\"pilo.acme.Viewer\"/></policy></busconfig>\n";

// Every policy file that the bus reads keeps a name that it gives or
// denies from a second application: another application's, a system
// daemon's, one that denies it to everyone, wherever the bus configuration
// finds it; only the application's own file does not count, and a FIFO is
// never opened.
TEST_P(ClaimGrantTest, EveryOtherPolicyFileOfTheBusHoldsTheName) {
  const GrantCase& c = GetParam();
  install_other_application();
  const fs::path host = sandbox.host_path(c.path);
  if (c.policy.empty()) {
    fs::create_directories(host.parent_path());
    ASSERT_EQ(::mkfifo(host.c_str(), 0644), 0);
  } else if (c.link) {
    ASSERT_TRUE(sandbox.write_file("/etc/granting.conf", c.policy));
    fs::create_directories(host.parent_path());
    fs::create_symlink(sandbox.host_path("/etc/granting.conf"), host);
  } else {
    ASSERT_TRUE(sandbox.write_file(c.path, c.policy));
  }
  for (const char* command : {"validate", "config"}) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(exited_quietly(run_other(command, false), c.status));
    if (c.status != 0) {
      EXPECT_EQ(last_lines(sandbox.log(), 2),
                (Lines{{7, "Policy file " + c.path + " already " + c.rule + " pilo.acme.Viewer"},
                       {4, kOccupied + c.path + " already " + c.rule + " pilo.acme.Viewer."}}));
    }
  }
  EXPECT_EQ(entry(kOtherPolicyFile), c.status == 0 ? "file 0644" : "nothing");
  if (c.status != 0) {
    EXPECT_EQ(entry(kInterface), "nothing");
    EXPECT_EQ(leftover_temporaries(sandbox), std::vector<std::string>());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClaimGrantTest,
    ::testing::Values(
        GrantCase{"AnotherApplications", kEtcPolicies + "Viewer-ondrel.conf", policy_text(), false, 31, "grants"},
        GrantCase{"UnderAnyApplicationName", kEtcPolicies + "Third-ondrel.conf", policy_text("pilo-third"), false, 31,
                  "grants"},
        // The application's own file is an earlier config of its own.
        GrantCase{"ItsOwn", kEtcPolicies + "Other-ondrel.conf", policy_text("pilo-other"), false, 0},
        GrantCase{"ALongerName", kEtcPolicies + "Viewer-ondrel.conf",
                  replace_all(policy_text(), "pilo.acme.Viewer", "pilo.acme.ViewerTwo"), false, 0},
        // dbus-broker takes own= for every name below it too.
        GrantCase{"SystemDaemonAbove", kSystemPolicies + "pilo.acme.conf",
                  replace_all(kDaemonPolicy, "\"pilo.acme.Viewer\"", "\"pilo.acme\""), false, 31, "grants"},
        GrantCase{"SystemDaemonBelow", kSystemPolicies + "pilo.acme.Viewer.Sub.conf",
                  replace_all(kDaemonPolicy, "pilo.acme.Viewer", "pilo.acme.Viewer.Sub"), false, 31, "grants"},
        GrantCase{"NotWrittenByTheTool", kEtcPolicies + "local.conf", policy_text(), false, 31, "grants"},
        // The bus follows links in its policy directories, and so does the search.
        GrantCase{"ALinkIsFollowed", kEtcPolicies + "Viewer-ondrel.conf", policy_text(), true, 31, "grants"},
        // Read without blocking: a FIFO is never opened.
        GrantCase{"AFifo", kEtcPolicies + "Viewer-ondrel.conf", "", false, 0},
        // The daemon is not running and declares no activation: its policy alone holds the name.
        GrantCase{"SystemDaemon", kSystemPolicies + "pilo.acme.Viewer.conf", kDaemonPolicy, false, 31, "grants"},
        GrantCase{"SystemDaemonUnderAPrefix", kSystemPolicies + "pilo.acme.conf",
                  replace_all(kDaemonPolicy, "own=", "own_prefix="), false, 31, "grants"},
        // A name that no rule lets anyone own could never work.
        GrantCase{"DeniedToEveryone", kSystemPolicies + "deny.conf", kDeniedToEveryone, false, 31, "denies"},
        // The bus configuration includes it.
        GrantCase{"LocalBusConfiguration", "/etc/dbus-1/system-local.conf", kDeniedToEveryone, false, 31, "denies"},
        // The stock default policy denies every name: that is no claim.
        GrantCase{"DefaultDenial", kSystemPolicies + "default.conf",
                  "<busconfig><policy context=\"default\"><deny own=\"*\"/></policy></busconfig>\n", false, 0},
        // The bus reads every file as UTF-8, whatever it declares.
        GrantCase{"SystemDaemonDeclaringWindows1252", kSystemPolicies + "pilo.acme.Viewer.conf",
                  "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n" + kDaemonPolicy, false, 31, "grants"},
        // The bus leaves out a file that is not XML, and so does the search.
        GrantCase{"NotWellFormed", kSystemPolicies + "broken.conf", replace_all(kDaemonPolicy, "</busconfig>", ""),
                  false, 0}),
    CaseName());

// The demonstration: Viewer, without activation and not on the bus, has
// its claim; Other declares the same name and is refused by validate and
// config, and Other's remove then takes none of Viewer's artefacts.
TEST_F(ClaimConfigTest, ASecondApplicationCannotTakeAClaimedName) {
  install_application();
  install_other_application();
  ASSERT_TRUE(exited_quietly(config(false), 0));
  for (const char* command : {"validate", "config"}) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(exited_quietly(run_other(command, false), 31));
    EXPECT_EQ(last_lines(sandbox.log(), 2), kOccupiedByViewer);
  }
  EXPECT_EQ(entry(kOtherPolicyFile), "nothing");
  EXPECT_EQ(sandbox.read_file(kPolicy), policy_text());
  // Viewer itself is not held up by its own policy file.
  EXPECT_TRUE(exited_quietly(run_ondrel("validate", false), 0));
}

struct NestedNamesCase {
  std::string name;
  std::string first;   // Viewer's name, configured first
  std::string second;  // Other's name, refused
};

using ClaimNestedNamesTest = ClaimCaseTest<NestedNamesCase>;

// On dbus-broker own="N" lets its user own every name below N too: after
// Viewer's config of one name, Other's config of a name below or above it
// would hand one of the two users the other's name, and is refused.
TEST_P(ClaimNestedNamesTest, ASecondApplicationCannotClaimANameBelowOrAbove) {
  const NestedNamesCase& c = GetParam();
  const auto run_app = [&](std::string_view app, std::string_view user, std::string_view bus, const char* command) {
    const fs::path manifest = sandbox.write_manifest(std::string(app) + ".json",
                                                     ViewerManifest{.app = std::string(app), .bus = std::string(bus)}.json());
    sandbox.clear_log();
    return sandbox.run({Sandbox::ondrel_command(command).string(), manifest.string(), std::string(user)});
  };
  install_application(/*with_interface=*/false);
  install_other_application();
  ASSERT_TRUE(exited_quietly(run_app("Viewer", "pilo-viewer", c.first, "config"), 0));
  for (const char* command : {"validate", "config"}) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(exited_quietly(run_app("Other", "pilo-other", c.second, command), 31));
    EXPECT_EQ(last_lines(sandbox.log(), 2),
              (Lines{{7, "Policy file " + std::string(kPolicy) + " already grants " + c.second},
                     {4, "Err: The bus name is already occupied by another unit. " + std::string(kPolicy) +
                             " already grants " + c.second + "."}}));
  }
  EXPECT_EQ(entry(kOtherPolicyFile), "nothing");
  EXPECT_EQ(sandbox.read_file(kPolicy), replace_all(policy_text(), "pilo.acme.Viewer", c.first));
}

INSTANTIATE_TEST_SUITE_P(Cases, ClaimNestedNamesTest,
                         ::testing::Values(NestedNamesCase{"Below", "com.example.QaTool", "com.example.QaTool.Sub"},
                                           NestedNamesCase{"FarBelow", "com.example.QaTool", "com.example.QaTool.A.B"},
                                           NestedNamesCase{"Above", "com.example.QaTool.Sub", "com.example.QaTool"}),
                         CaseName());

// A bus-activated claim that nothing runs: its own activation file keeps a
// second config and validate from going on, and the refusal says that the
// file is the application's own claim, which remove gives up. For another
// application that declares the same name the same file is a conflict.
TEST_F(ClaimConfigTest, ItsOwnEarlierClaimIsToldFromAnotherApplications) {
  install_application();
  install_other_application();
  ASSERT_TRUE(exited_quietly(config(), 0));
  for (const char* command : {"validate", "config"}) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(exited_quietly(run_ondrel(command, true), 31));
    EXPECT_EQ(sandbox.log().back(),
              warning(kOccupied + std::string(kService) + " is this application\u2019s own claim: remove gives it up."));
    EXPECT_TRUE(exited_quietly(run_other(command), 31));
    EXPECT_EQ(sandbox.log().back(), warning(kOccupied + std::string(kService) + " declares pilo.acme.Viewer."));
  }
  expect_full_claim();
  EXPECT_TRUE(exited_quietly(remove(), 0));
  EXPECT_TRUE(exited_quietly(config(), 0));
}

// Other's remove (the rollback of its failed install) leaves Viewer's
// activation file and interface link, with one warning each.
TEST_F(ClaimRemoveTest, TakesNothingOfAnotherApplicationsClaim) {
  install_application();
  ASSERT_TRUE(exited_quietly(config(), 0));
  EXPECT_TRUE(exited_quietly(run_other("remove"), 0));
  EXPECT_EQ(last_lines(sandbox.log(), 3),
            (Lines{{4, "Not removing " + std::string(kInterface) + ": it was not made for Other"},
                   {4, "Not removing " + std::string(kService) + ": it was not made for Other"},
                   {6, "Ok: Nothing to remove: Other holds no claim on pilo.acme.Viewer."}}));
  expect_full_claim();
  // Viewer's own remove still takes everything.
  EXPECT_TRUE(exited_quietly(remove(), 0));
  expect_only_remaining({});
}

// A package whose config was refused because another application's unit
// held the name can still be removed: with nothing of its own in place its
// remove asks nobody who holds the name and ends with 0. Once anything of
// its own stands, the holder is asked again and keeps it from going.
TEST_F(ClaimRemoveTest, AnApplicationWithoutAClaimIsRemovedWhoeverHoldsTheName) {
  install_application();
  ASSERT_TRUE(exited_quietly(config(), 0));
  ASSERT_TRUE(sandbox.script_busctl(0,
                                    "NAME PID PROCESS USER CONNECTION UNIT SESSION DESCRIPTION\n"
                                    "pilo.acme.Viewer 4242 viewer pilo-viewer :1.9 sdkViewer-dbus.service - -\n"));
  EXPECT_TRUE(exited_quietly(run_other("config"), 31));
  const std::size_t asked = sandbox.busctl_calls().size();
  EXPECT_TRUE(exited_quietly(run_other("remove"), 0));
  EXPECT_EQ(sandbox.log().back(), info("Ok: Nothing to remove: Other holds no claim on pilo.acme.Viewer."));
  EXPECT_EQ(sandbox.busctl_calls().size(), asked) << "remove asked the bus";
  expect_full_claim();

  const std::string other_unit_copy = "/etc/systemd/system/sdkOther-dbus.service";
  ASSERT_TRUE(sandbox.write_file(other_unit_copy, fixture("sdkViewer.service")));
  EXPECT_TRUE(exited_quietly(run_other("remove"), 31));
  EXPECT_EQ(sandbox.log().back().priority, 4);
  EXPECT_TRUE(sandbox.log().back().message.starts_with(
      "Err: The appName does not match unit currently acquiring the D-Bus name!"));
  EXPECT_EQ(entry(other_unit_copy), "file 0644");
  expect_full_claim();
}

struct ForeignEntryCase {
  std::string name;
  std::string path;  // of the artefact that is replaced
  std::string kind;  // "file", "link" or "directory"
  std::string content;  // the file's text or the link's target
};

using ClaimRemoveForeignTest = ClaimCaseTest<ForeignEntryCase>;

// What stands at the two paths named after the D-Bus name without being
// this application's stays; the rest of the claim goes.
TEST_P(ClaimRemoveForeignTest, LeavesWhatIsNotItsOwn) {
  const ForeignEntryCase& c = GetParam();
  install_application();
  ASSERT_TRUE(exited_quietly(config(), 0));
  const fs::path host = sandbox.host_path(c.path);
  fs::remove(host);
  if (c.kind == "link") {
    fs::create_symlink(c.content, host);
  } else if (c.kind == "directory") {
    fs::create_directories(host);
  } else {
    ASSERT_TRUE(sandbox.write_file(c.path, c.content));
  }
  const std::string before = entry(c.path);
  EXPECT_TRUE(exited_quietly(remove(), 0));
  EXPECT_EQ(last_lines(sandbox.log(), 2),
            (Lines{{4, "Not removing " + c.path + ": it was not made for Viewer"}, {6, "Ok: Removed!"}}));
  EXPECT_EQ(entry(c.path), before);
  expect_only_remaining({c.path});
}

const std::string kOthersService = replace_all(std::string(kServiceText), "sdkViewer-dbus", "sdkOther-dbus");

INSTANTIATE_TEST_SUITE_P(
    Cases, ClaimRemoveForeignTest,
    ::testing::Values(
        ForeignEntryCase{"LinkToAnotherPackage", std::string(kInterface), "link", std::string(kOtherInterfaceSource)},
        ForeignEntryCase{"LinkWithALongerTarget", std::string(kInterface), "link",
                         std::string(kInterfaceSource) + "x"},
        ForeignEntryCase{"RelativeLink", std::string(kInterface), "link", "../../../packages/Viewer/pilo.acme.Viewer.xml"},
        ForeignEntryCase{"FileAtTheLink", std::string(kInterface), "file", "<node/>\n"},
        ForeignEntryCase{"AnotherApplicationsActivation", std::string(kService), "file", kOthersService},
        ForeignEntryCase{"UnitNamedInAComment", std::string(kService), "file",
                         "[D-BUS Service]\nName=pilo.acme.Viewer\n# SystemdService=sdkViewer-dbus.service\n"},
        ForeignEntryCase{"LinkAtTheActivationFile", std::string(kService), "link", "/etc/viewer.service"},
        ForeignEntryCase{"DirectoryAtTheActivationFile", std::string(kService), "directory", ""}),
    CaseName());

struct LinkedRemoveCase {
  std::string name;
  std::string directory;           // made a link to a directory elsewhere holding what it held
  std::vector<std::string> extra;  // more files put there
  bool dangling;                   // the link points nowhere instead
  Lines last;
  std::vector<std::string> remaining;
};

using ClaimRemoveThroughLinkTest = ClaimCaseTest<LinkedRemoveCase>;

// What a directory holds, entry by entry.
std::vector<std::string> listing(const Sandbox& sandbox, const fs::path& dir) {
  std::vector<std::string> entries;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    entries.push_back(e.path().filename().string() + ": " + entry_at(sandbox, e.path().string()).summary());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// A directory of the claim that is a link leads to files that root must not
// delete, even those that look like the claim's own: they stay, with a
// warning, and the rest of the claim goes.
TEST_P(ClaimRemoveThroughLinkTest, DeletesNothingThroughIt) {
  const LinkedRemoveCase& c = GetParam();
  install_application();
  ASSERT_TRUE(exited_quietly(config(), 0));
  const fs::path elsewhere = sandbox.root() / "elsewhere";
  const fs::path link = sandbox.host_path(c.directory);
  const fs::path target = c.dangling ? elsewhere / "gone" : elsewhere;
  if (c.dangling) {
    fs::remove_all(link);
  } else {
    fs::rename(link, elsewhere);
  }
  for (const std::string& name : c.extra) {
    ASSERT_TRUE(sandbox.write_file((elsewhere / name).string(), "precious\n"));
  }
  fs::create_symlink(target, link);
  const std::vector<std::string> before = listing(sandbox, elsewhere);

  EXPECT_TRUE(exited_quietly(remove(), 0));
  EXPECT_EQ(last_lines(sandbox.log(), c.last.size()), c.last);
  EXPECT_EQ(entry(c.directory), "link -> " + target.string());
  EXPECT_EQ(listing(sandbox, elsewhere), before);
  expect_only_remaining(c.remaining);
}

LogRecord not_made_for_viewer(std::string_view path) {
  return {4, "Not removing " + std::string(path) + ": it was not made for Viewer"};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClaimRemoveThroughLinkTest,
    ::testing::Values(
        LinkedRemoveCase{"Dropin",
                         std::string(kDropinDirectory),
                         {"60-ondrel.conf.ondrel"},
                         false,
                         {not_made_for_viewer(kDropin), not_made_for_viewer(kDropinDirectory), {6, "Ok: Removed!"}},
                         {kDropin, kDropinDirectory}},
        // Nothing stands behind the link, so only the link itself is named.
        LinkedRemoveCase{"DanglingDropin",
                         std::string(kDropinDirectory),
                         {},
                         true,
                         {{6, "Ok: No owner of the D-Bus name was found!"},
                          not_made_for_viewer(kDropinDirectory),
                          {6, "Ok: Removed!"}},
                         {kDropinDirectory}},
        LinkedRemoveCase{"Interfaces",
                         "/usr/local/share/dbus-1/interfaces",
                         {},
                         false,
                         {{6, "Ok: No owner of the D-Bus name was found!"},
                          not_made_for_viewer(kInterface),
                          {6, "Ok: Removed!"}},
                         {kInterface}},
        LinkedRemoveCase{"Services",
                         "/usr/local/share/dbus-1/system-services",
                         {},
                         false,
                         {{6, "Ok: No owner of the D-Bus name was found!"},
                          not_made_for_viewer(kService),
                          {6, "Ok: Removed!"}},
                         {kService}}),
    CaseName());

struct LinkAtFileCase {
  std::string name;
  std::string path;  // a file artefact replaced by a link
  bool to_directory;
};

using ClaimRemoveLinkAtFileTest = ClaimCaseTest<LinkAtFileCase>;

// A link at a file artefact's own name is the claim's to remove: the link
// goes, and what it points to stays as it was.
TEST_P(ClaimRemoveLinkAtFileTest, RemovesTheLinkNotItsTarget) {
  const LinkAtFileCase& c = GetParam();
  install_application();
  ASSERT_TRUE(exited_quietly(config(), 0));
  const fs::path victim = sandbox.root() / "victim";
  if (c.to_directory) {
    fs::create_directories(victim);
  } else {
    ASSERT_TRUE(sandbox.write_file(victim.string(), "precious\n", 0600));
  }
  fs::remove(sandbox.host_path(c.path));
  fs::create_symlink(victim, sandbox.host_path(c.path));
  const std::string before = entry(victim.string());

  EXPECT_TRUE(exited_quietly(remove(), 0));
  EXPECT_EQ(sandbox.log(),
            (kRemoveStartLines + Lines{{6, "Ok: No owner of the D-Bus name was found!"}, {6, "Ok: Removed!"}}));
  expect_only_remaining({});
  EXPECT_EQ(entry(victim.string()), before);
  if (!c.to_directory) {
    EXPECT_EQ(sandbox.read_file(victim.string()), "precious\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClaimRemoveLinkAtFileTest,
                         ::testing::Values(LinkAtFileCase{"Policy", std::string(kPolicy), false},
                                           LinkAtFileCase{"UnitCopy", std::string(kUnit), false},
                                           LinkAtFileCase{"UnitCopyToADirectory", std::string(kUnit), true},
                                           LinkAtFileCase{"Dropin", std::string(kDropin), false}),
                         CaseName());

// ---- the real readers of the artefacts ----------------------------------------

class ClaimConsumerTest : public ClaimTest {
 protected:
  // These tests talk to the sandbox's real bus.
  void prepare() override {}

  [[nodiscard]] std::string daemon_log() const { return sandbox.read_file("bus/daemon.log").value_or(""); }

  // Calls a method on the name as the given user of the sandbox.
  RunResult call_as(std::string_view uid, std::string_view interface) {
    const std::string id(uid);
    return sandbox.run({"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "busctl", "call",
                        "pilo.acme.Viewer", "/pilo/acme/Viewer", std::string(interface), "Ping"});
  }

  // Whether the bus let the call through: it reached the holder, which
  // answers its own interface and refuses any other.
  static bool reached_the_holder(const RunResult& call) { return call.err.find("Access denied") == std::string::npos; }
};

// The bus loads the policy file and lets only the application's user (and
// root) own the name; others may call it, except on the platform's back-end
// interface, which only the application's user and root may reach.
TEST_F(ClaimConsumerTest, BusEnforcesThePolicy) {
  ONDREL_REQUIRE_USER_SWITCHING(sandbox);
  install_application();
  ASSERT_TRUE(sandbox.start_system_bus());
  EXPECT_FALSE(sandbox.own_name("pilo.acme.Viewer", "pilo-viewer")) << "owned before any policy allowed it";

  ASSERT_TRUE(exited_quietly(config(false), 0));
  ASSERT_TRUE(sandbox.reload_system_bus());
  EXPECT_EQ(daemon_log().find("Viewer-ondrel.conf"), std::string::npos) << daemon_log();
  EXPECT_FALSE(sandbox.own_name("pilo.acme.Viewer", "pilo-other"));
  ASSERT_TRUE(sandbox.own_name("pilo.acme.Viewer", "pilo-viewer")) << daemon_log();

  const RunResult allowed = call_as("61002", "pilo.ondrel.test.Owner");
  EXPECT_EQ(allowed.exit_code, 0) << allowed;
  EXPECT_EQ(allowed.out, "s \"pong\"\n");
  struct Call {
    std::string caller;
    std::string uid;
    bool reaches;
  };
  for (const Call& c :
       {Call{"another user", "61002", false}, Call{"the application's user", "61001", true}, Call{"root", "0", true}}) {
    SCOPED_TRACE(c.caller);
    const RunResult call = call_as(c.uid, kRestrictedBackendInterface);
    EXPECT_NE(call.exit_code, 0) << call;
    EXPECT_EQ(reached_the_holder(call), c.reaches) << call;
  }
}

// An upgrade: the old version's prerm removes the claim while its process
// still holds the name, and the new version's postinst claims it again. The
// bus leaves the name with its holder when the policy file goes, but lets
// nobody else call it then; root's questions (NameHasOwner, busctl list)
// still answer, so remove and config both find the name held and judge it
// by the holder's unit.
TEST_F(ClaimConsumerTest, AHeldNameIsHeldWhileThePolicyIsGone) {
  ONDREL_REQUIRE_USER_SWITCHING(sandbox);
  install_application();
  ASSERT_TRUE(exited_quietly(config(false), 0));
  ASSERT_TRUE(sandbox.start_system_bus());
  ASSERT_TRUE(sandbox.own_name("pilo.acme.Viewer", "pilo-viewer")) << daemon_log();
  const RunResult listing = sandbox.run({"busctl", "list"});
  ASSERT_EQ(listing.exit_code, 0) << listing;
  const bool own_unit = lists_viewers_own_unit(busctl_list_words(listing.out, "pilo.acme.Viewer"));

  EXPECT_TRUE(exited_quietly(remove(false), own_unit ? 0 : 31)) << "busctl list:\n" << listing.out;
  if (!own_unit) {
    // Where the test runs, busctl lists its helpers in a unit of another.
    EXPECT_TRUE(sandbox.log().back().message.starts_with(
        "Err: The appName does not match unit currently acquiring the D-Bus name! pilo.acme.Viewer is held by "))
        << ::testing::PrintToString(sandbox.log().back());
    return;
  }
  const LogRecord upgrade{6, "Ok: This is an upgrade!"};
  EXPECT_EQ(last_lines(sandbox.log(), 2), (Lines{upgrade, {6, "Ok: Removed!"}}));
  EXPECT_EQ(entry(kPolicy), "nothing");
  ASSERT_TRUE(sandbox.reload_system_bus());
  std::vector<std::string> asked = owner_question("pilo.acme.Viewer");
  asked.insert(asked.begin(), "busctl");
  EXPECT_EQ(sandbox.run(asked).out, "b true\n");
  for (const char* uid : {"61002", "0"}) {
    SCOPED_TRACE(uid);
    const RunResult refused = call_as(uid, "pilo.ondrel.test.Owner");
    EXPECT_FALSE(reached_the_holder(refused)) << refused;
  }

  EXPECT_TRUE(exited_quietly(config(false), 0));
  const Lines configured = sandbox.log();
  EXPECT_NE(std::find(configured.begin(), configured.end(), upgrade), configured.end())
      << ::testing::PrintToString(configured);
  EXPECT_EQ(last_lines(configured, 1), (Lines{{6, "Ok: Configured!"}}));
  EXPECT_EQ(sandbox.read_file(kPolicy), policy_text());
  ASSERT_TRUE(sandbox.reload_system_bus());
  EXPECT_EQ(call_as("61002", "pilo.ondrel.test.Owner").out, "s \"pong\"\n");
}

// Why a user name may not hold "--": it would stand in an XML comment of the
// policy file, which the bus then cannot parse and skips.
TEST_F(ClaimConsumerTest, BusSkipsAPolicyForADoubleHyphenUser) {
  ONDREL_REQUIRE_USER_SWITCHING(sandbox);
  install_application();
  const fs::path passwd = sandbox.host_path("/etc/passwd");
  const fs::path group = sandbox.host_path("/etc/group");
  std::ofstream(passwd, std::ios::app)
      << "pilo--viewer:x:61004:61004:ondrel test user:/nonexistent:/usr/sbin/nologin\n";
  std::ofstream(group, std::ios::app) << "pilo--viewer:x:61004:\n";

  EXPECT_TRUE(exited_quietly(config(false, "pilo--viewer"), 41));
  EXPECT_EQ(last_lines(sandbox.log(), 1), (Lines{{4, "Err: Invalid username pilo--viewer!"}}));
  EXPECT_EQ(entry(kPolicy), "nothing");

  // The file that config would have written for that user.
  ASSERT_TRUE(sandbox.write_file(kPolicy, policy_text("pilo--viewer")));
  ASSERT_TRUE(sandbox.start_system_bus());
  EXPECT_NE(daemon_log().find("Error in file " + std::string(kPolicy) + ", line 3"), std::string::npos)
      << daemon_log();
  EXPECT_FALSE(sandbox.own_name("pilo.acme.Viewer", "pilo--viewer"));
}

// With the real bus: Viewer holds its name; Other's claim on it is refused,
// and after Other's remove Viewer still holds the name and nobody else can
// take it.
TEST_F(ClaimConsumerTest, ASecondClaimOnAHeldNameIsRefused) {
  ONDREL_REQUIRE_USER_SWITCHING(sandbox);
  install_application();
  install_other_application();
  ASSERT_TRUE(sandbox.start_system_bus());
  ASSERT_TRUE(exited_quietly(config(false), 0));
  ASSERT_TRUE(sandbox.reload_system_bus());
  ASSERT_TRUE(sandbox.own_name("pilo.acme.Viewer", "pilo-viewer")) << daemon_log();

  for (const char* command : {"validate", "config"}) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(exited_quietly(run_other(command, false), 31));
    EXPECT_EQ(last_lines(sandbox.log(), 1), (Lines{{4, kOccupied + std::string(kPolicy) + " already grants pilo.acme.Viewer."}}));
  }
  EXPECT_EQ(entry(kOtherPolicyFile), "nothing");

  EXPECT_TRUE(exited_quietly(run_other("remove", false), 0));
  EXPECT_EQ(entry(kInterface), "link -> " + std::string(kInterfaceSource));
  EXPECT_EQ(sandbox.read_file(kPolicy), policy_text());
  ASSERT_TRUE(sandbox.reload_system_bus());
  const RunResult owner = sandbox.run({"busctl", "--system", "status", "--no-pager", "pilo.acme.Viewer"});
  EXPECT_EQ(owner.exit_code, 0) << owner;
  EXPECT_NE(owner.out.find("UID=61001"), std::string::npos) << owner;
  EXPECT_FALSE(sandbox.own_name("pilo.acme.Viewer", "pilo-other"));
}

// How another package's manifest comes to name the Viewer.
enum class ForeignManifest { names_the_application, links_to_its_manifest };

struct OwnerCase {
  std::string name;
  ForeignManifest manifest;
};

class ClaimOwnerTest : public ClaimConsumerTest, public ::testing::WithParamInterface<OwnerCase> {};

// Another package (run by pilo-other) whose manifest names the Viewer
// neither replaces the Viewer's claim nor removes it: on the real bus,
// pilo-viewer keeps its name and pilo-other cannot own it.
TEST_P(ClaimOwnerTest, AnotherUserNeitherReplacesNorRemovesTheClaim) {
  ONDREL_REQUIRE_USER_SWITCHING(sandbox);
  install_application();
  ASSERT_TRUE(exited_quietly(config(), 0));
  ASSERT_TRUE(sandbox.start_system_bus());
  ASSERT_TRUE(sandbox.own_name("pilo.acme.Viewer", "pilo-viewer")) << daemon_log();

  const std::string manifest = "/usr/local/packages/Other/manifest.json";
  if (GetParam().manifest == ForeignManifest::names_the_application) {
    ASSERT_TRUE(sandbox.write_file(manifest, viewer_json(true)));
  } else {
    ASSERT_TRUE(sandbox.write_file("/usr/local/packages/Viewer/manifest.json", viewer_json(true)));
    fs::create_directories(sandbox.host_path(manifest).parent_path());
    fs::create_symlink("../Viewer/manifest.json", sandbox.host_path(manifest));
  }
  const LogRecord owned_by_viewer{7, "Policy file " + kPolicy + " grants ownership to pilo-viewer"};
  const std::vector<std::pair<std::string, Lines>> refusals = {
      {"config", {owned_by_viewer, {4, "Err: The claim of Viewer belongs to pilo-viewer, not to pilo-other!"}}},
      {"remove", {owned_by_viewer, {4, "Err: Not removing the claim of Viewer: it belongs to pilo-viewer!"}}}};
  for (const auto& [command, lines] : refusals) {
    SCOPED_TRACE(command);
    sandbox.clear_log();
    const RunResult result =
        sandbox.run({Sandbox::ondrel_command(command).string(), sandbox.host_path(manifest).string(), "pilo-other"});
    EXPECT_TRUE(exited_quietly(result, command == "config" ? 36 : 52));
    EXPECT_EQ(last_lines(sandbox.log(), 2), lines);
    expect_full_claim();
  }

  ASSERT_TRUE(sandbox.reload_system_bus());
  const RunResult owner = sandbox.run({"busctl", "--system", "status", "--no-pager", "pilo.acme.Viewer"});
  EXPECT_NE(owner.out.find("UID=61001"), std::string::npos) << owner;
  EXPECT_FALSE(sandbox.own_name("pilo.acme.Viewer", "pilo-other"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ClaimOwnerTest,
                         ::testing::Values(OwnerCase{"AppNameOfAnotherApplication",
                                                     ForeignManifest::names_the_application},
                                           OwnerCase{"LinkToItsManifest", ForeignManifest::links_to_its_manifest}),
                         CaseName());

TEST_F(ClaimConsumerTest, BusListsTheNameAsActivatable) {
  install_application();
  ASSERT_TRUE(sandbox.start_system_bus());
  const auto activatable = [this] {
    const RunResult list = sandbox.run({"busctl", "list", "--activatable", "--no-legend"});
    EXPECT_EQ(list.exit_code, 0) << list;
    std::istringstream lines(list.out);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string name;
      if (words >> name && name == "pilo.acme.Viewer") {
        return line.find("(activatable)") != std::string::npos;
      }
    }
    return false;
  };
  EXPECT_FALSE(activatable());

  ASSERT_TRUE(exited_quietly(config(), 0));
  ASSERT_TRUE(sandbox.reload_system_bus());
  EXPECT_TRUE(activatable()) << daemon_log();
}

// systemd reads the unit copy with its drop-in, where it stands, and finds
// nothing to complain about.
TEST_F(ClaimConsumerTest, SystemdAcceptsTheUnitWithItsDropin) {
  install_application();
  ASSERT_TRUE(exited_quietly(config(), 0));
  const std::vector<std::string> verify = {"systemd-analyze", "verify", fs::path(kUnit).filename().string()};
  const RunResult accepted = sandbox.run(verify);
  EXPECT_EQ(accepted.exit_code, 0) << accepted;
  EXPECT_EQ(accepted.out + accepted.err, "") << accepted;

  // The drop-in is really read: it makes the unit a D-Bus service, which
  // without its bus name systemd refuses.
  ASSERT_TRUE(sandbox.write_file(kDropin, replace_all(std::string(kDropinText), "BusName=pilo.acme.Viewer\n", "")));
  const RunResult refused = sandbox.run(verify);
  EXPECT_NE(refused.exit_code, 0) << refused;
}

}  // namespace
}  // namespace ondrel::test
