// The reader of the bus's policy files, on arbitrary bytes. A text is read
// or refused with a reason; what is read holds only what the text holds:
// in a text of one line of printable ASCII without references, every rule's
// name and user stand in the text as written; includes
// are never empty and carry no surrounding blanks, and the users granted
// ownership are each named once, never root, each from an <allow> of a
// user context. A text that the search would pass over unparsed
// (may_bear_on false) holds no rule on the name and no include. A
// declaration of another encoding than UTF-8 changes nothing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bus/bus_policy.hpp"
#include "fuzz_support.hpp"

namespace ondrel::fuzz {
namespace {

bool has_blank_edge(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  return blanks.find(text.front()) != std::string_view::npos || blanks.find(text.back()) != std::string_view::npos;
}

// The bus reads a file as UTF-8 whatever its declaration names: a text
// read after a declaration of another encoding holds what it holds after a
// plain one.
void check_declaration_is_ignored(std::string_view text) {
  const auto after = [&](std::string_view declaration) { return parse_bus_config(std::string(declaration) + std::string(text)); };
  const Expected<BusConfig, Error> plain = after(R"(<?xml version="1.0"?>)");
  const Expected<BusConfig, Error> declared = after(R"(<?xml version="1.0" encoding="windows-1252"?>)");
  require(plain.has_value() == declared.has_value(), "a declared encoding does not change whether a text is read");
  if (plain.has_value() && declared.has_value()) {
    require(plain.value().rules.size() == declared.value().rules.size() &&
                plain.value().includes.size() == declared.value().includes.size(),
            "a declared encoding does not change what a text holds");
  }
}

void check(std::string_view text) {
  check_declaration_is_ignored(text);
  const Expected<BusConfig, Error> config = parse_bus_config(text);
  if (!config.has_value()) {
    require(!config.error().message().empty(), "a refusal gives its reason");
    return;
  }
  // Elsewhere the parser may decode, expand or normalise what it hands on.
  const bool plain = text.find('&') == std::string_view::npos &&
                     std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; });
  constexpr std::string_view name = "pilo.acme.Viewer";
  const bool passed_over = !may_bear_on(text, name);
  for (const OwnershipRule& rule : config.value().rules) {
    require(!plain || text.find(rule.name) != std::string_view::npos, "a rule's name stands in the text");
    require(!plain || text.find(rule.policy_user) != std::string_view::npos, "a rule's user stands in the text");
    require(!passed_over || !rule_covers(rule, name), "a text passed over holds no rule on the name");
  }
  require(!passed_over || config.value().includes.empty(), "a text passed over includes nothing");
  for (const BusConfigInclude& include : config.value().includes) {
    require(!include.path.empty() && !has_blank_edge(include.path), "an include is a trimmed path");
  }
  const std::vector<std::string> users = users_granted_ownership(config.value());
  for (std::size_t i = 0; i < users.size(); ++i) {
    require(users[i] != "root" && !users[i].empty(), "root and the empty name grant nothing");
    require(std::count(users.begin(), users.end(), users[i]) == 1, "each user once");
    require(std::any_of(config.value().rules.begin(), config.value().rules.end(),
                        [&](const OwnershipRule& r) { return r.allows && r.policy_user == users[i]; }),
            "a user comes from an allow of its context");
  }
}

}  // namespace
}  // namespace ondrel::fuzz

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ondrel::fuzz::check(ondrel::fuzz::as_text(data, size));
  return 0;
}
