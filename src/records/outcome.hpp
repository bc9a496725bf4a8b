#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "records/exit_status.hpp"

namespace ondrel {

// The result of every step that can fail: a success with a fixed message, or
// a failure with its status and the status's message, its "{...}" filled in.
// Callers only tell the two apart; nobody branches on a success's text.
class [[nodiscard]] Outcome {
 public:
  static Outcome success(const char* message) { return Outcome(message, Status::success); }

  // values fill the message's "{...}" in order.
  template <typename... Values>
  static Outcome failure(Status status, const Values&... values) {
    const std::array<std::string_view, sizeof...(Values)> filled{std::string_view(values)...};
    return Outcome(fill_template(entry_of(status).message, filled), status);
  }

  [[nodiscard]] bool is_success() const { return status_ == Status::success; }
  [[nodiscard]] const std::string& message() const { return message_; }
  [[nodiscard]] Status status() const { return status_; }
  // Meaningful for a failure only.
  [[nodiscard]] std::uint32_t exit_code() const { return entry_of(status_).code; }

 private:
  Outcome(std::string message, Status status) : message_(std::move(message)), status_(status) {}

  template <std::size_t N>
  static std::string fill_template(std::string_view message, const std::array<std::string_view, N>& values) {
    std::string text;
    std::size_t next = 0;
    while (!message.empty()) {
      const std::size_t open = message.find('{');
      const std::size_t close = open == std::string_view::npos ? open : message.find('}', open);
      if (close == std::string_view::npos || next == N) {
        text += message;
        break;
      }
      text += message.substr(0, open);
      text += values[next++];
      message.remove_prefix(close + 1);
    }
    return text;
  }

  std::string message_;
  Status status_;
};

}  // namespace ondrel
