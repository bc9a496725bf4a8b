/*
 * Turns gathered facts into text: a table fitted to a width, JSON for programs, and a report that
 * gives each problem with its remedy. All three take their verdicts from problems_of and
 * verdict_of, so they agree on a claim. The table needs every row before its first line, since the
 * widths come from the longest cells and are then narrowed. Table and report end with notes on
 * what systemd and the bus did not answer; the JSON carries those answers as fields.
 */
#include "claims/claims_report.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "claims/claim_verdict.hpp"
#include "records/claim_names.hpp"
#include "text/json_writer.hpp"
#include "text/utf8.hpp"
#include "text/visible_text.hpp"

namespace ondrel::claims {
namespace {

std::string_view answer_name(Answer answer) { return answer_names.at(static_cast<std::size_t>(answer)); }

// Lines that say what was not asked or not answered.
std::string answer_notes(const HostClaims& host) {
  std::string notes;
  // Units matter for bus-activated claims alone, so a host without one gets no note that systemd
  // is absent. A systemd that runs but did not answer is noted in either case.
  if (host.systemd == Answer::absent &&
      std::any_of(host.claims.begin(), host.claims.end(), [](const ClaimFacts& claim) { return claim.activated; })) {
    notes += "systemd does not run here: its units were not asked about\n";
  } else if (host.systemd == Answer::no_answer) {
    notes += "systemd did not answer: " + visible_text(host.systemd_reason) + "\n";
  }
  if (host.bus == Answer::absent && !host.claims.empty()) {
    notes += "no system bus listens here: the names were not asked about\n";
  } else if (host.bus == Answer::no_answer) {
    notes += "the system bus did not answer: " + visible_text(host.bus_reason) + "\n";
  }
  return notes;
}

// "no-manifest" can stand beside the verdict "whole": problems_of calls a claim orphaned only when
// the directory is gone as well.
std::string package_column(const ClaimFacts& claim) {
  if (claim.manifest_present) {
    return "ok";
  }
  return claim.package_directory_present ? "no-manifest" : "gone";
}

std::string systemd_column(const ClaimFacts& claim) {
  if (!claim.activated) {
    return "-";
  }
  if (!claim.unit) {
    return "?";
  }
  // "reload" replaces the load state only for a loaded unit. A masked unit that also needs a
  // reload shows "masked", in line with the order in which the problems are judged.
  return claim.unit->load_state == "loaded" && claim.unit->needs_reload ? "reload"
                                                                        : visible_text(claim.unit->load_state);
}

// "?" means that the bus gave no answer, "-" that it answered and does not list the name. A held
// name shows unit, process and user, with "?" for each one not known, as in "held
// a.service,812,?".
std::string bus_column(const ClaimFacts& claim) {
  if (claim.bus != Answer::answered) {
    return "?";
  }
  if (!claim.listed) {
    return "-";
  }
  if (!claim.listed->held) {
    return "activatable";
  }
  const ListedName& listed = *claim.listed;
  return "held " + (listed.unit.empty() ? std::string("?") : listed.unit) + "," +
         (listed.process_id.empty() ? std::string("?") : listed.process_id) + "," +
         (listed.user.empty() ? std::string("?") : listed.user);
}

// row_of fills its cells in this order, and narrowed_columns holds indices into it, so the three
// change together.
constexpr std::array<std::string_view, 9> headers{"APP",     "NAME",    "USER", "ACT",    "FILES",
                                                  "PACKAGE", "SYSTEMD", "BUS",  "VERDICT"};
// The columns that are narrowed to fit, the widest first: the others are
// short by their rules.
constexpr std::array<std::size_t, 3> narrowed_columns{1, 2, 7};  // NAME, USER, BUS
// Four columns hold three characters and the "…", and they are also the length of NAME and USER,
// so narrowing never cuts a header.
constexpr std::size_t narrowest = 4;

using Row = std::array<std::string, headers.size()>;

// The user is text out of a policy file and goes through visible_text; the scan has already held
// the application and the D-Bus name to their character rules.
Row row_of(const ClaimFacts& claim) {
  return {claim.app,
          claim.dbus_name.empty() ? "?" : claim.dbus_name,
          claim.user.empty() ? "?" : visible_text(claim.user),
          claim.activated ? "yes" : "no",
          artefact_marks(claim),
          package_column(claim),
          systemd_column(claim),
          bus_column(claim),
          std::string(verdict_names.at(static_cast<std::size_t>(verdict_of(problems_of(claim)))))};
}

// text in at most width columns: cut, with "…" as its last, where longer.
std::string fitted(const std::string& text, std::size_t width) {
  const std::size_t length = count_characters(text);
  if (length <= width || width == 0) {
    return text;
  }
  std::size_t bytes = 0;
  // Keeps width - 1 characters and leaves the last column to the "…": "ondrel" in 4 columns
  // becomes "ond…". The cut falls between characters, and at least one byte is taken each turn, so
  // the loop moves on even over bytes that form no valid character.
  for (std::size_t kept = 0; kept + 1 < width && bytes < text.size(); ++kept) {
    bytes += std::max<std::size_t>(1, valid_sequence_length(text, bytes));
  }
  return text.substr(0, bytes) + "\xE2\x80\xA6";
}

// Narrows the widest of NAME, USER and BUS, one column at a time, until the
// line fits or they are as narrow as they go.
void fit_widths(std::array<std::size_t, headers.size()>& widths, std::size_t width) {
  auto total = [&] {
    // Two spaces stand between neighbouring columns and none after the last: nine columns give 16.
    std::size_t sum = 2 * (widths.size() - 1);
    for (const std::size_t w : widths) {
      sum += w;
    }
    return sum;
  };
  while (total() > width) {
    std::size_t* widest = &widths[narrowed_columns.front()];
    for (const std::size_t column : narrowed_columns) {
      // On a tie the earlier column stays chosen. With NAME 20, USER 12, BUS 20 and three columns
      // too many, NAME, BUS and NAME give up one each, which leaves 18, 12 and 19.
      widest = widths[column] > *widest ? &widths[column] : widest;
    }
    // Here the line stays wider than asked; without this return the loop would not end.
    if (*widest <= narrowest) {
      return;
    }
    --*widest;
  }
}

std::string table_line(const Row& row, const std::array<std::size_t, headers.size()>& widths) {
  std::string line;
  for (std::size_t i = 0; i < row.size(); ++i) {
    const std::string cell = fitted(row[i], widths[i]);
    line += cell;
    if (i + 1 < row.size()) {
      // Padding counts characters, as "…" is three bytes but one column. The cell may not be
      // longer than its width, or the unsigned subtraction would wrap; fitted sees to that. The
      // last column gets no padding.
      line.append(widths[i] - count_characters(cell) + 2, ' ');
    }
  }
  return line + "\n";
}

void write_artefacts(json::Writer& out, const ClaimFacts& claim) {
  out.key("artefacts").begin_object();
  for (std::size_t i = 0; i < artefact_count; ++i) {
    const ArtefactFact& fact = claim.artefacts.at(i);
    out.key(artefact_names.at(i)).begin_object().key("path");
    // Without a known D-Bus name the path is null, but the state is still written.
    if (fact.path.empty()) {
      out.null();
    } else {
      out.string(fact.path);
    }
    out.key("state").string(artefact_state_names.at(static_cast<std::size_t>(fact.state))).end_object();
  }
  out.end_object();
}

void write_string_or_null(json::Writer& out, std::string_view key, const std::string& value) {
  out.key(key);
  if (value.empty()) {
    out.null();
  } else {
    out.string(value);
  }
}

// Three cases: null for a claim that is not bus-activated; an object with null load_state and
// needs_reload where systemd gave nothing on the unit; else the full object.
void write_unit(json::Writer& out, const ClaimFacts& claim) {
  out.key("systemd");
  if (!claim.activated) {
    out.null();
    return;
  }
  out.begin_object().key("unit").string(claim_names::dbus_unit(claim.app));
  write_string_or_null(out, "load_state", claim.unit ? claim.unit->load_state : std::string());
  out.key("needs_reload");
  if (claim.unit) {
    out.boolean(claim.unit->needs_reload);
  } else {
    out.null();
  }
  out.end_object();
}

void write_bus(json::Writer& out, const ClaimFacts& claim) {
  out.key("bus").begin_object().key("activatable");
  // While somebody holds the name, the facts do not settle whether the bus could also start it, so
  // activatable is null, as it is without an answer. Otherwise it is true for a listed name and
  // false for one not listed.
  const bool known = claim.bus == Answer::answered && !(claim.listed && claim.listed->held);
  if (known) {
    out.boolean(claim.listed.has_value());
  } else {
    out.null();
  }
  out.key("holder");
  if (!claim.listed || !claim.listed->held) {
    out.null();
  } else {
    out.begin_object();
    write_string_or_null(out, "unit", claim.listed->unit);
    out.key("process");
    // std::stoll throws on text without a number, so an empty id has to become null first; any
    // other id has to be a decimal number.
    if (claim.listed->process_id.empty()) {
      out.null();
    } else {
      out.number(std::stoll(claim.listed->process_id));
    }
    write_string_or_null(out, "user", claim.listed->user);
    out.end_object();
  }
  out.end_object();
}

void write_claim(json::Writer& out, const ClaimFacts& claim) {
  // Worked out once for both the verdict and the list, so the verdict is the kind of the first
  // problem written below, or "whole" with an empty list.
  const std::vector<Problem> problems = problems_of(claim);
  out.begin_object().key("app").string(claim.app);
  write_string_or_null(out, "name", claim.dbus_name);
  write_string_or_null(out, "user", claim.user);
  out.key("activated").boolean(claim.activated);
  write_artefacts(out, claim);
  out.key("manifest").begin_object().key("path").string(claim.manifest_path);
  out.key("present").boolean(claim.manifest_present).end_object();
  out.key("package_directory").begin_object().key("path").string(claim.package_directory);
  out.key("present").boolean(claim.package_directory_present).end_object();
  write_unit(out, claim);
  write_bus(out, claim);
  out.key("verdict").string(verdict_names.at(static_cast<std::size_t>(verdict_of(problems))));
  out.key("problems").begin_array();
  for (const Problem& problem : problems) {
    out.begin_object().key("kind").string(verdict_names.at(static_cast<std::size_t>(problem.kind)));
    out.key("what").string(problem.what).key("remedy").string(problem.remedy).end_object();
  }
  out.end_array().end_object();
}

}  // namespace

// One character for each artefact, in the order of Artefact: "+-..." is a claim without activation
// whose policy file is present and whose interface link is missing. The marks stand in the order
// of ArtefactState, which is their index.
std::string artefact_marks(const ClaimFacts& claim) {
  // present, missing, changed, foreign, unused
  constexpr std::array<char, 5> marks{'+', '-', '~', '!', '.'};
  std::string text;
  for (const ArtefactFact& fact : claim.artefacts) {
    text += marks.at(static_cast<std::size_t>(fact.state));
  }
  return text;
}

std::string claims_table(const HostClaims& host, std::size_t width) {
  // Returns before the notes, so a host without claims does not hear of a silent systemd or bus
  // here; the JSON still names both answers beside its empty array.
  if (host.claims.empty()) {
    return "No claims.\n";
  }
  std::vector<Row> rows;
  Row header;
  std::array<std::size_t, headers.size()> widths{};
  for (std::size_t i = 0; i < headers.size(); ++i) {
    header[i] = headers[i];
    widths[i] = headers[i].size();
  }
  for (const ClaimFacts& claim : host.claims) {
    rows.push_back(row_of(claim));
    for (std::size_t i = 0; i < headers.size(); ++i) {
      widths[i] = std::max(widths[i], count_characters(rows.back()[i]));
    }
  }
  // Has to come after the last row is measured and before the first line is made, as header and
  // rows share these widths.
  fit_widths(widths, width);
  std::string text = table_line(header, widths);
  for (const Row& row : rows) {
    text += table_line(row, widths);
  }
  return text + answer_notes(host);
}

std::string claims_json(const HostClaims& host) {
  json::Writer out;
  out.begin_object().key("format").number(1);
  out.key("systemd").string(answer_name(host.systemd));
  out.key("bus").string(answer_name(host.bus));
  out.key("claims").begin_array();
  for (const ClaimFacts& claim : host.claims) {
    write_claim(out, claim);
  }
  out.end_array().end_object();
  return out.text() + "\n";
}

// Takes the claims in the order given, and none may be null. The notes look at the whole host, so
// the one on an absent systemd can appear because of a claim that was not chosen.
std::string check_report(const HostClaims& host, const std::vector<const ClaimFacts*>& claims) {
  std::string text;
  for (const ClaimFacts* claim : claims) {
    const std::vector<Problem> problems = problems_of(*claim);
    text += claim->app + " " + (claim->dbus_name.empty() ? std::string("?") : claim->dbus_name) + ": " +
            std::string(verdict_names.at(static_cast<std::size_t>(verdict_of(problems)))) + "\n";
    for (const Problem& problem : problems) {
      text += "  - " + problem.what + "\n    " + problem.remedy + "\n";
    }
  }
  return text + answer_notes(host);
}

}  // namespace ondrel::claims
