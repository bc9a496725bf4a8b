// Failing system calls: strace makes one call of the tool fail (or be
// interrupted) at a time, picked by the path it touches (-P) or by its number
// among the tool's own calls of that kind (when=). Every run must end with its
// documented status and warnings, never by a signal, and leave each artefact
// either as it was or as a complete run writes it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "faults_support.hpp"

namespace ondrel::test::faults {
namespace {

// What a failing step may leave of its temporary file.
enum class Temporary {
  none,          // no temporary file may be left
  kept_private,  // the failing step's temporary may stay, but only unreadable to others (0600)
  kept_open,     // the failing step's temporary stays with its final mode (its removal failed)
};

struct Fault {
  std::string name;
  std::vector<std::string> strace;  // arguments; {id.clone3} and the like are numbered calls, see resolve()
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
  bool needs_sh_shim = false;
};

void PrintTo(const Fault& fault, std::ostream* os) { *os << fault.name; }

// A fault of config from the old state that fails before anything is written,
// or that is retried or ignored (exit_code 0).
Fault fault_of(std::string name, std::vector<std::string> strace, int exit_code, std::vector<std::string> warnings) {
  Fault fault;
  fault.name = std::move(name);
  fault.strace = std::move(strace);
  fault.exit_code = exit_code;
  fault.warnings = std::move(warnings);
  return fault;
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
      {EINTR, "EINTR"},   {EPERM, "EPERM"},   {EBUSY, "EBUSY"},   {EDQUOT, "EDQUOT"}, {EMFILE, "EMFILE"},
      {ENFILE, "ENFILE"}, {EAGAIN, "EAGAIN"}, {ENOMEM, "ENOMEM"}, {ECHILD, "ECHILD"}, {EEXIST, "EEXIST"},
      {EINVAL, "EINVAL"}, {EBADF, "EBADF"},   {ENOENT, "ENOENT"}, {ENOSYS, "ENOSYS"}, {ENAMETOOLONG, "ENAMETOOLONG"}};
  return names.at(number);
}

// Fails the calls on this path. An interruption hits only the first call,
// since the tool rightly retries an interrupted call for as long as it is
// interrupted.
std::vector<std::string> inject_on(const std::string& path, const std::string& calls, int number,
                                   std::string when = "") {
  if (when.empty() && number == EINTR) {
    when = "1";
  }
  return {"-P", path, "-e", "inject=" + calls + ":error=" + errno_name(number) + (when.empty() ? "" : ":when=" + when)};
}

std::string identifier(std::string text) {
  for (char& c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      c = '_';
    }
  }
  return text;
}

// One step of writing an artefact through its temporary file.
struct WriterStep {
  std::string what{};  // for the test name
  std::string path{};  // -P
  std::string calls{};
  std::string when{};
  std::vector<int> errors{};
  bool retries_eintr = false;
  std::function<std::vector<std::string>(int)> lines{};  // the warnings before the Err line
  bool in_place = false;
  Temporary leftover = Temporary::none;
  bool ignored = false;  // the run goes on as an undisturbed one (exit_code 0)
};

void add_writer_faults(std::vector<Fault>& faults, const std::string& artefact, const std::string& temporary,
                       const std::string& label, const std::string& err_line, int exit_code,
                       const std::vector<WriterStep>& steps) {
  for (const WriterStep& step : steps) {
    for (const int error : step.errors) {
      Fault fault;
      fault.name = label + "_" + step.what + "_" + errno_name(error);
      fault.strace = inject_on(step.path, step.calls, error, step.when);
      if (step.ignored) {
        fault.name += "_ignored";
        faults.push_back(fault);
        continue;
      }
      fault.exit_code = exit_code;
      fault.warnings = step.lines(error);
      fault.warnings.push_back(err_line);
      fault.stops_at = artefact;
      fault.in_place = step.in_place;
      fault.temporary = temporary;
      fault.leftover = step.leftover;
      faults.push_back(fault);
    }
    if (step.retries_eintr) {
      Fault fault;
      fault.name = label + "_" + step.what + "_EINTR_retried";
      // An interruption of every call would be retried for ever: it hits
      // the first one only.
      fault.strace = inject_on(step.path, step.calls, EINTR, step.when.ends_with('+') ? "" : step.when);
      faults.push_back(fault);
    }
  }
}

std::vector<std::string> just(int error) { return {os_error(error)}; }

// A call by its place among the calls of its kinds that strace's -P picks for
// a path: "{nth:CALLS:PATH:NAME}" is the number of the first of them that
// names NAME, found in a traced run of the same command from the same
// state. The writer works in directories through their descriptors, so a
// call on a file in one is picked by its directory.
// "{nth:CALLS:PATH:NAME:ALSO}" also needs ALSO on the line: the writer opens
// the directories it writes into with O_NOFOLLOW, which tells its opens from
// those of the directory searches that run before it.
std::string nth(const std::string& calls, const std::string& path, const std::string& name,
                const std::string& also = "") {
  return "{nth:" + calls + ":" + path + ":" + name + (also.empty() ? "" : ":" + also) + "}";
}

// The writer's open of a directory that it writes into.
std::string nth_directory_open(const std::string& directory) {
  return nth("openat", directory, directory, "O_NOFOLLOW");
}

std::vector<std::string> inject_nth(const std::string& path, const std::string& calls, int number,
                                    const std::string& name) {
  return inject_on(path, calls, number, nth(calls, path, name));
}

std::string name_of(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The safe writer's steps for one generated artefact, written into directory
// through a temporary file in temporary_directory.
std::vector<WriterStep> writer_steps(const std::string& temporary, const std::string& directory,
                                     const std::string& temporary_directory, bool every_error) {
  auto some = [every_error](std::vector<int> all) { return every_error ? all : std::vector<int>{all.front()}; };
  const auto metadata = [temporary](int e) {
    return std::vector<std::string>{"Failed to get metadata of " + temporary + ": " + os_error(e),
                                    "Failed to set permissions!"};
  };
  const auto permission = [temporary](int e) {
    return std::vector<std::string>{"Failed to set permission of " + temporary + ": " + os_error(e),
                                    "Failed to set permissions!"};
  };
  const std::string renames = "rename,renameat,renameat2";
  return {
      {.what = "open_directory",
       .path = directory,
       .calls = "openat",
       .when = nth_directory_open(directory),
       .errors = some({EACCES, EIO, EMFILE}),
       .retries_eintr = every_error,
       .lines = just},
      {.what = "open_temporary",
       .path = temporary_directory,
       .calls = "openat",
       .when = nth("openat", temporary_directory, name_of(temporary)),
       .errors = some({ENOSPC, EACCES, EROFS, EIO}),
       .retries_eintr = every_error,
       .lines = just},
      {.what = "write_temporary",
       .path = temporary,
       .calls = "write",
       .errors = some({ENOSPC, EIO, EDQUOT}),
       .retries_eintr = every_error,
       .lines = just,
       .leftover = Temporary::kept_private},
      {.what = "fsync_temporary",
       .path = temporary,
       .calls = "fsync",
       .errors = some({EIO, ENOSPC, EROFS}),
       .retries_eintr = every_error,
       .lines = just,
       .leftover = Temporary::kept_private},
      {.what = "stat_temporary",
       .path = temporary,
       .calls = "newfstatat",
       .when = "1",
       .errors = some({EACCES, EIO}),
       .retries_eintr = false,
       .lines = metadata,
       .leftover = Temporary::kept_private},
      {.what = "fchmod_temporary",
       .path = temporary,
       .calls = "fchmod",
       .errors = some({EPERM, EROFS, EIO}),
       .retries_eintr = every_error,
       .lines = permission,
       .leftover = Temporary::kept_private},
      {.what = "rename",
       .path = temporary_directory,
       .calls = renames,
       .when = nth(renames, temporary_directory, name_of(temporary)),
       .errors = some({EXDEV, EACCES, EROFS, ENOSPC, EIO, EBUSY}),
       .retries_eintr = false,
       .lines = just},
      // The writer flushes the temporary (bytes and mode) before the rename
      // and the directory after it; the target is not opened again. The
      // cases that failed that second open and flush of the target fail
      // the flush of the directory after the rename instead, the nearest
      // call that the writer still makes; that flush may fail, as the file
      // is in place and whole.
      {.what = "directory_flush_after_rename",
       .path = directory,
       .calls = "fsync",
       .errors = some({EACCES, EIO}),
       .retries_eintr = every_error,
       .ignored = true},
      {.what = "every_directory_flush_after_rename",
       .path = directory,
       .calls = "fsync",
       .when = "1+",
       .errors = some({EIO, ENOSPC}),
       .retries_eintr = every_error,
       .ignored = true},
  };
}

std::vector<Fault> writer_faults() {
  std::vector<Fault> faults;
  struct Artefact {
    std::string target, temporary, directory, temporary_directory, label, err_line;
    int exit_code;
    bool every_error;
  };
  // Every error for the policy file; one of each kind for the two others,
  // which go through the same writer.
  for (const Artefact& a : {
           Artefact{kPolicy, kPolicyTemporary, "/etc/dbus-1/system.d", "/etc", "policy",
                    "Err: Failed to write policy config file!", 91, true},
           Artefact{kService, kServiceTemporary, kServiceDirectory, kServiceDirectory, "service",
                    "Err: Failed to write DBus service file!", 92, false},
           Artefact{kDropin, kDropinTemporary, kDropinDirectory, kDropinDirectory, "dropin",
                    "Err: Failed to write dropin file!", 93, false},
       }) {
    add_writer_faults(faults, a.target, a.temporary, a.label, a.err_line, a.exit_code,
                      writer_steps(a.temporary, a.directory, a.temporary_directory, a.every_error));
  }
  // A failed rename whose temporary cannot be removed either.
  Fault both;
  both.name = "policy_rename_EXDEV_and_unlink_EACCES";
  both.strace = {"-P", "/etc", "-e", "inject=renameat:error=EXDEV", "-e",
                 "inject=unlinkat:error=EACCES:when=" + nth("unlinkat", "/etc", name_of(kPolicyTemporary)) + "+"};
  both.exit_code = 91;
  both.warnings = {
      "Warning: Failed to remove temporary file " + kPolicyTemporary + " after failed rename: " + os_error(EACCES),
      os_error(EXDEV), "Err: Failed to write policy config file!"};
  both.stops_at = kPolicy;
  both.temporary = kPolicyTemporary;
  both.leftover = Temporary::kept_open;
  faults.push_back(both);
  // The flush of the directory after the rename is allowed to fail.
  for (const int error : {EIO, EROFS, EINVAL}) {
    Fault fault;
    fault.name = "policy_fsync_directory_" + errno_name(error) + "_ignored";
    fault.strace = inject_on("/etc/dbus-1/system.d", "fsync", error);
    faults.push_back(fault);
  }
  return faults;
}

// Missing directories are created on the way; a refusal ends the run.
std::vector<Fault> directory_faults() {
  std::vector<Fault> faults;
  struct Case {
    std::string directory, artefact, label, err_line;
    int exit_code, error;
  };
  // Each is made inside its parent, through the parent's descriptor.
  for (const Case& c : {
           Case{kInterfaceDirectory, kInterface, "interfaces", "Err: Failed to soft link interface file!", 61, EACCES},
           Case{kInterfaceDirectory, kInterface, "interfaces", "Err: Failed to soft link interface file!", 61, EROFS},
           Case{kServiceDirectory, kService, "services", "Err: Failed to write DBus service file!", 92, EROFS},
           Case{kDropinDirectory, kDropin, "dropins", "Err: Failed to write dropin file!", 93, ENOSPC},
       }) {
    Fault fault;
    fault.name = "mkdir_" + c.label + "_" + errno_name(c.error);
    const std::string parent = std::filesystem::path(c.directory).parent_path().string();
    fault.strace = inject_nth(parent, "mkdirat", c.error, name_of(c.directory));
    fault.exit_code = c.exit_code;
    fault.warnings = {"Failed to create dir " + c.directory + ": " + os_error(c.error), c.err_line};
    fault.stops_at = c.artefact;
    fault.start = Start::empty;
    faults.push_back(fault);
  }
  return faults;
}

std::vector<Fault> link_faults() {
  std::vector<Fault> faults;
  for (const int error : {EACCES, EEXIST, ENOSPC, EROFS, EIO}) {
    Fault fault;
    fault.name = "symlink_" + errno_name(error);
    fault.strace = inject_on(kInterfaceDirectory, "symlink,symlinkat", error);
    fault.exit_code = 61;
    fault.warnings = {"Failed to soft link from " + kInterfaceSource + ": " + os_error(error),
                      "Err: Failed to soft link interface file!"};
    fault.stops_at = kInterface;
    faults.push_back(fault);
  }
  return faults;
}

// The unit copy logs one line that names the source (and the copy, once the
// source is read) with the system's error, and removes its temporary file
// whenever it fails.
std::vector<Fault> unit_copy_faults() {
  std::vector<Fault> faults;
  struct Step {
    std::string what, path, calls;
    std::vector<int> errors;
    bool retries_eintr;
    std::string when;
  };
  const std::string units = "/etc/systemd/system";
  const std::string renames = "rename,renameat,renameat2";
  for (const Step& step : {
           // The source is looked at (O_PATH) before it is opened for reading.
           Step{"open_source", kUnitSource, "openat", {EACCES, EIO, ENOENT}, true, ""},
           Step{"open_directory", units, "openat", {EACCES, EIO}, true, nth_directory_open(units)},
           Step{"open_temporary", units, "openat", {ENOSPC, EACCES, EROFS}, true,
                nth("openat", units, name_of(kUnitTemporary))},
           Step{"read_source", kUnitSource, "read", {EIO}, true, ""},
           Step{"write_temporary", kUnitTemporary, "write", {ENOSPC, EIO}, true, ""},
           Step{"fchmod_temporary", kUnitTemporary, "fchmod", {EPERM, EROFS}, true, ""},
           Step{"fsync_temporary", kUnitTemporary, "fsync", {EIO}, true, ""},
           Step{"rename", units, renames, {EXDEV, EACCES}, false, nth(renames, units, name_of(kUnitTemporary))},
       }) {
    for (const int error : step.errors) {
      Fault fault;
      fault.name = "unit_copy_" + step.what + "_" + errno_name(error);
      fault.strace = inject_on(step.path, step.calls, error, step.when);
      fault.exit_code = 92;
      const std::string copied = step.path == kUnitSource ? kUnitSource : kUnitSource + " to " + kUnit;
      fault.warnings = {"Failed to copy " + copied + ": " + os_error(error), "Err: Failed to create service file!"};
      fault.stops_at = kUnit;
      fault.temporary = kUnitTemporary;
      faults.push_back(fault);
    }
    if (step.retries_eintr) {
      Fault fault;
      fault.name = "unit_copy_" + step.what + "_EINTR_retried";
      // An interruption of every call would be retried for ever: it hits
      // the first one only.
      fault.strace = inject_on(step.path, step.calls, EINTR, step.when.ends_with('+') ? "" : step.when);
      faults.push_back(fault);
    }
  }
  // The copy is in place before its directory is flushed; that flush may fail.
  Fault flush;
  flush.name = "unit_copy_fsync_directory_EIO_ignored";
  flush.strace = inject_on(units, "fsync", EIO);
  faults.push_back(flush);
  return faults;
}

std::vector<Fault> manifest_faults() {
  std::vector<Fault> faults;
  const std::string manifest = "{manifest}";
  const auto read_failure = [&](int error) {
    return std::vector<std::string>{"Failed to read " + manifest + ": " + os_error(error),
                                    "Err: Invalid content in manifest file!"};
  };
  // The manifest is looked at (O_PATH) before it is opened for reading.
  for (const int error : {EACCES, EIO, EMFILE}) {
    faults.push_back(
        fault_of("manifest_open_" + errno_name(error), inject_on(manifest, "openat", error), 21, read_failure(error)));
  }
  for (const int error : {EIO, EINVAL}) {
    faults.push_back(
        fault_of("manifest_read_" + errno_name(error), inject_on(manifest, "read", error), 21, read_failure(error)));
  }
  faults.push_back(fault_of("manifest_read_EINTR_retried", inject_on(manifest, "read", EINTR), 0, {}));
  faults.push_back(fault_of("manifest_open_EINTR_retried", inject_on(manifest, "openat", EINTR), 0, {}));
  // The first status call is the existence test, the second the type test.
  faults.push_back(fault_of("manifest_exists_EACCES", inject_on(manifest, "newfstatat,statx", EACCES, "1"), 23,
                            {"Err: Manifest file missing!"}));
  faults.push_back(
      fault_of("manifest_fstat_EIO", inject_on(manifest, "newfstatat,fstat,statx", EIO, "2"), 21, read_failure(EIO)));
  return faults;
}

// remove deletes each artefact by its name in its directory's descriptor,
// so a deletion is picked by its directory and its name.
std::vector<std::string> inject_removal(const std::string& path, int error) {
  return inject_nth(std::filesystem::path(path).parent_path().string(), "unlinkat", error, name_of(path));
}

std::vector<Fault> remove_faults() {
  std::vector<Fault> faults;
  const auto removal = [](const std::string& path, int error) {
    return "Failed to remove " + path + ": " + os_error(error);
  };
  struct Case {
    std::string label, path;
    std::vector<int> errors;
  };
  for (const Case& c :
       {Case{"policy", kPolicy, {EACCES, EROFS, EBUSY, EIO, EPERM}}, Case{"link", kInterface, {EACCES, EROFS}},
        Case{"service", kService, {EACCES, EIO}}, Case{"unit", kUnit, {EPERM, EROFS}}}) {
    for (const int error : c.errors) {
      Fault fault;
      fault.name = "remove_unlink_" + c.label + "_" + errno_name(error);
      fault.strace = inject_removal(c.path, error);
      fault.exit_code = 51;
      fault.warnings = {removal(c.path, error), "Err: Failed to remove file: " + c.path};
      fault.command = "remove";
      fault.start = Start::configured;
      fault.kept = {c.path};
      faults.push_back(fault);
    }
  }
  // A drop-in that stays keeps its directory too.
  Fault dropin;
  dropin.name = "remove_unlink_dropin_EACCES";
  dropin.strace = inject_removal(kDropin, EACCES);
  dropin.exit_code = 51;
  dropin.warnings = {removal(kDropin, EACCES), removal(kDropinDirectory, ENOTEMPTY),
                     "Err: Failed to remove file: " + kDropin + ", " + kDropinDirectory};
  dropin.command = "remove";
  dropin.start = Start::configured;
  dropin.kept = {kDropin, kDropinDirectory};
  faults.push_back(dropin);
  for (const int error : {EBUSY, EACCES, EROFS}) {
    Fault fault;
    fault.name = "remove_rmdir_" + errno_name(error);
    fault.strace = inject_removal(kDropinDirectory, error);
    fault.exit_code = 51;
    fault.warnings = {removal(kDropinDirectory, error), "Err: Failed to remove file: " + kDropinDirectory};
    fault.command = "remove";
    fault.start = Start::configured;
    fault.kept = {kDropinDirectory};
    faults.push_back(fault);
  }
  // A directory that cannot be opened may still hold its artefact: that is
  // a failed removal, not a missing artefact, and it is seen before anything
  // is deleted.
  for (const int error : {EIO, EMFILE}) {
    Fault fault;
    fault.name = "remove_open_policy_directory_" + errno_name(error);
    fault.strace = inject_on("/etc/dbus-1/system.d", "openat", error, nth_directory_open("/etc/dbus-1/system.d"));
    fault.exit_code = 51;
    fault.warnings = {removal(kPolicy, error), "Err: Failed to remove file: " + kPolicy};
    fault.command = "remove";
    fault.start = Start::configured;
    // Seen before anything is deleted: the whole claim stays.
    fault.kept = kArtefacts;
    faults.push_back(fault);
  }
  // Each of the two directories holds one deletion of remove.
  Fault two;
  two.name = "remove_unlink_policy_and_service_EACCES";
  two.strace = {"-P", "/etc/dbus-1/system.d", "-P", kServiceDirectory, "-e", "inject=unlinkat:error=EACCES"};
  two.exit_code = 51;
  two.warnings = {removal(kPolicy, EACCES), removal(kService, EACCES),
                  "Err: Failed to remove file: " + kPolicy + ", " + kService};
  two.command = "remove";
  two.start = Start::configured;
  two.kept = {kPolicy, kService};
  faults.push_back(two);
  return faults;
}

// The shell runner, hit at the `id` of the user check: without its answer
// the user counts as unknown (43). Calls that fail at every use silence the
// log too, since the log goes through the same runner.
std::vector<Fault> shell_faults() {
  const std::vector<std::string> unknown_user = {"Err: Username does not exist!"};
  auto at = [](const std::string& calls, int error, const std::string& when) {
    return std::vector<std::string>{"-e", "inject=" + calls + ":error=" + errno_name(error) + ":when=" + when};
  };
  std::vector<Fault> faults = {
      fault_of("shell_pipe2_stdout_EMFILE", at("pipe2", EMFILE, "{id.pipe2.1}"), 43, unknown_user),
      fault_of("shell_pipe2_stderr_ENFILE", at("pipe2", ENFILE, "{id.pipe2.2}"), 43, unknown_user),
      fault_of("shell_clone3_EAGAIN", at("clone3", EAGAIN, "{id.clone3}"), 43, unknown_user),
      fault_of("shell_clone3_ENOMEM", at("clone3", ENOMEM, "{id.clone3}"), 43, unknown_user),
      fault_of("shell_wait4_ECHILD", at("wait4", ECHILD, "{id.wait4}"), 43, unknown_user),
      // Without clone3 the C library falls back to clone.
      fault_of("shell_clone3_ENOSYS_falls_back", at("clone3", ENOSYS, "1+"), 0, {}),
      fault_of("shell_clone3_ENOSYS_clone_EAGAIN",
               {"-e", "inject=clone3:error=ENOSYS", "-e", "inject=clone:error=EAGAIN:when={id.clone3}"}, 43,
               unknown_user),
      // Every call fails. The children still run, so logger still logs,
      // but no answer of `id` gets back.
      fault_of("shell_poll_always_ENOMEM", at("poll", ENOMEM, "1+"), 43, unknown_user),
      fault_of("shell_read_always_EIO", at("read", EIO, "{manifest.read.end}+"), 43, unknown_user),
      // The drain polls and reads the pipes as they are and never changes
      // their flags, so a failing fcntl changes nothing.
      fault_of("shell_fcntl_always_EBADF_not_needed", at("fcntl", EBADF, "1+"), 0, {}),
      // No child can start: nothing is logged at all. The log's children
      // make no pipe; they fail where they are started.
      fault_of("shell_pipe2_always_EMFILE",
               {"-e", "inject=pipe2:error=EMFILE:when=1+", "-e", "inject=clone3:error=EAGAIN:when=1+"}, 43, {}),
  };
  // The shell itself cannot be executed, in every child (-f follows them).
  Fault exec;
  exec.name = "shell_execve_always_EIO";
  exec.strace = {"-f", "-P", "{sh}", "-e", "inject=execve:error=EIO"};
  exec.exit_code = 43;
  exec.needs_sh_shim = true;
  faults.push_back(exec);
  // Interrupted calls are retried: every second call is interrupted, and the
  // run is exactly that of an undisturbed one.
  for (const auto& [calls, from] :
       {std::pair{"poll", "1"}, std::pair{"wait4", "1"}, std::pair{"write", "1"}, std::pair{"fsync", "1"},
        std::pair{"fchmod", "1"}, std::pair{"read", "{manifest.read}"}, std::pair{"openat", "{manifest.open.next}"}}) {
    faults.push_back(fault_of(std::string("every_second_") + calls + "_EINTR_retried",
                              at(calls, EINTR, std::string(from) + "+2"), 0, {}));
  }
  return faults;
}

std::vector<Fault> all_faults() {
  std::vector<Fault> faults;
  for (auto group :
       {writer_faults, directory_faults, link_faults, unit_copy_faults, manifest_faults, remove_faults, shell_faults}) {
    std::vector<Fault> more = group();
    faults.insert(faults.end(), more.begin(), more.end());
  }
  return faults;
}

class SyscallFaultTest : public TracedSandboxTest, public ::testing::WithParamInterface<Fault> {
 protected:
  // The number of the call that "{nth:CALLS:PATH:NAME}" stands for (see
  // nth()), from a run traced with the same -P as the fault; the claim is
  // brought back to the fault's starting state afterwards.
  std::optional<int> nth_call(const Fault& fault, Claim& claim, const std::string& token) {
    const std::string body = token.substr(5, token.size() - 6);
    const std::size_t first = body.find(':');
    const std::size_t second = body.find(':', first + 1);
    const std::string calls = body.substr(0, first);
    const std::size_t third = body.find(':', second + 1);
    const std::string path = body.substr(first + 1, second - first - 1);
    const std::string name = "\"" + body.substr(second + 1, third - second - 1) + "\"";
    const std::string also = third == std::string::npos ? "" : body.substr(third + 1);
    (void)claim.run(fault.command, {"-P", path, "-e", "trace=" + calls});
    std::istringstream lines(read_text_file(sandbox.root() / "fault.trace").value_or(""));
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("---") || line.starts_with("+++")) {
        continue;
      }
      ++number;
      if (line.find(name) != std::string::npos && line.find(also) != std::string::npos) {
        return claim.prepare(fault.start) ? std::optional<int>(number) : std::nullopt;
      }
    }
    ADD_FAILURE() << "no call for " << token << " in the probe run";
    return std::nullopt;
  }

  // Replaces the {…} names in the strace arguments with numbers from a
  // traced run of the same claim, so that a fault hits exactly the call
  // meant.
  std::optional<std::vector<std::string>> resolve(const Fault& fault, Claim& claim) {
    std::map<std::string, std::string> values = {
        {"{manifest}", claim.manifest().string()},
        {"{sh}", (sandbox.root() / "bin" / "sh").string()},
    };
    bool numbered = false;
    for (const std::string& argument : fault.strace) {
      numbered =
          numbered || argument.find("{id.") != std::string::npos || argument.find("{manifest.") != std::string::npos;
    }
    if (numbered) {
      if (!install_sh_shim(sandbox)) {
        ADD_FAILURE() << "cannot install the sh shim";
        return std::nullopt;
      }
      const std::vector<TracedCall> calls = trace_calls(sandbox, claim, fault.command);
      const std::vector<std::string> commands = shell_commands(sandbox);
      std::size_t id = 0;
      while (id < commands.size() && !commands[id].starts_with("id ")) {
        ++id;
      }
      // The log's children make no pipes; every other child makes two.
      const auto piped = [&commands](std::size_t end) {
        return static_cast<int>(std::count_if(commands.begin(), commands.begin() + static_cast<std::ptrdiff_t>(end),
                                              [](const std::string& c) { return !c.starts_with("logger "); }));
      };
      std::map<std::string, int> counts = count_calls(calls);
      if (id == commands.size() || counts["clone3"] != static_cast<int>(commands.size()) ||
          counts["pipe2"] != 2 * piped(commands.size())) {
        ADD_FAILURE() << "the probe run does not show one clone3 per command and two pipe2 per command whose "
                         "output is read";
        return std::nullopt;
      }
      const int k = static_cast<int>(id) + 1;
      const int p = piped(id + 1);
      values["{id.pipe2.1}"] = std::to_string(2 * p - 1);
      values["{id.pipe2.2}"] = std::to_string(2 * p);
      values["{id.clone3}"] = std::to_string(k);
      values["{id.wait4}"] = std::to_string(k);
      // The manifest's open, and the reads up to its end of file.
      int opens = 0;
      int reads = 0;
      bool opened = false;
      for (const TracedCall& call : calls) {
        if (call.name == "openat" && !opened) {
          ++opens;
          opened = call.line.find("\"" + claim.manifest().string() + "\"") != std::string::npos;
        } else if (call.name == "read") {
          ++reads;
          if (opened && !values.contains("{manifest.read}")) {
            values["{manifest.read}"] = std::to_string(reads);
          }
          if (opened && call.line.ends_with("= 0")) {
            values["{manifest.read.end}"] = std::to_string(reads + 1);
            break;
          }
        }
      }
      values["{manifest.open.next}"] = std::to_string(opens + 1);
      std::filesystem::remove(sandbox.root() / "bin" / "sh");
      if (!claim.prepare(fault.start)) {
        return std::nullopt;
      }
    }
    for (const std::string& argument : fault.strace) {
      for (std::size_t at = argument.find("{nth:"); at != std::string::npos; at = argument.find("{nth:", at + 1)) {
        const std::string token = argument.substr(at, argument.find('}', at) + 1 - at);
        if (!values.contains(token)) {
          const std::optional<int> number = nth_call(fault, claim, token);
          if (!number) {
            return std::nullopt;
          }
          values[token] = std::to_string(*number);
        }
      }
    }
    if (fault.needs_sh_shim && !install_sh_shim(sandbox)) {
      ADD_FAILURE() << "cannot install the sh shim";
      return std::nullopt;
    }
    std::vector<std::string> arguments;
    for (std::string argument : fault.strace) {
      for (const auto& [name, value] : values) {
        for (std::size_t at = argument.find(name); at != std::string::npos; at = argument.find(name)) {
          argument.replace(at, name.size(), value);
        }
      }
      if (argument.find('{') != std::string::npos) {
        ADD_FAILURE() << "no value for " << argument;
        return std::nullopt;
      }
      arguments.push_back(argument);
    }
    return arguments;
  }
};

TEST_P(SyscallFaultTest, EndsWithItsStatusAndLeavesWholeArtefacts) {
  const Fault& fault = GetParam();
  Claim claim(sandbox);

  // An undisturbed run of the same command from the same state: its log and
  // its artefacts are what a complete run leaves.
  ASSERT_TRUE(claim.prepare(fault.start));
  const RunResult reference = claim.run(fault.command);
  ASSERT_EQ(reference.exit_code, 0) << reference;
  const std::vector<LogRecord> reference_log = sandbox.log();
  const ArtefactState complete = artefact_state(sandbox);

  ASSERT_TRUE(claim.prepare(fault.start));
  const std::optional<std::vector<std::string>> strace = resolve(fault, claim);
  ASSERT_TRUE(strace);
  const ArtefactState before = artefact_state(sandbox);
  const RunResult result = claim.run(fault.command, *strace);
  RecordProperty("fault_points", 1);

  EXPECT_GE(injected_calls(sandbox), 1) << "the fault never came";
  EXPECT_EQ(result.signal, 0) << result;
  EXPECT_EQ(result.exit_code, fault.exit_code) << result;
  EXPECT_EQ(result.out, "");
  const std::vector<LogRecord> log = sandbox.log();
  std::vector<std::string> expected_warnings = fault.warnings;
  for (std::string& line : expected_warnings) {
    const std::string name = "{manifest}";
    for (std::size_t at = line.find(name); at != std::string::npos; at = line.find(name)) {
      line.replace(at, name.size(), claim.manifest().string());
    }
  }
  EXPECT_EQ(warnings(log), expected_warnings);
  if (fault.exit_code == 0) {
    // Retried or ignored: nothing tells this run from an undisturbed one.
    EXPECT_EQ(messages(log), messages(reference_log));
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

  // Whatever a config left, remove takes it back; a temporary file that
  // stays lies outside every artefact's directory.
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

std::string fault_name(const ::testing::TestParamInfo<Fault>& param) { return identifier(param.param.name); }

INSTANTIATE_TEST_SUITE_P(Faults, SyscallFaultTest, ::testing::ValuesIn(all_faults()), fault_name);

}  // namespace
}  // namespace ondrel::test::faults
