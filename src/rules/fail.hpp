#pragma once

#include "errors/expected.hpp"
#include "records/outcome.hpp"

namespace ondrel {

// A failed step on its way up, into an Expected<T, Failure> of any value:
// `return fail(Status::app_name_invalid, name);`.
template <typename... Values>
[[nodiscard]] Unexpected<Failure> fail(FailingStatus status, const Values&... values) {
  return Unexpected(Failure(status, values...));
}

}  // namespace ondrel
