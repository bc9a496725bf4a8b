#pragma once

#include <span>

#include "records/exit_status.hpp"

namespace ondrel {

// One whole run, from the command-line arguments to the exit code.
[[nodiscard]] ExitCode run_front_end(std::span<const char* const> arguments);

}  // namespace ondrel
