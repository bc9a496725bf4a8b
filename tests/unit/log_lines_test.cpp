#include "log/log_lines.hpp"

#include <gtest/gtest.h>

#include "log/syslog.hpp"
#include "support/log_capture.hpp"

namespace ondrel {
namespace {

using test::LogCapture;

// Lines kept while others are logged: none of them comes before tell(),
// then all in their order, once; lines never told never come.
TEST(LogLines, KeepTheirLinesUntilTheyAreTold) {
  LogCapture capture;
  LogLines told;
  LogLines dropped;
  told.add(Priority::debug, "first");
  told.add(Priority::warning, "second");
  dropped.add(Priority::debug, "unheard");
  syslog_message(Priority::info, "meanwhile");
  EXPECT_EQ(capture.take(), (test::LogRecords{{6, "meanwhile"}}));
  told.tell();
  told.tell();  // once only
  EXPECT_EQ(capture.take(), (test::LogRecords{{7, "first"}, {4, "second"}}));
}

}  // namespace
}  // namespace ondrel
