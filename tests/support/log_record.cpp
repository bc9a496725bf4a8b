/*
 * Turns recorded logger calls back into priority and message pairs. Each record holds a call
 * twice, as its counted raw arguments and as a separate tag, priority and message, and the two
 * must agree. Parsing stops at the first bad record, returns those before it and tells the reason
 * in problem.
 */
#include "support/log_record.hpp"

#include <charconv>
#include <optional>

#include <gtest/gtest.h>

#include "support/files.hpp"

namespace ondrel::test {
namespace {

std::optional<std::size_t> parse_count(const std::string& text) {
  std::size_t count = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  // All of the text must be used up: 12x is no count, and neither is an empty text.
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return count;
}

std::optional<int> parse_priority(const std::string& text) {
  int value = -1;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::string shown(const std::vector<std::string>& argv) {
  std::string text = "logger";
  for (const std::string& arg : argv) {
    text += " " + ::testing::PrintToString(arg);
  }
  return text;
}

}  // namespace

void PrintTo(const LogRecord& record, std::ostream* os) {
  *os << record.priority << " " << ::testing::PrintToString(record.message);
}

LogRecords operator+(LogRecords first, const LogRecords& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

std::filesystem::path logger_stand_in() { return ONDREL_LOGGER_STAND_IN; }

LogRecords parse_log_records(std::string_view data, std::string& problem) {
  problem.clear();
  bool complete = true;
  const std::vector<std::string> fields = split_nul_fields(data, complete);
  LogRecords records;
  for (std::size_t i = 0; i < fields.size();) {
    // "logger" ARGC ARG_1 ... ARG_ARGC TAG PRIORITY MESSAGE
    const std::size_t argc = i + 1 < fields.size() ? parse_count(fields[i + 1]).value_or(fields.size()) : fields.size();
    // An unreadable count became fields.size(), which the second test refuses before the
    // subtraction can go below zero. For ten fields, i = 0 and argc = 5, 5 + 3 equals 10 - 0 - 2,
    // so the record just fits.
    if (fields[i] != "logger" || argc >= fields.size() || argc + 3 > fields.size() - i - 2) {
      problem = "the logger stand-in's record is damaged";
      return records;
    }
    const auto args = fields.begin() + static_cast<std::ptrdiff_t>(i + 2);
    const auto after = args + static_cast<std::ptrdiff_t>(argc);
    const std::vector<std::string> argv(args, after);
    const std::string& tag = after[0];
    const int priority = parse_priority(after[1]).value_or(-1);
    const std::string& message = after[2];
    // The number is written out again for the comparison, so a priority given as 06 is refused
    // though it parses as 6.
    if (tag != "ondrel" || priority < 0 ||
        argv != std::vector<std::string>{"-t", "ondrel", "-p", std::to_string(priority), message}) {
      problem = "a logger call not of the form `logger -t ondrel -p N MESSAGE`: " + shown(argv);
      return records;
    }
    records.push_back({priority, message});
    i += 2 + argc + 3;
  }
  if (!complete) {
    problem = "the logger stand-in's record is damaged";
  }
  return records;
}

}  // namespace ondrel::test
