#include "rules/user_name_rules.hpp"

#include <string>

#include "errors/try.hpp"
#include "records/fail.hpp"
#include "rules/ascii.hpp"
#include "system/shell.hpp"
#include "text/utf8.hpp"

namespace ondrel {
namespace {

bool is_user_name_char(char c) { return is_ascii_alnum(c) || c == '-' || c == '_'; }

// The name is written into an XML comment of the policy file, where "--" is
// not allowed: the bus daemon would refuse the whole file and the claim would
// silently never take effect.
bool has_valid_characters(std::string_view name) {
  return all_of(name, is_user_name_char) && name.find("--") == std::string_view::npos;
}

}  // namespace

Expected<void, Failure> validate_user_name_form(std::string_view user_name) {
  const std::string name(user_name);
  const std::size_t length = count_characters(name);
  if (length < min_user_name_length) {
    return fail(Status::user_name_too_short);
  }
  if (length > max_user_name_length) {
    return fail(Status::user_name_too_long);
  }
  if (!name.starts_with(user_name_prefix)) {
    return fail(Status::user_name_prefix);
  }
  if (!has_valid_characters(name)) {
    return fail(Status::user_name_invalid, name);
  }
  return {};
}

Expected<Success, Failure> validate_user_name(std::string_view user_name) {
  ONDREL_TRY(validate_user_name_form(user_name));
  const std::string name(user_name);
  // Safe unquoted: only letters, digits, "-" and "_", and it starts with
  // "pilo-", so `id` cannot take it for an option.
  if (!run_shell("id " + name).has_value()) {
    return fail_because(Status::user_name_unknown, "id found no user " + name + ".");
  }
  return Success{"Validate dyn_username successful!"};
}

}  // namespace ondrel
