#pragma once

// The end-to-end tests run ondrel and its helpers inside a sandbox: a private
// mount namespace (tests/sandbox/ondrel-sandbox) in which /etc, /usr/local,
// /run, /tmp, /var/tmp, /usr/share/dbus-1 and the packaged D-Bus service
// directories are scratch directories under a fresh root. The machine's own
// system directories are never written.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/files.hpp"
#include "support/helper_process.hpp"
#include "support/log_record.hpp"

namespace ondrel::test {

// How a command run inside the sandbox ended, and what it printed.
struct RunResult {
  int exit_code = -1;  // -1 when the command did not exit normally
  int signal = 0;      // the signal that ended it, if one did
  std::string out;
  std::string err;
};
std::ostream& operator<<(std::ostream& os, const RunResult& result);

using Environment = std::vector<std::pair<std::string, std::string>>;

// A fresh sandbox root per instance, deleted with it (all mounts live in the
// children's namespaces only, so nothing else is left behind). Set
// ONDREL_KEEP_SANDBOX=1 to keep the root for a look after a failure.
class Sandbox {
 public:
  Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;
  ~Sandbox();

  // Empty when the sandbox works; otherwise why not. unavailable() tells a
  // machine that cannot make a private namespace from a broken harness.
  [[nodiscard]] const std::string& problem() const { return problem_; }
  [[nodiscard]] bool unavailable() const { return unavailable_; }

  // Whether runs can take on another user's identity (setpriv): only when the
  // sandbox runs as the real root, not in an unprivileged user namespace.
  [[nodiscard]] bool can_switch_users() const;

  [[nodiscard]] const std::filesystem::path& root() const { return root_; }
  // Where a path seen inside the sandbox lives on the host: /etc/...,
  // /usr/local/..., /run/... (copied into each run's /run), /tmp/...,
  // /var/tmp/...,
  // /usr/share/dbus-1/system-services/..., the rest of /usr/share/dbus-1/...
  // (a copy of the system bus configuration and a scratch system.d) and
  // /lib/dbus-1/system-services/... (visible inside only where the host has
  // that directory). A relative path
  // and a path under root() stand for themselves under root(). Anything else
  // gives an empty path.
  [[nodiscard]] std::filesystem::path host_path(std::string_view sandbox_path) const;
  // Writes a file with exactly this mode, creating its parent directories.
  bool write_file(std::string_view sandbox_path, std::string_view contents, mode_t mode = 0644);
  [[nodiscard]] std::optional<std::string> read_file(std::string_view sandbox_path) const;
  // Writes root()/manifests/<name> and returns its path (empty on failure).
  std::filesystem::path write_manifest(std::string_view name, std::string_view json);

  // The installed command of this name (config, remove, validate, ondrel).
  [[nodiscard]] static std::filesystem::path ondrel_command(std::string_view name);
  // A symbolic link root()/links/<name> to the installed executable; the
  // name may hold "/" to make the link in a subdirectory.
  std::filesystem::path ondrel_link(std::string_view name);

  // From now on, runs see the busctl shim: the bus daemon's NameHasOwner
  // answers "b true" when owner_status is 0, "b false" when it is 1, and
  // otherwise busctl fails with that status; "busctl list" prints
  // list_output and exits with list_status. Without it the real busctl runs.
  bool script_busctl(int owner_status, std::string_view list_output, int list_status = 0);
  // From now on, the shim's NameHasOwner writes this many bytes before its
  // answer.
  bool script_busctl_owner_bytes(std::uintmax_t bytes);
  // From now on the shim finds no owner of any name and `busctl list`
  // fails, so that no run depends on a bus.
  bool answer_nobody_on_the_bus() { return script_busctl(1, "", 1); }
  // The argument vectors of the shim's calls, in order.
  [[nodiscard]] std::vector<std::vector<std::string>> busctl_calls() const;

  // Runs argv inside the sandbox, in root(), with stdin from /dev/null,
  // ONDREL_TEST_LOG set and, once the bus runs, DBUS_SYSTEM_BUS_ADDRESS
  // pointing at it; env adds or replaces variables. No shell is involved.
  RunResult run(const std::vector<std::string>& argv, const Environment& env = {});

  // The lines that the runs logged so far (each call of the logger must have
  // the tool's form), and a fresh start for them.
  [[nodiscard]] LogRecords log() const;
  void clear_log();

  // Starts a private system bus inside the sandbox and waits until it
  // listens. It runs on the system's own bus configuration (the sandbox's
  // copy of /usr/share/dbus-1/system.conf, made by
  // tests/sandbox/bus/system-bus-config): policy from the sandbox's
  // /usr/share/dbus-1/system.d and /etc/dbus-1, activatable names from its
  // standard service directories. As on a real system, nobody, root
  // included, owns or calls a name that no policy file lets them.
  bool start_system_bus();
  [[nodiscard]] const std::string& bus_address() const { return bus_address_; }
  // Makes the bus read its configuration again now, e.g. after a policy file
  // was written (it also notices that by itself, but only some time later).
  bool reload_system_bus();
  // Has a helper own the name on the bus, as root or as a user of the
  // sandbox's /etc/passwd, and serve an object at the name's object path
  // (unless serve_object is false). Returns whether the bus gave it the
  // name; it serves until destruction.
  bool own_name(std::string_view name, std::optional<std::string_view> user = std::nullopt, bool serve_object = true);
  // Asks the bus for each name in turn, as root or as a user of the
  // sandbox's /etc/passwd with the groups that its /etc/group gives it, and
  // gives each back at once: the names that the bus let it own, or nothing
  // (and a failure) when the asking broke down.
  std::optional<std::vector<std::string>> names_ownable_by(const std::vector<std::string>& names,
                                                           std::optional<std::string_view> user = std::nullopt);
  // Installs what a system daemon's package brings for its name, so that
  // root may own it: /usr/share/dbus-1/system.d/<name>.conf with
  // system_daemon_policy(name). The bus reads it when it starts or reloads.
  bool install_system_daemon_policy(std::string_view name);

 private:
  // Starts argv inside the sandbox; fds maps descriptors of ours to the
  // child's numbers. Fails the test and returns a child that never started
  // when the start fails.
  HelperProcess spawn_inside(const std::vector<std::string>& argv, const Environment& env,
                             const std::vector<std::pair<int, int>>& fds);
  [[nodiscard]] std::vector<std::string> environment(const Environment& extra) const;
  bool install_shim(std::string_view name);
  // The bus owner helper's copy in the root (empty on failure), and the
  // start of a command line that runs what follows as user.
  std::filesystem::path bus_owner_binary();
  std::optional<std::vector<std::string>> as_user(std::optional<std::string_view> user, bool with_groups);

  std::filesystem::path root_;
  std::string problem_;
  bool unavailable_ = false;
  std::string bus_address_;
  HelperProcess bus_;
  std::vector<HelperProcess> owners_;
};

// The arguments of the busctl call that asks the bus daemon whether someone
// owns name.
[[nodiscard]] std::vector<std::string> owner_question(const std::string& name);

// The words of the lines of `busctl list` that begin with name, as far as
// the tool looks at them (six).
[[nodiscard]] std::vector<std::string> busctl_list_words(const std::string& listing, const std::string& name);

// Whether the tool takes these words for the Viewer's own unit, which makes
// a held name an upgrade: no unit column, "-" (no unit), sdkViewer.service
// or sdkViewer-dbus.service. What busctl lists for a helper of the sandbox
// depends on where the test runs: it takes the unit from the helper's
// control group.
[[nodiscard]] bool lists_viewers_own_unit(const std::vector<std::string>& words);

// A system daemon's policy file: root owns the name, everyone may call it.
[[nodiscard]] std::string system_daemon_policy(std::string_view name);

// Every file named *.ondrel (a temporary file of the tool's writer) under
// the sandbox's /etc and /usr/local, as a sandbox path.
[[nodiscard]] std::vector<std::string> leftover_temporaries(const Sandbox& sandbox);

// What stands at a path of the sandbox (support/files.hpp), without
// following a final link.
[[nodiscard]] Entry entry_at(const Sandbox& sandbox, std::string_view sandbox_path);

// Whether this run must not skip tests that need the sandbox (CI=true).
bool sandbox_required();

}  // namespace ondrel::test

// Skips the test, or fails it under CI, where everything must run.
#define ONDREL_SKIP_UNLESS_REQUIRED(message)  \
  do {                                        \
    if (::ondrel::test::sandbox_required()) { \
      FAIL() << (message);                    \
    }                                         \
    GTEST_SKIP() << (message);                \
  } while (false)

// Use at the start of a test (or in SetUp): skips the test when the machine
// cannot run the sandbox (fails it under CI), and fails it whenever the
// sandbox is broken.
#define ONDREL_REQUIRE_SANDBOX(sandbox)                 \
  do {                                                  \
    if ((sandbox).unavailable()) {                      \
      ONDREL_SKIP_UNLESS_REQUIRED((sandbox).problem()); \
    }                                                   \
    if (!(sandbox).problem().empty()) {                 \
      FAIL() << (sandbox).problem();                    \
    }                                                   \
  } while (false)

// For tests that run helpers as the test users (own_name with a user).
#define ONDREL_REQUIRE_USER_SWITCHING(sandbox)                           \
  do {                                                                   \
    if (!(sandbox).can_switch_users()) {                                 \
      ONDREL_SKIP_UNLESS_REQUIRED(                                       \
          "the sandbox runs in a user namespace and cannot switch users" \
          " (run the tests as root)");                                   \
    }                                                                    \
  } while (false)

namespace ondrel::test {

// The one fixture of the tests that run in a sandbox of their own. SetUp
// checks the sandbox (ONDREL_REQUIRE_SANDBOX) and only then has prepare()
// put into it what the fixture's tests start from, so that a fixture says
// what it prepares and nothing else: it overrides prepare(), not SetUp(). A
// fatal failure in prepare() ends the test before its body; a prepare() that
// builds on another one calls it first and returns when
// IsSkipped() || HasFatalFailure().
class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ONDREL_REQUIRE_SANDBOX(sandbox);
    prepare();
  }
  virtual void prepare() {}

  Sandbox sandbox;
};

}  // namespace ondrel::test
