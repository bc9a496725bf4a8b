#pragma once

#include <utility>

#include "errors/expected.hpp"

// Propagation of a failed step, in standard C++ (no statement expressions,
// so it builds under -Wpedantic):
//
//   ONDREL_TRY(write_step());                       // a step with no value
//   ONDREL_TRY_ASSIGN(UniqueFd fd, open_step(...));  // a step with a value
//
// A failure returns its error at once from the enclosing function, whose
// Expected takes the error as it is or converts it (Expected's converting
// constructor). ONDREL_TRY_ASSIGN declares in the enclosing scope, so it
// stands as a statement of its own.
#define ONDREL_TRY_CONCAT_(a, b) a##b
#define ONDREL_TRY_NAME_(line) ONDREL_TRY_CONCAT_(ondrel_try_result_, line)

#define ONDREL_TRY(expression)                                            \
  do {                                                                    \
    auto ondrel_try_result_ = (expression);                               \
    if (!ondrel_try_result_.has_value()) {                                \
      return ::ondrel::Unexpected(std::move(ondrel_try_result_).error()); \
    }                                                                     \
  } while (false)

#define ONDREL_TRY_ASSIGN(declaration, expression)                              \
  auto ONDREL_TRY_NAME_(__LINE__) = (expression);                               \
  if (!ONDREL_TRY_NAME_(__LINE__).has_value()) {                                \
    return ::ondrel::Unexpected(std::move(ONDREL_TRY_NAME_(__LINE__)).error()); \
  }                                                                             \
  declaration = std::move(ONDREL_TRY_NAME_(__LINE__)).value()
