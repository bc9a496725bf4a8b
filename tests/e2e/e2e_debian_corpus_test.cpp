// The real world's policy and activation files: those that Debian 12's
// daemons ship for the system bus (tests/data/debian-bus-corpus, where each
// comes from is in its PROVENANCE.txt), installed into the sandbox beside
// the distribution's bus configuration. For every name that they grant or
// declare and the names beside, above and below each, three answers are
// compared: the real dbus-daemon's, asked by every identity that the files
// name (it tries to own each name), a small reading of the rules of our own
// (for dbus-daemon and for dbus-broker, which lets `own` reach every name
// below), and validate's verdict. No name that anyone may own or that the
// bus activates may be called free.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/files.hpp"
#include "support/sandbox.hpp"

namespace ondrel::test::e2e {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The reading of our own: only what decides who may own a name.

struct OwnRule {
  bool allow = false;
  bool prefix = false;  // own_prefix
  std::string name;     // "*" for every name
};

// One <policy> element: its kind ("default", "mandatory", "user", "group",
// "at_console") and whom it names.
struct Policy {
  std::string kind;
  std::string who;
  std::vector<OwnRule> rules;
};

// The value of attribute in the text of one tag, if it has it.
std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
  for (std::size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
    const bool starts_word = at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\n');
    std::size_t equals = at + name.size();
    while (equals < tag.size() && (tag[equals] == ' ' || tag[equals] == '\t' || tag[equals] == '\n')) {
      ++equals;
    }
    if (!starts_word || equals >= tag.size() || tag[equals] != '=') {
      continue;
    }
    std::size_t quote = tag.find_first_of("\"'", equals);
    if (quote == std::string_view::npos) {
      return std::nullopt;
    }
    const std::size_t end = tag.find(tag[quote], quote + 1);
    return std::string(tag.substr(quote + 1, end - quote - 1));
  }
  return std::nullopt;
}

// The policies of one configuration file, in its order. The files are plain
// XML of tags and comments; that is all this looks at.
std::vector<Policy> read_policies(std::string_view text) {
  std::vector<Policy> policies;
  bool inside = false;
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    if (text.substr(at, 4) == "<!--") {
      at = text.find("-->", at);
      if (at == std::string_view::npos) {
        break;
      }
      continue;
    }
    const std::size_t end = text.find('>', at);
    if (end == std::string_view::npos) {
      break;
    }
    const std::string_view tag = text.substr(at, end - at + 1);
    if (tag.starts_with("<policy")) {
      Policy policy;
      for (const char* kind : {"context", "user", "group", "at_console"}) {
        if (std::optional<std::string> who = attribute(tag, kind)) {
          policy.kind = std::string(kind) == "context" ? *who : kind;
          policy.who = *who;
        }
      }
      policies.push_back(policy);
      inside = true;
    } else if (tag.starts_with("</policy")) {
      inside = false;
    } else if (inside && (tag.starts_with("<allow") || tag.starts_with("<deny"))) {
      for (const char* kind : {"own", "own_prefix"}) {
        if (std::optional<std::string> name = attribute(tag, kind)) {
          policies.back().rules.push_back({tag.starts_with("<allow"), std::string(kind) == "own_prefix", *name});
        }
      }
    }
  }
  return policies;
}

bool is_at_or_below(std::string_view name, std::string_view top) {
  return name == top || (name.starts_with(top) && name.size() > top.size() && name[top.size()] == '.');
}

enum class Bus { daemon, broker };

bool rule_matches(const OwnRule& rule, std::string_view name, Bus bus) {
  if (rule.name == "*") {
    return !rule.prefix;
  }
  return rule.prefix || bus == Bus::broker ? is_at_or_below(name, rule.name) : name == rule.name;
}

// Who asks: a user, its groups, and whether it sits at the console.
struct Identity {
  std::string user;
  std::set<std::string> groups;
  bool console = false;
};

// Both buses apply the policies by kind (default, then the groups', the
// user's, the console's, mandatory last), each kind in the order of the
// files; the last rule that matches decides, and without one nobody owns.
bool may_own(const std::vector<Policy>& policies, const Identity& who, std::string_view name, Bus bus) {
  bool allowed = false;
  const auto apply = [&](const Policy& policy) {
    for (const OwnRule& rule : policy.rules) {
      if (rule_matches(rule, name, bus)) {
        allowed = rule.allow;
      }
    }
  };
  const auto pass = [&](std::string_view kind, auto applies) {
    for (const Policy& policy : policies) {
      if (policy.kind == kind && applies(policy)) {
        apply(policy);
      }
    }
  };
  pass("default", [](const Policy&) { return true; });
  pass("group", [&](const Policy& p) { return p.who == "*" || who.groups.contains(p.who); });
  pass("user", [&](const Policy& p) { return p.who == "*" || p.who == who.user; });
  pass("at_console", [&](const Policy& p) { return (p.who == "true") == who.console; });
  pass("mandatory", [](const Policy&) { return true; });
  return allowed;
}

// ---------------------------------------------------------------------------
// The corpus.

struct CorpusFile {
  fs::path source;
  std::string sandbox_path;  // where the package puts it
};

const std::vector<std::string_view> kPolicyDirectories{"usr/share/dbus-1/system.d", "etc/dbus-1/system.d"};
constexpr std::string_view kServiceDirectory = "usr/share/dbus-1/system-services";

// Every file of the corpus that the bus reads, sorted by where it goes.
std::vector<CorpusFile> corpus_files(std::string_view directory) {
  std::vector<CorpusFile> files;
  std::error_code ec;
  for (const fs::directory_entry& package : fs::directory_iterator(ONDREL_DEBIAN_CORPUS, ec)) {
    const fs::path dir = package.path() / directory;
    for (const fs::directory_entry& file : fs::directory_iterator(dir, ec)) {
      files.push_back({file.path(), "/" + std::string(directory) + "/" + file.path().filename().string()});
    }
  }
  std::sort(files.begin(), files.end(),
            [](const CorpusFile& a, const CorpusFile& b) { return a.sandbox_path < b.sandbox_path; });
  return files;
}

// The Name= of an activation file.
std::string activated_name(const std::string& text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Name=")) {
      return line.substr(5);
    }
  }
  return {};
}

bool is_bus_name(std::string_view name) {
  if (name.size() > 255 || name.find('.') == std::string_view::npos) {
    return false;
  }
  std::size_t component = 0;
  for (char c : name) {
    if (c == '.') {
      if (component == 0) {
        return false;
      }
      component = 0;
    } else if ((c >= '0' && c <= '9' && component == 0) ||
               !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) {
      return false;
    } else {
      ++component;
    }
  }
  return component > 0;
}

// Each name that the files grant, deny or activate, and the names around
// it: below it, beside it, above it, and those that share its first
// characters without being below it.
std::vector<std::string> names_around(const std::set<std::string>& claimed) {
  std::set<std::string> names;
  for (const std::string& name : claimed) {
    const std::string parent = name.substr(0, name.rfind('.'));
    for (const std::string& candidate :
         {name, name + ".Qa", name + ".Qa.Deeper", name + "Qa", name.substr(0, name.size() - 1), parent,
          parent + ".Qa"}) {
      if (is_bus_name(candidate)) {
        names.insert(candidate);
      }
    }
  }
  return {names.begin(), names.end()};
}

// The third field of name's line in an /etc/group text.
std::string gid_of(const std::string& group, const std::string& name) {
  const std::size_t line = group.starts_with(name + ":") ? 0 : group.find("\n" + name + ":") + 1;
  const std::size_t gid = group.find(':', group.find(':', line) + 1) + 1;
  return group.substr(gid, group.find(':', gid) - gid);
}

// ---------------------------------------------------------------------------

class DebianCorpusTest : public SandboxTest {
 protected:
  void prepare() override {
    ONDREL_REQUIRE_USER_SWITCHING(sandbox);
    // The distribution's configuration comes first, as the bus reads it.
    const std::optional<std::string> system_conf = sandbox.read_file("/usr/share/dbus-1/system.conf");
    ASSERT_TRUE(system_conf.has_value());
    policies = read_policies(*system_conf);
    for (std::string_view directory : kPolicyDirectories) {
      for (const CorpusFile& file : corpus_files(directory)) {
        const std::optional<std::string> text = read_text_file(file.source);
        ASSERT_TRUE(text.has_value()) << file.source;
        ASSERT_TRUE(sandbox.write_file(file.sandbox_path, *text));
        std::vector<Policy> read = read_policies(*text);
        policies.insert(policies.end(), read.begin(), read.end());
        ++policy_files;
      }
    }
    for (const CorpusFile& file : corpus_files(kServiceDirectory)) {
      const std::optional<std::string> text = read_text_file(file.source);
      ASSERT_TRUE(text.has_value()) << file.source;
      ASSERT_TRUE(sandbox.write_file(file.sandbox_path, *text));
      activated.insert(activated_name(*text));
    }
    std::set<std::string> claimed(activated.begin(), activated.end());
    for (const Policy& policy : policies) {
      for (const OwnRule& rule : policy.rules) {
        ++own_rules;
        if (rule.name != "*") {
          claimed.insert(rule.name);
        }
      }
    }
    names = names_around(claimed);
    ASSERT_NO_FATAL_FAILURE(add_identities());
    ASSERT_TRUE(sandbox.start_system_bus());
  }

  // root, every user and a member of every group that a policy names, and
  // a user whom none names; each is added to the sandbox's /etc where it
  // lacks it, so that the bus knows them all.
  void add_identities() {
    std::set<std::string> users;
    std::set<std::string> groups;
    for (const Policy& policy : policies) {
      if (policy.kind == "user" && policy.who != "*") {
        users.insert(policy.who);
      } else if (policy.kind == "group" && policy.who != "*") {
        groups.insert(policy.who);
      }
    }
    std::string passwd = sandbox.read_file("/etc/passwd").value_or("");
    std::string group = sandbox.read_file("/etc/group").value_or("");
    int next_id = 62000;
    const auto has_entry = [](const std::string& file, const std::string& name) {
      return file.starts_with(name + ":") || file.find("\n" + name + ":") != std::string::npos;
    };
    const auto add_group = [&](const std::string& name, const std::string& members) {
      if (!has_entry(group, name)) {
        group += name + ":x:" + std::to_string(next_id++) + ":" + members + "\n";
      }
    };
    for (const std::string& user : users) {
      if (!has_entry(passwd, user)) {
        add_group(user, "");
        passwd += user + ":x:" + std::to_string(next_id++) + ":" + gid_of(group, user) +
                  "::/nonexistent:/usr/sbin/nologin\n";
      }
      identities.push_back({user, {user}, false});
    }
    for (const std::string& name : groups) {
      const std::string member = "qa-member-" + name;
      passwd += member + ":x:" + std::to_string(next_id) + ":" + std::to_string(next_id) + "::/nonexistent:/usr/sbin/nologin\n";
      group += member + ":x:" + std::to_string(next_id++) + ":\n";
      if (has_entry(group, name)) {
        // Append the member to the group's line.
        const std::size_t at = group.starts_with(name + ":") ? 0 : group.find("\n" + name + ":") + 1;
        const std::size_t end = group.find('\n', at);
        const bool empty = group[end - 1] == ':';
        group.insert(end, (empty ? "" : ",") + member);
      } else {
        add_group(name, member);
      }
      identities.push_back({member, {member, name}, false});
    }
    identities.push_back({"pilo-third", {"pilo-third"}, false});
    if (!users.contains("root")) {
      identities.push_back({"root", {"root"}, false});
    }
    ASSERT_TRUE(sandbox.write_file("/etc/passwd", passwd));
    ASSERT_TRUE(sandbox.write_file("/etc/group", group));
  }

  // validate's exit status for each name, asked for the Viewer's user.
  std::map<std::string, int> validate_all() {
    std::string list;
    for (const std::string& name : names) {
      list += name + "\n";
    }
    EXPECT_TRUE(sandbox.write_file(sandbox.root().string() + "/names", list));
    // Many runs in one start of the sandbox; a few at a time.
    const std::string script = R"(
      ask() {
        printf '{"piloPackageConf": {"setup": {"appName": "Corpus", "vendor": "Acme"}},
          "resources": {"dbus": {"ownedNames": [{"bus": "%s"}]}}}' "$2" > "$1/m-$2.json"
        ONDREL_TEST_LOG=/dev/null "$0" "$1/m-$2.json" pilo-viewer
        echo "$2 $?"
      }
      export -f ask
      mkdir -p "$1/manifests-corpus"
      xargs -P 8 -n 1 bash -c 'ask "$@"' "$0" "$1/manifests-corpus" < "$1/names"
    )";
    const RunResult ran =
        sandbox.run({"bash", "-c", script, Sandbox::ondrel_command("validate").string(), sandbox.root().string()});
    EXPECT_EQ(ran.exit_code, 0) << ran;
    std::map<std::string, int> verdicts;
    std::istringstream lines(ran.out);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t space = line.rfind(' ');
      verdicts[line.substr(0, space)] = std::stoi(line.substr(space + 1));
    }
    return verdicts;
  }

  std::vector<Policy> policies;
  std::set<std::string> activated;
  std::vector<std::string> names;
  std::vector<Identity> identities;
  int policy_files = 0;
  int own_rules = 0;
};

TEST_F(DebianCorpusTest, NoNameThatAnyoneMayOwnOrThatIsActivatedIsCalledFree) {
  // What the bus says, identity by identity; and our reading agrees with it.
  std::map<std::string, std::set<std::string>> owners_on_the_bus;
  std::vector<std::string> disagreements;
  for (const Identity& who : identities) {
    std::optional<std::vector<std::string>> owned =
        sandbox.names_ownable_by(names, who.user == "root" ? std::nullopt : std::optional<std::string_view>(who.user));
    ASSERT_TRUE(owned.has_value());
    const std::set<std::string> granted(owned->begin(), owned->end());
    for (const std::string& name : names) {
      if (granted.contains(name)) {
        owners_on_the_bus[name].insert(who.user);
      }
      if (granted.contains(name) != may_own(policies, who, name, Bus::daemon)) {
        disagreements.push_back(who.user + " " + name + (granted.contains(name) ? " (the bus grants it)" : ""));
      }
    }
  }
  EXPECT_EQ(disagreements, std::vector<std::string>{}) << "our reading differs from dbus-daemon's";

  // Whoever the policies name (the console too, which only the reading can
  // ask): may anyone own the name on either bus?
  std::vector<Identity> readers = identities;
  readers.push_back({"pilo-third", {"pilo-third"}, true});
  const auto anyone_may_own = [&](const std::string& name, Bus bus) {
    return std::any_of(readers.begin(), readers.end(),
                       [&](const Identity& who) { return may_own(policies, who, name, bus); });
  };

  const std::map<std::string, int> verdicts = validate_all();
  ASSERT_EQ(verdicts.size(), names.size());
  std::vector<std::string> wrongly_free;
  std::map<int, int> counts;
  const auto owned_on_broker = std::count_if(names.begin(), names.end(), [&](const std::string& name) {
    return anyone_may_own(name, Bus::broker);
  });
  for (const std::string& name : names) {
    const int status = verdicts.at(name);
    ++counts[status];
    if (status != 0) {
      continue;
    }
    // Free: the claim's policy would then let its user own the name on
    // dbus-daemon, and every name below it on dbus-broker.
    if (owners_on_the_bus.contains(name)) {
      wrongly_free.push_back(name + ": the bus lets " + *owners_on_the_bus[name].begin() + " own it");
    }
    if (activated.contains(name)) {
      wrongly_free.push_back(name + ": the bus activates it");
    }
    if (anyone_may_own(name, Bus::daemon)) {
      wrongly_free.push_back(name + ": dbus-daemon's rules let someone own it");
    }
    for (const std::string& below : names) {
      if (is_at_or_below(below, name) && anyone_may_own(below, Bus::broker)) {
        wrongly_free.push_back(name + ": dbus-broker's rules let someone own " + below);
      }
    }
  }
  EXPECT_EQ(wrongly_free, std::vector<std::string>{});

  // The comparison means something only where both kinds of verdict occur.
  std::ostringstream summary;
  summary << policy_files << " policy files, " << own_rules << " own and own_prefix rules, " << activated.size()
          << " activated names, " << names.size() << " names, " << identities.size() << " identities; "
          << owners_on_the_bus.size() << " names that dbus-daemon lets someone own, " << owned_on_broker
          << " by dbus-broker's rules; verdicts:";
  for (const auto& [status, count] : counts) {
    summary << " " << count << " x " << status;
  }
  RecordProperty("corpus", summary.str());
  std::cout << summary.str() << "\n";
  EXPECT_GE(policy_files, 40) << summary.str();
  EXPECT_GT(counts[31], 50) << summary.str();
  EXPECT_GT(counts[0], 50) << summary.str();
}

}  // namespace
}  // namespace ondrel::test::e2e
