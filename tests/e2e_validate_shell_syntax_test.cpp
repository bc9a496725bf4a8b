// Shell syntax in the names never runs. The names reach command lines (the
// log messages among them), so each hostile value is tried with every
// command: a canary file that the syntax would create must never appear,
// each command refuses with the rule that the value breaks (remove does not
// look at the user name), and nothing is written.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "e2e_validate_support.hpp"

namespace ondrel::test::e2e {
namespace {

namespace fs = std::filesystem;

// The same shell command in the forms that would run it, were the text
// placed on a command line unquoted, in single quotes or in double quotes.
std::vector<std::string> hostile_forms(const std::string& command) {
  return {
      "$(" + command + ")",    "`" + command + "`",       ";" + command,
      "'; " + command + "; '", "\"; " + command + "; \"", "\n" + command + "\n",
  };
}

// Every file below a directory of the sandbox, with its path.
std::vector<std::string> files_below(const fs::path& directory) {
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(directory, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    files.push_back(it->path().string());
  }
  return files;
}

class ValidateShellSyntaxTest : public ValidateTest {
 protected:
  // Runs run from the sandbox root, so a relative "canary" lands there too.
  [[nodiscard]] fs::path canary() const { return sandbox.root() / "canary"; }
  [[nodiscard]] std::string touch_absolute() const { return "touch " + canary().string(); }
  static std::string touch_relative() { return "touch canary"; }

  [[nodiscard]] std::vector<std::string> artefact_directories() const {
    std::vector<std::string> files;
    for (const char* dir : {"/etc/dbus-1", "/etc/systemd/system", "/usr/local"}) {
      const std::vector<std::string> below = files_below(sandbox.host_path(dir));
      files.insert(files.end(), below.begin(), below.end());
    }
    return files;
  }

  struct Refused {
    int code;             // of validate and config
    int remove_code;      // remove does not look at the user name
    std::string message;  // of the "Err: ..." line
    Trace trace;
  };

  // validate refuses with exactly these lines; config and remove refuse (or
  // find nothing to remove) without writing; nothing of the syntax runs.
  void expect_refused(const Request& request, const std::string& user, const Refused& refused) {
    SCOPED_TRACE("app " + ::testing::PrintToString(request.app) + ", vendor " +
                 ::testing::PrintToString(request.vendor) + ", bus " + ::testing::PrintToString(request.bus) +
                 ", user " + ::testing::PrintToString(user));
    const std::vector<std::string> before = artefact_directories();
    const std::string path = manifest(request);

    const Ran validated = validate(path, user);
    EXPECT_EQ(validated.result.exit_code, refused.code) << validated.result;
    EXPECT_EQ(validated.log, chain_lines(request, user, refused.trace) +
                                 std::vector<Line>{warning(logged("Err: " + refused.message))});
    EXPECT_EQ(command("config", path, user).result.exit_code, refused.code);
    EXPECT_EQ(command("remove", path, user).result.exit_code, refused.remove_code);

    EXPECT_FALSE(fs::exists(canary())) << "the shell ran text of the request";
    EXPECT_EQ(artefact_directories(), before) << "an artefact was written or removed";
    std::error_code ec;
    fs::remove(canary(), ec);  // one appearance is enough; the next case starts clean
  }
};

TEST_F(ValidateShellSyntaxTest, TheCanaryShowsAShellThatRanTheText) {
  for (const std::string& touch : {touch_relative(), touch_absolute()}) {
    SCOPED_TRACE(touch);
    ASSERT_EQ(sandbox.run({"sh", "-c", "true " + hostile_forms(touch).front()}).exit_code, 0);
    EXPECT_TRUE(fs::exists(canary()));
    std::error_code ec;
    fs::remove(canary(), ec);
  }
}

TEST_F(ValidateShellSyntaxTest, InTheApplicationName) {
  // Short enough that the character rule, not the length, refuses it.
  for (const std::string& form : hostile_forms(touch_relative())) {
    Request request;
    request.app = "V" + form;
    expect_refused(request, kUser, {11, 11, "Invalid app name " + request.app + "!", {Reached::app_rules}});
  }
}

TEST_F(ValidateShellSyntaxTest, InTheVendorName) {
  for (const std::string& form : hostile_forms(touch_absolute())) {
    Request request;
    request.vendor = "Acme" + form;
    expect_refused(request, kUser, {83, 83, "Invalid vendor name " + request.vendor + "!", {Reached::vendor_rules}});
  }
}

TEST_F(ValidateShellSyntaxTest, InTheDBusName) {
  for (const std::string& form : hostile_forms(touch_absolute())) {
    Request request;
    request.bus = "pilo.acme.Viewer" + form;
    expect_refused(request, kUser, {32, 32, "Invalid D-Bus name " + request.bus + "!", {Reached::dbus_rules}});
  }
}

TEST_F(ValidateShellSyntaxTest, InTheUserName) {
  for (const std::string& form : hostile_forms(touch_relative())) {
    const std::string user = "pilo-" + form;
    // remove never looks at the user name and finds nothing to remove.
    expect_refused(Request{}, user, {41, 0, "Invalid username " + user + "!", {Reached::user_rules}});
  }
}

TEST_F(ValidateShellSyntaxTest, InAnOverlongApplicationNameAndItsWarning) {
  Request request;
  request.app = "Viewer$(" + touch_absolute() + ")'`" + touch_absolute() + "`'";
  const std::string path = manifest(request);
  const Ran ran = validate(path);
  EXPECT_EQ(ran.result.exit_code, 14) << ran.result;
  const std::vector<Line> refusal{warning(logged("Appname " + request.app + " is too long")),
                                  warning("Err: App name is too long!")};
  EXPECT_EQ(ran.log, chain_lines(request, kUser, {Reached::app_rules}) + refusal);
  EXPECT_FALSE(fs::exists(canary()));
}

TEST_F(ValidateShellSyntaxTest, InTheManifestPathThatTheLogNames) {
  // A directory, so that the path is logged in the read warning.
  const fs::path directory = sandbox.root() / ("m$(" + touch_relative() + ")'`" + touch_relative() + "`'");
  std::error_code ec;
  ASSERT_TRUE(fs::create_directory(directory, ec)) << ec.message();
  const Ran ran = validate(directory.string());
  EXPECT_EQ(ran.result.exit_code, 21) << ran.result;
  EXPECT_EQ(ran.log, (std::vector<Line>{
                         warning(logged("Failed to read " + directory.string() + ": Is a directory (os error 21)")),
                         warning("Err: Invalid content in manifest file!"),
                     }));
  EXPECT_FALSE(fs::exists(canary()));
}

TEST_F(ValidateShellSyntaxTest, InTheWordsThatBusctlLists) {
  const std::string listing = "pilo.acme.Viewer $(" + touch_absolute() + ") `" + touch_absolute() + "` ';" +
                              touch_absolute() + "' sdkViewer.service\n";
  ASSERT_TRUE(sandbox.script_busctl(0, listing));
  const Ran ran = validate(manifest(Request{}));
  // Word 5 is a piece of the quoted command, not the unit.
  EXPECT_EQ(ran.result.exit_code, 31) << ran.result;
  const std::vector<Line> judged{
      debug("busctl: 0: pilo.acme.Viewer"),
      debug("busctl: 1: $(touch"),
      debug("busctl: 2: " + canary().string() + ")"),
      debug("busctl: 3: `touch"),
      debug("busctl: 4: " + canary().string() + "`"),
      debug("busctl: 5: ;touch"),  // its quote dropped
      warning("Err: " + kOtherUnit),
  };
  EXPECT_EQ(ran.log, chain_lines(Request{}, kUser) + judged);
  EXPECT_FALSE(fs::exists(canary()));
}

}  // namespace
}  // namespace ondrel::test::e2e
