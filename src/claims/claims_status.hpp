#pragma once

#include <cstdint>

namespace ondrel::claims {

// How ondrel-claims ends, documented in ondrel-claims(8): fixed codes that a
// monitor can rely on.
enum class ClaimsStatus : std::uint8_t {
  success = 0,        // list, a check of whole claims, a claim forgotten
  not_whole = 1,      // check: a claim is orphaned, half, changed or not in force, or there is none
  wrong_call = 2,     // an unknown verb or option, a missing or invalid APP
  not_root = 3,       // run by another user than root
  refused = 4,        // forget: the package is there, or the name is held
  failed = 5,         // forget: a file could not go, or the run lock could not be taken
  out_of_memory = 99  // as ondrel's own
};

}  // namespace ondrel::claims
