#pragma once

#include "errors/expected.hpp"
#include "records/exit_status.hpp"
#include "records/outcome.hpp"

namespace ondrel {

// Logs a step's success as "Ok: ..." (info), where a sequence tells of a
// check that passed and goes on. A success without a text logs nothing.
void report_success(const Success& success);

// The end of every run, and the one place where a result becomes the last
// line and the exit code: a success is reported as above and ends with 0,
// a failure is logged as "Err: ..." (warning) and ends with its status's
// code.
[[nodiscard]] ExitCode report_end(const Expected<Success, Failure>& result);

}  // namespace ondrel
