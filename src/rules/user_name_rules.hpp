#pragma once

#include <cstddef>
#include <string_view>

#include "errors/expected.hpp"
#include "records/outcome.hpp"

namespace ondrel {

inline constexpr std::size_t min_user_name_length = 6;
inline constexpr std::size_t max_user_name_length = 32;
inline constexpr std::string_view user_name_prefix = "pilo-";

// The dynamic user's name: its form (below), then that the user exists
// (`id`). The characters are confined before the name reaches a shell.
[[nodiscard]] Expected<Success, Failure> validate_user_name(std::string_view user_name);

// The rules of the name alone, in order: length, prefix, characters. Runs no
// command; success means the name may go on a shell command line unquoted.
[[nodiscard]] Expected<void, Failure> validate_user_name_form(std::string_view user_name);

}  // namespace ondrel
