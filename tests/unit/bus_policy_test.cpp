// The reader of the bus's policy files: what counts as a rule on owning a
// name, how the search follows the bus's includes, and which files it
// leaves out unread.

#include "bus/bus_policy.hpp"
#include "bus/policy_grants.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_name.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/viewer_claim.hpp"

namespace ondrel {
namespace {

namespace fs = std::filesystem;
using test::CaseName;
using test::LogCapture;
using test::TempDir;

constexpr std::string_view kName = "pilo.acme.Viewer";

std::string busconfig(std::string_view body) { return "<busconfig>\n" + std::string(body) + "\n</busconfig>\n"; }

// What the search says of a name: "allows", "denies" or "none".
std::string verdict(const std::optional<PolicyRuleFound>& found) {
  if (!found) {
    return "none";
  }
  return found->allows ? "allows" : "denies";
}

// The rule that one walk from starts finds, skipped_file left out.
std::optional<PolicyRuleFound> find_policy_rule(const std::vector<std::string>& starts, const std::string& skipped_file,
                                                std::string_view dbus_name, LogLines& lines) {
  return search_bus_files(starts, skipped_file, dbus_name, lines).rule;
}

// The service directories that one walk from starts finds.
std::vector<std::string> find_service_directories(const std::vector<std::string>& starts) {
  LogLines unheard;
  return search_bus_files(starts, "", kName, unheard).service_directories;
}

const std::string kGrantText = busconfig(R"(<policy user="x"><allow own="pilo.acme.Viewer"/></policy>)");

// text, all ASCII, as UTF-16 little-endian after a byte order mark.
std::string utf16le_with_bom(std::string_view text) {
  std::string encoded = "\xFF\xFE";
  for (const char c : text) {
    encoded += c;
    encoded += '\0';
  }
  return encoded;
}

// text after an XML declaration that names encoding.
std::string declared(std::string_view encoding, std::string_view text) {
  return "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) + "\"?>\n" + std::string(text);
}

// text with a comment holding these bytes at its end.
std::string with_comment(std::string_view text, std::string_view bytes) {
  return std::string(text) + "<!-- " + std::string(bytes) + " -->\n";
}

struct RuleCase {
  std::string name;
  std::string text;  // of one policy file; @DIR@ stands for the test's directory
  std::string verdict;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class PolicyRuleTest : public ::testing::TestWithParam<RuleCase> {};

// One file, every kind of rule: own= and own_prefix=, in <allow> and
// <deny>, in every context, and what does not count.
TEST_P(PolicyRuleTest, CountsOnlyARuleOnOwningTheName) {
  const RuleCase& c = GetParam();
  const TempDir dir;
  test::write_text_file(dir / "elsewhere.xml",
                        busconfig(R"(<policy user="x"><allow own="pilo.acme.Viewer"/></policy>)"));
  const std::string file = dir / "policy.conf";
  test::write_text_file(file, test::replace_all(c.text, "@DIR@", dir.path().string()));
  LogLines lines;
  const std::optional<PolicyRuleFound> found = find_policy_rule({file}, "", kName, lines);
  EXPECT_EQ(verdict(found), c.verdict);
  if (found) {
    EXPECT_EQ(found->file, file);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PolicyRuleTest,
    ::testing::Values(
        RuleCase{"AnotherApplicationsPolicy", test::policy_text("pilo-other"), "allows"},
        RuleCase{"DaemonOwnedByRoot", busconfig(R"(<policy user="root"><allow own="pilo.acme.Viewer"/></policy>
<policy context="default"><allow send_destination="pilo.acme.Viewer"/></policy>)"),
                 "allows"},
        RuleCase{"DeniedToEveryone", busconfig(R"(<policy context="default"><deny own="pilo.acme.Viewer"/></policy>)"),
                 "denies"},
        RuleCase{"Mandatory", busconfig(R"(<policy context="mandatory"><deny own="pilo.acme.Viewer"/></policy>)"),
                 "denies"},
        RuleCase{"Group", busconfig(R"(<policy group="adm"><allow own="pilo.acme.Viewer"/></policy>)"), "allows"},
        RuleCase{"AtConsole", busconfig(R"(<policy at_console="true"><allow own="pilo.acme.Viewer"/></policy>)"),
                 "allows"},
        RuleCase{"PrefixAbove", busconfig(R"(<policy user="x"><allow own_prefix="pilo.acme"/></policy>)"), "allows"},
        RuleCase{"PrefixOfTheNameItself",
                 busconfig(R"(<policy context="default"><deny own_prefix="pilo.acme.Viewer"/></policy>)"), "denies"},
        RuleCase{"PrefixOfAComponentOnly",
                 busconfig(R"(<policy user="x"><allow own_prefix="pilo.acme.View"/></policy>)"), "none"},
        // On dbus-broker own= reaches every name below its own as well: a
        // grant of a name above the claim covers it, and the claim's own
        // grant would cover a name below it that another file grants.
        RuleCase{"OwnAbove", busconfig(R"(<policy user="x"><allow own="pilo.acme"/></policy>)"), "allows"},
        RuleCase{"OwnFarAbove", busconfig(R"(<policy user="x"><allow own="pilo"/></policy>)"), "allows"},
        RuleCase{"OwnBelow", busconfig(R"(<policy user="x"><allow own="pilo.acme.Viewer.Sub"/></policy>)"), "allows"},
        RuleCase{"OwnFarBelow", busconfig(R"(<policy user="x"><allow own="pilo.acme.Viewer.Sub.Deeper"/></policy>)"),
                 "allows"},
        RuleCase{"PrefixBelow", busconfig(R"(<policy user="x"><allow own_prefix="pilo.acme.Viewer.Sub"/></policy>)"),
                 "allows"},
        RuleCase{"DenyBelow", busconfig(R"(<policy context="default"><deny own="pilo.acme.Viewer.Sub"/></policy>)"),
                 "denies"},
        RuleCase{"OwnAboveAComponentOnly", busconfig(R"(<policy user="x"><allow own="pilo.ac"/></policy>)"), "none"},
        RuleCase{"BelowALongerName",
                 busconfig(R"(<policy user="x"><allow own="pilo.acme.ViewerTwo.Sub"/></policy>)"), "none"},
        RuleCase{"BesideTheName", busconfig(R"(<policy user="x"><allow own="pilo.acme.Daemon.Sub"/></policy>)"), "none"},
        RuleCase{"ALongerName", busconfig(R"(<policy user="x"><allow own="pilo.acme.ViewerTwo"/></policy>)"), "none"},
        RuleCase{"Wildcard", busconfig(R"(<policy context="default"><deny own="*"/></policy>
<policy user="root"><allow own="*"/></policy>)"),
                 "none"},
        RuleCase{"EmptyPrefix", busconfig(R"(<policy context="default"><deny own_prefix=""/></policy>)"), "none"},
        RuleCase{"SendingOnly",
                 busconfig(R"(<policy context="default"><allow send_destination="pilo.acme.Viewer"/></policy>)"),
                 "none"},
        RuleCase{"FirstRuleOfTheFile", busconfig(R"(<policy context="default"><deny own="pilo.acme.Viewer"/></policy>
<policy user="x"><allow own="pilo.acme.Viewer"/></policy>)"),
                 "denies"},
        // The bus expands an entity declared in the file, as expat does.
        RuleCase{"InternalEntity",
                 R"(<!DOCTYPE busconfig [<!ENTITY n "pilo.acme.Viewer">]>)" +
                     busconfig(R"(<policy user="x"><allow own="&n;"/></policy>)"),
                 "allows"},
        // An external entity is never loaded, whatever it points to.
        RuleCase{"ExternalEntity",
                 R"(<!DOCTYPE busconfig [<!ENTITY x SYSTEM "file://@DIR@/elsewhere.xml">]><busconfig>&x;</busconfig>)",
                 "none"},
        // The search passes over a file that plainly names no part of the
        // name unparsed; a rule spelt with a reference, or in UTF-16, is
        // still read as the bus reads it.
        RuleCase{"CharacterReference", busconfig(R"(<policy user="x"><allow own="&#112;ilo.acme.Viewer"/></policy>)"),
                 "allows"},
        RuleCase{"Utf16", utf16le_with_bom(kGrantText), "allows"},
        RuleCase{"OtherNamesOfTheVendor",
                 busconfig(R"(<policy user="root"><allow own="pilo.acme.Daemon"/><allow own='pilo.acmeViewer'/>
<allow send_destination="pilo.acme"/></policy>)"),
                 "none"},
        RuleCase{"SingleQuotes", busconfig(R"(<policy user="x"><allow own_prefix='pilo'/></policy>)"), "allows"},
        // A declared type other than CDATA has the parser trim the value.
        RuleCase{"TrimmedByItsDeclaredType",
                 R"(<!DOCTYPE busconfig [<!ATTLIST allow own NMTOKEN #IMPLIED>]>)" +
                     busconfig(R"(<policy user="x"><allow own=" pilo.acme.Viewer "/></policy>)"),
                 "allows"},
        // The bus reads every file as UTF-8 whatever it declares: a
        // declaration of another encoding changes nothing, and bytes that
        // are not UTF-8 leave the file out, for the bus as for the search.
        RuleCase{"DeclaresWindows1252", declared("windows-1252", kGrantText), "allows"},
        RuleCase{"DeclaresIso8859_15", declared("ISO-8859-15", kGrantText), "allows"},
        RuleCase{"DeclaresUtf8Misspelt", declared("utf8", kGrantText), "allows"},
        RuleCase{"DeclaresUtf16In8BitText", declared("UTF-16", kGrantText), "allows"},
        RuleCase{"Utf8ByteOrderMarkAndUtf16Declared", "\xEF\xBB\xBF" + declared("UTF-16", kGrantText), "allows"},
        RuleCase{"DeclaresUsAsciiWithAUtf8Letter", declared("US-ASCII", with_comment(kGrantText, "caf\xC3\xA9")),
                 "allows"},
        RuleCase{"AC1ControlInAComment", with_comment(kGrantText, "\xC2\x85"), "allows"},
        RuleCase{"DeclaresIso8859_1WithALatin1Byte", declared("ISO-8859-1", with_comment(kGrantText, "caf\xE9")),
                 "none"},
        RuleCase{"ALoneLatin1Byte", with_comment(kGrantText, "caf\xE9"), "none"},
        RuleCase{"AnOverlongSlash", with_comment(kGrantText, "\xC0\xAF"), "none"},
        RuleCase{"ASurrogate", with_comment(kGrantText, "\xED\xA0\x80"), "none"},
        RuleCase{"TheNoncharacterFFFE", with_comment(kGrantText, "\xEF\xBF\xBE"), "none"},
        RuleCase{"Utf16WithoutAByteOrderMark", utf16le_with_bom(declared("UTF-16", kGrantText)).substr(2), "allows"},
        RuleCase{"NotWellFormed", "<busconfig><policy user=\"x\"><allow own=\"pilo.acme.Viewer\"/></policy>", "none"},
        RuleCase{"NotABusConfig", R"(<policy user="x"><allow own="pilo.acme.Viewer"/></policy>)", "none"},
        RuleCase{"Empty", "", "none"}),
    CaseName());

// A file of a layout: its text, or "->TARGET" for a link, or "FIFO".
using Layout = std::map<std::string, std::string>;

struct SearchCase {
  std::string name;
  Layout files;
  std::vector<std::string> starts;
  std::string found;           // the file that has the rule; empty: none
  std::string skipped_file{};  // left out by the search
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

void make_layout(const TempDir& dir, const Layout& files) {
  for (const auto& [path, text] : files) {
    const fs::path at = dir / path;
    fs::create_directories(at.parent_path());
    if (text == "FIFO") {
      ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
    } else if (text.starts_with("->")) {
      fs::create_symlink(text.substr(2), at);
    } else {
      test::write_text_file(at, test::replace_all(text, "@DIR@", dir.path().string()));
    }
  }
}

const std::string kGrant = busconfig(R"(<policy user="x"><allow own="pilo.acme.Viewer"/></policy>)");
const std::string kNothing = busconfig(R"(<policy context="default"><deny own="*"/></policy>)");

std::string including(std::string_view element, std::string_view path) {
  return busconfig("<" + std::string(element) + ">" + std::string(path) + "</" + std::string(element) + ">");
}

class PolicySearchTest : public ::testing::TestWithParam<SearchCase> {};

// The bus's includes, followed as the bus follows them, each file once;
// the same in directories that only root changes and in ones that others
// may change (whose files are opened only through a look at them).
TEST_P(PolicySearchTest, FindsTheFileWithTheRule) {
  const SearchCase& c = GetParam();
  const TempDir dir;
  make_layout(dir, c.files);
  std::vector<std::string> starts;
  for (const std::string& start : c.starts) {
    starts.push_back(dir / start);
  }
  for (const fs::perms mode : {fs::perms(0755), fs::perms(0777)}) {
    SCOPED_TRACE(mode == fs::perms(0777) ? "directories writable by others" : "directories of root's alone");
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir.path())) {
      if (entry.is_directory() && !entry.is_symlink()) {
        fs::permissions(entry.path(), mode);
      }
    }
    LogLines lines;
    const std::optional<PolicyRuleFound> found =
        find_policy_rule(starts, c.skipped_file.empty() ? "" : dir / c.skipped_file, kName, lines);
    EXPECT_EQ(found ? found->file : "", c.found.empty() ? "" : dir / c.found);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PolicySearchTest,
    ::testing::Values(
        SearchCase{"NestedIncludes",
                   {{"system.conf", including("include", "local/a.conf")},
                    {"local/a.conf", including("include", "deeper/b.conf")},
                    {"local/deeper/b.conf", kGrant}},
                   {"system.conf"},
                   "local/deeper/b.conf"},
        SearchCase{"RelativeIncludedir",
                   {{"share/system.conf", including("includedir", "system.d")}, {"share/system.d/daemon.conf", kGrant}},
                   {"share/system.conf"},
                   "share/system.d/daemon.conf"},
        SearchCase{
            "AbsoluteIncludedir",
            {{"system.conf", including("includedir", "@DIR@/etc/system.d")}, {"etc/system.d/daemon.conf", kGrant}},
            {"system.conf"},
            "etc/system.d/daemon.conf"},
        SearchCase{"IncludedirInTheOrderOfTheNames",
                   {{"system.d/b.conf", kGrant}, {"system.d/a.conf", kGrant}, {"system.d/0.conf", kNothing}},
                   {"system.d"},
                   "system.d/a.conf"},
        SearchCase{"IncludedirReadsOnlyConfFiles",
                   {{"system.d/a.conf.ondrel", kGrant}, {"system.d/a.xml", kGrant}, {"system.d/b.conf", kNothing}},
                   {"system.d"},
                   ""},
        SearchCase{
            "IncludeCycle",
            {{"a.conf", including("include", "b.conf")},
             {"b.conf", busconfig("<include>a.conf</include><include>b.conf</include><include>c.conf</include>")},
             {"c.conf", kGrant}},
            {"a.conf"},
            "c.conf"},
        SearchCase{
            "MissingInclude",
            {{"system.conf", busconfig(R"(<include ignore_missing="yes">gone.conf</include><include>gone2.conf</include>
<includedir>gone.d</includedir><include>found.conf</include>)")},
             {"found.conf", kGrant}},
            {"system.conf"},
            "found.conf"},
        SearchCase{"SelinuxOnlyInclude",
                   {{"system.conf", busconfig(R"(<include if_selinux_enabled="yes">contexts.conf</include>)")},
                    {"contexts.conf", kGrant}},
                   {"system.conf"},
                   ""},
        // A FIFO is never opened: the search would block on it.
        SearchCase{"Fifo", {{"system.d/a.conf", "FIFO"}, {"system.d/b.conf", kGrant}}, {"system.d"}, "system.d/b.conf"},
        SearchCase{"LinkIsFollowed",
                   {{"system.d/a.conf", "->../elsewhere/daemon.xml"}, {"elsewhere/daemon.xml", kGrant}},
                   {"system.d"},
                   "system.d/a.conf"},
        SearchCase{"LargerThan1MiB",
                   {{"system.d/a.conf", kGrant + "<!--" + std::string(std::size_t{1} << 20U, '-') + "-->"}},
                   {"system.d"},
                   ""},
        SearchCase{"NotWellFormedIsSkipped",
                   {{"system.d/a.conf", kGrant + "<"}, {"system.d/b.conf", kNothing}},
                   {"system.d"},
                   ""},
        SearchCase{"SkippedFile",
                   {{"system.d/Viewer-ondrel.conf", kGrant}, {"system.d/other.conf", "->Viewer-ondrel.conf"}},
                   {"system.d"},
                   "",
                   "system.d/Viewer-ondrel.conf"},
        SearchCase{"LaterStart",
                   {{"system.conf", kNothing}, {"system.d/a.conf", kGrant}},
                   {"system.conf", "system.d"},
                   "system.d/a.conf"}),
    CaseName());

// The directories that the bus activates from besides its standard ones:
// every <servicedir> directly in a <busconfig> of every file that it reads,
// a relative one against its file's directory, each once, in reading
// order; one that an entity or UTF-16 spells is found too.
TEST(ServiceDirectories, AreEveryServicedirOfEveryFileTheBusReads) {
  const TempDir dir;
  make_layout(dir, {{"system.conf", busconfig(R"(<servicedir> /opt/first </servicedir><includedir>system.d</includedir>
<include>local.conf</include><servicedir>/opt/first</servicedir>)")},
                    {"system.d/a.conf", busconfig("<servicedir>../relative</servicedir>" + std::string(kGrantText))},
                    {"system.d/b.conf", kNothing},
                    {"system.d/c.conf", busconfig(R"(<policy user="x"><servicedir>/opt/not-here</servicedir></policy>)")},
                    {"system.d/d.conf", R"(<!DOCTYPE busconfig [<!ENTITY d "/opt/entity">]>)" +
                                            busconfig("<servicedir>&d;</servicedir>")},
                    {"system.d/e.conf", utf16le_with_bom(busconfig("<servicedir>/opt/utf16</servicedir>"))},
                    {"local.conf", busconfig("<servicedir>/opt/local</servicedir>")}});
  const LogCapture log;
  EXPECT_EQ(find_service_directories({dir / "system.conf"}),
            (std::vector<std::string>{"/opt/first", dir / "system.d/../relative", "/opt/entity", "/opt/utf16",
                                      "/opt/local"}));
}

// One walk serves both searches, each as if it walked alone: the service
// directories of the files after the first rule, and of the file that the
// rule search leaves out, count too; a file that only the rule search reads
// as XML tells its fault once, and one with nothing for either is no fault.
TEST(BusFileWalk, FindsForEachSearchWhatItFindsAlone) {
  const TempDir dir;
  const std::string grant = R"(<policy user="x"><allow own="pilo.acme.Viewer"/></policy>)";
  make_layout(dir, {{"system.conf", busconfig("<includedir>system.d</includedir>")},
                    {"system.d/a.conf", busconfig("<servicedir>/opt/a</servicedir>")},
                    {"system.d/b.conf", "<busconfig><allow own=\"pilo.acme.Viewer\"/></bad>"},
                    {"system.d/c.conf", kGrantText},
                    {"system.d/d.conf", busconfig("<servicedir>/opt/d</servicedir>" + grant)},
                    {"system.d/e.conf", "<busconfig><allow own=\"pilo.other.Name\"/></bad>"},
                    {"system.d/own.conf", busconfig("<servicedir>/opt/own</servicedir>" + grant)}});
  LogCapture log;
  LogLines lines;
  const BusFilesFound found = search_bus_files({dir / "system.conf"}, dir / "system.d/own.conf", kName, lines);
  ASSERT_TRUE(found.rule.has_value());
  EXPECT_EQ(found.rule->file, dir / "system.d/c.conf");
  EXPECT_EQ(found.service_directories, (std::vector<std::string>{"/opt/a", "/opt/d", "/opt/own"}));
  lines.tell();
  EXPECT_EQ(log.take_messages(), (std::vector<std::string>{"Policy file " + dir / "system.d/b.conf" +
                                                           " skipped: not well-formed XML (line 1: mismatched tag)"}));
  // A name that no well-formed file has a rule on: the same directories.
  LogLines more;
  const BusFilesFound unskipped = search_bus_files({dir / "system.d"}, "", "pilo.other.Name", more);
  EXPECT_FALSE(unskipped.rule.has_value());
  EXPECT_EQ(unskipped.service_directories, (std::vector<std::string>{"/opt/a", "/opt/d", "/opt/own"}));
}

// The search goes include_depth_limit includes deep and says where it stopped.
TEST(PolicySearch, StopsAtTheDepthLimit) {
  const TempDir dir;
  for (int i = 0; i <= include_depth_limit; ++i) {
    test::write_text_file(dir / (std::to_string(i) + ".conf"), including("include", std::to_string(i + 1) + ".conf"));
  }
  const std::string beyond = std::to_string(include_depth_limit + 1) + ".conf";
  test::write_text_file(dir / beyond, kGrant);
  LogCapture log;
  LogLines lines;
  EXPECT_EQ(verdict(find_policy_rule({dir / "0.conf"}, "", kName, lines)), "none");
  EXPECT_EQ(log.take_messages(), std::vector<std::string>{}) << "the search's lines wait for their turn";
  lines.tell();
  EXPECT_EQ(log.take_messages(), (std::vector<std::string>{"Policy file " + dir / beyond + " skipped: more than " +
                                                           std::to_string(include_depth_limit) + " includes deep"}));
  // One include less finds it.
  EXPECT_EQ(verdict(find_policy_rule({dir / "1.conf"}, "", kName, lines)), "allows");
}

// A file that might have held a rule on the name, and could not be read as
// XML, gets a debug line; one that names nothing of it is passed over
// unparsed, and silently.
TEST(PolicySearch, SaysWhyItSkipsAFile) {
  const TempDir dir;
  test::write_text_file(dir / "a.conf", "<busconfig>\n<policy>\n<allow own=\"pilo.acme.Viewer\"/></busconfig>\n");
  test::write_text_file(dir / "b.conf", "<busconfig>\n<policy>\n</busconfig>\n");
  LogCapture log;
  LogLines lines;
  EXPECT_EQ(verdict(find_policy_rule({dir.path().string()}, "", kName, lines)), "none");
  lines.tell();
  EXPECT_EQ(log.take_messages(), (std::vector<std::string>{"Policy file " + dir / "a.conf" +
                                                           " skipped: not well-formed XML (line 3: mismatched tag)"}));
}

// The walk remembers the files whose reading shows: a file that it skipped
// with a debug line is told once, however many ways lead to it (a directory
// walked, an include by name, a link in another directory, a later start).
TEST(PolicySearch, TellsASkippedFileOnceHoweverOftenItIsReached) {
  const TempDir dir;
  make_layout(dir, {{"system.conf", busconfig("<includedir>system.d</includedir><include>system.d/a.conf</include>"
                                              "<includedir>local.d</includedir>")},
                    {"system.d/a.conf", "<busconfig>\n<policy>\n<allow own=\"pilo.acme.Viewer\"/></busconfig>\n"},
                    {"system.d/b.conf", kNothing},
                    {"local.d/a.conf", "->../system.d/a.conf"},
                    {"local.d/c.conf", kNothing}});
  LogCapture log;
  LogLines lines;
  EXPECT_EQ(
      verdict(find_policy_rule({dir / "system.conf", dir / "system.d", dir / "system.d/a.conf"}, "", kName, lines)),
      "none");
  lines.tell();
  EXPECT_EQ(log.take_messages(), (std::vector<std::string>{"Policy file " + dir / "system.d/a.conf" +
                                                           " skipped: not well-formed XML (line 3: mismatched tag)"}));
}

// may_bear_on as its comment defines it, one place at a time: a NUL, an
// "&", "<include" or "<!ATTLIST" anywhere, a quote that opens the name or
// a prefix of it ending before a dot, closed by the same quote, or a quote
// that opens the name and a dot.
bool bears_on_by_definition(std::string_view text, std::string_view name) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const std::string_view rest = text.substr(at);
    if (rest[0] == '\0' || rest[0] == '&' || rest.starts_with("<include") || rest.starts_with("<!ATTLIST")) {
      return true;
    }
    if (rest[0] != '"' && rest[0] != '\'') {
      continue;
    }
    if (rest.substr(1).starts_with(std::string(name) + ".")) {
      return true;
    }
    for (std::size_t length = 1; length <= name.size(); ++length) {
      if ((length == name.size() || name[length] == '.') &&
          rest.substr(1).starts_with(std::string(name.substr(0, length)) + rest[0])) {
        return true;
      }
    }
  }
  return false;
}

// Texts of pieces that make and break covering values, tags and markers,
// at every length and so at every place of a marker in a block the scan
// takes at once.
TEST(MayBearOn, AgreesWithItsDefinition) {
  const std::vector<std::string> pieces = {
      "\"",   "'", "<",           "<include", "<includedir",      "<!ATTLIST", "&", std::string(1, '\0'),
      "pilo", ".", "acme",        "Viewer",   "pilo.acme.Viewer", "pilo.acme", "p", "pilo.acme.Viewers",
      "x",    " ", "<allow own=", "\n"};
  std::mt19937 random(20261230);
  std::size_t bearing = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const std::size_t count = random() % 24;
    for (std::size_t i = 0; i < count; ++i) {
      text += pieces[random() % pieces.size()];
    }
    const bool expected = bears_on_by_definition(text, kName);
    bearing += expected ? 1 : 0;
    ASSERT_EQ(may_bear_on(text, kName), expected) << testing::PrintToString(text);
  }
  // Both answers were asked for often.
  EXPECT_GT(bearing, 2000U);
  EXPECT_LT(bearing, 18000U);
}

// The walk for service directories parses a file only when it may name
// one: a "<servicedir" or "<include" tag, or an entity or a NUL that could
// hide one from a plain look.
TEST(MayNameServiceDirectory, LooksForTheTagsAndWhatCouldHideThem) {
  const std::pair<std::string, bool> cases[] = {
      {"", false},
      {"<busconfig><policy user=\"root\"/></busconfig>", false},
      {"<servicedir>/opt/s</servicedir>", true},
      {"<busconfig>\n  <include>x.conf</include>", true},
      {"<includedir>d</includedir>", true},
      {"<allow own=\"servicedir\"/> include", false},
      {"< servicedir>", false},
      {"<service", false},
      {"<", false},
      {"<a>&lt;</a>", true},
      {std::string("<a>\0</a>", 8), true},
  };
  // The walk judges both searches in one pass, which takes blocks of 16
  // bytes at a time where it has a name: so also after a long plain start.
  const std::string plain(40, 'x');
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(marks_of(text, {}).may_name_service_directory, expected) << testing::PrintToString(text);
    EXPECT_EQ(marks_of(plain + text + plain, kName).may_name_service_directory, expected)
        << testing::PrintToString(text);
  }
}

struct GranteesCase {
  std::string name;
  std::string text;
  std::vector<std::string> users;
};

void PrintTo(const GranteesCase& c, std::ostream* os) { *os << c.name; }

class GranteesTest : public ::testing::TestWithParam<GranteesCase> {};

// Whose claim a policy file is: the users, root aside, whom it allows to
// own a name.
TEST_P(GranteesTest, AreTheUsersAllowedToOwn) {
  const GranteesCase& c = GetParam();
  const Expected<BusConfig, Error> config = parse_bus_config(c.text);
  ASSERT_TRUE(config.has_value()) << config.error().message();
  EXPECT_EQ(users_granted_ownership(config.value()), c.users);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GranteesTest,
    ::testing::Values(
        GranteesCase{"TheToolsPolicy", test::policy_text("pilo-viewer"), {"pilo-viewer"}},
        GranteesCase{"SeveralUsersOnce",
                     busconfig(R"(<policy user="pilo-b"><allow own="n.A"/><allow own="n.B"/></policy>
<policy user="pilo-a"><allow own_prefix="n"/></policy><policy user="pilo-b"><allow own="n.C"/></policy>)"),
                     {"pilo-b", "pilo-a"}},
        GranteesCase{"RootOnly", busconfig(R"(<policy user="root"><allow own="n.A"/></policy>)"), {}},
        GranteesCase{"DenyOrSendOnly",
                     busconfig(R"(<policy user="pilo-a"><deny own="n.A"/><allow send_destination="n.A"/></policy>)"),
                     {}},
        GranteesCase{"OtherContexts",
                     busconfig(R"(<policy context="default"><allow own="n.A"/></policy>
<policy group="pilo-a"><allow own="n.A"/></policy>)"),
                     {}}),
    CaseName());

}  // namespace
}  // namespace ondrel
