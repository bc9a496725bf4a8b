#pragma once

#include <optional>

#include "records/outcome.hpp"

namespace ondrel {

// The status with which the process ends.
using ExitStatus = int;

// Logs an outcome: "Ok: ..." and std::nullopt, so that the caller goes on,
// or "Err: ..." and the status with which the run must end at once.
[[nodiscard]] std::optional<ExitStatus> report_outcome(const Outcome& outcome);

// Logs the last outcome of a run the same way; the status the run ends with.
[[nodiscard]] ExitStatus report_final(const Outcome& outcome);

}  // namespace ondrel
