// The installed ondrel-claims inside the sandbox, on claims that the
// installed config made, with the sandbox's real bus: what list and check
// show of whole, half, orphaned, changed and foreign claims, and what
// forget gives up, refuses and leaves alone.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/sandbox.hpp"
#include "support/viewer_manifest.hpp"
#include "text/json.hpp"

namespace ondrel::test {
namespace {

namespace fs = std::filesystem;

// A fixture that cannot be read comes back as an empty string, so the sandbox then gets an empty
// file and the trouble shows only in what reads it later.
std::string fixture(std::string_view name) {
  return read_text_file(fs::path(ONDREL_CLAIM_FIXTURES) / name).value_or("");
}

// One application of the host: its package, its user and whether its name
// is bus-activated.
struct App {
  // Every path below is derived from this name: "Whole" gives the bus name pilo.acme.Whole, the
  // package /usr/local/packages/Whole and the unit sdkWhole-dbus.service. The expected texts in
  // the tests spell these out, so a changed pattern has to change there too.
  std::string name;
  std::string user;
  // Without activation a claim has only its policy and interface; the activation file, unit and
  // drop-in below are then paths where config puts nothing.
  bool activation = true;

  [[nodiscard]] std::string bus() const { return "pilo.acme." + name; }
  [[nodiscard]] std::string package() const { return "/usr/local/packages/" + name; }
  [[nodiscard]] std::string manifest() const { return package() + "/manifest.json"; }
  [[nodiscard]] std::string policy() const { return "/etc/dbus-1/system.d/" + name + "-ondrel.conf"; }
  [[nodiscard]] std::string interface() const { return "/usr/local/share/dbus-1/interfaces/" + bus() + ".xml"; }
  [[nodiscard]] std::string activation_file() const {
    return "/usr/local/share/dbus-1/system-services/" + bus() + ".service";
  }
  // Not to be confused with sdkNAME.service, which claim() installs as the package's own unit and
  // which forget must leave in place.
  [[nodiscard]] std::string unit() const { return "/etc/systemd/system/sdk" + name + "-dbus.service"; }
  // systemd reads drop-ins from the directory named after the unit plus ".d"; an administrator may
  // keep files there as well, so it is not ondrel's alone.
  [[nodiscard]] std::string dropin_directory() const { return unit() + ".d"; }
  [[nodiscard]] std::string dropin() const { return dropin_directory() + "/60-ondrel.conf"; }
};

class ClaimsAdminTest : public SandboxTest {
 protected:
  // Installs the application's package and has the installed config claim
  // its name.
  void claim(const App& app) {
    // The manifest takes activation as JSON text, hence the words "true" and "false" rather than a
    // bool.
    ViewerManifest manifest{.app = app.name, .bus = app.bus(), .activation = app.activation ? "true" : "false"};
    ASSERT_TRUE(sandbox.write_file(app.manifest(), manifest.json()));
    // Each application gets the same Viewer interface text, only under its own bus name.
    ASSERT_TRUE(sandbox.write_file(app.package() + "/" + app.bus() + ".xml", fixture("pilo.acme.Viewer.xml")));
    ASSERT_TRUE(sandbox.write_file("/etc/systemd/system/sdk" + app.name + ".service", fixture("sdkViewer.service")));
    // Config runs last because it reads the manifest just written. A failed ASSERT leaves claim()
    // only, not the test that called it.
    const RunResult config = sandbox.run({Sandbox::ondrel_command("config").string(), app.manifest(), app.user});
    ASSERT_EQ(config.exit_code, 0) << config << sandbox.log().size();
  }

  // The default of 200 columns keeps the table from being cut, so that it can be compared whole; a
  // test of narrow output passes its own COLUMNS.
  RunResult claims(std::vector<std::string> arguments, const Environment& env = {{"COLUMNS", "200"}}) {
    arguments.insert(arguments.begin(), ONDREL_CLAIMS_COMMAND);
    return sandbox.run(arguments, env);
  }

  // The path of the sandbox, removed (a directory with all it holds).
  void remove_path(std::string_view path) { fs::remove_all(sandbox.host_path(path)); }
};

// The object of app's claim in the JSON text of list --json (which holds
// no brace inside a string).
std::string claim_object(const std::string& listing, std::string_view app) {
  // The closing quote is part of the search, so "Whole" does not match a longer name that begins
  // with it. The search also relies on "app" being the first key and on there being no space
  // around it.
  const std::size_t start = listing.find(R"({"app":")" + std::string(app) + "\"");
  if (start == std::string::npos) {
    return {};
  }
  // The scan starts on the opening brace, so depth is 1 after the first character and comes back
  // to 0 only at the matching brace: {"app":"Whole","bus":{}} counts 1, 2, 1, 0.
  int depth = 0;
  for (std::size_t at = start; at < listing.size(); ++at) {
    depth += listing[at] == '{' ? 1 : listing[at] == '}' ? -1 : 0;
    if (depth == 0) {
      return listing.substr(start, at + 1 - start);
    }
  }
  // Braces that never balance give an empty string, as an unknown application does; that is not
  // valid JSON, so the caller's assertion on the parse fails.
  return {};
}

// The names tell the state a test may bring a claim to; claim() itself makes each of them whole,
// and the test does the damage afterwards.
const App kWhole{"Whole", "pilo-viewer"};
const App kPlain{"Plain", "pilo-other", false};
const App kHalf{"Half", "pilo-viewer"};
const App kOrphan{"Orphan", "pilo-third"};
const App kChanged{"Changed", "pilo-viewer"};
const App kForeign{"Foreign", "pilo-other"};

// Every kind of claim at once, as the table and the verdicts show them.
TEST_F(ClaimsAdminTest, ListAndCheckShowEveryKindOfClaim) {
  ASSERT_TRUE(sandbox.start_system_bus());
  for (const App& app : {kWhole, kPlain, kHalf, kOrphan, kChanged, kForeign}) {
    claim(app);
  }
  // One kind of damage for each claim: Half loses a file, Orphan its package, Changed gets an
  // extra line in its drop-in, and Foreign has a link where its interface was. Whole and Plain
  // stay as config made them.
  remove_path(kHalf.interface());
  remove_path(kOrphan.package());
  std::optional<std::string> dropin = sandbox.read_file(kChanged.dropin());
  ASSERT_TRUE(dropin);
  ASSERT_TRUE(sandbox.write_file(kChanged.dropin(), *dropin + "\nRestart=always"));
  // The file has to go first, since create_symlink fails on a path that exists.
  remove_path(kForeign.interface());
  fs::create_symlink("/usr/share/doc/other.xml", sandbox.host_path(kForeign.interface()));
  // The bus was started before the claims were made; the reload has it read their activation
  // files, which the BUS column then shows as activatable.
  ASSERT_TRUE(sandbox.reload_system_bus());
  // Drops what making the claims logged, so that the empty log at the end speaks for list and
  // check alone.
  sandbox.clear_log();

  const RunResult list = claims({"list"});
  EXPECT_EQ(list.exit_code, 0) << list;
  // FILES has one character for each artefact, the interface second and the drop-in last: +
  // present, - missing, ~ changed, ! not the claim's own, . unused. SYSTEMD is ? where a unit
  // exists but could not be asked about, and - for Plain, which has no unit.
  EXPECT_EQ(list.out,
            "APP      NAME               USER         ACT  FILES  PACKAGE  SYSTEMD  BUS          VERDICT\n"
            "Changed  pilo.acme.Changed  pilo-viewer  yes  ++++~  ok       ?        activatable  changed\n"
            "Foreign  pilo.acme.Foreign  pilo-other   yes  +!+++  ok       ?        activatable  changed\n"
            "Half     pilo.acme.Half     pilo-viewer  yes  +-+++  ok       ?        activatable  half\n"
            "Orphan   pilo.acme.Orphan   pilo-third   yes  +++++  gone     ?        activatable  orphaned\n"
            "Plain    pilo.acme.Plain    pilo-other   no   ++...  ok       -        -            whole\n"
            "Whole    pilo.acme.Whole    pilo-viewer  yes  +++++  ok       ?        activatable  whole\n"
            "systemd does not run here: its units were not asked about\n");

  // Cut to fit a narrow terminal, every line at most as wide.
  const RunResult narrow = claims({"list"}, {{"COLUMNS", "72"}});
  std::size_t start = 0;
  while (start < narrow.out.size()) {
    const std::size_t end = narrow.out.find('\n', start);
    const std::string line = narrow.out.substr(start, end - start);
    // The note below the table ends the loop and is not measured. The heading does not match, as
    // its SYSTEMD is in capitals and further along the line.
    if (line.starts_with("systemd")) {
      break;
    }
    // Each "…" is three bytes in one column.
    std::size_t columns = line.size();
    // Two bytes come off for each cut mark, so a line of 74 bytes with one mark counts as 72
    // columns.
    for (std::size_t cut = line.find("\xE2\x80\xA6"); cut != std::string::npos;
         cut = line.find("\xE2\x80\xA6", cut + 1)) {
      columns -= 2;
    }
    EXPECT_LE(columns, 72U) << line;
    start = end + 1;
  }

  // One claim that is not whole is enough for status 1, though Whole and Plain are in order.
  const RunResult check = claims({"check"});
  EXPECT_EQ(check.exit_code, 1) << check;
  EXPECT_NE(check.out.find("Orphan pilo.acme.Orphan: orphaned\n"
                           "  - its package is gone: nothing at /usr/local/packages/Orphan\n"
                           "    run: ondrel-claims forget Orphan (or install its package again)\n"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("Half pilo.acme.Half: half\n"
                           "  - missing: /usr/local/share/dbus-1/interfaces/pilo.acme.Half.xml\n"
                           "    reinstall the package of Half (apt-get install --reinstall PACKAGE)\n"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("  - /usr/local/share/dbus-1/interfaces/pilo.acme.Foreign.xml is not Foreign's\n"),
            std::string::npos)
      << check.out;
  EXPECT_NE(
      check.out.find("  - not as ondrel writes it: /etc/systemd/system/sdkChanged-dbus.service.d/60-ondrel.conf\n"),
      std::string::npos)
      << check.out;

  struct Chosen {
    std::vector<std::string> apps;
    int status;
  };
  // Status 0 needs every named claim to be whole; a damaged claim beside a whole one, or no claim
  // at all, gives 1; an argument that is refused as a name gives 2, like the wrong command lines
  // in the forget test.
  for (const Chosen& chosen : {Chosen{{"Whole", "Plain"}, 0}, Chosen{{"Whole", "Half"}, 1}, Chosen{{"Nobody"}, 1},
                               Chosen{{"Not-an-app"}, 2}}) {
    std::vector<std::string> arguments{"check"};
    arguments.insert(arguments.end(), chosen.apps.begin(), chosen.apps.end());
    const RunResult result = claims(arguments);
    EXPECT_EQ(result.exit_code, chosen.status) << chosen.apps.front() << ": " << result;
  }
  EXPECT_TRUE(claims({"check", "Nobody"}).out.starts_with("Nobody: no claim\n"));
  // list and check log nothing and start nothing.
  EXPECT_TRUE(sandbox.log().empty());
}

// The JSON text for scripts, and the holder of a name as the bus lists it.
TEST_F(ClaimsAdminTest, JsonNamesEveryFactAndTheHolder) {
  ASSERT_TRUE(sandbox.start_system_bus());
  claim(kWhole);
  claim(kPlain);
  ASSERT_TRUE(sandbox.reload_system_bus());
  // With Whole held and Plain not, one listing shows both a name with a holder and a name without.
  ASSERT_TRUE(sandbox.own_name(kWhole.bus()));

  const RunResult list = claims({"list", "--json"});
  ASSERT_EQ(list.exit_code, 0) << list;
  const Expected<json::Value, Error> parsed = json::parse(list.out);
  ASSERT_TRUE(parsed.has_value()) << list.out;
  const json::Value& top = parsed.value();
  EXPECT_EQ(top.get("format").text(), "1");
  EXPECT_EQ(top.get("systemd").text(), "absent");
  EXPECT_EQ(top.get("bus").text(), "answered");
  ASSERT_EQ(top.get("claims").element_count(), 2U);
  // Sorted by application: Plain, then Whole.
  const json::Value plain = top.get("claims").first();
  EXPECT_EQ(plain.get("app").text(), "Plain");
  EXPECT_FALSE(plain.get("activated").is_true());
  EXPECT_EQ(plain.get("artefacts").get("activation").get("state").text(), "unused");
  // Plain has no unit, so the whole entry is null. Whole below has an entry that names its unit,
  // and only the load state is null because systemd was not there to tell it.
  EXPECT_TRUE(plain.get("systemd").is_null());
  EXPECT_FALSE(plain.get("bus").get("activatable").is_true());
  // The kind is checked too, to tell a real false from the null that Whole has in the same place.
  EXPECT_EQ(plain.get("bus").get("activatable").kind(), json::Kind::boolean);
  // first() reaches only Plain, so the object of Whole is cut out of the text and parsed by
  // itself.
  const std::string whole_text = claim_object(list.out, "Whole");
  const Expected<json::Value, Error> whole_parsed = json::parse(whole_text);
  ASSERT_TRUE(whole_parsed.has_value()) << list.out;
  const json::Value& whole = whole_parsed.value();
  EXPECT_EQ(whole.get("name").text(), "pilo.acme.Whole");
  EXPECT_EQ(whole.get("user").text(), "pilo-viewer");
  EXPECT_TRUE(whole.get("activated").is_true());
  EXPECT_EQ(whole.get("artefacts").get("dropin").get("state").text(), "present");
  EXPECT_EQ(whole.get("artefacts").get("dropin").get("path").text(),
            "/etc/systemd/system/sdkWhole-dbus.service.d/60-ondrel.conf");
  EXPECT_TRUE(whole.get("manifest").get("present").is_true());
  EXPECT_EQ(whole.get("systemd").get("unit").text(), "sdkWhole-dbus.service");
  EXPECT_TRUE(whole.get("systemd").get("load_state").is_null());
  // Null while the name is held, although Whole is activated; only a name without a holder is
  // reported as activatable or not.
  EXPECT_TRUE(whole.get("bus").get("activatable").is_null());
  // The holder's process and user are what busctl learns of the bus; where
  // it learns no process (busctl shows "-", as in an unprivileged user
  // namespace on Debian 13), the report names none either.
  const RunResult seen = sandbox.run(
      {"sh", "-c", "busctl --system list --no-legend | awk '$1 == \"pilo.acme.Whole\" { print $2 }'"});
  if (seen.out == "-\n") {
    EXPECT_TRUE(whole.get("bus").get("holder").get("process").is_null());
    EXPECT_TRUE(whole.get("bus").get("holder").get("user").is_null());
  } else {
    EXPECT_EQ(whole.get("bus").get("holder").get("user").text(), "root");
    EXPECT_EQ(whole.get("bus").get("holder").get("process").kind(), json::Kind::number);
  }
  EXPECT_EQ(whole.get("verdict").text(), "whole");
  EXPECT_EQ(whole.get("problems").element_count(), 0U);
}

// forget gives up only a claim whose package is gone and whose name nobody
// holds, and only what ondrel made for it.
TEST_F(ClaimsAdminTest, ForgetRefusesWhileThePackageIsThereOrTheNameIsHeld) {
  ASSERT_TRUE(sandbox.start_system_bus());
  claim(kWhole);
  claim(kOrphan);
  ASSERT_TRUE(sandbox.reload_system_bus());
  // Taken before the refusals and compared after both, to show that a refused forget leaves the
  // policy as it was.
  const Entry policy = entry_at(sandbox, kWhole.policy());

  RunResult forget = claims({"forget", "Whole"});
  EXPECT_EQ(forget.exit_code, 4) << forget;
  EXPECT_NE(
      forget.out.find(
          "Err: Not forgetting the claim of Whole: its manifest /usr/local/packages/Whole/manifest.json is there"),
      std::string::npos)
      << forget;
  // Only the manifest goes; the interface file that claim() wrote keeps the package directory
  // there, so the second refusal has to name the directory instead.
  remove_path(kWhole.manifest());
  forget = claims({"forget", "Whole"});
  EXPECT_EQ(forget.exit_code, 4) << forget;
  EXPECT_NE(forget.out.find("its package directory /usr/local/packages/Whole is there"), std::string::npos) << forget;
  EXPECT_EQ(entry_at(sandbox, kWhole.policy()), policy);

  // With the package gone, the holder of the name is the only reason left to refuse.
  remove_path(kOrphan.package());
  ASSERT_TRUE(sandbox.own_name(kOrphan.bus()));
  forget = claims({"forget", "Orphan"});
  EXPECT_EQ(forget.exit_code, 4) << forget;
  EXPECT_NE(forget.out.find("pilo.acme.Orphan is held on the bus"), std::string::npos) << forget;
  EXPECT_EQ(entry_at(sandbox, kOrphan.policy()).kind, Entry::Kind::file);

  // No application, a path instead of a name, two applications, an unknown option and an unknown
  // verb. Only the first list spells out its type, from which the loop deduces the type of the
  // others.
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"forget"}, {"forget", "../Whole"}, {"forget", "A", "B"}, {"list", "-x"}, {"drop"}}) {
    EXPECT_EQ(claims(wrong).exit_code, 2) << wrong.front();
  }
}

// Orphan tests the shared drop-in directory and Plain the linked one, while Whole is the bystander
// that must come through untouched. The test starts no bus, and forget must succeed all the same.
TEST_F(ClaimsAdminTest, ForgetTakesOnlyWhatOndrelMadeAndFollowsNoLink) {
  claim(kWhole);
  claim(kOrphan);
  claim(kPlain);
  remove_path(kOrphan.package());
  remove_path(kPlain.package());
  // The administrator's override stays, and with it the drop-in directory.
  ASSERT_TRUE(sandbox.write_file(kOrphan.dropin_directory() + "/70-admin.conf", "[Service]\nNice=5\n"));
  // A drop-in directory that is a link is not Plain's: nothing in it goes.
  ASSERT_TRUE(sandbox.write_file("/etc/elsewhere/60-ondrel.conf", "[Service]\n"));
  // Plain has no activation, so config made no drop-in directory and the path is free for the
  // link. The link is created through the host's path, but its target is written as the sandbox
  // sees it.
  fs::create_directories(sandbox.host_path(kPlain.dropin_directory()).parent_path());
  fs::create_directory_symlink("/etc/elsewhere", sandbox.host_path(kPlain.dropin_directory()));
  const std::string unit_source = "/etc/systemd/system/sdkOrphan.service";
  // The log is compared as a whole further down, so it must begin with forget.
  sandbox.clear_log();

  RunResult forget = claims({"forget", "Orphan"});
  EXPECT_EQ(forget.exit_code, 0) << forget;
  for (const std::string& path :
       {kOrphan.policy(), kOrphan.interface(), kOrphan.activation_file(), kOrphan.unit(), kOrphan.dropin()}) {
    EXPECT_EQ(entry_at(sandbox, path).kind, Entry::Kind::absent) << path;
  }
  EXPECT_EQ(entry_at(sandbox, kOrphan.dropin_directory() + "/70-admin.conf").kind, Entry::Kind::file);
  // The package's own unit is the package's.
  EXPECT_EQ(entry_at(sandbox, unit_source).kind, Entry::Kind::file);
  EXPECT_NE(forget.out.find("Ok: Forgot the claim of Orphan."), std::string::npos) << forget;
  // Equality covers order and number: a further record, such as one for each file removed, would
  // fail here.
  EXPECT_EQ(sandbox.log(),
            (LogRecords{info("Start to forget Orphan ..."),
                        info("Keeping /etc/systemd/system/sdkOrphan-dbus.service.d: it holds files that ondrel did "
                             "not make (70-admin.conf)"),
                        info("Ok: Removed!"),
                        info("systemd and the bus forget the files once they reload: systemctl daemon-reload; "
                             "busctl call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus "
                             "ReloadConfig"),
                        info("Ok: Forgot the claim of Orphan.")}));

  sandbox.clear_log();
  forget = claims({"forget", "Plain"});
  EXPECT_EQ(forget.exit_code, 0) << forget;
  EXPECT_EQ(entry_at(sandbox, kPlain.policy()).kind, Entry::Kind::absent);
  // The link itself must survive, and so must the file behind it, whose name is the very one that
  // ondrel gives its own drop-ins.
  EXPECT_EQ(entry_at(sandbox, kPlain.dropin_directory()).kind, Entry::Kind::link);
  EXPECT_EQ(entry_at(sandbox, "/etc/elsewhere/60-ondrel.conf").kind, Entry::Kind::file);

  // Only the whole claim is left, and forgetting again finds nothing.
  const RunResult check = claims({"check"});
  EXPECT_EQ(check.exit_code, 0) << check;
  EXPECT_EQ(check.out.substr(0, check.out.find('\n')), "Whole pilo.acme.Whole: whole");
  // Forgetting twice is no error: the status is 0, where check gives 1 for an application without
  // a claim.
  forget = claims({"forget", "Orphan"});
  EXPECT_EQ(forget.exit_code, 0) << forget;
  EXPECT_NE(forget.out.find("Ok: Nothing to forget: Orphan holds no claim."), std::string::npos) << forget;
}

// It says to anyone but root that it must be run as root.
TEST_F(ClaimsAdminTest, RunsOnlyAsRoot) {
  ONDREL_REQUIRE_USER_SWITCHING(sandbox);
  for (const std::string verb : {"list", "check", "forget"}) {
    // setpriv replaces itself with the command, so the status seen is that of ondrel-claims. The
    // numeric ids need no account in the sandbox.
    std::vector<std::string> argv{"setpriv",        "--reuid=61001",       "--regid=61001",
                                  "--clear-groups", ONDREL_CLAIMS_COMMAND, verb};
    // forget without a name is a usage error with status 2; the name makes the command line well
    // formed, so that status 3 can only come from the user. No claim of Whole is needed for that.
    if (verb == "forget") {
      argv.emplace_back("Whole");
    }
    const RunResult result = sandbox.run(argv);
    EXPECT_EQ(result.exit_code, 3) << verb << ": " << result;
    // This message goes to the error stream and is compared in full, unlike the refusals of
    // forget, which are looked for in the standard output.
    EXPECT_EQ(result.err, "ondrel-claims must be run as root.\n");
  }
}

}  // namespace
}  // namespace ondrel::test
