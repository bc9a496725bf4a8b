#include <gtest/gtest.h>

#include <string>

#include "records/exit_status.hpp"
#include "records/outcome.hpp"

namespace ondrel {
namespace {

// A failure's message is its status's template with each "{...}" filled in
// order; a value is taken as it is, even when it holds braces itself.
TEST(Failure, FillsTheTemplateOfItsStatus) {
  struct Case {
    Failure failure;
    std::string message;
    ExitCode code;
  };
  const Case cases[] = {
      {Failure(Status::app_name_invalid, "Vie-wer"), "Invalid app name Vie-wer!", 11},
      {Failure(Status::app_name_invalid, "a{name}b"), "Invalid app name a{name}b!", 11},
      {Failure(Status::app_name_invalid, ""), "Invalid app name !", 11},
      {Failure(Status::remove_failed, "/a, /b"), "Failed to remove file: /a, /b", 51},
      {Failure(Status::manifest_not_json, "Unexpected end of JSON"),
       "Failed to parse manifest JSON: Unexpected end of JSON", 22},
      {Failure(Status::bus_name_granted), "The bus name is already occupied by another unit.", 31},
      {Failure(Status::unknown_program), "Unknown program invoked", 72},
  };
  for (const Case& c : cases) {
    EXPECT_NE(c.failure.status(), Status::success) << c.message;
    EXPECT_EQ(c.failure.message(), c.message);
    EXPECT_EQ(c.failure.exit_code(), c.code) << c.message;
  }
}

// Every failure has its own code and a message to log, apart from the two
// ends that log nothing of their own (success and running out of memory).
TEST(StatusTable, EveryFailureHasACodeAndAMessage) {
  for (const StatusEntry& entry : status_table) {
    if (entry.status == Status::success) {
      EXPECT_EQ(entry.code, 0);
      continue;
    }
    EXPECT_GT(entry.code, 0) << entry.message;
    EXPECT_EQ(entry.message.empty(), entry.status == Status::out_of_memory) << int{entry.code};
  }
}

}  // namespace
}  // namespace ondrel
