#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bus/bus_listing.hpp"

namespace ondrel::claims {

// The files of a claim, in the order in which ondrel writes them.
enum class Artefact : std::uint8_t { policy, interface, activation, unit, dropin };
inline constexpr std::size_t artefact_count = 5;
// Their names in the JSON text and in the messages.
inline constexpr std::array<std::string_view, artefact_count> artefact_names{"policy", "interface", "activation",
                                                                             "unit", "dropin"};

// What stands at an artefact's path:
// - present: what ondrel writes there for this claim;
// - missing: nothing;
// - changed: a file at a name that only this application's claim has (the
//   policy file, the unit copy, the drop-in) but not as ondrel writes it;
// - foreign: at a name that a D-Bus name gives (the interface link, the
//   activation file), a file that is not this application's;
// - unused: not part of a claim that is not bus-activated.
enum class ArtefactState : std::uint8_t { present, missing, changed, foreign, unused };
inline constexpr std::array<std::string_view, 5> artefact_state_names{"present", "missing", "changed", "foreign",
                                                                      "unused"};

struct ArtefactFact {
  std::string path;
  ArtefactState state = ArtefactState::missing;
};

// How one question to systemd or to the bus went.
enum class Answer : std::uint8_t {
  answered,
  absent,     // not there to ask: systemd does not run, no bus listens
  no_answer,  // there, but its answer did not come
};
// Their names in the JSON text.
inline constexpr std::array<std::string_view, 3> answer_names{"answered", "absent", "no-answer"};

// What systemd says of the unit that the bus starts for a claim.
struct UnitFacts {
  std::string load_state;  // "loaded", "not-found", "masked", ...
  bool needs_reload = false;
};

// One application's claim on one D-Bus name, as its files show it.
struct ClaimFacts {
  std::string app;
  std::string dbus_name;  // "" when no file of the claim names it
  std::string user;       // "" when no policy file grants it to anybody
  bool activated = false;
  std::array<ArtefactFact, artefact_count> artefacts;
  std::string manifest_path;
  bool manifest_present = false;
  std::string package_directory;
  bool package_directory_present = false;
  // Only where systemd answered about a bus-activated claim's unit.
  std::optional<UnitFacts> unit;
  // How the question to the bus went, and, where it answered and lists the
  // name, what it lists.
  Answer bus = Answer::absent;
  std::optional<ListedName> listed;

  [[nodiscard]] const ArtefactFact& artefact(Artefact which) const {
    return artefacts.at(static_cast<std::size_t>(which));
  }
};

// Every claim of the host, by application and name, and how the questions
// to systemd and the bus went.
struct HostClaims {
  std::vector<ClaimFacts> claims;
  Answer systemd = Answer::absent;
  std::string systemd_reason;
  Answer bus = Answer::absent;
  std::string bus_reason;
};

}  // namespace ondrel::claims
