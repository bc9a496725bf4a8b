#pragma once

#include <string>
#include <string_view>

#include "errors/expected.hpp"
#include "records/outcome.hpp"

namespace ondrel {

// A claim belongs to the user it was made for: the users whom the
// application's policy file (policy_file_of) allows to own a name. When that
// file allows a user other than user, the failure is refusal (36 for config
// and validate, 52 for remove) with the application, all the users it
// allows joined with ", " and user, after a debug line that names the file
// and those users. A file that grants nobody (missing, unreadable, not XML,
// without such a grant) belongs to nobody and passes. A success is not
// traced: an upgrade logs what it logged before.
[[nodiscard]] Expected<void, Failure> check_claim_owner(std::string_view app_name, std::string_view user,
                                                        FailingStatus refusal);

// Whether the activation file name in directory (a link at name is not
// followed) starts app_name's own unit: only then is it this application's
// claim, which remove takes away; another file at the same name is another
// application's.
[[nodiscard]] bool starts_own_unit(int directory, const std::string& name, std::string_view app_name);

// Whether the text of an activation file has the line by which it starts
// app_name's own unit (claim_names::systemd_service_line).
[[nodiscard]] bool names_own_unit(std::string_view text, std::string_view app_name);

}  // namespace ondrel
