#pragma once

#include <optional>
#include <string>
#include <utility>

#include "common/system_error.hpp"

namespace ondrel {

// What went wrong in a utility, handed up instead of logged: the line a
// person reads (without its level), and the system call behind it where
// there was one. The caller decides the line's level and the status; the
// call and its path go to a debug line of their own (describe()).
class [[nodiscard]] Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, SystemError cause) : message_(std::move(message)), cause_(std::move(cause)) {}

  [[nodiscard]] const std::string& message() const { return message_; }
  [[nodiscard]] const std::optional<SystemError>& cause() const { return cause_; }

 private:
  std::string message_;
  std::optional<SystemError> cause_;
};

}  // namespace ondrel
