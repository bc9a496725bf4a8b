#pragma once

// What the steps hand up, in the terms the tests compare: for the
// utilities the lines of a failure in the order its caller logs them and the
// modes a step came to give, in order; for the rules and the sequences
// the exit code and the text of their result.

#include <sys/types.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.hpp"
#include "errors/expected.hpp"
#include "files/file_modes.hpp"
#include "records/exit_status.hpp"
#include "records/outcome.hpp"

namespace ondrel::test {

// The failure's lines, those that came before it first.
inline std::vector<std::string> lines_of(const Error& error) {
  std::vector<std::string> lines;
  if (const Error* earlier = error.preceding()) {
    lines = lines_of(*earlier);
  }
  lines.push_back(error.message());
  return lines;
}

// The lines of a failed step; none for a success.
template <typename T>
std::vector<std::string> failure_lines(const Expected<T, Error>& result) {
  return result.has_value() ? std::vector<std::string>{} : lines_of(result.error());
}

// The lines of a step that gives modes; none for a success.
inline std::vector<std::string> failure_lines(const FileStep& step) { return failure_lines(step.result); }

using ModeSteps = std::vector<ModeGiven>;

inline std::ostream& operator<<(std::ostream& out, const ModeGiven& given) {
  return out << given.path << ' ' << std::oct << given.mode << std::dec;
}

// What a rule or a sequence's step gave: the exit code (0 for a success)
// and the text, the success's own or the failure's filled message (empty for
// a step that succeeds silently).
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
