#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "claims/claim_facts.hpp"

namespace ondrel::claims {

// The listing for a person: a header and one line a claim, its columns
// narrowed (the widest of NAME, USER and BUS first, cut with "…") until the
// lines fit in width columns; then a line for each question that systemd or
// the bus did not answer. Every control character of a value is shown, not
// obeyed.
[[nodiscard]] std::string claims_table(const HostClaims& host, std::size_t width);

// The listing for a script: one JSON object on one line, its format
// (format 1) described in ondrel-claims(8).
[[nodiscard]] std::string claims_json(const HostClaims& host);

// The verdicts of the claims, each with its problems and what to do about
// each, and a line for each question that systemd or the bus did not
// answer.
[[nodiscard]] std::string check_report(const HostClaims& host, const std::vector<const ClaimFacts*>& claims);

// "FILES" of the table: a mark per artefact, in the order of Artefact.
[[nodiscard]] std::string artefact_marks(const ClaimFacts& claim);

}  // namespace ondrel::claims
