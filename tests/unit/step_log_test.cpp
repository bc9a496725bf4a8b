#include "sequences/step_log.hpp"

#include <cerrno>

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace ondrel {
namespace {

using test::LogCapture;
using test::LogRecords;

// The adapter that turns a step's Error into its lines: the lines that came
// before first, each at the step's level, and after each line whose failure
// has a call behind it the debug line that names the call and its path.
TEST(LogFailure, TellsEarlierFailuresFirstAndNamesEachCallAtDebug) {
  LogCapture log;
  const SystemError fstat_failed("fstat", EIO, "/etc/x.conf.ondrel");
  struct Case {
    const char* name;
    Error error;
    LogRecords lines;
  };
  const Case cases[] = {
      {"a line alone", Error("Failed to write x.conf: Bad directory"),
       LogRecords{{4, "Failed to write x.conf: Bad directory"}}},
      {"a failed call", Error(SystemError("renameat", EXDEV, "/etc/x.conf.ondrel")),
       LogRecords{{4, "Invalid cross-device link (os error 18)"},
                  {7, "renameat /etc/x.conf.ondrel: Invalid cross-device link (os error 18)"}}},
      {"a failure after another",
       Error("Failed to set permissions!")
           .after(Error("Failed to get metadata of /etc/x.conf.ondrel: " + fstat_failed.text(), fstat_failed)),
       LogRecords{{4, "Failed to get metadata of /etc/x.conf.ondrel: Input/output error (os error 5)"},
                  {7, "fstat /etc/x.conf.ondrel: Input/output error (os error 5)"},
                  {4, "Failed to set permissions!"}}},
      {"three in a row", Error("third").after(Error("second").after(Error("first"))),
       LogRecords{{4, "first"}, {4, "second"}, {4, "third"}}},
  };
  for (const Case& c : cases) {
    log_failure(Priority::warning, c.error);
    EXPECT_EQ(log.take(), c.lines) << c.name;
  }
  log_failure(Priority::info, Error("told at the level of the step"));
  EXPECT_EQ(log.take(), (LogRecords{{6, "told at the level of the step"}}));
}

TEST(LogModeStep, SaysWhichModeGoesWhereAtDebug) {
  LogCapture log;
  log_mode_step("/etc/x.conf.ondrel", 0644);
  log_mode_step("/usr/local/share/dbus-1/interfaces/a.xml", 0);
  EXPECT_EQ(log.take(), (LogRecords{{7, "To set mode 0o644 for /etc/x.conf.ondrel"},
                                    {7, "To set mode 0o0 for /usr/local/share/dbus-1/interfaces/a.xml"}}));
}

}  // namespace
}  // namespace ondrel
