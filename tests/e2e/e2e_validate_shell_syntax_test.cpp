// Shell syntax that reaches the tool from the bus never runs: the words that
// busctl lists are judged as text. (Shell syntax in the manifest, the user
// name and the manifest path is tried with every command in the hostile
// fault tests, under a shell that records every command line.)

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "validate_support.hpp"

namespace ondrel::test::e2e {
namespace {

namespace fs = std::filesystem;

class ValidateShellSyntaxTest : public ValidateTest {
 protected:
  // Runs run from the sandbox root, so a relative "canary" lands there too.
  [[nodiscard]] fs::path canary() const { return sandbox.root() / "canary"; }
  [[nodiscard]] std::string touch_absolute() const { return "touch " + canary().string(); }
  static std::string touch_relative() { return "touch canary"; }
};

TEST_F(ValidateShellSyntaxTest, TheCanaryShowsAShellThatRanTheText) {
  for (const std::string& touch : {touch_relative(), touch_absolute()}) {
    SCOPED_TRACE(touch);
    ASSERT_EQ(sandbox.run({"sh", "-c", "true $(" + touch + ")"}).exit_code, 0);
    EXPECT_TRUE(fs::exists(canary()));
    std::error_code ec;
    fs::remove(canary(), ec);
  }
}

TEST_F(ValidateShellSyntaxTest, InTheWordsThatBusctlLists) {
  const std::string listing = "pilo.acme.Viewer $(" + touch_absolute() + ") `" + touch_absolute() + "` ';" +
                              touch_absolute() + "' sdkViewer.service\n";
  ASSERT_TRUE(sandbox.script_busctl(0, listing));
  const Ran ran = validate(manifest(ViewerManifest{}));
  // Word 5 is a piece of the quoted command, not the unit.
  EXPECT_EQ(ran.result.exit_code, 31) << ran.result;
  const LogRecords judged{
      debug("busctl: 0: pilo.acme.Viewer"),
      debug("busctl: 1: $(touch"),
      debug("busctl: 2: " + canary().string() + ")"),
      debug("busctl: 3: `touch"),
      debug("busctl: 4: " + canary().string() + "`"),
      debug("busctl: 5: ;touch"),  // its quote dropped
      // None of the words that the listing's columns hold is shown.
      warning("Err: " + kOtherUnit + " pilo.acme.Viewer is held by another unit, not by a unit of Viewer."),
  };
  EXPECT_EQ(ran.log, chain_lines(ViewerManifest{}, kUser) + judged);
  EXPECT_FALSE(fs::exists(canary()));
}

}  // namespace
}  // namespace ondrel::test::e2e
