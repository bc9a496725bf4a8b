/*
 * Builds a throwaway root directory and runs commands against it through the sandbox script, with
 * shims for logger and busctl and a private D-Bus daemon. Tests reach the sandbox's files from
 * outside through host_path, which maps a sandboxed directory to its place under the root.
 * Commands start in spawn_inside: run waits for them and collects their output, while the bus and
 * the name owners live on as members. The bus has to be up before names are owned on it, since its
 * address enters the environment of later commands only then.
 */
#include "support/sandbox.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <system_error>

#include "errors/expected.hpp"
#include "system/unique_fd.hpp"
#include "support/viewer_claim.hpp"

namespace ondrel::test {

namespace {

namespace fs = std::filesystem;

// Exit status of the sandbox script when the machine cannot make a private
// mount namespace.
constexpr int kSandboxUnavailable = 77;

// Where each sandboxed system directory lives under the root.
// The first that holds a path maps it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kMappedDirectories{{
    {"/etc", "etc"},
    {"/usr/local", "usr-local"},
    {"/run", "run"},
    {"/tmp", "tmp"},
    {"/var/tmp", "var-tmp"},
    {"/usr/share/dbus-1/system-services", "usr-share-services"},
    {"/usr/share/dbus-1", "usr-share-dbus"},
    {"/lib/dbus-1/system-services", "lib-services"},
}};

// Compares whole path components, so /etcetera is not within /etc, while /etc is within itself.
// The test is purely textual: neither links nor ".." are resolved here.
bool is_within(const fs::path& path, const fs::path& dir) {
  return std::mismatch(dir.begin(), dir.end(), path.begin(), path.end()).first == dir.end();
}

std::string errno_text(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// The mode is set with fchmod after the writing, so the umask does not shape it and a file that
// already existed gets it too. A directory that could not be made shows up as a failed open, and
// the result of close counts because some file systems report a failed write only there.
bool write_host_file(const fs::path& path, std::string_view contents, mode_t mode) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  return fd.valid() && write_all(fd.get(), contents) && ::fchmod(fd.get(), mode) == 0 && fd.close() == 0;
}

// Reads one line (without its line feed) from a pipe; empty when the writer
// went away first.
std::string read_line(int fd) {
  std::string line;
  char c = 0;
  for (;;) {
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // A line cut off by the end of the input is dropped as well, so a caller gets either a whole
    // line or nothing.
    if (n <= 0) {
      return {};
    }
    if (c == '\n') {
      return line;
    }
    line.push_back(c);
  }
}

// The number of fields that follow a count field, or none when the count is
// no number or promises more fields than there are.
std::optional<std::size_t> fields_counted(const std::vector<std::string>& fields, std::size_t at) {
  if (at >= fields.size()) {
    return std::nullopt;
  }
  const std::string& text = fields[at];
  std::size_t count = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  // at is known to be below the size here, so the subtraction cannot go below zero. With four
  // fields and at = 0, a count of 3 passes and 4 is refused.
  if (error != std::errc() || end != text.data() + text.size() || count > fields.size() - at - 1) {
    return std::nullopt;
  }
  return count;
}

// A bus address value with every byte outside the always-allowed set
// written as %hh.
std::string escape_address_value(std::string_view value) {
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string escaped;
  for (char c : value) {
    // The cast keeps bytes above 127 in the range that isalnum accepts and makes the shift below
    // give an index from 0 to 15. A space, 0x20, comes out as %20.
    auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || std::strchr("-_/.\\*", c) != nullptr) {
      escaped.push_back(c);
    } else {
      escaped += '%';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0xf];
    }
  }
  return escaped;
}

// The uid and gid of a user in a passwd file.
std::optional<std::pair<std::string, std::string>> find_user(const fs::path& passwd, std::string_view user) {
  std::optional<std::string> text = read_text_file(passwd);
  if (!text) {
    return std::nullopt;
  }
  std::string_view rest = *text;
  while (!rest.empty()) {
    std::string_view line = rest.substr(0, rest.find('\n'));
    // The line feed is skipped along with the line; min covers a last line that has none.
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    // name:password:uid:gid:...
    std::vector<std::string_view> fields;
    // Splits off no more than four fields. Without a further colon the length passed to substr is
    // larger than what is left, which takes the rest of the line. A line such as
    // tester:x:1001:1002:: yields 1001 and 1002, and one with fewer than four fields is passed
    // over.
    for (std::size_t start = 0; fields.size() < 4;) {
      std::size_t colon = line.find(':', start);
      fields.push_back(line.substr(start, colon - start));
      if (colon == std::string_view::npos) {
        break;
      }
      start = colon + 1;
    }
    if (fields.size() == 4 && fields[0] == user) {
      return std::pair{std::string(fields[2]), std::string(fields[3])};
    }
  }
  return std::nullopt;
}

// Whether every user may pass through each directory from / down to dir.
bool searchable_by_everyone(const fs::path& dir) {
  std::error_code ec;
  // Links are resolved first, so that the climb below checks the real directories and not the ones
  // that a link is named in.
  fs::path canonical = fs::canonical(dir, ec);
  if (ec) {
    return false;
  }
  for (fs::path at = canonical;; at = at.parent_path()) {
    struct stat info {};
    if (::stat(at.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || (info.st_mode & S_IXOTH) == 0) {
      return false;
    }
    // The parent of / is / itself, which ends the climb after the top has been checked too.
    if (at == at.parent_path()) {
      return true;
    }
  }
}

// The test users must reach the root (the bus socket, the name owner, the
// working directory of their runs), so it never lies in the clone, which may
// sit in a 0700 home: it goes to TMPDIR when everyone can pass through that,
// else to /tmp.
fs::path make_root() {
  const char* tmpdir = std::getenv("TMPDIR");
  fs::path base = tmpdir != nullptr && *tmpdir != '\0' ? fs::path(tmpdir) : fs::path("/tmp");
  if (!searchable_by_everyone(base)) {
    base = "/tmp";
  }
  std::string name = (base / "ondrel-sandbox-XXXXXX").string();
  // mkdtemp replaces the X's inside name and creates the directory with mode 0700, which the chmod
  // below opens to the test users. The empty path returned on failure is what the constructor
  // checks for.
  if (::mkdtemp(name.data()) == nullptr) {
    return {};
  }
  ::chmod(name.c_str(), 0755);
  // The script sees the root by its canonical path; so do we.
  std::error_code ec;
  fs::path root = fs::canonical(name, ec);
  return ec ? fs::path(name) : root;
}

// Owns a posix_spawn file-action list.
class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
  // The list may own memory of the C library, which a copied object would release a second time.
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

// Owns a posix_spawn attribute set.
class SpawnAttributes {
 public:
  SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
};

// The pointers lead into the strings' own buffers, so the vector must stay alive and unchanged
// until the program has been started. The null at the end is how posix_spawn finds the end of the
// arguments and of the environment.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) {
    pointers.push_back(s.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// Starts a program with exactly these descriptors, this environment and
// this working directory, all signals unblocked.
Expected<HelperProcess, std::string> spawn(std::vector<std::string> argv, std::vector<std::string> env,
                                           const fs::path& cwd, const std::vector<std::pair<int, int>>& fds) {
  SpawnActions actions;
  // Copies above the child's numbers, so that no dup2 meets its own source
  // (which would leave close-on-exec set); they close when we return.
  std::vector<UniqueFd> sources;
  for (auto [ours, theirs] : fds) {
    // 10 is the lowest number that a copy may get; the callers here ask for child descriptors 0 to
    // 3, so the two ranges cannot meet.
    sources.emplace_back(::fcntl(ours, F_DUPFD_CLOEXEC, 10));
    if (!sources.back().valid()) {
      return Expected<HelperProcess, std::string>::failure(errno_text("fcntl(F_DUPFD_CLOEXEC)"));
    }
    ::posix_spawn_file_actions_adddup2(actions.get(), sources.back().get(), theirs);
  }
  ::posix_spawn_file_actions_addchdir_np(actions.get(), cwd.c_str());
  SpawnAttributes attributes;
  // A child inherits the signal mask of the thread that starts it. The empty set replaces that
  // mask, but only because the flag below tells posix_spawn to apply it.
  sigset_t no_signals;
  sigemptyset(&no_signals);
  ::posix_spawnattr_setsigmask(attributes.get(), &no_signals);
  ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> arg_pointers = pointers_to(argv);
  std::vector<char*> env_pointers = pointers_to(env);
  pid_t pid = -1;
  int error =
      ::posix_spawn(&pid, arg_pointers[0], actions.get(), attributes.get(), arg_pointers.data(), env_pointers.data());
  // posix_spawn returns its error number instead of reporting it through errno, so errno_text
  // would show the wrong reason here.
  if (error != 0) {
    return Expected<HelperProcess, std::string>::failure("cannot start " + argv[0] + ": " + std::strerror(error));
  }
  return HelperProcess(pid);
}

// Tells an exit from a death by signal. A status that is neither, such as the -1 of a failed wait
// on Linux, leaves both fields at their defaults.
RunResult decode(int status) {
  RunResult result;
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

// The mode matters only with O_CREAT and is reduced by the umask. Close-on-exec keeps this
// descriptor itself out of the child, which gets its copy under the number that spawn assigns.
UniqueFd open_for_child(const fs::path& path, int flags) {
  return UniqueFd(::open(path.c_str(), flags | O_CLOEXEC, 0644));
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const RunResult& result) {
  if (result.signal != 0) {
    os << "ended by signal " << result.signal;
  } else {
    os << "exit status " << result.exit_code;
  }
  return os << "\n--- stdout ---\n" << result.out << "\n--- stderr ---\n" << result.err << "\n---";
}

// Only the exact value true counts; CI=1 or an empty CI does not make the sandbox required.
bool sandbox_required() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

// Nothing is thrown: the first stage that fails leaves its reason in problem_, and the later ones
// are skipped because they build on it. The object can still be destroyed normally.
Sandbox::Sandbox() : root_(make_root()) {
  if (root_.empty()) {
    problem_ = errno_text("cannot create a sandbox root");
    return;
  }
  if (!install_shim("logger")) {
    problem_ = "cannot install the logger shim in " + root_.string();
    return;
  }
  // The first run also copies /etc, once for this root.
  RunResult probe = run({"true"});
  // A machine without the needed namespaces is kept apart from a sandbox that is broken: both set
  // problem_, but only the first sets unavailable_.
  if (probe.exit_code == kSandboxUnavailable) {
    unavailable_ = true;
    problem_ = "the sandbox cannot run on this machine: " + probe.err;
  } else if (probe.exit_code != 0) {
    std::ostringstream text;
    text << "the sandbox does not work: " << probe;
    problem_ = text.str();
  }
}

Sandbox::~Sandbox() {
  // The name owners are clients of the bus and end before it, and both end before the root is
  // removed, since they use files in it. This happens even when the root is kept.
  owners_.clear();
  bus_.stop();
  if (root_.empty()) {
    return;
  }
  if (std::getenv("ONDREL_KEEP_SANDBOX") != nullptr) {
    std::cerr << "ondrel test sandbox kept at " << root_.string() << "\n";
    return;
  }
  std::error_code ec;
  fs::remove_all(root_, ec);
}

// Needs at least one finished run, which the constructor's probe provides; without the script's
// record the answer is no.
bool Sandbox::can_switch_users() const {
  // The sandbox script records the kind of namespace that it uses.
  return read_text_file(root_ / ".namespace").value_or("") == "system\n";
}

// Gives an empty path for whatever lies outside the root and the mapped directories, which callers
// must check. A relative path starts at the root. A path already under the root is kept, and this
// is tested before the table because the root itself often lies in /tmp, which the table would map
// a second time.
fs::path Sandbox::host_path(std::string_view sandbox_path) const {
  fs::path path(sandbox_path);
  fs::path mapped;
  if (path.is_relative()) {
    mapped = root_ / path;
  } else if (is_within(path, root_)) {
    mapped = path;
  } else {
    for (auto [inside, under_root] : kMappedDirectories) {
      // The order of the table decides: /usr/share/dbus-1/system-services/a.service becomes
      // usr-share-services/a.service under the root, because that entry stands before the shorter
      // /usr/share/dbus-1.
      if (is_within(path, inside)) {
        mapped = root_ / under_root / path.lexically_relative(inside);
        break;
      }
    }
  }
  // The dots must be resolved before the last check, which compares text only. /etc/../../x first
  // becomes etc/../../x under the root, then a path beside the root, and is refused.
  mapped = mapped.lexically_normal();
  // ".." must not lead out of the root onto the host.
  return !mapped.empty() && is_within(mapped, root_) ? mapped : fs::path();
}

bool Sandbox::write_file(std::string_view sandbox_path, std::string_view contents, mode_t mode) {
  fs::path path = host_path(sandbox_path);
  if (path.empty()) {
    ADD_FAILURE() << "not a path of the sandbox: " << sandbox_path;
    return false;
  }
  return write_host_file(path, contents, mode);
}

// A path outside the sandbox reads as nothing, like a file that cannot be read; unlike write_file,
// this does not fail the test.
std::optional<std::string> Sandbox::read_file(std::string_view sandbox_path) const {
  fs::path path = host_path(sandbox_path);
  return path.empty() ? std::nullopt : read_text_file(path);
}

// The full path already lies under the root, so host_path passes it through, but a name like
// ../../x leads out of it and makes the result empty.
fs::path Sandbox::write_manifest(std::string_view name, std::string_view json) {
  fs::path path = root_ / "manifests" / name;
  return write_file(path.string(), json) ? path : fs::path();
}

fs::path Sandbox::ondrel_command(std::string_view name) { return fs::path(ONDREL_INSTALL_DIR) / name; }

fs::path Sandbox::ondrel_link(std::string_view name) {
  fs::path link = host_path((fs::path("links") / name).string());
  std::error_code ec;
  fs::create_directories(link.parent_path(), ec);
  // create_symlink does not replace an existing link, so an earlier one goes first. Each call sets
  // ec anew, and the last one decides: a directory that is missing or a link that stayed makes the
  // creation fail.
  fs::remove(link, ec);
  fs::create_symlink(ondrel_command("ondrel"), link, ec);
  return ec ? fs::path() : link;
}

bool Sandbox::install_shim(std::string_view name) {
  std::optional<std::string> text = read_text_file(fs::path(ONDREL_SANDBOX_SHIM_DIR) / name);
  return text && write_host_file(root_ / "bin" / name, *text, 0755);
}

// Rewrites the shim and its three answer files, and stops at the first that fails. An owner-bytes
// file from script_busctl_owner_bytes is left as it is.
bool Sandbox::script_busctl(int owner_status, std::string_view list_output, int list_status) {
  fs::path dir = root_ / "busctl";
  return install_shim("busctl") && write_host_file(dir / "owner-status", std::to_string(owner_status), 0644) &&
         write_host_file(dir / "list-output", list_output, 0644) &&
         write_host_file(dir / "list-status", std::to_string(list_status), 0644);
}

// Has the form of one entry of busctl_calls, so that a test can compare the two. The "s" is the
// D-Bus signature of the single string argument, the name.
std::vector<std::string> owner_question(const std::string& name) {
  return {"call", "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", "s", name};
}

bool Sandbox::script_busctl_owner_bytes(std::uintmax_t bytes) {
  return write_host_file(root_ / "busctl" / "owner-bytes", std::to_string(bytes), 0644);
}

std::vector<std::vector<std::string>> Sandbox::busctl_calls() const {
  bool complete = true;
  std::vector<std::string> fields = split_nul_fields(read_text_file(root_ / "busctl" / "calls").value_or(""), complete);
  std::vector<std::vector<std::string>> calls;
  for (std::size_t i = 0; i < fields.size();) {
    // ARGC ARG...
    std::size_t argc = fields_counted(fields, i).value_or(fields.size());
    // The count field is never one of its own arguments, so a valid count is below fields.size(),
    // and that value can stand for a damaged record. The fields 2, list, --all, 0 give one call
    // with two arguments and one with none, with i going from 0 to 3 to 4.
    if (argc == fields.size()) {
      complete = false;
      break;
    }
    auto args = fields.begin() + static_cast<std::ptrdiff_t>(i + 1);
    calls.emplace_back(args, args + static_cast<std::ptrdiff_t>(argc));
    i += 1 + argc;
  }
  EXPECT_TRUE(complete) << "the busctl shim's record of calls is damaged";
  return calls;
}

// Leaves the record in place, so a second call returns the same lines again with any new ones
// after them. clear_log starts afresh.
LogRecords Sandbox::log() const {
  std::string problem;
  LogRecords records = parse_log_records(read_text_file(root_ / "log").value_or(""), problem);
  EXPECT_EQ(problem, "");
  return records;
}

void Sandbox::clear_log() {
  std::error_code ec;
  fs::remove(root_ / "log", ec);
}

// Later settings win: first the sandbox's own variables, then extra, and the inherited environment
// only for names that neither sets. Through extra a test can therefore replace even the log file
// or the bus address. An inherited bus address is dropped even while no bus of ours runs.
std::vector<std::string> Sandbox::environment(const Environment& extra) const {
  std::map<std::string, std::string> set{{kLogRecordVariable, (root_ / "log").string()}};
  if (!bus_address_.empty()) {
    set["DBUS_SYSTEM_BUS_ADDRESS"] = bus_address_;
  }
  for (const auto& [name, value] : extra) {
    set[name] = value;
  }
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    std::string name(text.substr(0, text.find('=')));
    // Only our own bus is ever reachable.
    if (!set.contains(name) && name != "DBUS_SYSTEM_BUS_ADDRESS") {
      env.emplace_back(text);
    }
  }
  for (const auto& [name, value] : set) {
    env.push_back(name + "=" + value);
  }
  return env;
}

// The script gets the root as its first argument and the command after it. When the start fails,
// the test is failed here and the returned object holds no process, so callers only need to look
// at started().
HelperProcess Sandbox::spawn_inside(const std::vector<std::string>& argv, const Environment& env,
                                    const std::vector<std::pair<int, int>>& fds) {
  std::vector<std::string> full{ONDREL_SANDBOX_SCRIPT, root_.string()};
  full.insert(full.end(), argv.begin(), argv.end());
  auto child = spawn(std::move(full), environment(env), root_, fds);
  if (!child.has_value()) {
    ADD_FAILURE() << child.error();
    return {};
  }
  return std::move(child).value();
}

RunResult Sandbox::run(const std::vector<std::string>& argv, const Environment& env) {
  // Output goes to files, not pipes, so that a process left behind by the
  // command cannot keep the run from ending.
  fs::path out_path = root_ / ".run" / "stdout";
  fs::path err_path = root_ / ".run" / "stderr";
  std::error_code ec;
  fs::create_directories(out_path.parent_path(), ec);
  UniqueFd in = open_for_child("/dev/null", O_RDONLY);
  UniqueFd out = open_for_child(out_path, O_WRONLY | O_CREAT | O_TRUNC);
  UniqueFd err = open_for_child(err_path, O_WRONLY | O_CREAT | O_TRUNC);
  if (!in.valid() || !out.valid() || !err.valid()) {
    ADD_FAILURE() << errno_text("cannot open the run's standard streams");
    return {};
  }
  HelperProcess child = spawn_inside(argv, env, {{in.get(), 0}, {out.get(), 1}, {err.get(), 2}});
  if (!child.started()) {
    return {};
  }
  RunResult result = decode(child.wait());
  // The files are read after the wait, when the command itself has written all it will. What a
  // process left behind writes later is not part of the result.
  result.out = read_text_file(out_path).value_or("");
  result.err = read_text_file(err_path).value_or("");
  return result;
}

// Makes the configuration inside the sandbox, starts the daemon and blocks until it has printed
// its address, so clients can connect once this returns true. While a daemon is held, another call
// changes nothing.
bool Sandbox::start_system_bus() {
  if (bus_.started()) {
    return true;
  }
  fs::path dir = root_ / "bus";
  fs::path socket = dir / "socket";
  // The path needs room for a closing null: with the 108 bytes that Linux gives sun_path, 107
  // characters pass and 108 do not.
  if (socket.string().size() >= sizeof(sockaddr_un::sun_path)) {
    ADD_FAILURE() << "the bus socket path is too long for a unix socket: " << socket
                  << " (set TMPDIR to a shorter directory)";
    return false;
  }
  // The distribution's configuration, as the sandbox sees it, with the
  // harness's few edits; the script refuses one that they do not fit.
  std::vector<std::string> generate{ONDREL_SANDBOX_BUS_CONFIG};
  if (!can_switch_users()) {
    generate.emplace_back("--no-user-switch");
  }
  generate.insert(generate.end(),
                  {"/usr/share/dbus-1/system.conf", "unix:path=" + escape_address_value(socket.string())});
  const RunResult config = run(generate);
  if (config.exit_code != 0) {
    ADD_FAILURE() << "cannot make the bus configuration from the system's own: " << config;
    return false;
  }
  fs::path config_path = dir / "system.conf";
  fs::path log_path = dir / "daemon.log";
  std::array<int, 2> pipe_fds{};
  // The test users reach the socket through this directory, whatever the umask.
  if (!write_host_file(config_path, config.out, 0644) || ::chmod(dir.c_str(), 0755) != 0 ||
      ::pipe2(pipe_fds.data(), O_CLOEXEC) != 0) {
    ADD_FAILURE() << errno_text("cannot prepare the bus");
    return false;
  }
  UniqueFd address_in(pipe_fds[0]);
  UniqueFd address_out(pipe_fds[1]);
  UniqueFd in = open_for_child("/dev/null", O_RDONLY);
  UniqueFd log = open_for_child(log_path, O_WRONLY | O_CREAT | O_APPEND);
  HelperProcess daemon = spawn_inside(
      {"dbus-daemon", "--nofork", "--nosyslog", "--print-address=3", "--config-file=" + config_path.string()}, {},
      {{in.get(), 0}, {log.get(), 1}, {log.get(), 2}, {address_out.get(), 3}});
  // Our copy of the write end must be closed before the read. Were it open, a daemon that died
  // without printing an address would never bring the end of the input, and read_line would wait
  // forever.
  address_out.reset();
  std::string address = read_line(address_in.get());
  if (address.empty()) {
    // Stopped before its log is read, so that the message holds all that the daemon wrote.
    daemon.stop();
    ADD_FAILURE() << "the bus did not start:\n" << read_text_file(log_path).value_or("");
    return false;
  }
  // Set only after success: a failed start leaves no address behind for later commands, and the
  // start can be tried again.
  bus_address_ = address;
  bus_ = std::move(daemon);
  return true;
}

// Finds the daemon through the address that environment() passes on, so the bus must have been
// started. With --print-reply dbus-send waits for the answer and fails on an error; otherwise its
// exit status would say only that the message was sent.
bool Sandbox::reload_system_bus() {
  RunResult result = run({"dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.DBus",
                          "/org/freedesktop/DBus", "org.freedesktop.DBus.ReloadConfig"});
  EXPECT_EQ(result.exit_code, 0) << "the bus did not reload: " << result;
  return result.exit_code == 0;
}

// Returns the words to put before a command: none when no user is asked for, and no value at all
// when the user is unknown, which also fails the test. For uid 1001 and gid 1002 they are setpriv
// --reuid=1001 --regid=1002 and one option for the supplementary groups, which setpriv demands
// when the gid changes.
std::optional<std::vector<std::string>> Sandbox::as_user(std::optional<std::string_view> user, bool with_groups) {
  if (!user) {
    return std::vector<std::string>{};
  }
  auto ids = find_user(host_path("/etc/passwd"), *user);
  if (!ids) {
    ADD_FAILURE() << "no user " << *user << " in the sandbox's /etc/passwd";
    return std::nullopt;
  }
  return std::vector<std::string>{"setpriv", "--reuid=" + ids->first, "--regid=" + ids->second,
                                  with_groups ? "--init-groups" : "--clear-groups"};
}

fs::path Sandbox::bus_owner_binary() {
  // A test user may be unable to reach the build tree: the helper runs from
  // a copy in the root.
  fs::path owner_binary = root_ / "bin" / "bus-owner";
  // Copied once for each root; later calls find the copy and reuse it.
  if (!fs::exists(owner_binary)) {
    std::optional<std::string> binary = read_text_file(ONDREL_BUS_OWNER);
    // The directory too, whatever the umask made of it.
    if (!binary || !write_host_file(owner_binary, *binary, 0755) ||
        ::chmod(owner_binary.parent_path().c_str(), 0755) != 0) {
      ADD_FAILURE() << errno_text("cannot copy the bus owner " ONDREL_BUS_OWNER " into the sandbox root");
      return {};
    }
  }
  return owner_binary;
}

// Asks with the user's supplementary groups, as bus policies may depend on them, whereas own_name
// drops them. An empty list means that the bus granted none of the names, no value means that it
// could not be asked.
std::optional<std::vector<std::string>> Sandbox::names_ownable_by(const std::vector<std::string>& names,
                                                                  std::optional<std::string_view> user) {
  std::optional<std::vector<std::string>> argv = as_user(user, true);
  const fs::path owner_binary = bus_owner_binary();
  if (!argv || owner_binary.empty()) {
    return std::nullopt;
  }
  argv->insert(argv->end(), {owner_binary.string(), "--try"});
  argv->insert(argv->end(), names.begin(), names.end());
  const RunResult asked = run(*argv);
  if (asked.exit_code != 0) {
    ADD_FAILURE() << "cannot ask the bus for the names: " << asked;
    return std::nullopt;
  }
  std::vector<std::string> owned;
  std::istringstream lines(asked.out);
  for (std::string line; std::getline(lines, line);) {
    // A granted name is printed as "org.example.Name yes"; cutting the last four characters leaves
    // the name. Other lines are passed over.
    if (line.ends_with(" yes")) {
      owned.push_back(line.substr(0, line.size() - 4));
    }
  }
  return owned;
}

// Starts a helper that holds the name until the sandbox is destroyed, and waits until it reports
// ready. A refusal only returns false, so a test can expect one; failing to set the helper up
// fails the test.
bool Sandbox::own_name(std::string_view name, std::optional<std::string_view> user, bool serve_object) {
  std::optional<std::vector<std::string>> user_argv = as_user(user, false);
  const fs::path owner_binary = bus_owner_binary();
  if (!user_argv || owner_binary.empty()) {
    return false;
  }
  std::vector<std::string> argv = std::move(*user_argv);
  argv.insert(argv.end(), {owner_binary.string(), std::string(name)});
  if (!serve_object) {
    argv.emplace_back("--no-object");
  }
  std::array<int, 2> pipe_fds{};
  if (::pipe2(pipe_fds.data(), O_CLOEXEC) != 0) {
    ADD_FAILURE() << errno_text("pipe2");
    return false;
  }
  UniqueFd ready_in(pipe_fds[0]);
  UniqueFd ready_out(pipe_fds[1]);
  std::error_code ec;
  fs::create_directories(root_ / "bus", ec);
  UniqueFd in = open_for_child("/dev/null", O_RDONLY);
  // Why the bus refused a name is written here.
  UniqueFd log = open_for_child(root_ / "bus" / "owners.log", O_WRONLY | O_CREAT | O_APPEND);
  HelperProcess owner = spawn_inside(argv, {}, {{in.get(), 0}, {ready_out.get(), 1}, {log.get(), 2}});
  // As with the bus, our write end has to go first, or a helper that exits without a word would
  // leave the read waiting.
  ready_out.reset();
  if (read_line(ready_in.get()) != "ready") {
    owner.stop();
    return false;
  }
  // Without this move the local object would kill the helper on return and the name would be lost.
  owners_.push_back(std::move(owner));
  return true;
}

std::vector<std::string> busctl_list_words(const std::string& listing, const std::string& name) {
  std::istringstream lines(listing);
  std::vector<std::string> words;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(name)) {
      continue;
    }
    std::istringstream in(line);
    // busctl prints NAME, PID, PROCESS, USER, CONNECTION and UNIT first, so six words reach the
    // unit, which lists_viewers_own_unit reads as words[5].
    for (std::string word; words.size() < 6 && in >> word;) {
      words.push_back(word);
    }
  }
  return words;
}

// True also when there is no unit to object to: fewer than six words, as for a name that is not
// listed, or a "-" in the unit column.
bool lists_viewers_own_unit(const std::vector<std::string>& words) {
  return words.size() < 6 || words[5] == "-" || words[5] == "sdkViewer.service" || words[5] == "sdkViewer-dbus.service";
}

// Lets root own the name and every user send to it; nothing in it lets another user own the name.
std::string system_daemon_policy(std::string_view name) {
  const std::string text = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <policy user="root">
    <allow own="NAME"/>
  </policy>
  <policy context="default">
    <allow send_destination="NAME"/>
  </policy>
</busconfig>
)";
  return replace_all(text, "NAME", name);
}

// The file lands in usr-share-dbus/system.d under the root. For a bus that already runs, follow
// this with reload_system_bus.
bool Sandbox::install_system_daemon_policy(std::string_view name) {
  return write_file("/usr/share/dbus-1/system.d/" + std::string(name) + ".conf", system_daemon_policy(name));
}

std::vector<std::string> leftover_temporaries(const Sandbox& sandbox) {
  std::vector<std::string> found;
  for (const std::string_view top : {"/etc", "/usr/local"}) {
    const fs::path host_top = sandbox.host_path(top);
    std::error_code ec;
    // Directories that may not be read are skipped. Any other error, such as a missing top
    // directory, ends the walk of that top only, and what was found so far is kept.
    for (auto it = fs::recursive_directory_iterator(host_top, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      // Matches names such as x.conf.ondrel; a file called just .ondrel has no extension and does
      // not count.
      if (it->path().extension() == ".ondrel") {
        // Reported as the sandbox sees it: etc/a/b.ondrel under the root becomes /etc/a/b.ondrel.
        found.push_back(std::string(top) + "/" + it->path().lexically_relative(host_top).string());
      }
    }
  }
  return found;
}

Entry entry_at(const Sandbox& sandbox, std::string_view sandbox_path) {
  return entry_at(sandbox.host_path(sandbox_path));
}

}  // namespace ondrel::test
