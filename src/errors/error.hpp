#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "errors/system_error.hpp"

namespace ondrel {

// What went wrong in a utility, handed up instead of logged: the line a
// person reads (without its level), and the system call behind it where
// there was one. The caller decides the line's level and the status; the
// call and its path go to a debug line of their own (describe()).
//
// A failure can follow another one whose line comes first: the mode step
// that failed before "Failed to set permissions!", or the temporary file
// that could not be removed after a failed rename. preceding() is that one.
class [[nodiscard]] Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, SystemError cause) : message_(std::move(message)), cause_(std::move(cause)) {}
  // A failed call whose line is its own text, "... (os error N)": what
  // ONDREL_TRY hands up from a wrapper into a step that returns an Error.
  Error(SystemError cause)  // NOLINT(google-explicit-constructor)
      : message_(cause.text()), cause_(std::move(cause)) {}

  // This failure, told after earlier (and whatever came before earlier).
  [[nodiscard]] Error after(Error earlier) && {
    preceding_ = std::make_shared<const Error>(std::move(earlier));
    return std::move(*this);
  }

  [[nodiscard]] const std::string& message() const { return message_; }
  [[nodiscard]] const std::optional<SystemError>& cause() const { return cause_; }
  [[nodiscard]] const Error* preceding() const { return preceding_.get(); }

 private:
  std::string message_;
  std::optional<SystemError> cause_;
  std::shared_ptr<const Error> preceding_;
};

}  // namespace ondrel
