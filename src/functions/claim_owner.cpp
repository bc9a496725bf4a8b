#include "functions/claim_owner.hpp"

#include <string>
#include <vector>

#include "common/syslog.hpp"
#include "functions/policy_grants.hpp"

namespace ondrel {

Outcome check_claim_owner(std::string_view app_name, std::string_view user, Status refusal) {
  const std::string file = policy_file_of(app_name);
  std::string others;
  for (const std::string& grantee : policy_file_grantees(file)) {
    if (grantee != user) {
      others += others.empty() ? grantee : ", " + grantee;
    }
  }
  if (others.empty()) {
    return Outcome::success("The claim belongs to its user.");
  }
  syslog_message(Priority::debug, "Policy file " + file + " grants ownership to " + others);
  return Outcome::failure(refusal, app_name, others, user);
}

}  // namespace ondrel
