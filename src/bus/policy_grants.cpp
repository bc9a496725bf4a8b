#include "bus/policy_grants.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bus/bus_policy.hpp"
#include "files/directory_listing.hpp"
#include "files/file_contents.hpp"
#include "files/looked_at_file.hpp"
#include "files/path.hpp"
#include "log/log_lines.hpp"
#include "records/artefact_paths.hpp"
#include "system/unique_fd.hpp"

namespace ondrel {
namespace {

constexpr std::string_view included_suffix = ".conf";

// A policy file that the tool writes is a few hundred bytes, the largest of
// a system's own some tens of KiB; nobody makes us hold more than this.
constexpr std::size_t policy_read_limit = std::size_t{1} << 20U;

using FileId = std::pair<dev_t, ino_t>;

FileId id_of(const struct stat& status) { return {status.st_dev, status.st_ino}; }

void skipped(LogLines& lines, const std::string& path, const std::string& why) {
  lines.add(Priority::debug, "Policy file " + path + " skipped: " + why);
}

// Why a file counts as nothing. The search tells why in a debug line where
// the fault is the file's own, its size or its XML; a file that is no
// regular file, or that could not be read whole, it passes over without a
// word, as the bus does.
struct LeftOut {
  std::optional<std::string> reason_told;
};

// Whether a text could hold what a search wants, an include among it; a
// text that plainly holds nothing of it is taken as empty, unparsed.
using MayHold = bool (*)(std::string_view text, std::string_view dbus_name);

bool may_hold_anything(std::string_view /*text*/, std::string_view /*dbus_name*/) { return true; }

// The configuration in a regular file, looked at before it is opened: a
// FIFO or a device is never opened, a file too large never read.
Expected<BusConfig, LeftOut> read_config(const LookedAtFile& file, MayHold may_hold = may_hold_anything,
                                         std::string_view wanted_name = {}) {
  using Result = Expected<BusConfig, LeftOut>;
  if (!file.is_regular()) {
    return Result::failure(LeftOut{});
  }
  if (static_cast<std::size_t>(file.status().st_size) > policy_read_limit) {
    return Result::failure(LeftOut{"larger than " + std::to_string(policy_read_limit) + " bytes"});
  }
  const sys::Result<std::string> text = read_contents(file, ReadLimit{policy_read_limit});
  if (!text.has_value()) {
    return Result::failure(LeftOut{});
  }
  if (!may_hold(text.value(), wanted_name)) {
    return BusConfig{};
  }
  Expected<BusConfig, Error> config = parse_bus_config(text.value());
  if (!config.has_value()) {
    return Result::failure(LeftOut{"not well-formed XML (" + config.error().message() + ")"});
  }
  return std::move(config).value();
}

// A relative include is relative to the directory of the file that names it.
std::string resolve(const std::string& including_file, const std::string& path) {
  if (path.starts_with('/')) {
    return path;
  }
  const std::string directory(parent_path(including_file).value_or(""));
  return directory.empty() ? path : directory + "/" + path;
}

// What one walk through the files that the bus reads looks for: which
// texts could hold it (may_hold), what a file read holds of it (take,
// with the file's path; true ends the walk), and where the lines that say
// why a file was skipped go (none: not told).
struct WalkGoal {
  MayHold may_hold;
  std::string_view dbus_name;
  std::function<bool(const BusConfig& config, const std::string& path)> take;
  LogLines* why_skipped = nullptr;
};

// The "*.conf" names of a directory in the byte order of their names, as
// the bus reads them: all that the walk keeps of a listing, in one block of
// text (each name after the type that the listing gave, ended by a NUL,
// which no name holds).
class SortedConfigNames {
 public:
  explicit SortedConfigNames(DirectoryListing& listing) {
    while (const std::optional<DirectoryEntry> entry = listing.next()) {
      if (entry->name.ends_with(included_suffix)) {
        starts_.push_back(text_.size());
        text_.push_back(static_cast<char>(entry->type));
        text_.append(entry->name);
        text_.push_back('\0');
      }
    }
    std::sort(starts_.begin(), starts_.end(), [this](std::size_t a, std::size_t b) { return name_at(a) < name_at(b); });
  }

  [[nodiscard]] std::size_t size() const { return starts_.size(); }
  [[nodiscard]] DirectoryEntry operator[](std::size_t index) const {
    const std::size_t start = starts_[index];
    return DirectoryEntry{name_at(start), static_cast<unsigned char>(text_[start])};
  }

 private:
  [[nodiscard]] std::string_view name_at(std::size_t start) const { return text_.c_str() + start + 1; }

  std::string text_;
  std::vector<std::size_t> starts_;
};

// One walk through the files that the bus reads, each file once, however
// many includes lead to it; true when the goal ended it. What a file gave
// is the same each time it is read, so the walk remembers only the files
// whose reading shows: one that it told a reason to skip, and one that
// includes others (whose includes it follows once, which cuts every cycle).
// Any other file that is reached again is read again, to the same effect.
class PolicyWalk {
 public:
  PolicyWalk(WalkGoal goal, std::optional<FileId> skipped_file) : goal_(std::move(goal)), skipped_file_(skipped_file) {}

  // A start is a configuration file or a policy directory, told apart by
  // the one look at it.
  bool start(const std::string& path) { return named_file(path, 0, /*may_be_directory=*/true); }

 private:
  // A file that a start or an include names. One that cannot be looked at
  // is missing, which the bus may be told to ignore.
  bool named_file(const std::string& path, int depth, bool may_be_directory = false) {
    const sys::Result<LookedAtFile> file = look_at(AT_FDCWD, path, Links::followed);
    if (!file.has_value()) {
      return false;
    }
    if (may_be_directory && S_ISDIR(file.value().status().st_mode)) {
      return directory(path, depth);
    }
    return config_file(file.value(), path, depth);
  }

  bool config_file(const LookedAtFile& file, const std::string& path, int depth) {
    const FileId id = id_of(file.status());
    if (id == skipped_file_ || remembered_.contains(id)) {
      return false;
    }
    const Expected<BusConfig, LeftOut> config = read_config(file, goal_.may_hold, goal_.dbus_name);
    if (!config.has_value()) {
      if (const std::optional<std::string>& reason = config.error().reason_told) {
        remembered_.insert(id);
        if (goal_.why_skipped != nullptr) {
          skipped(*goal_.why_skipped, path, *reason);
        }
      }
      return false;
    }
    if (!config.value().includes.empty()) {
      remembered_.insert(id);
    }
    return goal_.take(config.value(), path) || included(config.value(), path, depth);
  }

  bool included(const BusConfig& config, const std::string& path, int depth) {
    for (const BusConfigInclude& include : config.includes) {
      if (depth + 1 > include_depth_limit) {
        if (goal_.why_skipped != nullptr) {
          skipped(*goal_.why_skipped, resolve(path, include.path),
                  "more than " + std::to_string(include_depth_limit) + " includes deep");
        }
        continue;
      }
      const std::string target = resolve(path, include.path);
      if (include.directory ? directory(target, depth + 1) : named_file(target, depth + 1)) {
        return true;
      }
    }
    return false;
  }

  // Every "*.conf" in the directory, in the byte order of their names, as
  // the bus reads them. A directory whose whole listing was walked is not
  // walked again: every file in it that could be looked at was read then,
  // to what effect it had (what it includes was followed then too). Only a
  // file that could not be looked at then might be read on a second walk,
  // as before; a directory whose listing failed is listed again.
  bool directory(const std::string& path, int depth) {
    sys::Result<DirectoryListing> listing = DirectoryListing::open(path);
    if (!listing.has_value()) {
      return false;  // missing or unreadable: nothing in it counts
    }
    // A directory that cannot be told apart from another is walked every
    // time it is reached.
    const std::optional<struct stat>& status = listing.value().status();
    if (status && walked_.contains(id_of(*status))) {
      return false;
    }
    const SortedConfigNames names(listing.value());
    bool every_file_looked_at = true;
    for (std::size_t index = 0; index < names.size(); ++index) {
      const DirectoryEntry entry = names[index];
      const sys::Result<LookedAtFile> file = listing.value().look_at(entry, Links::followed);
      if (!file.has_value()) {
        every_file_looked_at = false;
        continue;
      }
      if (config_file(file.value(), path + "/" + std::string(entry.name), depth)) {
        return true;
      }
    }
    if (status && listing.value().complete() && every_file_looked_at) {
      walked_.insert(id_of(*status));
    }
    return false;
  }

  WalkGoal goal_;
  std::optional<FileId> skipped_file_;
  std::set<FileId> remembered_;
  std::set<FileId> walked_;
};

// The file that a search leaves out: none when nothing can be looked at
// there, as nothing there is read either.
std::optional<FileId> file_left_out(const std::string& path) {
  const sys::Result<LookedAtFile> file = look_at(AT_FDCWD, path, Links::followed);
  if (!file.has_value()) {
    return std::nullopt;
  }
  return id_of(file.value().status());
}

// Where the walks of the system bus's files begin.
std::vector<std::string> system_bus_starts() {
  std::vector<std::string> starts{std::string(system_bus_config)};
  starts.insert(starts.end(), system_policy_directories.begin(), system_policy_directories.end());
  return starts;
}

}  // namespace

std::optional<PolicyRuleFound> find_policy_rule(const std::vector<std::string>& starts, const std::string& skipped_file,
                                                std::string_view dbus_name, LogLines& lines) {
  std::optional<PolicyRuleFound> found;
  const auto take = [&](const BusConfig& config, const std::string& path) {
    const auto rule = std::find_if(config.rules.begin(), config.rules.end(),
                                   [&](const OwnershipRule& r) { return rule_covers(r, dbus_name); });
    if (rule != config.rules.end()) {
      found = PolicyRuleFound{path, rule->allows};
    }
    return found.has_value();
  };
  PolicyWalk walk(WalkGoal{may_bear_on, dbus_name, take, &lines}, file_left_out(skipped_file));
  for (const std::string& start : starts) {
    if (walk.start(start)) {
      break;
    }
  }
  return found;
}

std::vector<std::string> find_service_directories(const std::vector<std::string>& starts) {
  std::vector<std::string> directories;
  const auto take = [&](const BusConfig& config, const std::string& path) {
    for (const std::string& directory : config.service_directories) {
      std::string resolved = resolve(path, directory);
      if (std::find(directories.begin(), directories.end(), resolved) == directories.end()) {
        directories.push_back(std::move(resolved));
      }
    }
    return false;
  };
  // What a file that cannot be read holds, the rule search has said.
  PolicyWalk walk(WalkGoal{may_name_service_directory, {}, take}, std::nullopt);
  for (const std::string& start : starts) {
    (void)walk.start(start);
  }
  return directories;
}

std::optional<PolicyRuleFound> policy_rule_for(std::string_view app_name, std::string_view dbus_name, LogLines& lines) {
  return find_policy_rule(system_bus_starts(), policy_file_of(app_name), dbus_name, lines);
}

std::vector<std::string> bus_service_directories() { return find_service_directories(system_bus_starts()); }

std::vector<std::string> policy_file_grantees(const std::string& path) {
  const sys::Result<LookedAtFile> file = look_at(AT_FDCWD, path, Links::followed);
  if (!file.has_value()) {
    return {};
  }
  // The application's own file is replaced whatever it holds: why it counts
  // as nothing is not told.
  const Expected<BusConfig, LeftOut> config = read_config(file.value());
  return config.has_value() ? users_granted_ownership(config.value()) : std::vector<std::string>{};
}

}  // namespace ondrel
