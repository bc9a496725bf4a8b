/*
 * Compares the users that an application's policy file lets own names with the one user expected
 * to hold the claim.
 */
#include "functions/claim_owner.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "common/syslog.hpp"
#include "common/words.hpp"
#include "functions/policy_grants.hpp"

namespace ondrel {

Outcome check_claim_owner(std::string_view app_name, std::string_view user, Status refusal) {
  const std::string file = policy_file_of(app_name);
  const std::vector<std::string> owners = policy_file_grantees(file);
  // True for an empty list too: only a grantee other than user, even one among several, leads to
  // the refusal.
  if (std::all_of(owners.begin(), owners.end(), [&](const std::string& owner) { return owner == user; })) {
    return Outcome::success("The claim belongs to its user.");
  }
  const std::string joined = joined_by_commas(owners);
  syslog_message(Priority::debug, "Policy file " + file + " grants ownership to " + joined);
  return Outcome::failure(refusal, app_name, joined, user);
}

}  // namespace ondrel
