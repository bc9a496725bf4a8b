#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "claims/claim_facts.hpp"

namespace ondrel::claims {

// What is wrong with a claim, the worst first:
// - orphaned: its package is gone (neither its directory nor its manifest);
// - half: a file of the claim is missing;
// - changed: a file differs from what ondrel writes, or is not the
//   application's where the claim's file should be;
// - not_in_force: systemd or the bus does not act on the files as they
//   stand (a unit systemd does not know or has not reloaded, a bus-activated
//   name the bus does not list, a name held by another application's unit).
enum class Verdict : std::uint8_t { whole, orphaned, half, changed, not_in_force };
inline constexpr std::array<std::string_view, 5> verdict_names{"whole", "orphaned", "half", "changed", "not-in-force"};

// One problem: what is wrong, and what the administrator does about it.
struct Problem {
  Verdict kind = Verdict::whole;
  std::string what;
  std::string remedy;
};

// The problems of a claim, the worst first; none for a whole claim. What
// systemd or the bus did not answer counts as nothing either way.
[[nodiscard]] std::vector<Problem> problems_of(const ClaimFacts& claim);

// The claim's verdict: its worst problem's kind, or whole.
[[nodiscard]] Verdict verdict_of(const std::vector<Problem>& problems);

}  // namespace ondrel::claims
