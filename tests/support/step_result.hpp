#pragma once

#include <ostream>
#include <string>

#include "common/expected.hpp"
#include "records/exit_status.hpp"
#include "records/outcome.hpp"

namespace ondrel::test {

// What a step of the rules or the sequences gave, as the unit tests compare
// it: the exit code (0 for a success) and the text, the success's own or
// the failure's filled message (empty for a step that succeeds silently).
struct StepResult {
  ExitCode code = 0;
  std::string message;

  bool operator==(const StepResult&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const StepResult& result) {
  return out << unsigned{result.code} << " \"" << result.message << '"';
}

inline StepResult result_of(const Expected<Success, Failure>& result) {
  if (!result.has_value()) {
    return {result.error().exit_code(), result.error().message()};
  }
  return {0, std::string(result.value().message)};
}

inline StepResult result_of(const Expected<void, Failure>& result) {
  if (!result.has_value()) {
    return {result.error().exit_code(), result.error().message()};
  }
  return {};
}

}  // namespace ondrel::test
