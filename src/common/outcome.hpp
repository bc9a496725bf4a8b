#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace ondrel {

// The result of every step that can fail: a success with a fixed message, or
// a failure with its own message and the status the process ends with.
// Callers only tell the two apart; nobody branches on a success's text.
class [[nodiscard]] Outcome {
 public:
  static Outcome success(const char* message) { return Outcome(message, 0, true); }
  static Outcome failure(std::string message, std::uint32_t exit_code) {
    return Outcome(std::move(message), exit_code, false);
  }

  [[nodiscard]] bool is_success() const { return success_; }
  [[nodiscard]] const std::string& message() const { return message_; }
  // Meaningful for a failure only.
  [[nodiscard]] std::uint32_t exit_code() const { return exit_code_; }

 private:
  Outcome(std::string message, std::uint32_t exit_code, bool success)
      : message_(std::move(message)), exit_code_(exit_code), success_(success) {}

  std::string message_;
  std::uint32_t exit_code_;
  bool success_;
};

}  // namespace ondrel
