#include "claims/claim_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "bus/bus_policy.hpp"
#include "bus/claim_owner.hpp"
#include "bus/policy_grants.hpp"
#include "files/directory_listing.hpp"
#include "files/file_contents.hpp"
#include "files/looked_at_file.hpp"
#include "files/path.hpp"
#include "records/artefact_paths.hpp"
#include "records/claim_names.hpp"
#include "records/claim_request.hpp"
#include "rules/name_rules.hpp"
#include "sequences/templates.hpp"

namespace ondrel::claims {
namespace {

// Every file of a claim is a few hundred bytes; a unit is at most 1 MiB.
constexpr std::size_t read_limit = std::size_t{1} << 20U;
// The longest link target that can be an interface link of ondrel's.
constexpr std::size_t link_target_limit = 4096;

// One entry of a claim directory as the pass found it, never followed.
struct SeenFile {
  mode_t type = 0;                  // the S_IFMT bits of the entry itself
  std::optional<std::string> text;  // a regular file's bytes, read whole
  std::string link_target;          // a link's
};

// What the pass saw, by path: a path that it does not hold has nothing at
// it, as its directory was listed whole.
using Snapshot = std::map<std::string, SeenFile, std::less<>>;

// The applications and the D-Bus names that their files name ("" for a
// file that names none).
using Found = std::map<std::string, std::set<std::string>>;

std::string in(std::string_view directory, std::string_view name) {
  return std::string(directory) + "/" + std::string(name);
}

bool is_dbus_name(std::string_view name) { return validate_dbus_name_form(name).has_value(); }

// The part of name between prefix and suffix, or nothing.
std::optional<std::string_view> between(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) {
    return std::nullopt;
  }
  return name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
}

// Nothing when nothing can be looked at there.
std::optional<SeenFile> look_at(const DirectoryListing& directory, const DirectoryEntry& entry) {
  SeenFile seen;
  const sys::Result<LookedAtFile> listed = directory.look_at(entry, Links::not_followed);
  if (!listed.has_value()) {
    return std::nullopt;
  }
  seen.type = listed.value().status().st_mode & S_IFMT;
  if (listed.value().is_regular()) {
    sys::Result<std::string> text = read_contents(listed.value(), ReadLimit{read_limit});
    if (text.has_value()) {
      seen.text = std::move(text).value();
    }
  } else if (S_ISLNK(seen.type)) {
    const std::string name(entry.name);
    sys::Result<std::string> target = sys::read_link_at(directory.descriptor(), name.c_str(), link_target_limit);
    if (target.has_value()) {
      seen.link_target = std::move(target).value();
    }
  }
  return seen;
}

// A drop-in directory (name in directory, at path): ondrel's drop-in in it,
// never through a link.
void look_into_dropin_directory(int directory, const std::string& path, Snapshot& snapshot) {
  const std::optional<std::string_view> name = file_name(path);
  const sys::Result<DirectoryListing> inner = DirectoryListing::open(directory, std::string(name.value_or("")));
  if (!inner.has_value()) {
    return;
  }
  const std::string dropin(claim_names::dropin_name);
  std::optional<SeenFile> seen = look_at(inner.value(), DirectoryEntry{dropin, DT_UNKNOWN});
  if (seen) {
    snapshot.emplace(in(path, dropin), std::move(*seen));
  }
}

// Looks at every entry of the directory at path whose name wanted takes.
void scan_directory(const std::string& path, const std::function<bool(std::string_view)>& wanted, Snapshot& snapshot) {
  sys::Result<DirectoryListing> listing = DirectoryListing::open(path);
  if (!listing.has_value()) {
    return;
  }
  DirectoryListing& directory = listing.value();
  while (const std::optional<DirectoryEntry> entry = directory.next()) {
    if (!wanted(entry->name)) {
      continue;
    }
    std::optional<SeenFile> seen = look_at(directory, *entry);
    if (!seen) {
      continue;
    }
    if (S_ISDIR(seen->type)) {
      look_into_dropin_directory(directory.descriptor(), in(path, entry->name), snapshot);
    }
    snapshot.emplace(in(path, entry->name), std::move(*seen));
  }
}

// The value of the first line "key=..." of a text.
std::optional<std::string_view> setting(std::string_view text, std::string_view key) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
      return line.substr(key.size() + 1);
    }
    start = end + 1;
  }
  return std::nullopt;
}

// The users and names that a policy file's <policy user="..."> lets own
// a name, in order.
std::vector<std::pair<std::string, std::string>> policy_grants(const SeenFile& seen) {
  std::vector<std::pair<std::string, std::string>> grants;
  if (!seen.text) {
    return grants;
  }
  const Expected<BusConfig, Error> config = parse_bus_config(*seen.text);
  if (!config.has_value()) {
    return grants;
  }
  for (const OwnershipRule& rule : config.value().rules) {
    if (rule.allows && !rule.prefix && !rule.policy_user.empty() && rule.policy_user != "root") {
      grants.emplace_back(rule.policy_user, rule.name);
    }
  }
  return grants;
}

void find_from_policy_files(const Snapshot& snapshot, Found& found) {
  for (const auto& [path, seen] : snapshot) {
    const std::optional<std::string_view> app =
        between(path, in(claim_names::policy_directory, ""), claim_names::policy_suffix);
    if (!app || !is_app_name(*app)) {
      continue;
    }
    std::set<std::string>& names = found[std::string(*app)];
    names.insert("");
    for (const auto& grant : policy_grants(seen)) {
      if (is_dbus_name(grant.second)) {
        names.insert(grant.second);
      }
    }
  }
}

void find_from_activation_files(const Snapshot& snapshot, Found& found) {
  for (const auto& [path, seen] : snapshot) {
    const std::optional<std::string_view> name =
        between(path, in(claim_names::activation_directory, ""), claim_names::activation_suffix);
    const std::optional<std::string_view> line = seen.text ? setting(*seen.text, "SystemdService") : std::nullopt;
    const std::optional<std::string_view> app = line ? between(*line, "sdk", "-dbus.service") : std::nullopt;
    if (name && app && is_dbus_name(*name) && is_app_name(*app)) {
      found[std::string(*app)].insert(std::string(*name));
    }
  }
}

void find_from_interface_links(const Snapshot& snapshot, Found& found) {
  const std::string prefix = in(claim_names::packages_directory, "");
  for (const auto& [path, seen] : snapshot) {
    const std::optional<std::string_view> name = between(path, in(claim_names::interfaces_directory, ""), ".xml");
    if (!name || !S_ISLNK(seen.type) || !is_dbus_name(*name)) {
      continue;
    }
    const std::optional<std::string_view> app =
        between(seen.link_target, prefix, "/" + claim_names::interface_file_name(*name));
    if (app && is_app_name(*app)) {
      found[std::string(*app)].insert(std::string(*name));
    }
  }
}

void find_from_units(const Snapshot& snapshot, Found& found) {
  const std::string prefix = in(claim_names::units_directory, "sdk");
  for (const auto& [path, seen] : snapshot) {
    const std::optional<std::string_view> copy = between(path, prefix, "-dbus.service");
    const std::optional<std::string_view> dropin =
        between(path, prefix, "-dbus.service.d/" + std::string(claim_names::dropin_name));
    const std::optional<std::string_view> app = copy ? copy : dropin;
    if (!app || !is_app_name(*app)) {
      continue;
    }
    std::set<std::string>& names = found[std::string(*app)];
    const std::optional<std::string_view> bus_name =
        dropin && seen.text ? setting(*seen.text, "BusName") : std::nullopt;
    names.insert(bus_name && is_dbus_name(*bus_name) ? std::string(*bus_name) : std::string());
  }
}

const SeenFile* seen_at(const Snapshot& snapshot, const std::string& path) {
  const auto it = snapshot.find(path);
  return it == snapshot.end() ? nullptr : &it->second;
}

// A file at a name of this application's alone: ondrel's text, or changed.
ArtefactState judge_own_file(const SeenFile* seen, const std::string& wanted) {
  if (seen == nullptr) {
    return ArtefactState::missing;
  }
  return seen->text && *seen->text == wanted ? ArtefactState::present : ArtefactState::changed;
}

// The user whom the policy file lets own the name (any it lets own one
// where none is granted the name).
std::string granted_user(const SeenFile* seen, const std::string& dbus_name) {
  if (seen == nullptr) {
    return {};
  }
  const auto grants = policy_grants(*seen);
  for (const auto& [user, name] : grants) {
    if (name == dbus_name) {
      return user;
    }
  }
  return grants.empty() ? std::string() : grants.front().first;
}

ArtefactState judge_interface(const SeenFile* seen, const std::string& own_target) {
  if (seen == nullptr) {
    return ArtefactState::missing;
  }
  return S_ISLNK(seen->type) && seen->link_target == own_target ? ArtefactState::present : ArtefactState::foreign;
}

ArtefactState judge_activation(const SeenFile* seen, const ClaimFacts& claim) {
  if (seen == nullptr) {
    return ArtefactState::missing;
  }
  if (!seen->text || !names_own_unit(*seen->text, claim.app)) {
    return ArtefactState::foreign;
  }
  return *seen->text == render_dbus_service_file(claim.dbus_name, claim.app) ? ArtefactState::present
                                                                             : ArtefactState::changed;
}

// The unit copy is the application's unit as it was when the claim was
// made: changed once the two differ. Without the application's unit there
// is nothing to hold it against.
ArtefactState judge_unit_copy(const SeenFile* copy, const SeenFile* source) {
  if (copy == nullptr) {
    return ArtefactState::missing;
  }
  if (!copy->text) {
    return ArtefactState::changed;
  }
  return source == nullptr || (source->text && *source->text == *copy->text) ? ArtefactState::present
                                                                             : ArtefactState::changed;
}

bool anything_at(const std::string& path) {
  return sys::fstat_at(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW).has_value();
}

ClaimFacts judge(const Snapshot& snapshot, const std::string& app, const std::string& dbus_name) {
  ClaimRequest request;
  request.app_name = app;
  request.dbus_name = dbus_name;
  request.activation = true;
  const ArtefactPaths paths = build_artefact_paths(request);
  ClaimFacts claim;
  claim.app = app;
  claim.dbus_name = dbus_name;
  const SeenFile* policy = seen_at(snapshot, paths.policy_config_file);
  claim.user = granted_user(policy, dbus_name);
  auto set = [&](Artefact which, const std::string& path, ArtefactState state) {
    claim.artefacts.at(static_cast<std::size_t>(which)) = ArtefactFact{path, state};
  };
  set(Artefact::policy, paths.policy_config_file, judge_own_file(policy, render_policy_file(claim.user, dbus_name)));
  const bool named = !dbus_name.empty();
  set(Artefact::interface, named ? paths.interface_file : std::string(),
      named ? judge_interface(seen_at(snapshot, paths.interface_file), interface_source_path(request))
            : ArtefactState::missing);
  set(Artefact::activation, named ? paths.dbus_service_file : std::string(),
      named ? judge_activation(seen_at(snapshot, paths.dbus_service_file), claim) : ArtefactState::missing);
  set(Artefact::unit, paths.systemd_service_file,
      judge_unit_copy(seen_at(snapshot, paths.systemd_service_file), seen_at(snapshot, app_unit_path(request))));
  set(Artefact::dropin, paths.dropin_file,
      judge_own_file(seen_at(snapshot, paths.dropin_file), render_dropin_file(dbus_name, app)));
  const ArtefactState activation = claim.artefact(Artefact::activation).state;
  claim.activated = activation == ArtefactState::present || activation == ArtefactState::changed ||
                    claim.artefact(Artefact::unit).state != ArtefactState::missing ||
                    claim.artefact(Artefact::dropin).state != ArtefactState::missing;
  if (!claim.activated) {
    for (const Artefact which : {Artefact::activation, Artefact::unit, Artefact::dropin}) {
      claim.artefacts.at(static_cast<std::size_t>(which)).state = ArtefactState::unused;
    }
  }
  claim.package_directory = in(claim_names::packages_directory, app);
  claim.manifest_path = in(claim.package_directory, "manifest.json");
  claim.package_directory_present = anything_at(claim.package_directory);
  claim.manifest_present = claim.package_directory_present && anything_at(claim.manifest_path);
  return claim;
}

Snapshot take_snapshot() {
  Snapshot snapshot;
  scan_directory(
      std::string(claim_names::policy_directory),
      [](std::string_view name) { return name.ends_with(claim_names::policy_suffix); }, snapshot);
  scan_directory(
      std::string(claim_names::activation_directory),
      [](std::string_view name) { return name.ends_with(claim_names::activation_suffix); }, snapshot);
  scan_directory(
      std::string(claim_names::interfaces_directory), [](std::string_view name) { return name.ends_with(".xml"); },
      snapshot);
  // The unit copies, their drop-in directories and the applications' own
  // units, which the copies are held against.
  scan_directory(
      std::string(claim_names::units_directory),
      [](std::string_view name) {
        return name.starts_with("sdk") && (name.ends_with(".service") || name.ends_with(".service.d"));
      },
      snapshot);
  return snapshot;
}

}  // namespace

bool is_app_name(std::string_view name) { return !name.empty() && validate_app_name(name).has_value(); }

std::vector<ClaimFacts> scan_claims() {
  const Snapshot snapshot = take_snapshot();
  Found found;
  find_from_policy_files(snapshot, found);
  find_from_activation_files(snapshot, found);
  find_from_interface_links(snapshot, found);
  find_from_units(snapshot, found);
  std::vector<ClaimFacts> claims;
  for (auto& [app, names] : found) {
    // A file that names no D-Bus name belongs to the claims that the other
    // files of its application name; it is a claim of its own only where
    // none does.
    if (names.size() > 1) {
      names.erase("");
    }
    for (const std::string& name : names) {
      claims.push_back(judge(snapshot, app, name));
    }
  }
  return claims;
}

}  // namespace ondrel::claims
