#include "bus/claim_owner.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "bus/policy_grants.hpp"
#include "log/syslog.hpp"
#include "rules/fail.hpp"
#include "text/words.hpp"

namespace ondrel {

Expected<void, Failure> check_claim_owner(std::string_view app_name, std::string_view user, FailingStatus refusal) {
  const std::string file = policy_file_of(app_name);
  const std::vector<std::string> owners = policy_file_grantees(file);
  if (std::all_of(owners.begin(), owners.end(), [&](const std::string& owner) { return owner == user; })) {
    return {};
  }
  const std::string joined = joined_by_commas(owners);
  syslog_message(Priority::debug, "Policy file " + file + " grants ownership to " + joined);
  return fail(refusal, app_name, joined, user);
}

}  // namespace ondrel
