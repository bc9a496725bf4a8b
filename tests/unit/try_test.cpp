/*
 * Two small steps that fail on demand are chained in one caller through ONDREL_TRY and
 * ONDREL_TRY_ASSIGN, and the test checks how far control gets and which failure comes out. The
 * caller's error type differs from that of its steps, so each early return also exercises the
 * conversion. A second test checks the text and the cause that such errors carry.
 */
#include "errors/try.hpp"

#include <gtest/gtest.h>

#include <string>

#include "errors/error.hpp"
#include "errors/expected.hpp"
#include "errors/system_error.hpp"

namespace ondrel {
namespace {

Expected<int, SystemError> number_or_failure(bool fails) {
  if (fails) return Unexpected(SystemError("openat", 13, "/etc/x"));
  return 7;
}

Expected<void, SystemError> step(bool fails) {
  if (fails) return Unexpected(SystemError("fsync", 5));
  return {};
}

struct Reached {
  bool after_step = false;
};

// The caller's error type wraps the step's: the failure converts on its way up.
struct WrappingError {
  // Implicit on purpose: this conversion is what turns a step's SystemError into the error that
  // twice returns.
  WrappingError(SystemError error) : cause(std::move(error)) {}  // NOLINT(google-explicit-constructor)
  SystemError cause;
};

Expected<int, WrappingError> twice(bool first_fails, bool second_fails, Reached& reached) {
  ONDREL_TRY(step(first_fails));
  reached.after_step = true;
  ONDREL_TRY_ASSIGN(const int number, number_or_failure(second_fails));
  return number * 2;
}

TEST(Try, GoesOnWithTheValueAndStopsAtTheFirstFailure) {
  struct Case {
    bool first_fails, second_fails;
    bool reaches_second;
    const char* call;  // nullptr: succeeds with 14
  };
  // With no failure the result is 7 * 2 = 14. When both would fail, only "fsync" comes out,
  // because the second step is not reached.
  for (const Case c : {Case{false, false, true, nullptr}, Case{true, false, false, "fsync"},
                       Case{false, true, true, "openat"}, Case{true, true, false, "fsync"}}) {
    Reached reached;
    const auto result = twice(c.first_fails, c.second_fails, reached);
    EXPECT_EQ(reached.after_step, c.reaches_second);
    if (c.call == nullptr) {
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(result.value(), 14);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().cause.call(), c.call);
    }
  }
}

TEST(SystemErrorDescription, NamesTheCallThePathAndTheError) {
  EXPECT_EQ(SystemError("openat", 13, "/etc/x").describe(), "openat /etc/x: " + os_error_text(13));
  // Without a path, the colon follows the call's name directly.
  EXPECT_EQ(SystemError("fsync", 5).describe(), "fsync: " + os_error_text(5));
  const Error error("Failed to create /etc/x", SystemError("mkdirat", 28, "/etc/x"));
  ASSERT_TRUE(error.cause().has_value());
  EXPECT_EQ(error.cause()->path(), "/etc/x");
}

}  // namespace
}  // namespace ondrel
