/*
 * Turns the facts of one claim into a list of problems, each with its remedy, and that list into
 * one verdict. problems_of collects in a fixed order: a package that is gone, then the state of
 * the files, then what systemd and the bus say. verdict_of rests on that order, as it reads the
 * first problem alone. Nothing here asks the system anything, so the same facts give the same
 * answer.
 */
#include "claims/claim_verdict.hpp"

#include <algorithm>

#include "records/claim_names.hpp"
#include "text/words.hpp"

namespace ondrel::claims {
namespace {

std::string forget_remedy(const ClaimFacts& claim) {
  return "run: ondrel-claims forget " + claim.app + " (or install its package again)";
}

// The package's configuration puts every file of the claim in place again.
std::string reinstall_remedy(const ClaimFacts& claim) {
  return claim.package_directory_present || claim.manifest_present
             ? "reinstall the package of " + claim.app + " (apt-get install --reinstall PACKAGE)"
             : forget_remedy(claim);
}

// The paths come in the order of Artefact. The scan leaves a path empty where it knows no D-Bus
// name, so a nameless claim gives "the interface file (no D-Bus name known)" here.
std::vector<std::string> paths_in_state(const ClaimFacts& claim, ArtefactState state) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < artefact_count; ++i) {
    const ArtefactFact& fact = claim.artefacts.at(i);
    if (fact.state == state) {
      paths.push_back(fact.path.empty() ? "the " + std::string(artefact_names.at(i)) + " file (no D-Bus name known)"
                                        : fact.path);
    }
  }
  return paths;
}

void add_file_problems(const ClaimFacts& claim, std::vector<Problem>& problems) {
  if (const auto missing = paths_in_state(claim, ArtefactState::missing); !missing.empty()) {
    problems.push_back({Verdict::half, "missing: " + joined_by_commas(missing), reinstall_remedy(claim)});
  }
  if (const auto changed = paths_in_state(claim, ArtefactState::changed); !changed.empty()) {
    problems.push_back(
        {Verdict::changed, "not as ondrel writes it: " + joined_by_commas(changed), reinstall_remedy(claim)});
  }
  // Each foreign file is a problem of its own, as its owner has to be looked up one by one;
  // missing and changed files share one problem each, as one remedy covers them all.
  for (const std::string& path : paths_in_state(claim, ArtefactState::foreign)) {
    problems.push_back({Verdict::changed, path + " is not " + claim.app + "'s",
                        "see whose it is; remove it if nothing needs it, then " + reinstall_remedy(claim)});
  }
}

constexpr std::string_view bus_reload =
    "run: busctl call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus ReloadConfig";

void add_force_problems(const ClaimFacts& claim, std::vector<Problem>& problems) {
  const std::string unit = claim_names::dbus_unit(claim.app);
  // An unset unit raises no problem. The load state is judged first, so a unit that is "not-found"
  // and also needs a reload gives one problem, not two.
  if (claim.unit && claim.unit->load_state != "loaded") {
    problems.push_back({Verdict::not_in_force, "systemd does not know " + unit + " (" + claim.unit->load_state + ")",
                        "run: systemctl daemon-reload"});
  } else if (claim.unit && claim.unit->needs_reload) {
    problems.push_back({Verdict::not_in_force, "systemd has not read " + unit + " as its files stand now",
                        "run: systemctl daemon-reload"});
  }
  if (claim.activated && claim.bus == Answer::answered && !claim.dbus_name.empty() && !claim.listed) {
    problems.push_back({Verdict::not_in_force, "the bus does not list " + claim.dbus_name + " as activatable",
                        std::string(bus_reload)});
  }
  // This holds for claims that are not bus-activated too. Where the holder's unit is empty, the
  // remedy gives no systemctl command, as there is no unit to name in it.
  if (claim.listed && claim.listed->held && !is_own_unit(claim.listed->unit, claim.app)) {
    const std::string holder = claim.listed->unit.empty() ? std::string("another unit") : claim.listed->unit;
    problems.push_back(
        {Verdict::not_in_force, claim.dbus_name + " is held by " + holder + ", not by a unit of " + claim.app,
         "stop what holds it" + (claim.listed->unit.empty() ? std::string() : " (systemctl stop " + holder + ")")});
  }
}

}  // namespace

// No step ends the list early: an orphaned claim that also lacks a file gets both problems, and
// its verdict is orphaned.
std::vector<Problem> problems_of(const ClaimFacts& claim) {
  std::vector<Problem> problems;
  if (!claim.package_directory_present && !claim.manifest_present) {
    problems.push_back(
        {Verdict::orphaned, "its package is gone: nothing at " + claim.package_directory, forget_remedy(claim)});
  }
  add_file_problems(claim, problems);
  add_force_problems(claim, problems);
  return problems;
}

Verdict verdict_of(const std::vector<Problem>& problems) {
  return problems.empty() ? Verdict::whole : problems.front().kind;
}

}  // namespace ondrel::claims
