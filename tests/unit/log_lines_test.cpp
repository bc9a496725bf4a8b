#include "log/log_lines.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "log/syslog.hpp"
#include "support/log_capture.hpp"
#include "system/worker_thread.hpp"

namespace ondrel {
namespace {

using test::LogCapture;

// Lines kept on another thread while this one logs: none of them comes
// before tell(), then all in their order, once; lines never told never
// come.
TEST(LogLines, KeepTheWorkersLinesUntilTheyAreTold) {
  LogCapture capture;
  LogLines told;
  LogLines dropped;
  WorkerThread worker([&] {
    told.add(Priority::debug, "first");
    told.add(Priority::warning, "second");
    dropped.add(Priority::debug, "unheard");
  });
  syslog_message(Priority::info, "meanwhile");
  worker.join();
  EXPECT_EQ(capture.take(), (test::LogRecords{{6, "meanwhile"}}));
  told.tell();
  told.tell();  // once only
  EXPECT_EQ(capture.take(), (test::LogRecords{{7, "first"}, {4, "second"}}));
}

TEST(WorkerThread, AnExceptionOfTheWorkComesOutOfJoin) {
  WorkerThread worker([] { throw std::runtime_error("out of memory"); });
  EXPECT_THROW(worker.join(), std::runtime_error);
  EXPECT_NO_THROW(worker.join());
}

}  // namespace
}  // namespace ondrel
