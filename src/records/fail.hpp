#pragma once

#include <string_view>

#include "errors/expected.hpp"
#include "records/outcome.hpp"

namespace ondrel {

// A failed step on its way up, into an Expected<T, Failure> of any value:
// `return fail(Status::app_name_invalid, name);`.
template <typename... Values>
[[nodiscard]] Unexpected<Failure> fail(FailingStatus status, const Values&... values) {
  return Unexpected(Failure(status, values...));
}

// The same, with the cause of this run after the status's message:
// `return fail_because(Status::user_name_unknown, "id found no user " + name + ".");`.
template <typename... Values>
[[nodiscard]] Unexpected<Failure> fail_because(FailingStatus status, std::string_view cause, const Values&... values) {
  return Unexpected(Failure(status, values...).because(cause));
}

}  // namespace ondrel
