#pragma once

#include <string>
#include <utility>
#include <vector>

#include "log/syslog.hpp"

namespace ondrel {

// Lines for the log that wait for whoever decides whether they count: work
// done ahead of its turn, or work whose lines belong after an answer that has
// not come yet, puts its lines here instead of logging them; tell() hands
// them to the log in the order they came, and lines never told go with the
// object, as the work they tell of turned out not to count.
class LogLines {
 public:
  LogLines() = default;
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;
  LogLines(LogLines&&) = default;
  LogLines& operator=(LogLines&&) = default;
  ~LogLines() = default;

  void add(Priority priority, std::string message) { lines_.emplace_back(priority, std::move(message)); }

  // Logs the lines through syslog_message, once.
  void tell();

 private:
  std::vector<std::pair<Priority, std::string>> lines_;
};

}  // namespace ondrel
