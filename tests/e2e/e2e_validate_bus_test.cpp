// Whether a valid name is free, as the installed `validate` finds out: the
// installed D-Bus service files, a scripted `busctl` whose answers each test
// chooses, and the real `busctl` against a private bus.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/viewer_claim.hpp"
#include "validate_support.hpp"

namespace ondrel::test::e2e {
namespace {

namespace fs = std::filesystem;

using ValidateServiceFileTest = ValidateTest;
using ValidateScriptedBusTest = ValidateTest;
using ValidateRealBusTest = ToolTest;  // the real busctl

// Every naming rule passed for the default request of pilo-viewer.
LogRecords valid_request_lines() { return chain_lines(ViewerManifest{}, kUser); }

LogRecords ending_with(const LogRecord& last) { return valid_request_lines() + LogRecords{last}; }

// The end of a run that finds the name declared in file.
LogRecords declared_in(const std::string& file) {
  return valid_request_lines() +
         LogRecords{debug("Service file " + file + " declares pilo.acme.Viewer"), warning("Err: " + declared_by(file))};
}

const std::vector<std::string> kServiceDirectories = {
    "/etc/dbus-1/system-services",       "/run/dbus-1/system-services", "/usr/local/share/dbus-1/system-services",
    "/usr/share/dbus-1/system-services", "/lib/dbus-1/system-services",
};

// The packaged directories are visible in the sandbox only where the host
// has them; the others are always there.
bool visible_in_sandbox(const std::string& directory) {
  return (!directory.starts_with("/usr/share/") && !directory.starts_with("/lib/")) || fs::is_directory(directory);
}

std::string service_file(const std::string& name_line) {
  return "[D-BUS Service]\n" + name_line + "\nExec=/bin/false\nUser=root\n";
}

TEST_F(ValidateServiceFileTest, DeclaringTheNameInAnyDirectoryOccupiesIt) {
  const std::string manifest_path = manifest(ViewerManifest{});
  for (const std::string& directory : kServiceDirectories) {
    SCOPED_TRACE(directory);
    if (!visible_in_sandbox(directory)) {
      continue;  // not on this host
    }
    const std::string file = directory + "/other.service";
    ASSERT_TRUE(sandbox.write_file(file, service_file("Name=pilo.acme.Viewer")));
    const Ran ran = validate(manifest_path);
    EXPECT_EQ(ran.result.exit_code, 31) << ran.result;
    EXPECT_EQ(ran.log, declared_in(file));
    ASSERT_TRUE(fs::remove(sandbox.host_path(file)));
  }
}

// A "Name" line counts as the bus daemon reads it (see also
// ValidateRealBusTest.ReadsActivationFilesAsTheBusDoes).
TEST_F(ValidateServiceFileTest, ANameLineCountsAsTheBusReadsIt) {
  const std::string manifest_path = manifest(ViewerManifest{});
  struct Case {
    std::string name;
    std::string file;
    std::string contents;
    int code;
  };
  const std::string dir = "/usr/local/share/dbus-1/system-services/";
  const Case cases[] = {
      {"trailing text", dir + "a.service", service_file("Name=pilo.acme.Viewer2"), 0},
      {"trailing blank", dir + "a.service", service_file("Name=pilo.acme.Viewer "), 31},
      {"carriage return", dir + "a.service", service_file("Name=pilo.acme.Viewer\r"), 31},
      {"blanks around =", dir + "a.service", service_file("Name = pilo.acme.Viewer"), 31},
      {"other letter case", dir + "a.service", service_file("Name=pilo.acme.viewer"), 0},
      {"indented", dir + "a.service", service_file(" Name=pilo.acme.Viewer"), 31},
      {"not a .service file", dir + "pilo.acme.Viewer.conf", service_file("Name=pilo.acme.Viewer"), 0},
      // Only the text between the first and the second "=" is the name.
      {"second =", dir + "a.service", service_file("Name=pilo.acme.Viewer=x"), 31},
      {"among others", dir + "a.service", "Name=pilo.acme.Other\n" + service_file("Name=pilo.acme.Viewer"), 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(sandbox.write_file(c.file, c.contents));
    const Ran ran = validate(manifest_path);
    EXPECT_EQ(ran.result.exit_code, c.code) << ran.result;
    EXPECT_EQ(ran.log, c.code == 0 ? ending_with(info("Ok: " + kFree)) : declared_in(c.file));
    ASSERT_TRUE(fs::remove(sandbox.host_path(c.file)));
  }
}

// Only regular files named "*.service" directly in the directory are read;
// links are followed to them, and nothing else is opened (a FIFO would
// block the run, a device could act on being opened). The same in a
// directory that only root changes (whose regular files are opened by
// name) and in one that others may change.
TEST_F(ValidateServiceFileTest, OnlyRegularServiceFilesAreRead) {
  const std::string manifest_path = manifest(ViewerManifest{});
  const std::string dir = "/usr/local/share/dbus-1/system-services/";
  const std::string declaring = service_file("Name=pilo.acme.Viewer");
  ASSERT_TRUE(sandbox.write_file("/etc/declaring", declaring));
  struct Case {
    std::string name;
    std::string entry;  // under dir
    std::function<void(const fs::path&)> make;
    int code;
  };
  const auto file = [&](const fs::path& at) { ASSERT_TRUE(sandbox.write_file(at.string(), declaring)); };
  const auto link_to = [&](const std::string& target) {
    return [target](const fs::path& at) { fs::create_symlink(target, at); };
  };
  const Case cases[] = {
      {"a declaring file", "a.service", [&](const fs::path& at) { file(at); }, 31},
      {"link to a declaring file", "a.service", link_to(sandbox.host_path("/etc/declaring").string()), 31},
      {"hidden", ".a.service", [&](const fs::path& at) { file(at); }, 0},
      {"only the suffix", ".service", [&](const fs::path& at) { file(at); }, 0},
      {"in a subdirectory", "sub/a.service", [&](const fs::path& at) { file(at); }, 0},
      {"a directory", "a.service", [](const fs::path& at) { fs::create_directories(at); }, 0},
      {"a FIFO", "a.service", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }, 0},
      {"a link to a device", "a.service", link_to("/dev/zero"), 0},
  };
  const fs::path directory = sandbox.host_path(dir);
  fs::create_directories(directory);
  for (const fs::perms mode : {fs::perms(0755), fs::perms(0777)}) {
    fs::permissions(directory, mode);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (mode == fs::perms(0777) ? ", writable by others" : ""));
      const fs::path at = sandbox.host_path(dir + c.entry);
      fs::create_directories(at.parent_path());
      c.make(at);
      const Ran ran = validate(manifest_path);
      EXPECT_EQ(ran.result.exit_code, c.code) << ran.result;
      EXPECT_EQ(ran.log, c.code == 0 ? ending_with(info("Ok: " + kFree)) : declared_in(dir + c.entry));
      std::error_code ec;
      fs::remove_all(sandbox.host_path(dir + c.entry.substr(0, c.entry.find('/'))), ec);
    }
  }
  fs::permissions(directory, fs::perms(0755));
}

// However many files a directory holds, a declared name is found: a search
// through one command line would stop at the limit of its arguments.
TEST_F(ValidateServiceFileTest, FindsTheNameAmongFortyThousandFiles) {
  const fs::path dir = sandbox.host_path("/usr/local/share/dbus-1/system-services");
  fs::create_directories(dir);
  // One file under 40,000 names (hard links): the search reads each name as
  // a file of its own, and making them writes no data 40,000 times. Where
  // the file system allows fewer links, the rest are files of their own.
  const std::string other = service_file("Name=pilo.acme.Other");
  const fs::path first = dir / "pilo.acme.Other0-with-a-long-name-for-the-limit.service";
  std::ofstream(first) << other;
  for (int i = 1; i < 40000; ++i) {
    const fs::path path = dir / ("pilo.acme.Other" + std::to_string(i) + "-with-a-long-name-for-the-limit.service");
    std::error_code linked;
    fs::create_hard_link(first, path, linked);
    if (linked) {
      std::ofstream(path) << other;
    }
  }
  const std::string manifest_path = manifest(ViewerManifest{});
  const Ran free = validate(manifest_path);
  EXPECT_EQ(free.result.exit_code, 0) << free.result;
  // A file of its own, not a write through the shared one.
  const fs::path declaring = dir / "pilo.acme.Other20000-with-a-long-name-for-the-limit.service";
  fs::remove(declaring);
  std::ofstream(declaring) << service_file("Name=pilo.acme.Viewer");
  const Ran declared = validate(manifest_path);
  EXPECT_EQ(declared.result.exit_code, 31) << declared.result;
  EXPECT_EQ(declared.log, declared_in("/usr/local/share/dbus-1/system-services/"
                                      "pilo.acme.Other20000-with-a-long-name-for-the-limit.service"));
}

TEST_F(ValidateServiceFileTest, MissingDirectoriesAreNotAnError) {
  // The scratch directories go; the packaged ones are empty, or absent
  // where the host lacks them.
  for (const std::string& directory : kServiceDirectories) {
    std::error_code ec;
    fs::remove_all(sandbox.host_path(directory), ec);
  }
  // The run checks that nothing reached standard error.
  const Ran ran = validate(manifest(ViewerManifest{}));
  EXPECT_EQ(ran.result.exit_code, 0) << ran.result;
  EXPECT_EQ(ran.log, ending_with(info("Ok: " + kFree)));
}

// The "busctl: N: WORD" lines for these words (the quotes around them are
// dropped on the way to the log).
LogRecords word_lines(const std::vector<std::string>& words) {
  LogRecords lines;
  for (std::size_t i = 0; i < words.size(); ++i) {
    lines.push_back(debug("busctl: " + std::to_string(i) + ": " + words[i]));
  }
  return lines;
}

const std::string kHeader = "NAME PID PROCESS USER CONNECTION UNIT SESSION DESCRIPTION\n";
const std::string kBusItself = "org.freedesktop.DBus 1 dbus-daemon messagebus org.freedesktop.DBus - - -\n";

std::string listing_line(const std::string& name, const std::string& unit) {
  return name + " 4242 viewer pilo-viewer :1.7 " + unit + " - -\n";
}

std::vector<std::string> words_of_line(const std::string& name, const std::string& unit) {
  return {name, "4242", "viewer", "pilo-viewer", ":1.7", unit};
}

TEST_F(ValidateScriptedBusTest, TheUnitThatHoldsTheNameDecides) {
  struct Case {
    std::string name;
    std::string listing;  // all of `busctl list`
    std::vector<std::string> words;
    LogRecord last;
  };
  const LogRecord upgrade = info("Ok: " + kUpgrade);
  const auto other_unit = [](const std::string& unit, const std::string& name = "pilo.acme.Viewer") {
    return warning("Err: " + held_by(unit, "4242", "pilo-viewer", name));
  };
  const Case cases[] = {
      {"no unit", kHeader + kBusItself + listing_line("pilo.acme.Viewer", "-"), words_of_line("pilo.acme.Viewer", "-"),
       upgrade},
      {"the app's unit", kHeader + listing_line("pilo.acme.Viewer", "sdkViewer.service"),
       words_of_line("pilo.acme.Viewer", "sdkViewer.service"), upgrade},
      {"the app's D-Bus unit", kHeader + listing_line("pilo.acme.Viewer", "sdkViewer-dbus.service"),
       words_of_line("pilo.acme.Viewer", "sdkViewer-dbus.service"), upgrade},
      {"another app's unit", kHeader + listing_line("pilo.acme.Viewer", "sdkOther.service"),
       words_of_line("pilo.acme.Viewer", "sdkOther.service"), other_unit("sdkOther.service")},
      {"the app's unit in other letter case", kHeader + listing_line("pilo.acme.Viewer", "sdkviewer.service"),
       words_of_line("pilo.acme.Viewer", "sdkviewer.service"), other_unit("sdkviewer.service")},
      // The unit compared is the word as listed; only the log loses quotes.
      // A word that is no unit name is not shown.
      {"quoted unit", kHeader + listing_line("pilo.acme.Viewer", "sdk'Viewer'.service"),
       words_of_line("pilo.acme.Viewer", "sdkViewer.service"),
       warning("Err: " + kOtherUnit +
               " pilo.acme.Viewer is held by another unit (process 4242, user pilo-viewer), not by a unit of Viewer.")},
      // A longer name that begins the same is matched too, and the first
      // matching line decides.
      {"longer name listed first",
       kHeader + listing_line("pilo.acme.ViewerBeta", "sdkBeta.service") +
           listing_line("pilo.acme.Viewer", "sdkViewer.service"),
       words_of_line("pilo.acme.ViewerBeta", "sdkBeta.service"), other_unit("sdkBeta.service", "pilo.acme.ViewerBeta")},
      {"fewer than six words",
       kHeader + "pilo.acme.Viewer 4242 viewer\n",
       {"pilo.acme.Viewer", "4242", "viewer"},
       upgrade},
      // The words run on across lines.
      {"six words over two lines",
       "pilo.acme.Viewer 4242 viewer\npilo.acme.Viewer2 17 sdkViewer.service\n",
       {"pilo.acme.Viewer", "4242", "viewer", "pilo.acme.Viewer2", "17", "sdkViewer.service"},
       upgrade},
      {"not listed",
       kHeader + kBusItself + listing_line("pilo.acme.Other", "sdkOther.service"),
       {},
       info("Ok: " + kNotListed)},
  };
  const std::string manifest_path = manifest(ViewerManifest{});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(sandbox.script_busctl(0, c.listing));
    const Ran ran = validate(manifest_path);
    EXPECT_EQ(ran.result.exit_code, c.last.priority == kInfo ? 0 : 31) << ran.result;
    EXPECT_EQ(ran.log, valid_request_lines() + word_lines(c.words) + LogRecords{c.last});
  }
}

TEST_F(ValidateScriptedBusTest, AListingThatFailsMeansNotListed) {
  ASSERT_TRUE(sandbox.script_busctl(0, "", 1));
  const Ran ran = validate(manifest(ViewerManifest{}));
  EXPECT_EQ(ran.result.exit_code, 0) << ran.result;
  EXPECT_EQ(ran.log, ending_with(info("Ok: " + kNotListed)));
}

TEST_F(ValidateScriptedBusTest, AnAnsweringNameIsJudgedByItsUnitNotByServiceFiles) {
  // The name's own activation file, left by an earlier claim, does not
  // count once the name answers.
  ASSERT_TRUE(sandbox.write_file("/usr/local/share/dbus-1/system-services/pilo.acme.Viewer.service",
                                 service_file("Name=pilo.acme.Viewer")));
  ASSERT_TRUE(sandbox.script_busctl(0, listing_line("pilo.acme.Viewer", "sdkViewer-dbus.service")));
  const Ran ran = validate(manifest(ViewerManifest{}));
  EXPECT_EQ(ran.result.exit_code, 0) << ran.result;
  EXPECT_EQ(ran.log, valid_request_lines() + word_lines(words_of_line("pilo.acme.Viewer", "sdkViewer-dbus.service")) +
                         LogRecords{info("Ok: " + kUpgrade)});
}

// The policy files are searched while the bus answers, and what the search
// tells comes where it would after the answer: after the listing's words for
// a name that has an owner, before the verdict for a free one; a search
// whose turn never comes, for a name held by another unit or declared by a
// service file, says nothing.
TEST_F(ValidateScriptedBusTest, ThePolicySearchSpeaksInItsTurn) {
  const std::string broken = "/etc/dbus-1/system.d/broken.conf";
  ASSERT_TRUE(sandbox.write_file(broken, "<busconfig><policy user=\"x\"><allow own=\"pilo.acme.Viewer\"></policy>"));
  const LogRecord skipped = debug("Policy file " + broken + " skipped: not well-formed XML (line 1: mismatched tag)");
  const std::string declaring = "/usr/local/share/dbus-1/system-services/other.service";
  struct Case {
    std::string name;
    int owner_status;
    std::string unit;  // of the listing's line, when the name has an owner
    bool declared;
    int code;
    LogRecords after_chain;
  };
  const std::vector<std::string> own = words_of_line("pilo.acme.Viewer", "sdkViewer.service");
  const std::vector<std::string> other = words_of_line("pilo.acme.Viewer", "sdkOther.service");
  const Case cases[] = {
      {"free", 1, "", false, 0, {skipped, info("Ok: " + kFree)}},
      {"held by its own unit", 0, "sdkViewer.service", false, 0,
       word_lines(own) + LogRecords{skipped, info("Ok: " + kUpgrade)}},
      {"held by another unit", 0, "sdkOther.service", false, 31,
       word_lines(other) + LogRecords{warning("Err: " + held_by("sdkOther.service"))}},
      {"declared",
       1,
       "",
       true,
       31,
       {debug("Service file " + declaring + " declares pilo.acme.Viewer"), warning("Err: " + declared_by(declaring))}},
  };
  const std::string manifest_path = manifest(ViewerManifest{});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(sandbox.script_busctl(c.owner_status, c.unit.empty() ? "" : listing_line("pilo.acme.Viewer", c.unit)));
    if (c.declared) {
      ASSERT_TRUE(sandbox.write_file(declaring, service_file("Name=pilo.acme.Viewer")));
    }
    const Ran ran = validate(manifest_path);
    EXPECT_EQ(ran.result.exit_code, c.code) << ran.result;
    EXPECT_EQ(ran.log, valid_request_lines() + c.after_chain);
    if (c.declared) {
      ASSERT_TRUE(fs::remove(sandbox.host_path(declaring)));
    }
  }
}

// However much a broken busctl prints for the owner question, validate keeps
// no more of it than its output limit. The peak memory of the run is
// reported; a run that held it all would need a gigabyte.
TEST_F(ValidateScriptedBusTest, AHugeAnswerIsNotHeld) {
  constexpr std::uintmax_t kBytes = std::uintmax_t{1} << 30U;
  ASSERT_TRUE(sandbox.script_busctl(0, listing_line("pilo.acme.Viewer", "sdkViewer.service")));
  ASSERT_TRUE(sandbox.script_busctl_owner_bytes(kBytes));
  const Ran ran = validate(manifest(ViewerManifest{}));
  EXPECT_EQ(ran.result.exit_code, 0) << ran.result;
  EXPECT_EQ(ran.log, valid_request_lines() + word_lines(words_of_line("pilo.acme.Viewer", "sdkViewer.service")) +
                         LogRecords{info("Ok: " + kUpgrade)});
  struct rusage usage {};
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
  const auto peak = static_cast<std::uintmax_t>(usage.ru_maxrss) * 1024U;  // the largest process of the run
  RecordProperty("peak_mib", std::to_string(peak >> 20U));
  EXPECT_LT(peak, kBytes / 4) << "the answer was held";
}

TEST_F(ValidateScriptedBusTest, AsksTheBusDaemonWhoOwnsTheName) {
  ASSERT_TRUE(sandbox.script_busctl(0, "", 1));
  EXPECT_EQ(validate(manifest(ViewerManifest{})).result.exit_code, 0);
  ViewerManifest short_name;
  short_name.bus = "com.Viewer";
  EXPECT_EQ(validate(manifest(short_name)).result.exit_code, 0);
  EXPECT_EQ(sandbox.busctl_calls(), (std::vector<std::vector<std::string>>{
                                        owner_question("pilo.acme.Viewer"),
                                        {"list"},
                                        owner_question("com.Viewer"),
                                        {"list"},
                                    }));
}

// The bus daemon says who owns the name, also when the owner serves no
// object at the name's path.
class ValidateOwnedNameTest : public ValidateRealBusTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ValidateOwnedNameTest, IsJudgedByTheUnitThatBusctlReports) {
  // The application's claim is in place; its policy file lets root own the
  // name too, and the tool does not count that file against the claim.
  ASSERT_TRUE(sandbox.write_file(kPolicy, policy_text()));
  ASSERT_TRUE(sandbox.start_system_bus());
  ASSERT_TRUE(sandbox.own_name("pilo.acme.Viewer", std::nullopt, /*serve_object=*/GetParam()));
  const std::string manifest_path = manifest(ViewerManifest{});

  // What busctl lists for the helper depends on where the test runs (its
  // unit comes from its control group), so the expectation follows it.
  const RunResult listing = sandbox.run({"busctl", "list"});
  ASSERT_EQ(listing.exit_code, 0) << listing;
  const std::vector<std::string> words = busctl_list_words(listing.out, "pilo.acme.Viewer");
  ASSERT_FALSE(words.empty()) << listing;
  ASSERT_EQ(words[0], "pilo.acme.Viewer");
  const bool own_unit = lists_viewers_own_unit(words);

  const Ran ran = validate(manifest_path);
  EXPECT_EQ(ran.result.exit_code, own_unit ? 0 : 31) << ran.result << "\nbusctl list:\n" << listing.out;
  EXPECT_EQ(ran.log, valid_request_lines() + word_lines(words) +
                         LogRecords{own_unit ? info("Ok: " + kUpgrade)
                                             : warning("Err: " + held_by(words.at(5), words.at(1), words.at(3)))});
}

INSTANTIATE_TEST_SUITE_P(Holders, ValidateOwnedNameTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& holder) {
                           return holder.param ? "ServingAnObject" : "ServingNoObject";
                         });

// The bus daemon itself says which names its activation files declare; the
// tool finds each of them declared too, and never reports free a name that
// the bus would start. It may find more: dbus-daemon takes "Name=X " as the
// name "X " (no valid name, so X is not activatable there), while a reader
// that trims blanks takes it as X, and both buses ship with Debian.
TEST_F(ValidateRealBusTest, ReadsActivationFilesAsTheBusDoes) {
  const std::string file = "/usr/local/share/dbus-1/system-services/a.service";
  const std::string manifest_path = manifest(ViewerManifest{});
  ASSERT_TRUE(sandbox.start_system_bus());
  for (const std::string line : {"Name=pilo.acme.Viewer", "Name=pilo.acme.Viewer ", "Name=pilo.acme.Viewer\r",
                                 "Name = pilo.acme.Viewer", "Name=\tpilo.acme.Viewer\t", " Name=pilo.acme.Viewer",
                                 "Name=pilo.acme.Viewer2", "Name=pilo.acme.viewer", "name=pilo.acme.Viewer"}) {
    SCOPED_TRACE(::testing::PrintToString(line));
    ASSERT_TRUE(sandbox.write_file(file, "[D-BUS Service]\n" + line + "\nExec=/bin/false\n"));
    ASSERT_TRUE(sandbox.reload_system_bus());
    const RunResult listed = sandbox.run({"busctl", "call", "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus", "ListActivatableNames"});
    ASSERT_EQ(listed.exit_code, 0) << listed;
    const bool activatable = listed.out.find("\"pilo.acme.Viewer\"") != std::string::npos;
    const Ran ran = validate(manifest_path);
    if (activatable) {
      EXPECT_EQ(ran.result.exit_code, 31) << "the bus activates a name that the tool found free";
    }
    const bool declared_for_us =
        line != "Name=pilo.acme.Viewer2" && line != "Name=pilo.acme.viewer" && line != "name=pilo.acme.Viewer";
    EXPECT_EQ(ran.result.exit_code, declared_for_us ? 31 : 0);
  }
}

// A <servicedir> of the bus configuration, or of any file that it
// includes, adds a directory that the bus activates from: the real bus
// lists the name as activatable, and the tool finds the file that declares
// it. A relative one is relative to the directory of its file.
TEST_F(ValidateRealBusTest, ADirectoryThatTheBusConfigurationAddsIsSearched) {
  struct Case {
    std::string name;
    std::string config_file;
    std::string servicedir;
    std::string declaring_file;  // as the log names it
  };
  const std::string servicedirs = "<busconfig><servicedir>@</servicedir></busconfig>\n";
  const Case cases[] = {
      {"local configuration", "/etc/dbus-1/system-local.conf", "/etc/dbus-1/extra-services",
       "/etc/dbus-1/extra-services/x.service"},
      {"a policy directory, relative", "/etc/dbus-1/system.d/extra.conf", "../more-services",
       "/etc/dbus-1/system.d/../more-services/x.service"},
      {"a daemon's policy", "/usr/share/dbus-1/system.d/daemon.conf", "/usr/local/lib/daemon-services",
       "/usr/local/lib/daemon-services/x.service"},
  };
  const std::string manifest_path = manifest(ViewerManifest{});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(sandbox.write_file(c.config_file, replace_all(servicedirs, "@", c.servicedir)));
    ASSERT_TRUE(sandbox.write_file(c.declaring_file, service_file("Name=pilo.acme.Viewer")));
    if (sandbox.bus_address().empty()) {
      ASSERT_TRUE(sandbox.start_system_bus());
    }
    ASSERT_TRUE(sandbox.reload_system_bus());
    const RunResult listed = sandbox.run({"busctl", "call", "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus", "ListActivatableNames"});
    ASSERT_EQ(listed.exit_code, 0) << listed;
    EXPECT_NE(listed.out.find("\"pilo.acme.Viewer\""), std::string::npos) << "the bus does not activate it";
    const Ran ran = validate(manifest_path);
    EXPECT_EQ(ran.result.exit_code, 31) << ran.result;
    EXPECT_EQ(ran.log, declared_in(c.declaring_file));
    ASSERT_TRUE(fs::remove(sandbox.host_path(c.config_file)));
    ASSERT_TRUE(fs::remove(sandbox.host_path(c.declaring_file)));
  }
}

TEST_F(ValidateRealBusTest, ANameNobodyHoldsIsFree) {
  ASSERT_TRUE(sandbox.install_system_daemon_policy("pilo.acme.Other"));
  ASSERT_TRUE(sandbox.start_system_bus());
  ASSERT_TRUE(sandbox.own_name("pilo.acme.Other"));
  const Ran ran = validate(manifest(ViewerManifest{}));
  EXPECT_EQ(ran.result.exit_code, 0) << ran.result;
  EXPECT_EQ(ran.log, ending_with(info("Ok: " + kFree)));
}

TEST_F(ValidateRealBusTest, AnActivatableNameThatDoesNotRunIsDeclaredAndNotStarted) {
  // The question of the owner starts nothing; the service file decides.
  ASSERT_TRUE(sandbox.write_file("/usr/local/share/dbus-1/system-services/pilo.acme.Viewer.service",
                                 service_file("Name=pilo.acme.Viewer")));
  ASSERT_TRUE(sandbox.start_system_bus());
  const Ran ran = validate(manifest(ViewerManifest{}));
  EXPECT_EQ(ran.result.exit_code, 31) << ran.result;
  EXPECT_EQ(ran.log, declared_in("/usr/local/share/dbus-1/system-services/pilo.acme.Viewer.service"));
}

// What stands at the system bus's socket when busctl gets no answer decides:
// nothing there, or a socket that nobody listens on, is no bus (an image
// build, a chroot) and the name is free; a bus that listens but does not
// answer (here: one that hangs up at once, for the real busctl, and a
// scripted time-out) ends config with 37 before anything is written.
TEST_F(ValidateRealBusTest, ABusThatDoesNotAnswerEndsTheRunAndNoBusMeansFree) {
  // Inside the sandbox its root stands for itself; /run is the run's own.
  const std::string socket_path = (sandbox.root() / "bus socket").string();
  const Environment at_socket = {{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + replace_all(socket_path, " ", "%20")}};
  const auto bound_socket = [&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket_path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << socket_path;
    return fd;
  };
  const std::string manifest_path = manifest(ViewerManifest{});
  const auto run = [&](const char* command, const Environment& env) {
    sandbox.clear_log();
    Ran ran{sandbox.run({Sandbox::ondrel_command(command).string(), manifest_path, kUser}, env), {}};
    ran.log = sandbox.log();
    return ran;
  };

  {
    SCOPED_TRACE("nothing at the bus's own socket");
    const Ran ran = run("validate", {});
    EXPECT_EQ(ran.result.exit_code, 0) << ran.result;
    EXPECT_EQ(ran.log, ending_with(info("Ok: " + kFree)));
  }
  {
    SCOPED_TRACE("a socket that nobody listens on");
    ::close(bound_socket());
    const Ran ran = run("validate", at_socket);
    EXPECT_EQ(ran.result.exit_code, 0) << ran.result;
    EXPECT_EQ(ran.log, ending_with(info("Ok: " + kFree)));
    fs::remove(socket_path);
  }
  {
    SCOPED_TRACE("a bus that hangs up");
    const int listening = bound_socket();
    ASSERT_EQ(::listen(listening, 8), 0);
    std::thread hang_up([listening] {
      for (int connection; (connection = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
        ::close(connection);
      }
    });
    const Ran ran = run("config", at_socket);
    ::shutdown(listening, SHUT_RDWR);
    hang_up.join();
    ::close(listening);
    fs::remove(socket_path);
    EXPECT_EQ(ran.result.exit_code, 37) << ran.result;
    ASSERT_FALSE(ran.log.empty());
    EXPECT_EQ(ran.log.back().priority, kWarning);
    EXPECT_TRUE(ran.log.back().message.starts_with("Err: The system bus did not answer: "))
        << ::testing::PrintToString(ran.log.back());
    EXPECT_FALSE(fs::exists(sandbox.host_path(kPolicy))) << "config wrote while the bus did not answer";
  }
  {
    SCOPED_TRACE("a scripted time-out");
    ASSERT_TRUE(sandbox.start_system_bus());
    ASSERT_TRUE(sandbox.script_busctl(2, "", 1));
    ASSERT_TRUE(sandbox.write_file((sandbox.root() / "busctl" / "owner-error").string(),
                                   "Call failed: Connection timed out\n"));
    const Ran ran = run("config", {});
    EXPECT_EQ(ran.result.exit_code, 37) << ran.result;
    EXPECT_EQ(ran.log, validation_lines("config", ViewerManifest{}, kUser) +
                           LogRecords{warning("Err: The system bus did not answer: Call failed: Connection timed out")});
    EXPECT_FALSE(fs::exists(sandbox.host_path(kPolicy))) << "config wrote while the bus did not answer";
  }
}

}  // namespace
}  // namespace ondrel::test::e2e
