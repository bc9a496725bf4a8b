#pragma once

#include <span>

#include "report.hpp"

namespace ondrel {

// One whole run, from the command-line arguments to the exit status.
[[nodiscard]] ExitStatus run_front_end(std::span<const char* const> arguments);

}  // namespace ondrel
