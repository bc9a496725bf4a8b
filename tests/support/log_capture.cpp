/*
 * Redirects the logging of in-process code: a temporary directory holding a scripted logger goes
 * ahead of the real PATH, and environment variables tell it where to record. take() parses that
 * record and deletes it, so each call returns only the lines since the last. The changes hold for
 * the whole process until the destructor runs.
 */
#include "support/log_capture.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include <gtest/gtest.h>

namespace ondrel::test {

LogCapture::LogCapture() : directory_(make_temp_directory("ondrel-test-")), record_(directory_ / "log.records") {
  const char* path = std::getenv("PATH");
  saved_path_ = path != nullptr ? path : "";
  const std::optional<std::string> stand_in = read_text_file(logger_stand_in());
  EXPECT_TRUE(stand_in) << "cannot read the logger stand-in " << logger_stand_in();
  add_command("logger", stand_in.value_or(""));
  ::setenv(kLogRecordVariable, record_.c_str(), 1);
  ::setenv("ONDREL_UNIT_LOG", record_.c_str(), 1);
  ::setenv("PATH", (directory_.string() + ":" + saved_path_).c_str(), 1);
}

LogCapture::~LogCapture() {
  ::setenv("PATH", saved_path_.c_str(), 1);
  ::unsetenv("ONDREL_UNIT_LOG");
  ::unsetenv(kLogRecordVariable);
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

void LogCapture::add_command(const std::string& name, std::string_view script) {
  const std::filesystem::path file = directory_ / name;
  write_text_file(file, script);
  ::chmod(file.c_str(), 0755);
}

LogRecords LogCapture::take() {
  // With nothing logged yet there is no record file: the read counts as empty and the removal
  // finds nothing to do.
  std::string problem;
  LogRecords lines = parse_log_records(read_text_file(record_).value_or(""), problem);
  EXPECT_EQ(problem, "");
  std::error_code ignored;
  std::filesystem::remove(record_, ignored);
  return lines;
}

std::vector<std::string> LogCapture::take_messages() {
  std::vector<std::string> messages;
  for (LogRecord& line : take()) {
    messages.push_back(std::move(line.message));
  }
  return messages;
}

}  // namespace ondrel::test
