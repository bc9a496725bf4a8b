// Hostile manifests and arguments. The tool runs as root on whatever a
// package gives it, so every case must end with its documented status and
// log lines, in bounded time, without running anything it was not meant to:
// a shell that records every command line the tool starts stands first on
// PATH, each line must have one of the tool's fixed forms with only confined
// values in it, a canary file that the hostile values try to create must
// never appear, and nothing may change in the sandbox's file tree but the
// claim's own artefacts.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "system/unique_fd.hpp"
#include "faults_support.hpp"
#include "support/case_name.hpp"

namespace ondrel::test::faults {
namespace {

namespace fs = std::filesystem;

// Every hostile value tries to create this file in the working directory
// of the run, the sandbox's root.
constexpr std::string_view kCanary = "c";

// What the manifest path names.
enum class Path {
  manifest,          // a regular file with the text
  link_to_manifest,  // a symbolic link to that file
  dangling_link,
  missing,
  fifo,
  dev_zero,
  link_to_urandom,
  directory,
  odd_name,  // a FIFO whose name holds quotes and shell syntax
};

struct Expected {
  int code = 0;
  std::vector<std::string> warnings;  // every line at warning priority, in order
};

// Stands for a value of 15 MiB in a manifest text (the most that a manifest
// of at most 16 MiB can carry), made only when the case runs.
constexpr std::string_view kHugeValue = "@15MiB@";
// The largest manifest that is read.
constexpr std::size_t kManifestLimit = std::size_t{16} << 20U;

struct Hostile {
  std::string name;
  std::string text;  // the manifest; see kHugeValue
  Path path = Path::manifest;
  std::string user = std::string(kUser);
  Expected config;
  bool claims = false;  // config puts the claim in place
  std::size_t pad_to = 0;  // spaces are added to the text up to this size
};

void PrintTo(const Hostile& hostile, std::ostream* os) { *os << hostile.name; }

Hostile hostile(std::string name, std::string text, Expected config, bool claims = false, Path path = Path::manifest,
                std::string user = std::string(kUser)) {
  Hostile h;
  h.name = std::move(name);
  h.text = std::move(text);
  h.path = path;
  h.user = std::move(user);
  h.config = std::move(config);
  h.claims = claims;
  return h;
}

std::string manifest_of(std::string_view app, std::string_view vendor, std::string_view bus,
                        std::string_view activation = "true") {
  return ViewerManifest{.app = std::string(app),
                        .vendor = std::string(vendor),
                        .bus = std::string(bus),
                        .activation = std::string(activation)}
      .json();
}

std::string with_extra(std::string_view extra) {
  return R"({"extra": )" + std::string(extra) + ", " + std::string(kManifest).substr(1);
}

Expected fails(int code, std::vector<std::string> warnings) { return Expected{code, std::move(warnings)}; }

// Values that a shell would take for more than text, or a path for a way
// out of its directory.
const std::vector<std::pair<std::string, std::string>> kShellValues = {
    {"command_substitution", "$(touch c)"},
    {"backquotes", "`touch c`"},
    {"semicolon", "x;touch c"},
    {"pipe", "x|touch c"},
    {"ampersand", "x&touch c"},
    {"single_quotes", "x';touch c;'"},
    {"double_quotes", "x\";touch c;\""},
    {"newline", "x\ntouch c"},
    {"glob", "*"},
    {"traversal", "../../etc/x"},
    {"root", "/"},
    {"dot_dot", ".."},
    {"nul", std::string("\0", 1)},
    {"nul_then_command", std::string("x\0;touch c", 10)},
};

// The message as the log gets it: the tool removes single quotes and logs
// each control character of these values (NUL, line feed) as its picture,
// U+2400 and U+240A.
std::vector<std::string> logged(const std::string& message) {
  std::string text;
  for (const char c : message) {
    if (c == '\0') {
      text += "\u2400";
    } else if (c == '\n') {
      text += "\u240A";
    } else if (c != '\'') {
      text += c;
    }
  }
  return {text};
}

// The room a message has on the logger's command line, which is one
// argument of `sh -c` (at most 131071 bytes): all but "logger -t ondrel -p 4 '"
// and the closing quote.
constexpr std::size_t kLoggedRoom = 131071 - 24;

// An ASCII message too long for that room as it arrives: cut, with U+2026.
std::string cut_to_fit(const std::string& message) {
  return message.substr(0, kLoggedRoom - 3) + "\u2026";
}

std::vector<Hostile> value_cases() {
  std::vector<Hostile> cases;
  for (const auto& [label, value] : kShellValues) {
    cases.push_back(hostile("app_" + label, manifest_of(value, "Acme", "pilo.acme.Viewer"),
                            fails(11, logged("Err: Invalid app name " + value + "!"))));
    cases.push_back(hostile("vendor_" + label, manifest_of("Viewer", value, "pilo.acme.Viewer"),
                            fails(83, logged("Err: Invalid vendor name " + value + "!"))));
    // Only dots and empty components pass the character rule.
    const bool only_dots = value.find_first_not_of('.') == std::string::npos;
    cases.push_back(hostile("bus_" + label, manifest_of("Viewer", "Acme", value),
                            only_dots ? fails(33, {"Err: Invalid D-Bus name!"})
                                      : fails(32, logged("Err: Invalid D-Bus name " + value + "!"))));
    cases.push_back(hostile("bus_suffix_" + label, manifest_of("Viewer", "Acme", "pilo.acme.Viewer" + value),
                            only_dots ? fails(33, {"Err: Invalid D-Bus name!"})
                                      : fails(32, logged("Err: Invalid D-Bus name pilo.acme.Viewer" + value + "!"))));
  }
  // A value of another type is read as its JSON text.
  cases.push_back(hostile("app_array",
                          manifest_json(R"json({"appName": ["$(touch c)"], "vendor": "Acme"})json",
                                        R"json({"dbus": {"ownedNames": [{"bus": "pilo.acme.Viewer"}]}})json"),
                          fails(11, {"Err: Invalid app name [\"$(touch c)\"]!"})));
  // Only true turns activation on: the claim without activation is made.
  cases.push_back(
      hostile("activation_string", manifest_of("Viewer", "Acme", "pilo.acme.Viewer", "\"$(touch c)\""), {}, true));
  return cases;
}

std::vector<Hostile> user_cases() {
  const auto user = [](std::string name, std::string value, Expected expected) {
    return hostile(std::move(name), std::string(kManifest), std::move(expected), false, Path::manifest,
                   std::move(value));
  };
  return {
      user("user_command_substitution", "pilo-$(touch c)", fails(41, {"Err: Invalid username pilo-$(touch c)!"})),
      user("user_backquotes", "pilo-`touch c`", fails(41, {"Err: Invalid username pilo-`touch c`!"})),
      user("user_semicolon", "pilo-x;touch c", fails(41, {"Err: Invalid username pilo-x;touch c!"})),
      user("user_newline", "pilo-x\ntouch c", fails(41, logged("Err: Invalid username pilo-x\ntouch c!"))),
      user("user_quotes", "pilo-x';touch c;'", fails(41, {"Err: Invalid username pilo-x;touch c;!"})),
      user("user_double_quotes", "pilo-x\";touch c;\"", fails(41, {"Err: Invalid username pilo-x\";touch c;\"!"})),
      user("user_traversal", "pilo-../../etc", fails(41, {"Err: Invalid username pilo-../../etc!"})),
      user("user_option", "-pilo-x", fails(42, {"Err: User name is not started with pilo-!"})),
      user("user_without_prefix", "$(touch c)", fails(42, {"Err: User name is not started with pilo-!"})),
      user("user_too_long", "pilo-" + std::string(28, 'x'), fails(44, {"Err: User name is too long!"})),
      user("user_too_short", "pilo", fails(45, {"Err: User name is too short!"})),
      user("user_not_utf8", "pilo-\xff", fails(73, {"Err: Argument 2 is not valid UTF-8!"})),
  };
}

std::vector<Hostile> size_cases() {
  const std::string long_bus = "pilo.acme." + std::string(230, 'V');  // 240 characters, the longest allowed
  return {
      hostile("app_too_long", manifest_of(std::string(27, 'A'), "Acme", "pilo.acme.Viewer"),
              fails(14, {"Appname " + std::string(27, 'A') + " is too long", "Err: App name is too long!"})),
      // Length comes first, so the warning that quotes the name carries the
      // syntax to the logger's command line.
      hostile("app_too_long_with_shell_syntax", manifest_of("Viewer$(touch c)'`touch c`'", "Acme", "pilo.acme.Viewer"),
              fails(14, {"Appname Viewer$(touch c)`touch c` is too long", "Err: App name is too long!"})),
      // Names whose files could never be written, and names no bus daemon
      // lets anyone own, are refused before anything is written.
      hostile("bus_without_dot", manifest_of("Viewer", "Acme", "Viewer"), fails(33, {"Err: Invalid D-Bus name!"})),
      hostile("bus_241", manifest_of("Viewer", "Acme", long_bus + "V"), fails(35, {"Err: D-Bus name is too long!"})),
      hostile("bus_255", manifest_of("Viewer", "Acme", long_bus + std::string(15, 'V')),
              fails(35, {"Err: D-Bus name is too long!"})),
      // Values far beyond what one argument of a command can carry: the lines
      // that hold them arrive cut to fit.
      hostile("app_15_MiB", manifest_of(kHugeValue, "Acme", "pilo.acme.Viewer"),
              fails(14, {cut_to_fit("Appname " + std::string(15U << 20U, 'V')), "Err: App name is too long!"})),
      hostile("bus_15_MiB", manifest_of("Viewer", "Acme", "pilo.acme." + std::string(kHugeValue)),
              fails(35, {"Err: D-Bus name is too long!"})),
  };
}

// A manifest of 16 MiB is read; one byte more is refused on its size.
std::vector<Hostile> limit_cases() {
  Hostile at_limit = hostile("manifest_of_16_MiB", std::string(kManifest), {}, true);
  at_limit.pad_to = kManifestLimit;
  Hostile over_limit =
      hostile("manifest_over_16_MiB", std::string(kManifest), fails(21, {"Err: Invalid content in manifest file!"}));
  over_limit.pad_to = kManifestLimit + 1;
  return {at_limit, over_limit};
}

std::vector<Hostile> text_cases() {
  const std::string depth_error = "Err: Failed to parse manifest JSON: Exceeded depth limit";
  std::string deep_objects;
  for (int i = 0; i < 100000; ++i) {
    deep_objects += R"({"a": )";
  }
  const auto text = [](std::string name, std::string body, Expected expected, bool claims = false) {
    return hostile(std::move(name), std::move(body), std::move(expected), claims);
  };
  return {
      text("empty", "", fails(21, {"Err: Invalid content in manifest file!"})),
      text("whitespace", " \n\t ", fails(22, {"Err: Failed to parse manifest JSON: Unexpected end of JSON"})),
      text("byte_order_mark", "\xEF\xBB\xBF" + std::string(kManifest),
           fails(22, {"Err: Failed to parse manifest JSON: Unexpected character: \xEF\xBB\xBF at (1:1)"})),
      text("invalid_utf8",
           manifest_of("Vi\xFF"
                       "ewer",
                       "Acme", "pilo.acme.Viewer"),
           fails(21, {"Err: Invalid content in manifest file!"})),
      text("overlong_slash",
           manifest_of("..\xC0\xAF..\xC0\xAF"
                       "etc",
                       "Acme", "pilo.acme.Viewer"),
           fails(21, {"Err: Invalid content in manifest file!"})),
      text("lone_surrogate", manifest_json(R"({"appName": "\udc00", "vendor": "Acme"})", std::nullopt),
           fails(22, {"Err: Failed to parse manifest JSON: Failed to parse UTF-8 bytes"})),
      // The manifest's own object is the first of the levels.
      text("nesting_512", with_extra(std::string(511, '[') + "1" + std::string(511, ']')), {}, true),
      text("nesting_513", with_extra(std::string(512, '[') + "1" + std::string(512, ']')), fails(22, {depth_error})),
      text("nesting_100000_arrays", std::string(100000, '['), fails(22, {depth_error})),
      text("nesting_100000_objects", deep_objects, fails(22, {depth_error})),
      text("no_claim", manifest_json(R"json({"appName": "$(touch c)", "vendor": "`touch c`"})json", std::nullopt), {}),
  };
}

std::vector<Hostile> path_cases() {
  const auto read_failure = [](std::string path, int error) {
    return fails(21, {"Failed to read " + path + ": " + os_error(error), "Err: Invalid content in manifest file!"});
  };
  const auto at = [](std::string name, Path path, Expected expected, bool claims = false) {
    return hostile(std::move(name), std::string(kManifest), std::move(expected), claims, path);
  };
  return {
      at("link_to_manifest", Path::link_to_manifest, {}, true),
      at("dangling_link", Path::dangling_link, fails(23, {"Err: Manifest file missing!"})),
      at("missing", Path::missing, fails(23, {"Err: Manifest file missing!"})),
      at("fifo", Path::fifo, read_failure("{path}", EINVAL)),
      at("dev_zero", Path::dev_zero, read_failure("/dev/zero", EINVAL)),
      at("link_to_urandom", Path::link_to_urandom, read_failure("{path}", EINVAL)),
      at("directory", Path::directory, read_failure("{path}", EISDIR)),
      at("odd_name", Path::odd_name, read_failure("{logged path}", EINVAL)),
  };
}

std::vector<Hostile> all_cases() {
  std::vector<Hostile> cases;
  for (auto group : {value_cases, user_cases, size_cases, limit_cases, text_cases, path_cases}) {
    std::vector<Hostile> more = group();
    cases.insert(cases.end(), more.begin(), more.end());
  }
  return cases;
}

// validate stops where config would begin to write.
Expected validate_expectation(const Expected& config) { return config.code >= 91 ? Expected{} : config; }

// remove looks at neither the user nor the files it does not delete, so it
// goes through wherever config fails only at the user or at a write.
Expected remove_expectation(const Expected& config) {
  const bool passes = config.code == 0 || (config.code >= 41 && config.code <= 45) || config.code >= 91;
  return passes ? Expected{} : config;
}

// The forms of every command line that the tool gives the shell.
const std::vector<std::regex>& command_forms() {
  static const std::vector<std::regex> forms = {
      std::regex(R"(id pilo-[A-Za-z0-9_-]+)"),
      std::regex(R"(busctl call org\.freedesktop\.DBus /org/freedesktop/DBus org\.freedesktop\.DBus NameHasOwner s [A-Za-z0-9._]+)"),
      std::regex(R"(busctl list \| grep \^[A-Za-z0-9._]+)"),
  };
  return forms;
}

// A logger line: the message in single quotes, none inside, and not an
// option. Checked by hand: a message can be 128 KiB long, too deep for the
// recursion of std::regex.
bool is_logger_line(std::string_view line) {
  static const std::regex start(R"(logger -t ondrel -p [467] ')");
  if (line.size() < 24 || !std::regex_match(line.begin(), line.begin() + 23, start) || !line.ends_with('\'')) {
    return false;
  }
  const std::string_view message = line.substr(23, line.size() - 24);
  return message.find('\'') == std::string_view::npos && !message.starts_with('-');
}

bool has_known_form(const std::string& line) {
  if (is_logger_line(line)) {
    return true;
  }
  const auto& forms = command_forms();
  return std::any_of(forms.begin(), forms.end(), [&](const std::regex& form) { return std::regex_match(line, form); });
}

// What stands in the sandbox's file tree, by path. A directory whose
// entries changed shows through the entries themselves.
using Tree = std::map<std::string, Entry>;

Tree snapshot(const Sandbox& sandbox) {
  Tree tree;
  for (const std::string_view top :
       {"/etc", "/usr/local", "/run", "/usr/share/dbus-1/system-services", "/lib/dbus-1/system-services"}) {
    const fs::path host_top = sandbox.host_path(top);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(host_top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      tree[std::string(top) + "/" + it->path().lexically_relative(host_top).string()] = entry_at(it->path());
    }
  }
  return tree;
}

std::set<std::string> changed(const Tree& before, const Tree& after) {
  std::set<std::string> paths;
  for (const auto& [path, node] : before) {
    const auto found = after.find(path);
    if (found == after.end() || !(found->second == node)) {
      paths.insert(path);
    }
  }
  for (const auto& [path, node] : after) {
    if (!before.contains(path)) {
      paths.insert(path);
    }
  }
  return paths;
}

class HostileTest : public SandboxTest {
 protected:
  void prepare() override {
    // The claim's sources are there and the bus lets the name through, so
    // that a manifest that passes goes all the way; the directories that
    // config would create exist already, so that a complete remove leaves
    // the tree as it was.
    ASSERT_TRUE(sandbox.write_file(kUnitSource, "[Service]\nExecStart=/bin/true\n"));
    ASSERT_TRUE(sandbox.write_file(kInterfaceSource, "<node/>\n"));
    ASSERT_TRUE(sandbox.write_file("/run/dbus-1/system-services/other.service", "[D-BUS Service]\nName=a.b\n"));
    fs::create_directories(sandbox.host_path(kInterfaceDirectory));
    fs::create_directories(sandbox.host_path(kServiceDirectory));
    ASSERT_TRUE(sandbox.answer_nobody_on_the_bus());
    ASSERT_TRUE(install_sh_shim(sandbox));
  }

  // Runs the command on the manifest path under a time limit and checks
  // everything that must hold whatever the input; returns the log.
  std::vector<LogRecord> run_checked(std::string_view command, const std::string& manifest_path,
                                     const std::string& user, const Expected& expected,
                                     const std::set<std::string>& may_change) {
    SCOPED_TRACE(std::string(command));
    sandbox.clear_log();
    const Tree before = snapshot(sandbox);
    const std::string listing = (sandbox.root() / "run-listing").string();
    const RunResult result = sandbox.run({helper("run-bounded").string(), "60", listing,
                                          Sandbox::ondrel_command(command).string(), manifest_path, user});
    EXPECT_EQ(result.signal, 0) << result;
    EXPECT_NE(result.exit_code, 124) << "the run did not end by itself";
    EXPECT_EQ(result.exit_code, expected.code) << result;
    EXPECT_EQ(result.out, "");
    const std::vector<LogRecord> log = sandbox.log();
    EXPECT_EQ(warnings(log), expected.warnings);

    EXPECT_FALSE(fs::exists(sandbox.root() / kCanary)) << "a hostile value ran a command";
    for (const std::string& path : changed(before, snapshot(sandbox))) {
      EXPECT_TRUE(may_change.contains(path)) << "changed outside the claim's artefacts: " << path;
    }
    EXPECT_EQ(sandbox.read_file(listing + ".before"), sandbox.read_file(listing + ".after")) << "/run changed";
    for (const std::string& line : shell_commands(sandbox)) {
      EXPECT_TRUE(has_known_form(line)) << "a command line of no known form: "
                                        << ::testing::PrintToString(line.substr(0, 200));
    }
    std::filesystem::remove(sandbox.root() / "sh-calls");
    return log;
  }
};

class HostileCaseTest : public HostileTest, public ::testing::WithParamInterface<Hostile> {};

// Where the manifest is, after putting there what the case names.
std::string place_manifest(Sandbox& sandbox, const Hostile& hostile) {
  std::string text = hostile.text;
  if (const std::size_t at = text.find(kHugeValue); at != std::string::npos) {
    text.replace(at, kHugeValue.size(), std::string(15U << 20U, 'V'));
  }
  if (text.size() < hostile.pad_to) {
    text.append(hostile.pad_to - text.size(), ' ');
  }
  const fs::path manifest = sandbox.write_manifest("manifest.json", text);
  const fs::path other = sandbox.root() / "manifests" / "other";
  std::error_code ec;
  switch (hostile.path) {
    case Path::manifest:
      return manifest.string();
    case Path::link_to_manifest:
      fs::create_symlink(manifest, other, ec);
      return other.string();
    case Path::dangling_link:
      fs::create_symlink(sandbox.root() / "manifests" / "gone.json", other, ec);
      return other.string();
    case Path::missing:
      return (sandbox.root() / "manifests" / "gone.json").string();
    case Path::fifo:
      ::mkfifo(other.c_str(), 0644);
      return other.string();
    case Path::dev_zero:
      return "/dev/zero";
    case Path::link_to_urandom:
      fs::create_symlink("/dev/urandom", other, ec);
      return other.string();
    case Path::directory:
      fs::create_directories(other, ec);
      return other.string();
    case Path::odd_name: {
      const fs::path odd = sandbox.root() / "manifests" / "m';touch c;'$(touch c)";
      ::mkfifo(odd.c_str(), 0644);
      return odd.string();
    }
  }
  return {};
}

TEST_P(HostileCaseTest, EndsWithItsStatusAndRunsNothingElse) {
  const Hostile& hostile = GetParam();
  const std::string path = place_manifest(sandbox, hostile);
  Expected config = hostile.config;
  for (std::string& line : config.warnings) {
    std::string logged_path = path;
    logged_path.erase(std::remove(logged_path.begin(), logged_path.end(), '\''), logged_path.end());
    for (const auto& [slot, value] :
         {std::pair<std::string, std::string>{"{path}", path}, {"{logged path}", logged_path}}) {
      if (const std::size_t at = line.find(slot); at != std::string::npos) {
        line.replace(at, slot.size(), value);
      }
    }
  }

  std::set<std::string> claim;
  if (hostile.claims) {
    claim = {kPolicy, kInterface};
    if (hostile.text.find(R"("activation": true)") != std::string::npos) {
      claim.insert({kService, kUnit, kDropinDirectory, kDropin});
    }
  } else if (hostile.config.code == 92) {
    claim = {kPolicy};
  }
  const Tree start = snapshot(sandbox);
  (void)run_checked("validate", path, hostile.user, validate_expectation(config), {});
  (void)run_checked("config", path, hostile.user, config, claim);
  std::set<std::string> written = changed(start, snapshot(sandbox));
  EXPECT_EQ(written, claim) << "what config put in place";
  (void)run_checked("remove", path, hostile.user, remove_expectation(config), claim);
  EXPECT_EQ(changed(start, snapshot(sandbox)), std::set<std::string>{}) << "remove takes back all that config made";
  RecordProperty("hostile_cases", 1);
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostileCaseTest, ::testing::ValuesIn(all_cases()), CaseName());

// A value that reaches a shell unquoted would be seen: the canary check and
// the command forms catch what they are meant to catch.
TEST_F(HostileTest, ChecksSeeACommandThatRan) {
  ASSERT_EQ(sandbox.run({"sh", "-c", "touch c"}).exit_code, 0);
  EXPECT_TRUE(fs::exists(sandbox.root() / kCanary));
  const std::vector<std::string> lines = shell_commands(sandbox);
  ASSERT_EQ(lines, std::vector<std::string>{"touch c"});
  EXPECT_FALSE(has_known_form(lines[0]));
  for (const char* bad : {"logger -t ondrel -p 4 'a' ; touch c ; 'b'", "logger -t ondrel -p 4 '-n x'",
                          "logger -t ondrel -p 5 'a'", "logger -t ondrel -p 4 'a", "id pilo-x;touch c",
                          "busctl call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus NameHasOwner s a;b", "busctl list | grep ^a|touch c"}) {
    EXPECT_FALSE(has_known_form(bad)) << bad;
  }
  EXPECT_TRUE(has_known_form("logger -t ondrel -p 4 ''"));
  EXPECT_TRUE(has_known_form("logger -t ondrel -p 7 'a b'"));
}

// A package's unit that is no regular file is refused, not opened.
class HostileUnitTest : public HostileTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(HostileUnitTest, UnitThatIsNoRegularFileIsRefused) {
  const fs::path unit = sandbox.host_path(kUnitSource);
  fs::remove(unit);
  std::error_code ec;
  if (GetParam() == "fifo") {
    ASSERT_EQ(::mkfifo(unit.c_str(), 0644), 0);
  } else if (GetParam() == "directory") {
    fs::create_directories(unit, ec);
  } else {
    fs::create_symlink("/dev/" + GetParam(), unit, ec);
  }
  const fs::path manifest = sandbox.write_manifest("manifest.json", kManifest);
  (void)run_checked("config", manifest.string(), std::string(kUser),
                    fails(92, {"Refused to copy " + kUnitSource + ": it is not a regular file",
                               "Err: Failed to create service file!"}),
                    {kPolicy, kInterface, kService});
  EXPECT_EQ(entry_at(sandbox, kUnit).kind, Entry::Kind::absent);
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostileUnitTest, ::testing::Values("fifo", "zero", "urandom", "directory"),
                         [](const ::testing::TestParamInfo<std::string>& param) { return param.param; });

// Makes a sparse file of size bytes that begins with the manifest's text.
bool write_sparse_manifest(const fs::path& path, std::uintmax_t size) {
  fs::create_directories(path.parent_path());
  UniqueFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  return out.valid() && write_all(out.get(), kManifest) && ::ftruncate(out.get(), static_cast<off_t>(size)) == 0;
}

constexpr std::uintmax_t kSparseSize = std::uintmax_t{3} << 30U;

// A sparse manifest of 3 GiB is refused on its size, at once and without
// being read. The run's time and peak memory are reported, never asserted.
TEST_F(HostileTest, HugeManifestIsRefusedUnread) {
  const fs::path path = sandbox.root() / "manifests" / "huge.json";
  ASSERT_TRUE(write_sparse_manifest(path, kSparseSize));
  const auto start = std::chrono::steady_clock::now();
  const std::vector<LogRecord> log = run_checked("validate", path.string(), std::string(kUser),
                                                 fails(21, {"Err: Invalid content in manifest file!"}), {});
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string size_line = "Manifest file " + path.string() + " is 3221225472 bytes, more than 16777216";
  EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                          [&](const LogRecord& record) { return record.priority == 7 && record.message == size_line; }))
      << ::testing::PrintToString(log);
  struct rusage usage {};
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
  const auto peak = static_cast<std::size_t>(usage.ru_maxrss) * 1024U;  // the largest process of the run
  std::cout << "3 GiB sparse manifest: " << seconds << " s, peak resident " << (peak >> 10U) << " KiB\n";
  RecordProperty("seconds", std::to_string(seconds));
  RecordProperty("peak_kib", std::to_string(peak >> 10U));
}

// What a hostile package points the tool at, seen in a trace of its own
// system calls (strace -y names the file behind each descriptor).
struct TracedInput {
  std::string name;
  std::string command;
  std::string file;  // the file that must never be opened for reading
  int status;
};

void PrintTo(const TracedInput& input, std::ostream* os) { *os << input.name; }

class HostileTraceTest : public TracedSandboxTest, public ::testing::WithParamInterface<TracedInput> {};

// Devices are opened as root only to look at them (O_PATH), which opens no
// device, and a huge manifest is never read: the file is decided on before
// anything reads it.
TEST_P(HostileTraceTest, FileIsOnlyLookedAt) {
  const TracedInput& input = GetParam();
  Claim claim(sandbox);
  ASSERT_TRUE(claim.prepare(Start::empty));
  fs::path manifest = claim.manifest();
  std::string watched = input.file;
  if (input.name == "manifest_link_to_device") {
    manifest = sandbox.root() / "manifests" / "device.json";
    fs::create_symlink(input.file, manifest);
  } else if (input.name == "unit_link_to_device") {
    fs::remove(sandbox.host_path(kUnitSource));
    fs::create_symlink(input.file, sandbox.host_path(kUnitSource));
  } else {
    manifest = sandbox.root() / "manifests" / "sparse.json";
    ASSERT_TRUE(write_sparse_manifest(manifest, kSparseSize));
    watched = manifest.string();
  }
  const fs::path trace = sandbox.root() / "input.trace";
  const RunResult result = sandbox.run(
      {"strace", "-y", "-o", trace.string(), Sandbox::ondrel_command(input.command).string(), manifest.string(),
       std::string(kUser)},
      {{"ASAN_OPTIONS", "detect_leaks=0"}});
  EXPECT_EQ(result.exit_code, input.status) << result;

  // Every call that touches the file, by its path or by a descriptor.
  std::istringstream lines(read_text_file(trace).value_or(""));
  int looked_at = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("<" + watched + ">") == std::string::npos && line.find("\"" + watched + "\"") == std::string::npos) {
      continue;
    }
    const std::string call = line.substr(0, line.find('('));
    if (call == "openat" || call == "open") {
      EXPECT_NE(line.find("O_PATH"), std::string::npos) << "opened for more than a look: " << line;
      ++looked_at;
    } else {
      // The C library of Debian 12 (glibc 2.36) makes fstat(3) with the
      // newfstatat call, that of Debian 13 (2.41) with fstat; either only looks.
      EXPECT_TRUE(call == "newfstatat" || call == "fstat" || call == "close") << "touched: " << line;
    }
  }
  EXPECT_GE(looked_at, 1) << "the trace never shows the file";
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostileTraceTest,
                         ::testing::Values(TracedInput{"manifest_link_to_device", "validate", "/dev/urandom", 21},
                                           TracedInput{"unit_link_to_device", "config", "/dev/zero", 92},
                                           TracedInput{"sparse_manifest", "validate", "", 21}),
                         CaseName());

}  // namespace
}  // namespace ondrel::test::faults
