/*
 * Judges whose claim a bus file represents by reading it afresh: a policy file by the users it
 * grants ownership to, an activation file by the unit it starts.
 */
#include "bus/claim_owner.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "bus/policy_grants.hpp"
#include "files/file_contents.hpp"
#include "files/looked_at_file.hpp"
#include "log/syslog.hpp"
#include "records/artefact_paths.hpp"
#include "records/claim_names.hpp"
#include "records/fail.hpp"
#include "text/words.hpp"

namespace ondrel {
namespace {

// An activation file is a few hundred bytes; only its beginning is read.
constexpr std::size_t activation_read_limit = std::size_t{1} << 20U;

}  // namespace

Expected<void, Failure> check_claim_owner(std::string_view app_name, std::string_view user, FailingStatus refusal) {
  const std::string file = policy_file_of(app_name);
  const std::vector<std::string> owners = policy_file_grantees(file);
  // Being one of several owners is not enough: with alice and bob granted, alice is refused too.
  // An empty list passes because all_of is then true.
  if (std::all_of(owners.begin(), owners.end(), [&](const std::string& owner) { return owner == user; })) {
    return {};
  }
  const std::string joined = joined_by_commas(owners);
  syslog_message(Priority::debug, "Policy file " + file + " grants ownership to " + joined);
  return fail(refusal, app_name, joined, user);
}

bool starts_own_unit(int directory, const std::string& name, std::string_view app_name) {
  const sys::Result<LookedAtFile> file = look_at(directory, name, Links::not_followed);
  // A file that cannot be looked at or read counts as not this application's.
  if (!file.has_value()) {
    return false;
  }
  const sys::Result<std::string> read =
      read_contents(file.value(), ReadLimit{.bytes = activation_read_limit, .beginning_only = true});
  return read.has_value() && names_own_unit(read.value(), app_name);
}

bool names_own_unit(std::string_view text, std::string_view app_name) {
  const std::string wanted = claim_names::systemd_service_line(app_name);
  std::size_t start = 0;
  while (start < text.size()) {
    // The last line may lack a line feed: in "a\nb" the second find gives npos, cut to 3, so start
    // becomes 4 and the loop ends. Uncut, npos + 1 would wrap to 0 and loop forever.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (text.substr(start, end - start) == wanted) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace ondrel
