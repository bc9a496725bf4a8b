#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "records/exit_status.hpp"

namespace ondrel {

// What a step that succeeded says of itself: the text that a sequence logs
// as "Ok: ..." or a rule traces at debug priority. A success without a text
// is logged by nobody: a manifest that owns no name ends its run quietly.
struct Success {
  std::string message;
};

// A status that a failure can end with: any but success. It is taken from a
// constant when the tool is built, and success stops the build, so no failure
// can ever carry the status of a success.
class FailingStatus {
 public:
  consteval FailingStatus(Status status) : status_(status) {  // NOLINT(google-explicit-constructor)
    if (status == Status::success) {
      success_is_no_failure();
    }
  }

  [[nodiscard]] constexpr Status status() const { return status_; }

 private:
  // Not constexpr: a build that reaches it while it converts a constant
  // fails there.
  static void success_is_no_failure() {}

  Status status_;
};

// How a rule or a sequence fails: a status other than success, and the
// status's message with its "{...}" filled in. The front end logs it as
// "Err: ..." and ends the run with the status's code.
class [[nodiscard]] Failure {
 public:
  // values fill the message's "{...}" in order.
  template <typename... Values>
  explicit Failure(FailingStatus status, const Values&... values)
      : status_(status.status()),
        message_(fill_template(entry_of(status_).message,
                               std::array<std::string_view, sizeof...(Values)>{std::string_view(values)...})) {}

  // The same failure with what caused it in this run after its message: the
  // fixed text stays the beginning of the line, which is what callers look
  // for.
  [[nodiscard]] Failure because(std::string_view cause) && {
    message_ += ' ';
    message_ += cause;
    return std::move(*this);
  }

  [[nodiscard]] Status status() const { return status_; }
  [[nodiscard]] const std::string& message() const { return message_; }
  [[nodiscard]] ExitCode exit_code() const { return entry_of(status_).code; }

 private:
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

  Status status_;
  std::string message_;
};

}  // namespace ondrel
