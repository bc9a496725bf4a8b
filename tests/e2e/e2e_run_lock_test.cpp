// config and remove take their turn through the run lock: of two claims of
// one name started together exactly one is written, and a run that cannot
// get its turn says so and writes nothing.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/sandbox.hpp"
#include "support/viewer_manifest.hpp"

namespace ondrel::test {
namespace {

constexpr std::string_view kLock = "/run/ondrel.lock";
constexpr std::string_view kViewerPolicy = "/etc/dbus-1/system.d/Viewer-ondrel.conf";

// Starts two config runs at once, ROUNDS times, from a clean policy
// directory each time, and prints per round both statuses and how many
// policy files grant the name afterwards. One sandbox run, so that both see
// the same /run.
constexpr std::string_view kRace = R"(
config=$1 first=$2 second=$3 rounds=$4
for ((i = 0; i < rounds; i++)); do
  rm -f /etc/dbus-1/system.d/*-ondrel.conf
  "$config" "$first" pilo-viewer & a=$!
  "$config" "$second" pilo-other & b=$!
  wait "$a"; first_status=$?
  wait "$b"; second_status=$?
  granting=$(grep -l 'allow own="pilo.acme.Viewer"' /etc/dbus-1/system.d/*-ondrel.conf 2>/dev/null | wc -l)
  echo "$first_status $second_status $granting"
done
)";

// Takes the lock on a descriptor of this shell, which the command does not
// get, and lets go of it after RELEASE seconds (0: when the command ends).
constexpr std::string_view kHeld = R"(
release=$1
shift
exec 9>>"$LOCK"
flock -x 9 || exit 125
if [ "$release" -gt 0 ]; then (sleep "$release"; flock -u 9) & fi
"$@" 9>&-
)";

// Runs config with a logger that, at the run's last line, leaves a marker
// and waits two seconds before it logs; meanwhile asks whether the lock is
// free, and prints "held" or "free" and then config's status.
constexpr std::string_view kLastLine = R"(
config=$1 manifest=$2 user=$3
real=$(command -v logger)
mkdir -p /tmp/slow-last-line
cat >/tmp/slow-last-line/logger <<END
#!/bin/bash
for word; do
  case \$word in "Ok: Configured!") : >/tmp/slow-last-line/marker; sleep 2 ;; esac
done
exec "$real" "\$@"
END
chmod +x /tmp/slow-last-line/logger
PATH=/tmp/slow-last-line:$PATH "$config" "$manifest" "$user" & pid=$!
for ((i = 0; i < 500; i++)); do
  [ -e /tmp/slow-last-line/marker ] && break
  sleep 0.01
done
if flock -n "$LOCK" true; then echo free; else echo held; fi
wait "$pid"; echo "$?"
)";

class RunLockTest : public SandboxTest {
 protected:
  // Nobody answers on the bus, so each claim is judged by the policy files.
  void prepare() override {
    ASSERT_TRUE(sandbox.answer_nobody_on_the_bus());
    viewer_ = sandbox.write_manifest("viewer.json", ViewerManifest{}.json()).string();
    other_ = sandbox.write_manifest("other.json", ViewerManifest{.app = "Other"}.json()).string();
  }

  RunResult held_for(int release, std::string_view command, const std::string& manifest, const std::string& user) {
    return sandbox.run({"bash", "-c", std::string(kHeld), "bash", std::to_string(release),
                        Sandbox::ondrel_command(command).string(), manifest, user},
                       {{"LOCK", std::string(kLock)}});
  }

  std::string viewer_;
  std::string other_;
};

TEST_F(RunLockTest, OfTwoClaimsStartedTogetherExactlyOneIsWritten) {
  constexpr int rounds = 100;
  const RunResult race =
      sandbox.run({"bash", "-c", std::string(kRace), "bash", Sandbox::ondrel_command("config").string(), viewer_,
                   other_, std::to_string(rounds)});
  ASSERT_EQ(race.exit_code, 0) << race;
  std::istringstream lines(race.out);
  int round = 0;
  for (int first = 0, second = 0, granting = 0; lines >> first >> second >> granting; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_TRUE((first == 0 && second == 31) || (first == 31 && second == 0))
        << "statuses " << first << " and " << second;
    EXPECT_EQ(granting, 1) << "policy files that grant the name";
  }
  EXPECT_EQ(round, rounds) << race;
}

// A run's turn lasts until its last line is out: a run started meanwhile
// cannot begin before the one before it has said how it ended.
TEST_F(RunLockTest, TheTurnLastsUntilTheLastLine) {
  const RunResult run = sandbox.run({"bash", "-c", std::string(kLastLine), "bash",
                                     Sandbox::ondrel_command("config").string(), viewer_, std::string(kUser)},
                                    {{"LOCK", std::string(kLock)}});
  EXPECT_EQ(run.out, "held\n0\n") << run;
}

TEST_F(RunLockTest, ARunWaitsForItsTurnAndGivesUpAfterTenSeconds) {
  {
    SCOPED_TRACE("held for a moment: config waits, then claims");
    const RunResult waited = held_for(1, "config", viewer_, kUser);
    EXPECT_EQ(waited.exit_code, 0) << waited;
    EXPECT_TRUE(sandbox.read_file(kViewerPolicy).has_value());
  }
  const std::vector<LogRecord> gave_up = {
      {4, "Another run of ondrel held /run/ondrel.lock for 10 seconds"},
      {4, "Err: Could not take the run lock /run/ondrel.lock!"},
  };
  for (const std::string command : {"remove", "config"}) {
    SCOPED_TRACE(command + " while another run holds the lock for longer than the wait");
    sandbox.clear_log();
    const RunResult result = held_for(0, command, viewer_, kUser);
    EXPECT_EQ(result.exit_code, 74) << result;
    const LogRecords log = sandbox.log();
    ASSERT_GE(log.size(), 2U);
    EXPECT_EQ(LogRecords(log.end() - 2, log.end()), gave_up);
    // remove took nothing away: the policy file of the first config stands.
    EXPECT_TRUE(sandbox.read_file(kViewerPolicy).has_value());
  }
}

TEST_F(RunLockTest, ALinkAtTheLockIsNotFollowed) {
  ASSERT_TRUE(sandbox.write_file("/run/target", ""));
  const RunResult result = sandbox.run({"sh", "-c", "ln -s /run/target /run/ondrel.lock && exec \"$@\"", "sh",
                                        Sandbox::ondrel_command("config").string(), viewer_, kUser});
  EXPECT_EQ(result.exit_code, 74) << result;
  const LogRecords log = sandbox.log();
  ASSERT_GE(log.size(), 3U);
  EXPECT_EQ(LogRecords(log.end() - 3, log.end()),
            (LogRecords{{4, "Failed to lock /run/ondrel.lock: Too many levels of symbolic links (os error 40)"},
                        {7, "openat /run/ondrel.lock: Too many levels of symbolic links (os error 40)"},
                        {4, "Err: Could not take the run lock /run/ondrel.lock!"}}));
  EXPECT_FALSE(sandbox.read_file(kViewerPolicy).has_value());
}

// Whatever was left at the lock's path, the lock that a run holds is root's
// file of mode 0600, so no other user can open it and hold the turn; a file
// with a second link is refused rather than changed through the other name.
TEST_F(RunLockTest, TheLockFileIsRootsAloneWhateverStoodThere) {
  struct Case {
    std::string name;
    std::string before;  // shell commands run in /run first
    int status;
    std::string after;  // stat of the lock file, and of /run/other
    bool gives_to_nobody;  // before gives a file to nobody, which only root can
  };
  const Case cases[] = {
      {"nothing", "", 0, "600 0 0\n", false},
      {"open to everyone", "touch ondrel.lock && chmod 0666 ondrel.lock && chown 65534:65534 ondrel.lock", 0,
       "600 0 0\n", true},
      {"a second link", "touch other && chmod 0644 other && chown 65534:65534 other && ln other ondrel.lock", 74,
       "644 65534 65534\n644 65534 65534\n", true},
  };
  std::string left_out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.gives_to_nobody && !sandbox.can_switch_users()) {
      left_out += " '" + c.name + "'";
      continue;
    }
    sandbox.clear_log();
    const RunResult ran = sandbox.run(
        {"sh", "-c",
         "cd /run && { " + (c.before.empty() ? std::string("true") : c.before) +
             "; } || exit 125\n\"$@\" || status=$?\nstat -c '%a %u %g' ondrel.lock\n"
             "[ ! -e other ] || stat -c '%a %u %g' other\nexit \"${status:-0}\"",
         "sh", Sandbox::ondrel_command("remove").string(), viewer_, kUser});
    EXPECT_EQ(ran.exit_code, c.status) << ran;
    EXPECT_EQ(ran.out, c.after) << ran;
    if (c.status == 74) {
      const LogRecords log = sandbox.log();
      ASSERT_GE(log.size(), 3U);
      EXPECT_EQ(log[log.size() - 3],
                (LogRecord{4, "Failed to lock /run/ondrel.lock: it has 2 links, so it is no lock file of ondrels"}));
    }
  }
  if (!left_out.empty()) {
    ONDREL_SKIP_UNLESS_REQUIRED("only root can give a file to nobody: left out" + left_out);
  }
}

// Only root may take the lock: a run of another user says that ondrel must
// be run as root, and writes nothing.
TEST_F(RunLockTest, ARunOfAnotherUserSaysThatItMustBeRoot) {
  ONDREL_REQUIRE_USER_SWITCHING(sandbox);
  // The build tree may be closed to other users: the user runs a copy, and
  // the test's record of the log lines is opened to it.
  const RunResult ran = sandbox.run(
      {"sh", "-c",
       "mkdir -m 0755 /tmp/as-user && install -m 0755 \"$1\" /tmp/as-user/config && chmod 0644 \"$2\" &&\n"
       "touch \"$ONDREL_TEST_LOG\" && chmod 0666 \"$ONDREL_TEST_LOG\" &&\n"
       "exec setpriv --reuid=pilo-other --regid=pilo-other --clear-groups /tmp/as-user/config \"$2\" pilo-other",
       "sh", Sandbox::ondrel_command("ondrel").string(), other_});
  EXPECT_EQ(ran.exit_code, 74) << ran;
  const LogRecords log = sandbox.log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), (LogRecord{4, "Err: Could not take the run lock /run/ondrel.lock! ondrel must be run as root."}));
  EXPECT_FALSE(sandbox.read_file("/etc/dbus-1/system.d/Other-ondrel.conf").has_value());
}

}  // namespace
}  // namespace ondrel::test
