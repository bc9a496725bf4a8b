/*
 * Names go through the user name rules while a scripted `id` stands in for the system's user
 * lookup. The script notes its arguments in a file beside the captured log, so the tests check
 * both the verdict and whether the lookup was made at all.
 */
#include "rules/user_name_rules.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "step_results.hpp"
#include "support/log_capture.hpp"

namespace ondrel {
namespace {

using test::LogCapture;

struct UserCase {
  std::string name;
  ExitCode code;  // 0: success
  std::string message;
};

TEST(ValidateUserName, RulesInOrder) {
  LogCapture log;
  // A scripted `id` that knows exactly the users named here, and records
  // every call so that we see which names reached the shell.
  log.add_command("id", "#!/bin/sh\necho \"$@\" >> \"$ONDREL_UNIT_LOG.id\"\n"
                        "case \"$1\" in pilo-viewer|pilo-a|pilo-A_9-z) exit 0;; *) exit 1;; esac\n");
  // Twenty letters of two bytes each make 40 bytes but 20 characters. The name gets past the limit
  // of 32 and fails on its prefix (42), which shows that length is counted in characters.
  std::string twenty_accented;
  for (int i = 0; i < 20; ++i) {
    twenty_accented += "\xC3\xA9";
  }
  // A name that breaks several rules shows their order: 33 times 'x' also lacks the prefix, yet
  // gives 44, so length is judged first. "pilo-" plus 27 letters is 32 characters and goes on to
  // the lookup; one more letter is too long.
  const UserCase cases[] = {
      {"pilo-viewer", 0, "Validate dyn_username successful!"},
      {"pilo-a", 0, "Validate dyn_username successful!"},
      {"pilo-A_9-z", 0, "Validate dyn_username successful!"},
      {"", 45, "User name is too short!"},
      {"pilo-", 45, "User name is too short!"},
      {std::string(33, 'x'), 44, "User name is too long!"},
      {"pilo-" + std::string(27, 'x'), 43, "Username does not exist! id found no user pilo-" + std::string(27, 'x') + "."},
      {"pilo-" + std::string(28, 'x'), 44, "User name is too long!"},
      {"PILO-viewer", 42, "User name is not started with pilo-!"},
      {"Pilo-viewer", 42, "User name is not started with pilo-!"},
      {twenty_accented, 42, "User name is not started with pilo-!"},
      {"pilo-" + twenty_accented, 41, "Invalid username pilo-" + twenty_accented + "!"},
      {"pilo-a.b", 41, "Invalid username pilo-a.b!"},
      {"pilo-a b", 41, "Invalid username pilo-a b!"},
      {"pilo-$(id)", 41, "Invalid username pilo-$(id)!"},
      // "--" would end the XML comment of the policy file early.
      {"pilo--viewer", 41, "Invalid username pilo--viewer!"},
      {"pilo-a--b", 41, "Invalid username pilo-a--b!"},
      {"pilo-nobody", 43, "Username does not exist! id found no user pilo-nobody."},
  };
  for (const UserCase& c : cases) {
    EXPECT_EQ(test::result_of(validate_user_name(c.name)), (test::StepResult{c.code, c.message})) << c.name;
  }
  // Only the five names that pass every rule of form reach `id`, in table order; "pilo-$(id)" is
  // refused before any command runs.
  EXPECT_EQ(test::read_text_file(log.directory() / "log.records.id"),
            "pilo-viewer\npilo-a\npilo-A_9-z\npilo-" + std::string(27, 'x') + "\npilo-nobody\n");
  EXPECT_TRUE(log.take().empty());
}

TEST(ValidateUserNameForm, ChecksTheNameWithoutAskingForTheUser) {
  LogCapture log;
  // This `id` knows no user, so a lookup would turn the success below into a failure.
  log.add_command("id", "#!/bin/sh\necho \"$@\" >> \"$ONDREL_UNIT_LOG.id\"\nexit 1\n");
  EXPECT_EQ(test::result_of(validate_user_name_form("pilo-nobody")), test::StepResult{});
  EXPECT_EQ(test::result_of(validate_user_name_form("pilo-a--b")),
            (test::StepResult{41, "Invalid username pilo-a--b!"}));
  // The script creates this file on its first call, so its absence proves that no call was made.
  EXPECT_FALSE(std::filesystem::exists(log.directory() / "log.records.id"));
}

}  // namespace
}  // namespace ondrel
