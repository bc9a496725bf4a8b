#pragma once

#include <optional>
#include <span>

#include "common/outcome.hpp"

namespace ondrel {

// The status with which the process ends.
using ExitStatus = int;

// Logs an outcome: "Ok: ..." and std::nullopt, so that the caller goes on,
// or "Err: ..." and the status with which the run must end at once.
[[nodiscard]] std::optional<ExitStatus> report_outcome(const Outcome& outcome);

// One whole run, from the command-line arguments to the exit status.
[[nodiscard]] ExitStatus run_front_end(std::span<const char* const> arguments);

}  // namespace ondrel
