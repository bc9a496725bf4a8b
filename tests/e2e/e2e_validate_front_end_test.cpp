// The installed executable from its start to its exit status: the command
// line, the choice of the command by the invocation name and the reading of
// the manifest, each fault with its status and its exact log lines.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "validate_support.hpp"

namespace ondrel::test::e2e {
namespace {

namespace fs = std::filesystem;

using ValidateFrontEndTest = ValidateTest;

const LogRecord kUsage = info("Example: [program] [manifest path] [username]");
const LogRecord kNoOwnedNames = info("No ownedNames of D-Bus is provided");

LogRecord error(const std::string& message) { return warning("Err: " + message); }

// A manifest with this setup object and, if given, this resources object.
std::string with(const std::string& setup, std::optional<std::string_view> resources = std::nullopt) {
  return manifest_json(setup, resources);
}

constexpr int kCapSysResource = 24;

// Whether this process holds the capability in its effective set.
bool has_capability(int capability) {
  const std::string status = read_text_file("/proc/self/status").value_or("");
  const std::size_t at = status.find("CapEff:\t");
  if (at == std::string::npos) {
    return false;
  }
  const unsigned long long mask = std::stoull(status.substr(at + 8, 16), nullptr, 16);
  return ((mask >> capability) & 1U) != 0;
}

const std::string kSetup = R"({"appName": "Viewer", "vendor": "Acme"})";
const std::string kOwned = R"({"dbus": {"ownedNames": [{"bus": "pilo.acme.Viewer"}]}})";

struct Case {
  std::string name;
  std::vector<std::string> argv;  // argv[0] is the program started
  int code;
  LogRecords log;
};

void expect_case(const Case& c, const Ran& ran) {
  EXPECT_EQ(ran.result.exit_code, c.code) << ran.result;
  EXPECT_EQ(ran.log, c.log);
}

TEST_F(ValidateFrontEndTest, ArgumentsAndInvocationNames) {
  const std::string validate = Sandbox::ondrel_command("validate").string();
  const std::string good = manifest(with(kSetup, kOwned));
  const std::string missing = (sandbox.root() / "manifests" / "missing.json").string();
  const std::string upper = sandbox.ondrel_link("Validate").string();
  const std::string suffixed = sandbox.ondrel_link("validate.sh").string();
  const std::string deep = sandbox.ondrel_link("some/dir/validate").string();
  const ViewerManifest request;
  const LogRecords validated = chain_lines(request, kUser) + LogRecords{info("Ok: " + kFree)};

  const Case cases[] = {
      // The manifest is not even looked for: a missing one would give 23.
      {"two arguments", {validate, missing}, 71, {kUsage, error("Not enough arguments!")}},
      {"no argument", {validate}, 71, {kUsage, error("Not enough arguments!")}},
      {"other letter case",
       {upper, good, kUser},
       72,
       {start_line("Validate", request), warning("Err: Unknown program invoked")}},
      {"suffix",
       {suffixed, good, kUser},
       72,
       {start_line("validate.sh", request), warning("Err: Unknown program invoked")}},
      // The manifest is read before the name is judged.
      {"unknown name, missing manifest", {upper, missing, kUser}, 23, {error("Manifest file missing!")}},
      {"unknown name, no ownedNames", {upper, manifest(with(kSetup)), kUser}, 0, {kNoOwnedNames}},
      {"full path, extra arguments", {deep, good, kUser, "extra", "--more"}, 0, validated},
      // Every argument must be UTF-8, also the ones that are ignored; none
      // is then looked at, not even the manifest.
      {"argument 1 not UTF-8", {validate, missing + "\xff", kUser}, 73, {error("Argument 1 is not valid UTF-8!")}},
      {"argument 2 not UTF-8", {validate, missing, "pilo-\xc3("}, 73, {error("Argument 2 is not valid UTF-8!")}},
      {"argument 3 not UTF-8",
       {validate, missing, kUser, "\xed\xa0\x80"},
       73,
       {error("Argument 3 is not valid UTF-8!")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_case(c, run(c.argv));
  }

  // Argument 0 names no file here; the executable is started under it.
  {
    SCOPED_TRACE("name ending in a slash");
    expect_case({"", {}, 72, {start_line("", request), warning("Err: Unknown program invoked")}},
                run_named("/some/dir/", validate, {good, kUser}));
  }
  {
    SCOPED_TRACE("argument 0 not UTF-8");
    expect_case({"", {}, 73, {error("Argument 0 is not valid UTF-8!")}}, run_named("valid\xe2\x82"
                                                                                   "ate",
                                                                                   validate, {missing, kUser}));
  }
}

TEST_F(ValidateFrontEndTest, ManifestFaults) {
  const fs::path directory = sandbox.root() / "manifests" / "a directory";
  std::error_code ec;
  fs::create_directories(directory, ec);
  ASSERT_FALSE(ec) << ec.message();
  const std::string invalid_content = "Invalid content in manifest file!";

  struct ManifestCase {
    std::string name;
    std::string path;
    int code;
    LogRecords log;
  };
  // One case of each status; the reader's rules in full are tested on
  // their own (ReadManifest).
  const ManifestCase cases[] = {
      {"missing", (sandbox.root() / "manifests" / "missing.json").string(), 23, {error("Manifest file missing!")}},
      {"directory",
       directory.string(),
       21,
       {warning("Failed to read " + directory.string() + ": Is a directory (os error 21)"), error(invalid_content)}},
      {"whitespace only", manifest("  \n\n \n"), 22, {error("Failed to parse manifest JSON: Unexpected end of JSON")}},
      {"top-level array", manifest("[{\"piloPackageConf\": {}}]"), 13, {error("Missing app name in JSON")}},
      {"ownedNames empty",
       manifest(with(kSetup, R"({"dbus": {"ownedNames": []}})")),
       34,
       {error("Missing D-Bus name in JSON")}},
      {"vendor missing",
       manifest(with(R"({"appName": "Viewer"})", kOwned)),
       85,
       {error("Missing vendor name in JSON")}},
      {"appName empty",
       manifest(with(R"({"appName": "", "vendor": "Acme"})", kOwned)),
       12,
       {error("App name is empty string!")}},
      {"vendor empty",
       manifest(with(R"({"appName": "Viewer", "vendor": ""})", kOwned)),
       84,
       {error("Vendor name is empty string!")}},
      // Without a D-Bus name there is nothing to do.
      {"no ownedNames", manifest(with(kSetup)), 0, {kNoOwnedNames}},
      {"bus empty", manifest(with(kSetup, R"({"dbus": {"ownedNames": [{"bus": ""}]}})")), 0, {}},
  };
  for (const ManifestCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Ran ran = validate(c.path);
    EXPECT_EQ(ran.result.exit_code, c.code) << ran.result;
    EXPECT_EQ(ran.log, c.log);
  }
  EXPECT_EQ(busctl_call_count(), 0U) << "a refused manifest reached the bus inquiries";
}

// Only the first of several ownedNames is claimed, and the log says so.
TEST_F(ValidateFrontEndTest, FurtherOwnedNamesAreNamedAsIgnored) {
  const ViewerManifest request;
  const std::string owned = R"({"dbus": {"ownedNames": [{"bus": "pilo.acme.Viewer"}, {"bus": "pilo.acme.Other"}, {}]}})";
  const Ran ran = validate(manifest(with(kSetup, owned)));
  EXPECT_EQ(ran.result.exit_code, 0) << ran.result;
  LogRecords expected = chain_lines(request, kUser) + LogRecords{info("Ok: " + kFree)};
  expected.insert(expected.begin() + 1, info("Only the first of the ownedNames is claimed: 2 more are ignored"));
  EXPECT_EQ(ran.log, expected);
}

// What the tool inherits from whoever starts it must not change its verdict
// or lose its lines: SIGCHLD set to be ignored (the kernel would then reap
// every child before it is waited for), and a small stack limit with a large
// environment (which leave less room for a log line than one argument holds).
TEST_F(ValidateFrontEndTest, InheritedProcessStateChangesNothing) {
  const std::string validate = Sandbox::ondrel_command("validate").string();
  const ViewerManifest request;
  {
    SCOPED_TRACE("SIGCHLD and SIGPIPE ignored");
    const Ran ran = run({"bash", "-c", "trap '' CHLD PIPE; exec \"$@\"", "bash", validate, manifest(request), kUser});
    expect_case({"", {}, 0, chain_lines(request, kUser) + LogRecords{info("Ok: " + kFree)}}, ran);
  }
  {
    SCOPED_TRACE("400 KiB stack limit, 20 KB environment, 200 KB application name");
    const std::string app(200000, 'A');
    const std::string json = with(R"({"appName": ")" + app + R"(", "vendor": "Acme"})", kOwned);
    const Ran ran = run({"bash", "-c", "ulimit -s 400; export BIG=\"$1\"; shift; exec \"$@\"", "bash",
                         std::string(20000, 'e'), validate, manifest(json), kUser});
    EXPECT_EQ(ran.result.exit_code, 14) << ran.result;
    ASSERT_GE(ran.log.size(), 2U);
    const std::string& start = ran.log.front().message;
    EXPECT_TRUE(start.starts_with("Start to validate AAAA")) << start.substr(0, 40);
    EXPECT_TRUE(start.ends_with("A\u2026"));
    // 128 KiB, less the environment and what the shell needs, is what is left.
    EXPECT_GT(start.size(), 90000U);
    EXPECT_LT(start.size(), 110000U);
    EXPECT_EQ(ran.log.back(), error("App name is too long!"));
  }
  // A stack limit so small that only small programs start: the run still
  // ends with its verdict and its lines.
  for (const char* kib : {"64", "32"}) {
    SCOPED_TRACE(std::string(kib) + " KiB stack limit");
    const Ran ran = run({"bash", "-c", "ulimit -s \"$1\" || exit 125; shift; exec \"$@\"", "bash", kib, validate,
                         manifest(request), kUser});
    expect_case({"", {}, 0, chain_lines(request, kUser) + LogRecords{info("Ok: " + kFree)}}, ran);
  }
  // Smaller still, a new program's environment and the kernel's random
  // offset of its stack leave too little for the dynamic loader (the
  // harness's environment is large): these runs get only PATH and the
  // log's variable. The tool raises a soft limit that it inherits at its
  // start, so a run that reaches the tool's code ends with its verdict and
  // every line; one that does not is ended by a signal before it logs
  // anything. Below 16 KiB that happens to some runs, below 8 KiB to all.
  const std::string small_stack =
      "limit=$1; shift; exec env -i PATH=\"$PATH\" ONDREL_TEST_LOG=\"$ONDREL_TEST_LOG\" "
      "bash -c 'ulimit '\"$limit\"' || exit 125; exec \"$@\"' bash \"$@\"";
  const LogRecords validated = chain_lines(request, kUser) + LogRecords{info("Ok: " + kFree)};
  // A hard limit can be raised only with CAP_SYS_RESOURCE, which a
  // container may lack: there the hard limits are only the larger ones above.
  std::vector<std::string> limits{"-S -s 16", "-S -s 12", "-S -s 8"};
  if (has_capability(kCapSysResource)) {
    limits.insert(limits.end(), {"-s 16", "-s 12", "-s 8"});
  }
  for (const std::string& limit : limits) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE("ulimit " + limit + ", round " + std::to_string(round));
      const Ran ran = run({"bash", "-c", small_stack, "bash", limit, validate, manifest(request), kUser});
      if (ran.result.signal != 0 && ran.log.empty() && limit != "-s 16" && limit != "-S -s 16") {
        continue;  // ended before the tool's code ran
      }
      expect_case({"", {}, 0, validated}, ran);
    }
  }
  {
    // A child's arguments may take 128 KiB of its stack however small the
    // limit: a logger with a line that long, started under a 16 KiB limit,
    // would die at once, and the line with it.
    SCOPED_TRACE("16 KiB soft stack limit, 200 KB application name");
    const std::string app(200000, 'A');
    const std::string json = with(R"({"appName": ")" + app + R"(", "vendor": "Acme"})", kOwned);
    const Ran ran = run({"bash", "-c", small_stack, "bash", "-S -s 16", validate, manifest(json), kUser});
    EXPECT_EQ(ran.result.exit_code, 14) << ran.result;
    ASSERT_GE(ran.log.size(), 2U);
    EXPECT_TRUE(ran.log.front().message.starts_with("Start to validate AAAA"));
    EXPECT_GT(ran.log.front().message.size(), 100000U);
    EXPECT_EQ(ran.log.back(), error("App name is too long!"));
  }
}

}  // namespace
}  // namespace ondrel::test::e2e
