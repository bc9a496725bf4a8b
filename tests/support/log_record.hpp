#pragma once

// The log as the tests see it. The tool logs each line with
// `logger -t ondrel -p N MESSAGE`; in every test a stand-in logger
// (tests/sandbox/shims/logger) records those calls in a file instead, and
// the record is read back here as one LogRecord per line.

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::test {

inline constexpr int kWarning = 4;
inline constexpr int kInfo = 6;
inline constexpr int kDebug = 7;

// One line of the system log as the tool wrote it.
struct LogRecord {
  int priority = -1;
  std::string message;
  bool operator==(const LogRecord&) const = default;
};
void PrintTo(const LogRecord& record, std::ostream* os);

using LogRecords = std::vector<LogRecord>;
LogRecords operator+(LogRecords first, const LogRecords& second);

inline LogRecord warning(std::string message) { return {kWarning, std::move(message)}; }
inline LogRecord info(std::string message) { return {kInfo, std::move(message)}; }
inline LogRecord debug(std::string message) { return {kDebug, std::move(message)}; }

// The stand-in logger, and the variable that names the file it records in.
[[nodiscard]] std::filesystem::path logger_stand_in();
inline constexpr const char* kLogRecordVariable = "ONDREL_TEST_LOG";

// The lines in the stand-in's record file. Every call must have the tool's
// form, "-t ondrel -p N MESSAGE" with N a number; problem tells the first
// call of another form, or a damaged record, and is empty otherwise.
[[nodiscard]] LogRecords parse_log_records(std::string_view data, std::string& problem);

}  // namespace ondrel::test
