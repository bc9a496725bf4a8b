// Failing system calls, in the process: a fault plan (system_call_faults.hpp)
// makes the tool's own wrappers fail one call, or the calls on one path,
// with a chosen error. Each case runs config or remove through the front end
// inside the sandbox, in a child of this test started for that case, and
// must end with its status and warnings, never by a signal, and leave each
// artefact either as it was or as a complete run writes it.
//
// What only the kernel shows (interrupted calls, a kernel without a call,
// a kill at any call) stays with strace: faults_syscall_test.cpp and
// faults_crash_test.cpp.

#include <fcntl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "faults_support.hpp"
#include "front_end/front_end.hpp"
#include "records/exit_status.hpp"
#include "system/system_calls.hpp"
#include "system_call_faults.hpp"

namespace ondrel::test::faults {
namespace {

// What a failing step may leave of its temporary file.
enum class Temporary {
  none,          // no temporary file may be left
  kept_private,  // the failing step's temporary may stay, but only unreadable to others (0600)
  kept_open,     // the failing step's temporary stays with its final mode (its removal failed)
};

struct Case {
  std::string name;
  std::vector<PlannedFault> plan;
  int exit_code = 0;
  std::vector<std::string> warnings;
  // config: the artefact at whose step the run fails; every artefact before
  // it holds the new version, every one after it is as it was. Empty for a
  // run that fails before it writes anything.
  std::string stops_at;
  bool in_place = false;  // the failing step's own artefact is already the new version
  std::string temporary;  // the failing step's temporary file
  Temporary leftover = Temporary::none;
  std::string command = "config";
  Start start = Start::old;
  std::vector<std::string> kept;  // remove: the artefacts that stay
  bool unlogged = false;          // no line reaches the log (its children cannot start)
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A fault of config from the old state that fails before anything is
// written, or that is ignored (exit_code 0).
Case case_of(std::string name, std::vector<PlannedFault> plan, int exit_code, std::vector<std::string> warnings) {
  Case c;
  c.name = std::move(name);
  c.plan = std::move(plan);
  c.exit_code = exit_code;
  c.warnings = std::move(warnings);
  return c;
}

// config writes the artefacts in this order; the drop-in directory goes with
// the drop-in.
const std::vector<std::string> kConfigOrder = {kPolicy, kInterface, kService, kUnit, kDropin};

std::size_t config_step(const std::string& artefact) {
  const std::string& file = artefact == kDropinDirectory ? kDropin : artefact;
  for (std::size_t i = 0; i < kConfigOrder.size(); ++i) {
    if (kConfigOrder[i] == file) {
      return i;
    }
  }
  return kConfigOrder.size();
}

std::string errno_name(int number) {
  static const std::map<int, std::string> names = {
      {ENOSPC, "ENOSPC"}, {EIO, "EIO"},       {EACCES, "EACCES"}, {EROFS, "EROFS"},   {EXDEV, "EXDEV"},
      {EPERM, "EPERM"},   {EBUSY, "EBUSY"},   {EDQUOT, "EDQUOT"}, {EMFILE, "EMFILE"}, {ENFILE, "ENFILE"},
      {EAGAIN, "EAGAIN"}, {ENOMEM, "ENOMEM"}, {ECHILD, "ECHILD"}, {EEXIST, "EEXIST"}, {EINVAL, "EINVAL"},
      {EBADF, "EBADF"},   {ENOENT, "ENOENT"}, {ENOLCK, "ENOLCK"}};
  return names.at(number);
}

// The calls of this kind on this path fail with error: the first of them,
// or every one.
PlannedFault first_on(Call call, const std::string& path, int error) { return {call, error, path}; }
PlannedFault every_on(Call call, const std::string& path, int error) {
  return {.call = call, .error = error, .on = path, .later_too = true};
}
// The writer opens the directories it writes into without following a link
// at their name, which tells its opens from those of the searches before it.
constexpr int writer_directory_flags = O_NOFOLLOW | O_DIRECTORY;
PlannedFault directory_open(const std::string& directory, int error) {
  return {.call = Call::open_at, .error = error, .on = directory, .flags = writer_directory_flags};
}

std::vector<std::string> just(int error) { return {os_error(error)}; }

// One step of writing an artefact through its temporary file.
struct WriterStep {
  std::string what{};  // for the test name
  std::function<PlannedFault(int)> fault{};
  std::vector<int> errors{};
  std::function<std::vector<std::string>(int)> lines{};  // the warnings before the Err line
  Temporary leftover = Temporary::none;
  bool ignored = false;  // the run goes on as an undisturbed one (exit_code 0)
};

void add_writer_cases(std::vector<Case>& cases, const std::string& artefact, const std::string& temporary,
                      const std::string& label, const std::string& err_line, int exit_code,
                      const std::vector<WriterStep>& steps) {
  for (const WriterStep& step : steps) {
    for (const int error : step.errors) {
      Case c;
      c.name = label + "_" + step.what + "_" + errno_name(error);
      c.plan = {step.fault(error)};
      if (step.ignored) {
        c.name += "_ignored";
        cases.push_back(c);
        continue;
      }
      c.exit_code = exit_code;
      c.warnings = step.lines(error);
      c.warnings.push_back(err_line);
      c.stops_at = artefact;
      c.temporary = temporary;
      c.leftover = step.leftover;
      cases.push_back(c);
    }
  }
}

// The writer's steps for one generated artefact, written into directory
// through a temporary file.
std::vector<WriterStep> writer_steps(const std::string& temporary, const std::string& directory, bool every_error) {
  auto some = [every_error](std::vector<int> all) { return every_error ? all : std::vector<int>{all.front()}; };
  const auto metadata = [temporary](int e) {
    return std::vector<std::string>{"Failed to get metadata of " + temporary + ": " + os_error(e),
                                    "Failed to set permissions!"};
  };
  const auto permission = [temporary](int e) {
    return std::vector<std::string>{"Failed to set permission of " + temporary + ": " + os_error(e),
                                    "Failed to set permissions!"};
  };
  const auto on_temporary = [temporary](Call call) {
    return [call, temporary](int e) { return first_on(call, temporary, e); };
  };
  return {
      {.what = "open_directory",
       .fault = [directory](int e) { return directory_open(directory, e); },
       .errors = some({EACCES, EIO, EMFILE}),
       .lines = just},
      {.what = "open_temporary",
       .fault = on_temporary(Call::open_at),
       .errors = some({ENOSPC, EACCES, EROFS, EIO}),
       .lines = just},
      {.what = "write_temporary",
       .fault = on_temporary(Call::write_all),
       .errors = some({ENOSPC, EIO, EDQUOT}),
       .lines = just,
       .leftover = Temporary::kept_private},
      {.what = "fsync_temporary",
       .fault = on_temporary(Call::fsync),
       .errors = some({EIO, ENOSPC, EROFS}),
       .lines = just,
       .leftover = Temporary::kept_private},
      {.what = "stat_temporary",
       .fault = on_temporary(Call::fstat),
       .errors = some({EACCES, EIO}),
       .lines = metadata,
       .leftover = Temporary::kept_private},
      {.what = "fchmod_temporary",
       .fault = on_temporary(Call::fchmod),
       .errors = some({EPERM, EROFS, EIO}),
       .lines = permission,
       .leftover = Temporary::kept_private},
      {.what = "rename",
       .fault = on_temporary(Call::rename_at),
       .errors = some({EXDEV, EACCES, EROFS, ENOSPC, EIO, EBUSY}),
       .lines = just},
      // The writer flushes the temporary (bytes and mode) before the rename
      // and the directory after it; that flush may fail, as the file is in
      // place and whole.
      {.what = "directory_flush_after_rename",
       .fault = [directory](int e) { return first_on(Call::fsync, directory, e); },
       .errors = some({EACCES, EIO}),
       .ignored = true},
      {.what = "every_directory_flush_after_rename",
       .fault = [directory](int e) { return every_on(Call::fsync, directory, e); },
       .errors = some({EIO, ENOSPC}),
       .ignored = true},
  };
}

std::vector<Case> writer_cases() {
  std::vector<Case> cases;
  struct Artefact {
    std::string target, temporary, directory, label, err_line;
    int exit_code;
    bool every_error;
  };
  // Every error for the policy file; one of each kind for the two others,
  // which go through the same writer.
  for (const Artefact& a : {
           Artefact{kPolicy, kPolicyTemporary, "/etc/dbus-1/system.d", "policy",
                    "Err: Failed to write policy config file!", 91, true},
           Artefact{kService, kServiceTemporary, kServiceDirectory, "service",
                    "Err: Failed to write DBus service file!", 92, false},
           Artefact{kDropin, kDropinTemporary, kDropinDirectory, "dropin", "Err: Failed to write dropin file!", 93,
                    false},
       }) {
    add_writer_cases(cases, a.target, a.temporary, a.label, a.err_line, a.exit_code,
                     writer_steps(a.temporary, a.directory, a.every_error));
  }
  // A failed rename whose temporary cannot be removed either.
  Case both;
  both.name = "policy_rename_EXDEV_and_unlink_EACCES";
  both.plan = {first_on(Call::rename_at, kPolicyTemporary, EXDEV), every_on(Call::unlink_at, kPolicyTemporary, EACCES)};
  both.exit_code = 91;
  both.warnings = {
      "Warning: Failed to remove temporary file " + kPolicyTemporary + " after failed rename: " + os_error(EACCES),
      os_error(EXDEV), "Err: Failed to write policy config file!"};
  both.stops_at = kPolicy;
  both.temporary = kPolicyTemporary;
  both.leftover = Temporary::kept_open;
  cases.push_back(both);
  // Every flush of the policy directory may fail.
  for (const int error : {EIO, EROFS, EINVAL}) {
    cases.push_back(case_of("policy_fsync_directory_" + errno_name(error) + "_ignored",
                            {every_on(Call::fsync, "/etc/dbus-1/system.d", error)}, 0, {}));
  }
  return cases;
}

// Missing directories are created on the way, each inside its parent; a
// refusal ends the run.
std::vector<Case> directory_cases() {
  std::vector<Case> cases;
  struct Row {
    std::string directory, artefact, label, err_line;
    int exit_code, error;
  };
  for (const Row& r : {
           Row{kInterfaceDirectory, kInterface, "interfaces", "Err: Failed to soft link interface file!", 61, EACCES},
           Row{kInterfaceDirectory, kInterface, "interfaces", "Err: Failed to soft link interface file!", 61, EROFS},
           Row{kServiceDirectory, kService, "services", "Err: Failed to write DBus service file!", 92, EROFS},
           Row{kDropinDirectory, kDropin, "dropins", "Err: Failed to write dropin file!", 93, ENOSPC},
       }) {
    Case c;
    c.name = "mkdir_" + r.label + "_" + errno_name(r.error);
    c.plan = {first_on(Call::mkdir_at, r.directory, r.error)};
    c.exit_code = r.exit_code;
    c.warnings = {"Failed to create dir " + r.directory + ": " + os_error(r.error), r.err_line};
    c.stops_at = r.artefact;
    c.start = Start::empty;
    cases.push_back(c);
  }
  return cases;
}

std::vector<Case> link_cases() {
  std::vector<Case> cases;
  for (const int error : {EACCES, EEXIST, ENOSPC, EROFS, EIO}) {
    Case c = case_of("symlink_" + errno_name(error), {first_on(Call::symlink_at, kInterface, error)}, 61,
                     {"Failed to soft link from " + kInterfaceSource + ": " + os_error(error),
                      "Err: Failed to soft link interface file!"});
    c.stops_at = kInterface;
    cases.push_back(c);
  }
  return cases;
}

// The unit copy logs one line that names the source (and the copy, once the
// source is read) with the system's error, and removes its temporary file
// whenever it fails.
std::vector<Case> unit_copy_cases() {
  std::vector<Case> cases;
  const std::string units = "/etc/systemd/system";
  struct Step {
    std::string what;
    std::function<PlannedFault(int)> fault;
    std::vector<int> errors;
    bool names_the_copy;
  };
  const auto on = [](Call call, const std::string& path) {
    return [call, path](int e) { return every_on(call, path, e); };
  };
  for (const Step& step : {
           // The source is looked at (O_PATH) before it is opened for reading.
           Step{"open_source", on(Call::open_at, kUnitSource), {EACCES, EIO, ENOENT}, false},
           Step{"open_directory", [units](int e) { return directory_open(units, e); }, {EACCES, EIO}, true},
           Step{"open_temporary", on(Call::open_at, kUnitTemporary), {ENOSPC, EACCES, EROFS}, true},
           Step{"read_source", on(Call::read, kUnitSource), {EIO}, false},
           Step{"write_temporary", on(Call::write_all, kUnitTemporary), {ENOSPC, EIO}, true},
           Step{"fchmod_temporary", on(Call::fchmod, kUnitTemporary), {EPERM, EROFS}, true},
           Step{"fsync_temporary", on(Call::fsync, kUnitTemporary), {EIO}, true},
           Step{"rename", on(Call::rename_at, kUnitTemporary), {EXDEV, EACCES}, true},
       }) {
    for (const int error : step.errors) {
      const std::string copied = step.names_the_copy ? kUnitSource + " to " + kUnit : kUnitSource;
      Case c = case_of("unit_copy_" + step.what + "_" + errno_name(error), {step.fault(error)}, 92,
                       {"Failed to copy " + copied + ": " + os_error(error), "Err: Failed to create service file!"});
      c.stops_at = kUnit;
      c.temporary = kUnitTemporary;
      cases.push_back(c);
    }
  }
  // The copy is in place before its directory is flushed; that flush may fail.
  cases.push_back(case_of("unit_copy_fsync_directory_EIO_ignored", {every_on(Call::fsync, units, EIO)}, 0, {}));
  return cases;
}

// "{manifest}" in a warning stands for the manifest's path.
const std::string kManifestPath = "{manifest}";

std::vector<Case> manifest_cases() {
  std::vector<Case> cases;
  const auto read_failure = [](int error) {
    return std::vector<std::string>{"Failed to read " + kManifestPath + ": " + os_error(error),
                                    "Err: Invalid content in manifest file!"};
  };
  // The manifest is looked at (O_PATH) before it is opened for reading.
  for (const int error : {EACCES, EIO, EMFILE}) {
    cases.push_back(case_of("manifest_open_" + errno_name(error), {every_on(Call::open_at, kManifestPath, error)}, 21,
                            read_failure(error)));
  }
  for (const int error : {EIO, EINVAL}) {
    cases.push_back(case_of("manifest_read_" + errno_name(error), {every_on(Call::read, kManifestPath, error)}, 21,
                            read_failure(error)));
  }
  // First the existence test, then the type test of the file looked at.
  cases.push_back(case_of("manifest_exists_EACCES", {first_on(Call::stat, kManifestPath, EACCES)}, 23,
                          {"Err: Manifest file missing!"}));
  cases.push_back(case_of("manifest_fstat_EIO", {first_on(Call::fstat, kManifestPath, EIO)}, 21, read_failure(EIO)));
  return cases;
}

Case remove_case(std::string name, std::vector<PlannedFault> plan, std::vector<std::string> warnings,
                 std::vector<std::string> kept) {
  Case c = case_of(std::move(name), std::move(plan), 51, std::move(warnings));
  c.command = "remove";
  c.start = Start::configured;
  c.kept = std::move(kept);
  return c;
}

// remove deletes each artefact by its name in its directory's descriptor.
std::vector<Case> remove_cases() {
  std::vector<Case> cases;
  const auto removal = [](const std::string& path, int error) {
    return "Failed to remove " + path + ": " + os_error(error);
  };
  struct Row {
    std::string label, path;
    std::vector<int> errors;
  };
  for (const Row& r :
       {Row{"policy", kPolicy, {EACCES, EROFS, EBUSY, EIO, EPERM}}, Row{"link", kInterface, {EACCES, EROFS}},
        Row{"service", kService, {EACCES, EIO}}, Row{"unit", kUnit, {EPERM, EROFS}}}) {
    for (const int error : r.errors) {
      cases.push_back(remove_case("remove_unlink_" + r.label + "_" + errno_name(error),
                                  {first_on(Call::unlink_at, r.path, error)},
                                  {removal(r.path, error), "Err: Failed to remove file: " + r.path}, {r.path}));
    }
  }
  // A drop-in that stays keeps its directory too.
  cases.push_back(remove_case("remove_unlink_dropin_EACCES", {first_on(Call::unlink_at, kDropin, EACCES)},
                              {removal(kDropin, EACCES), removal(kDropinDirectory, ENOTEMPTY),
                               "Err: Failed to remove file: " + kDropin + ", " + kDropinDirectory},
                              {kDropin, kDropinDirectory}));
  for (const int error : {EBUSY, EACCES, EROFS}) {
    cases.push_back(remove_case(
        "remove_rmdir_" + errno_name(error), {first_on(Call::unlink_at, kDropinDirectory, error)},
        {removal(kDropinDirectory, error), "Err: Failed to remove file: " + kDropinDirectory}, {kDropinDirectory}));
  }
  // A directory that cannot be opened may still hold its artefact: that is
  // a failed removal, not a missing artefact, and it is seen before anything
  // is deleted, so the whole claim stays.
  for (const int error : {EIO, EMFILE}) {
    cases.push_back(remove_case("remove_open_policy_directory_" + errno_name(error),
                                {directory_open("/etc/dbus-1/system.d", error)},
                                {removal(kPolicy, error), "Err: Failed to remove file: " + kPolicy}, kArtefacts));
  }
  // Each of the two directories holds one deletion of remove.
  cases.push_back(remove_case(
      "remove_unlink_policy_and_service_EACCES",
      {every_on(Call::unlink_at, kPolicy, EACCES), every_on(Call::unlink_at, kService, EACCES)},
      {removal(kPolicy, EACCES), removal(kService, EACCES), "Err: Failed to remove file: " + kPolicy + ", " + kService},
      {kPolicy, kService}));
  return cases;
}

// The run lock: a run that cannot take it changes nothing.
std::vector<Case> run_lock_cases() {
  const std::string lock = "/run/ondrel.lock";
  const auto unavailable = [lock](int error) {
    // Only root may open and own the lock file.
    const std::string why = error == EACCES || error == EPERM ? " ondrel must be run as root." : "";
    return std::vector<std::string>{"Failed to lock " + lock + ": " + os_error(error),
                                    "Err: Could not take the run lock " + lock + "!" + why};
  };
  std::vector<Case> cases = {
      case_of("run_lock_open_EACCES", {first_on(Call::open_at, lock, EACCES)}, 74, unavailable(EACCES)),
      case_of("run_lock_fstat_EIO", {first_on(Call::fstat, lock, EIO)}, 74, unavailable(EIO)),
      // Not root: the file left there cannot be made root's.
      case_of("run_lock_fchown_EPERM", {first_on(Call::fchown, lock, EPERM)}, 74, unavailable(EPERM)),
      case_of("run_lock_fchmod_EROFS", {first_on(Call::fchmod, lock, EROFS)}, 74, unavailable(EROFS)),
      case_of("run_lock_flock_ENOLCK", {first_on(Call::try_lock_exclusive, lock, ENOLCK)}, 74, unavailable(ENOLCK)),
  };
  Case remove = case_of("remove_run_lock_open_EROFS", {first_on(Call::open_at, lock, EROFS)}, 74, unavailable(EROFS));
  remove.command = "remove";
  remove.start = Start::configured;
  remove.kept = kArtefacts;
  cases.push_back(remove);
  return cases;
}

Case unlogged(Case c) {
  c.unlogged = true;
  return c;
}

// The shell runner, hit at the `id` of the user check, the first command
// whose output the tool reads: without its answer the user counts as
// unknown (43). Calls that fail at every use silence the log too, since the
// log goes through the same runner. Then the bus inquiry and the log.
std::vector<Case> shell_cases() {
  const std::vector<std::string> unknown_user = {"Err: Username does not exist! id found no user pilo-viewer."};
  const std::vector<std::string> occupied = {"Err: The bus name is already occupied by another unit. " +
                                             std::string(kService) +
                                             " is this application\u2019s own claim: remove gives it up."};
  const auto nth = [](Call call, int n, int error) { return PlannedFault{.call = call, .error = error, .nth = n}; };
  const auto every = [](Call call, int error) { return PlannedFault{.call = call, .error = error, .later_too = true}; };
  return {
      case_of("shell_pipe2_stdout_EMFILE", {nth(Call::pipe2, 1, EMFILE)}, 43, unknown_user),
      case_of("shell_pipe2_stderr_ENFILE", {nth(Call::pipe2, 2, ENFILE)}, 43, unknown_user),
      case_of("shell_spawn_EAGAIN", {first_on(Call::spawn, "id", EAGAIN)}, 43, unknown_user),
      case_of("shell_spawn_ENOMEM", {first_on(Call::spawn, "id", ENOMEM)}, 43, unknown_user),
      case_of("shell_wait_ECHILD", {first_on(Call::wait_pid, "id", ECHILD)}, 43, unknown_user),
      // Every call fails. The children still run, so logger still logs,
      // but no answer of `id` gets back.
      case_of("shell_poll_always_ENOMEM", {every(Call::poll, ENOMEM)}, 43, unknown_user),
      case_of("shell_read_always_EIO", {every_on(Call::read, "pipe", EIO)}, 43, unknown_user),
      // The drain polls and reads the pipes as they are; a directory is
      // listed through its own descriptor, and nothing here needs a listing
      // to tell: a run whose every listing fails ends as an undisturbed one.
      case_of("listing_always_EBADF_not_needed", {every(Call::read_directory, EBADF)}, 0, {}),
      // The searches while busctl answers only wait for its shell to start.
      case_of("yield_always_ENOSYS", {every(Call::yield_processor, ENOSYS)}, 0, {}),
      // No child can start: nothing is logged at all. The log's children
      // make no pipe; they fail where they are started.
      unlogged(case_of("shell_pipe2_always_EMFILE", {every(Call::pipe2, EMFILE), every(Call::spawn, EAGAIN)}, 43, {})),
      // The shell itself cannot be executed.
      unlogged(case_of("shell_spawn_always_EIO", {every(Call::spawn, EIO)}, 43, {})),
      // Without the bus's answer nobody is taken to hold the name; the
      // old activation file that declares it then stands in the way, and
      // nothing is written.
      case_of("shell_spawn_busctl_EAGAIN", {first_on(Call::spawn, "busctl", EAGAIN)}, 31, occupied),
      case_of("shell_wait_busctl_ECHILD", {first_on(Call::wait_pid, "busctl", ECHILD)}, 31, occupied),
      // The log's own children: a line that cannot be handed on is lost,
      // and the run goes on as an undisturbed one.
      case_of("log_wait_ECHILD", {first_on(Call::wait_pid, "logger", ECHILD)}, 0, {}),
      unlogged(case_of("log_spawn_always_EAGAIN", {every_on(Call::spawn, "logger", EAGAIN)}, 0, {})),
  };
}

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (auto group : {writer_cases, directory_cases, link_cases, unit_copy_cases, manifest_cases, remove_cases,
                     run_lock_cases, shell_cases}) {
    std::vector<Case> more = group();
    cases.insert(cases.end(), more.begin(), more.end());
  }
  return cases;
}

std::string identifier(std::string text) {
  for (char& c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      c = '_';
    }
  }
  return text;
}

std::string replaced(std::string text, const std::string& name, const std::string& value) {
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
    text.replace(at, name.size(), value);
  }
  return text;
}

// The flag that has this executable run one case in the process instead of
// the tests: --run-case NAME COMMAND MANIFEST USER. NAME "undisturbed" runs
// with an empty plan.
constexpr std::string_view kRunCase = "--run-case";
constexpr std::string_view kUndisturbed = "undisturbed";

// Inside the sandbox: plans the case's faults, runs the command through
// the front end as the tool's main does, and reports on stderr how many
// calls failed.
int run_case(std::string_view name, const char* command, const char* manifest, const char* user) {
  std::vector<PlannedFault> plan;
  if (name != kUndisturbed) {
    const std::vector<Case> cases = all_cases();
    const auto found = std::find_if(cases.begin(), cases.end(), [&](const Case& c) { return c.name == name; });
    if (found == cases.end()) {
      (void)std::fprintf(stderr, "no case %.*s\n", static_cast<int>(name.size()), name.data());
      return 125;
    }
    for (PlannedFault fault : found->plan) {
      fault.on = replaced(fault.on, kManifestPath, manifest);
      plan.push_back(fault);
    }
  }
  (void)sys::use_default_child_signal();
  set_fault_plan(std::move(plan));
  const std::vector<const char*> arguments = {command, manifest, user};
  int status = 0;
  try {
    status = run_front_end(arguments);
  } catch (...) {
    status = exit_code(Status::out_of_memory);
  }
  (void)std::fprintf(stderr, "injected %zu\n", injected_faults());
  return status;
}

// The debug lines that name a failing call ("... (os error N)") come with
// the fault; the rest of the log must be that of an undisturbed run.
std::vector<std::string> without_failed_call_lines(const std::vector<LogRecord>& log) {
  std::vector<std::string> lines;
  for (const LogRecord& record : log) {
    if (record.priority != 7 || record.message.find("(os error ") == std::string::npos) {
      lines.push_back(record.message);
    }
  }
  return lines;
}

class InProcessFaultTest : public SandboxTest, public ::testing::WithParamInterface<Case> {
 protected:
  // Runs the case's command in a child of this executable inside the
  // sandbox, with the case's plan (none for kUndisturbed).
  RunResult run_in_process(Claim& claim, std::string_view name, const std::string& command) {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    return sandbox.run({self.string(), std::string(kRunCase), std::string(name), command, claim.manifest().string(),
                        std::string(kUser)});
  }
};

TEST_P(InProcessFaultTest, EndsWithItsStatusAndLeavesWholeArtefacts) {
  const Case& fault = GetParam();
  Claim claim(sandbox);

  // An undisturbed run of the same command from the same state: its log and
  // its artefacts are what a complete run leaves.
  ASSERT_TRUE(claim.prepare(fault.start));
  const RunResult reference = run_in_process(claim, kUndisturbed, fault.command);
  ASSERT_EQ(reference.exit_code, 0) << reference;
  ASSERT_EQ(reference.err, "injected 0\n");
  const std::vector<LogRecord> reference_log = sandbox.log();
  const ArtefactState complete = artefact_state(sandbox);

  ASSERT_TRUE(claim.prepare(fault.start));
  const ArtefactState before = artefact_state(sandbox);
  const RunResult result = run_in_process(claim, fault.name, fault.command);
  RecordProperty("fault_points", 1);

  EXPECT_EQ(result.signal, 0) << result;
  EXPECT_EQ(result.exit_code, fault.exit_code) << result;
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.err.starts_with("injected ") && result.err != "injected 0\n")
      << "the fault never came: " << result;
  const std::vector<LogRecord> log = sandbox.log();
  std::vector<std::string> expected_warnings = fault.warnings;
  for (std::string& line : expected_warnings) {
    line = replaced(line, kManifestPath, claim.manifest().string());
  }
  EXPECT_EQ(warnings(log), expected_warnings);
  if (fault.unlogged) {
    EXPECT_EQ(messages(log), std::vector<std::string>{});
  } else if (fault.exit_code == 0) {
    // Ignored: nothing but the debug line of the failed call tells this run
    // from an undisturbed one.
    EXPECT_EQ(without_failed_call_lines(log), messages(reference_log));
  }

  ArtefactState expected = before;
  if (fault.command == "remove") {
    for (auto& [path, entry] : expected) {
      if (std::find(fault.kept.begin(), fault.kept.end(), path) == fault.kept.end()) {
        entry = Entry{};
      }
    }
  } else if (fault.exit_code == 0) {
    expected = complete;
  } else if (!fault.stops_at.empty()) {
    const std::size_t stop = config_step(fault.stops_at);
    for (auto& [path, entry] : expected) {
      const std::size_t step = config_step(path);
      if (step < stop || (step == stop && fault.in_place)) {
        entry = complete.at(path);
      }
    }
  }
  EXPECT_EQ(artefact_state(sandbox), expected);

  // A temporary file is left only by a step that failed after creating it,
  // and then private unless it was complete.
  for (const std::string& leftover : leftover_temporaries(sandbox)) {
    EXPECT_TRUE(fault.leftover != Temporary::none && leftover == fault.temporary)
        << "unexpected temporary file " << leftover;
    const mode_t mode = entry_at(sandbox, leftover).mode;
    EXPECT_EQ(mode, fault.leftover == Temporary::kept_open ? 0644U : 0600U) << leftover;
  }
  if (fault.leftover == Temporary::kept_open) {
    EXPECT_EQ(entry_at(sandbox, fault.temporary).kind, Entry::Kind::file) << fault.temporary;
  }

  // Whatever a config left, the installed remove takes it back; a temporary
  // file that stays lies outside every artefact's directory.
  if (fault.command == "config") {
    const RunResult removed = claim.run("remove");
    EXPECT_EQ(removed.exit_code, 0) << removed;
    for (const auto& [path, entry] : artefact_state(sandbox)) {
      EXPECT_EQ(entry, Entry{}) << path << " after remove";
    }
    for (const std::string& leftover : leftover_temporaries(sandbox)) {
      EXPECT_FALSE(leftover.starts_with(kDropinDirectory)) << leftover << " after remove";
    }
  }
}

std::string case_name(const ::testing::TestParamInfo<Case>& param) { return identifier(param.param.name); }

INSTANTIATE_TEST_SUITE_P(Faults, InProcessFaultTest, ::testing::ValuesIn(all_cases()), case_name);

}  // namespace
}  // namespace ondrel::test::faults

int main(int argc, char** argv) {
  if (argc == 6 && argv[1] == ondrel::test::faults::kRunCase) {
    return ondrel::test::faults::run_case(argv[2], argv[3], argv[4], argv[5]);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
