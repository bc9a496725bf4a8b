#include "log/held_lines.hpp"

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
using Messages = std::vector<std::string>;

// Work done ahead of its turn on another thread, while this one logs: its
// lines wait for tell() and come in their order; this thread's lines are
// never held; lines never told never come.
TEST(HeldLines, KeepTheWorkersLinesUntilTheyAreTold) {
  LogCapture capture;
  HeldLines told;
  HeldLines dropped;
  WorkerThread worker([&] {
    const int found = told.keep_lines_of([] {
      syslog_message(Priority::debug, "first");
      syslog_message(Priority::warning, "second");
      return 42;
    });
    EXPECT_EQ(found, 42);
    dropped.keep_lines_of([] { syslog_message(Priority::debug, "unheard"); });
  });
  syslog_message(Priority::info, "meanwhile");
  worker.join();
  EXPECT_EQ(capture.take_messages(), Messages{"meanwhile"});
  told.tell();
  told.tell();  // once only
  EXPECT_EQ(capture.take_messages(), (Messages{"first", "second"}));
}

TEST(WorkerThread, AnExceptionOfTheWorkComesOutOfJoin) {
  WorkerThread worker([] { throw std::runtime_error("out of memory"); });
  EXPECT_THROW(worker.join(), std::runtime_error);
  EXPECT_NO_THROW(worker.join());
}

}  // namespace
}  // namespace ondrel
