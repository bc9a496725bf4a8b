/*
 * Puts a claim inside a sandbox into a known starting state, runs the tool on it with or without
 * strace, and turns what the run left behind into values that a test can compare. Claim::prepare
 * has to come first, because it writes the manifest whose path run and trace_calls hand to the
 * tool. Results travel through files under the sandbox root: run leaves fault.trace for
 * injected_calls, trace_calls writes and parses its own calls.trace, and shell_commands reads
 * sh-calls. Those readers take a file they cannot read as empty, so they then report nothing
 * rather than fail.
 */
#include "faults_support.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <system_error>

#include "system/unique_fd.hpp"

namespace ondrel::test::faults {
namespace {

namespace fs = std::filesystem;

// The bus as a running upgrade sees it: the name is held by the claim's own
// unit, so config and remove both go ahead although the old service file
// declares the name.
constexpr std::string_view kOwnUnitListing =
    "NAME PID PROCESS USER CONNECTION UNIT SESSION DESCRIPTION\n"
    "pilo.acme.Viewer 4242 viewer pilo-viewer :1.7 sdkViewer-dbus.service - -\n";

}  // namespace

std::string os_error(int number) {
  return std::string(std::strerror(number)) + " (os error " + std::to_string(number) + ")";
}

// Each path in kArtefacts gets a key whatever stands there, so comparing two of these maps also
// catches an artefact that appeared or vanished.
ArtefactState artefact_state(const Sandbox& sandbox) {
  ArtefactState state;
  for (const std::string& path : kArtefacts) {
    state[path] = entry_at(sandbox, path);
  }
  return state;
}

const char* to_string(Start start) {
  switch (start) {
    case Start::empty:
      return "empty";
    case Start::old:
      return "old";
    case Start::configured:
      return "configured";
  }
  return "?";
}

// Both an expected value and the input of prepare, which writes only the entries of kind file; the
// default Entry for the link and the directory entry are not written from here.
ArtefactState old_versions() {
  return {
      {kPolicy, file_entry("<!-- an earlier policy -->\n", 0640)},
      {kInterface, Entry{}},
      {kService,
       file_entry("[D-BUS Service]\nName=pilo.acme.Viewer\nExec=/bin/false\nSystemdService=sdkViewer-dbus.service\n",
                  0644)},
      {kUnit, file_entry("[Service]\nExecStart=/bin/false\n", 0600)},
      {kDropin, file_entry("[Service]\n# an earlier drop-in\n", 0644)},
      {kDropinDirectory, Entry{Entry::Kind::directory, 0755, ""}},
  };
}

void Claim::clear() {
  // Passing an error_code keeps the removals from throwing when a path cannot be removed, and a
  // path that is already absent is no error to them.
  std::error_code ec;
  for (const std::string& path : kArtefacts) {
    fs::remove_all(sandbox_.host_path(path), ec);
  }
  for (const std::string& path : kTemporaries) {
    fs::remove(sandbox_.host_path(path), ec);
  }
  // The directories that config creates when they are missing.
  fs::remove_all(sandbox_.host_path("/usr/local/share"), ec);
  fs::remove_all(sandbox_.root() / "busctl", ec);
  sandbox_.clear_log();
}

// Each step is guarded by ok, so after the first failure the later writes are skipped and the
// single expectation at the end reports it.
bool Claim::prepare(Start start) {
  clear();
  manifest_ = sandbox_.write_manifest("viewer.json", kManifest);
  bool ok = !manifest_.empty() &&
            sandbox_.write_file(kUnitSource, "[Unit]\nDescription=Viewer\n[Service]\nExecStart=/bin/true\n", 0644) &&
            sandbox_.write_file(kInterfaceSource, "<node/>\n", 0644);
  switch (start) {
    case Start::empty:
      ok = ok && sandbox_.answer_nobody_on_the_bus();
      break;
    case Start::old:
      ok = ok && sandbox_.script_busctl(0, kOwnUnitListing, 0);
      // The loop below writes nothing for the link, so its directory has to be made here.
      fs::create_directories(sandbox_.host_path(kInterfaceDirectory));
      for (const auto& [path, entry] : old_versions()) {
        if (entry.kind == Entry::Kind::file) {
          ok = ok && sandbox_.write_file(path, entry.content, entry.mode);
        }
      }
      break;
    case Start::configured: {
      // The nested call clears and writes everything again, then sets up the bus answer for an
      // empty start, which the config run needs. It has already reported its own failure, hence
      // the plain return.
      if (!prepare(Start::empty)) {
        return false;
      }
      const RunResult result = run("config");
      EXPECT_EQ(result.exit_code, 0) << result;
      ok = result.exit_code == 0;
      // Drops the messages of the preparing config run, so that the log a test reads later holds
      // only the run under test.
      sandbox_.clear_log();
      break;
    }
  }
  EXPECT_TRUE(ok) << "cannot bring the claim into the state " << to_string(start);
  return ok;
}

namespace {

// LeakSanitizer cannot work under ptrace, so a sanitized tool that strace
// traces checks everything but leaks; the untraced runs check those.
Environment traced_environment(Environment env) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string current = asan != nullptr ? asan : "";
  // The option goes last because the sanitizer lets a later setting win: "halt_on_error=0" becomes
  // "halt_on_error=0:detect_leaks=0".
  env.emplace_back("ASAN_OPTIONS", current + (current.empty() ? "" : ":") + "detect_leaks=0");
  return env;
}

}  // namespace

// The strace arguments must be options only, since the tool's own command line is appended right
// after them. An untraced run leaves an earlier fault.trace in place, so injected_calls still
// counts the last traced one.
RunResult Claim::run(std::string_view command, const std::vector<std::string>& strace_arguments,
                     const Environment& env) {
  std::vector<std::string> argv;
  if (!strace_arguments.empty()) {
    // A fault that made the tool loop must not hang the test.
    argv = {"timeout", "--kill-after=5", "120", "strace", "-o", (sandbox_.root() / "fault.trace").string()};
    argv.insert(argv.end(), strace_arguments.begin(), strace_arguments.end());
  }
  argv.insert(argv.end(), {Sandbox::ondrel_command(command).string(), manifest_.string(), std::string(kUser)});
  return sandbox_.run(argv, strace_arguments.empty() ? env : traced_environment(env));
}

int injected_calls(const Sandbox& sandbox) {
  std::istringstream lines(read_text_file(sandbox.root() / "fault.trace").value_or(""));
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    // The closing bracket is left out of the search so that strace's longer forms, such as
    // "(INJECTED: args)", count too.
    count += line.find("(INJECTED") != std::string::npos ? 1 : 0;
  }
  return count;
}

// strace passes on the exit status of the program it traces, so 0 means that it both started and
// could trace.
bool strace_works(Sandbox& sandbox) { return sandbox.run({"strace", "-o", "/dev/null", "true"}).exit_code == 0; }

std::vector<TracedCall> trace_calls(Sandbox& sandbox, Claim& claim, std::string_view command,
                                    const std::vector<std::string>& trace_filter) {
  const fs::path trace = sandbox.root() / "calls.trace";
  std::vector<std::string> arguments = {"-o", trace.string()};
  if (!trace_filter.empty()) {
    std::string set;
    for (const std::string& name : trace_filter) {
      // The names become one list: openat and write give "trace=openat,write". Without a filter
      // strace records every call.
      set += (set.empty() ? "" : ",") + name;
    }
    arguments.insert(arguments.end(), {"-e", "trace=" + set});
  }
  arguments.insert(arguments.end(),
                   {Sandbox::ondrel_command(command).string(), claim.manifest().string(), std::string(kUser)});
  arguments.insert(arguments.begin(), "strace");
  const RunResult result = sandbox.run(arguments, traced_environment({}));
  // strace ends itself with the signal that killed its child, so this also notices a crash of the
  // tool. The exit code is left to no check here, and a command that fails can still be traced.
  EXPECT_EQ(result.signal, 0) << result;
  std::vector<TracedCall> calls;
  std::istringstream lines(read_text_file(trace).value_or(""));
  for (std::string line; std::getline(lines, line);) {
    // Signals and the exit have lines of their own.
    if (line.starts_with("---") || line.starts_with("+++")) {
      continue;
    }
    const std::size_t open = line.find('(');
    if (open != std::string::npos && open > 0) {
      // "openat(AT_FDCWD, ..." yields the name "openat"; the whole line is kept for its arguments
      // and result.
      calls.push_back(TracedCall{line.substr(0, open), line});
    }
  }
  return calls;
}

std::map<std::string, int> count_calls(const std::vector<TracedCall>& calls) {
  std::map<std::string, int> counts;
  for (const TracedCall& call : calls) {
    ++counts[call.name];
  }
  return counts;
}

bool install_sh_shim(Sandbox& sandbox) {
  std::optional<std::string> text = read_text_file(helper("sh-shim"));
  return text && sandbox.write_file((sandbox.root() / "bin" / "sh").string(), *text, 0755);
}

// The record is a flat run of fields, each call being an argument count followed by that many
// arguments. With "2", "-c", "true", the count at index 0 selects fields 1 and 2, and the next
// call starts at index 3. The end is capped at the number of fields, so a record cut short gives
// fewer arguments instead of reading past the end; a count that is not a number makes stoul throw.
std::vector<std::string> shell_commands(const Sandbox& sandbox) {
  bool complete = false;
  const std::vector<std::string> fields =
      split_nul_fields(read_text_file(sandbox.root() / "sh-calls").value_or(""), complete);
  std::vector<std::string> commands;
  for (std::size_t i = 0; i < fields.size();) {
    const std::size_t argc = std::stoul(fields[i]);
    std::vector<std::string> arguments(
        fields.begin() + static_cast<std::ptrdiff_t>(i + 1),
        fields.begin() + static_cast<std::ptrdiff_t>(std::min(fields.size(), i + 1 + argc)));
    // The tool always calls sh -c LINE; anything else is kept whole so that
    // it shows in a failure.
    if (arguments.size() == 2 && arguments[0] == "-c") {
      commands.push_back(arguments[1]);
    } else {
      std::string joined = "<not sh -c LINE:";
      for (const std::string& argument : arguments) {
        joined += " [" + argument + "]";
      }
      commands.push_back(joined + ">");
    }
    i += 1 + argc;
  }
  return commands;
}

std::vector<std::string> warnings(const std::vector<LogRecord>& log) {
  std::vector<std::string> lines;
  for (const LogRecord& record : log) {
    // Priorities follow syslog, where 4 is a warning; the match is exact, so errors (3) and
    // notices (5) are left out.
    if (record.priority == 4) {
      lines.push_back(record.message);
    }
  }
  return lines;
}

std::vector<std::string> messages(const std::vector<LogRecord>& log) {
  std::vector<std::string> lines;
  for (const LogRecord& record : log) {
    lines.push_back(record.message);
  }
  return lines;
}

fs::path helper(std::string_view name) { return fs::path(ONDREL_FAULTS_HELPER_DIR) / name; }

}  // namespace ondrel::test::faults
