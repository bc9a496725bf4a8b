#include "claims/host_claims.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "claims/claim_scan.hpp"
#include "records/claim_names.hpp"
#include "system/shell.hpp"
#include "system/system_calls.hpp"

namespace ondrel::claims {
namespace {

// Where a running systemd keeps its state: without it no systemd answers
// (a chroot, an image build, a container without it).
constexpr std::string_view systemd_runtime_directory = "/run/systemd/system";

// What `systemctl show --property=...` gives for each unit: a block of
// "KEY=value" lines, one block a unit, a blank line between them.
std::map<std::string, UnitFacts, std::less<>> parse_unit_properties(std::string_view text) {
  std::map<std::string, UnitFacts, std::less<>> units;
  std::string id;
  UnitFacts facts;
  auto close_block = [&] {
    if (!id.empty()) {
      units.emplace(std::move(id), facts);
    }
    id.clear();
    facts = UnitFacts{};
  };
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(text.size(), end + 1));
    if (line.empty()) {
      close_block();
    } else if (line.starts_with("Id=")) {
      id = line.substr(3);
    } else if (line.starts_with("LoadState=")) {
      facts.load_state = line.substr(10);
    } else if (line.starts_with("NeedDaemonReload=")) {
      facts.needs_reload = line.substr(17) == "yes";
    }
  }
  close_block();
  return units;
}

// The units have passed the application name's character rules, so they
// stand unquoted.
void ask_systemd(HostClaims& host) {
  std::string command = "systemctl show --property=Id,LoadState,NeedDaemonReload --";
  std::size_t asked = 0;
  for (const ClaimFacts& claim : host.claims) {
    if (claim.activated) {
      command += " " + claim_names::dbus_unit(claim.app);
      ++asked;
    }
  }
  if (asked == 0) {
    return;
  }
  if (!sys::stat(std::string(systemd_runtime_directory).c_str()).has_value()) {
    host.systemd = Answer::absent;
    return;
  }
  const Expected<std::string, Error> shown = run_shell(command);
  if (!shown.has_value()) {
    host.systemd = Answer::no_answer;
    const std::string_view said = shown.error().message();
    host.systemd_reason = said.empty() ? std::string("systemctl failed and said nothing")
                                       : std::string(said.substr(0, std::min(said.find('\n'), said.size())));
    return;
  }
  host.systemd = Answer::answered;
  const auto units = parse_unit_properties(shown.value());
  for (ClaimFacts& claim : host.claims) {
    const auto it = claim.activated ? units.find(claim_names::dbus_unit(claim.app)) : units.end();
    if (it != units.end()) {
      claim.unit = it->second;
    }
  }
}

void ask_bus(HostClaims& host) {
  BusAnswer answer = list_bus_names();
  host.bus = answer.kind == BusAnswer::Kind::listed   ? Answer::answered
             : answer.kind == BusAnswer::Kind::no_bus ? Answer::absent
                                                      : Answer::no_answer;
  host.bus_reason = std::move(answer.reason);
  for (ClaimFacts& claim : host.claims) {
    claim.bus = host.bus;
    const auto it = answer.names.find(claim.dbus_name);
    if (!claim.dbus_name.empty() && it != answer.names.end()) {
      claim.listed = it->second;
    }
  }
}

}  // namespace

HostClaims gather_host_claims() {
  HostClaims host;
  host.claims = scan_claims();
  if (host.claims.empty()) {
    return host;
  }
  ask_systemd(host);
  ask_bus(host);
  return host;
}

}  // namespace ondrel::claims
