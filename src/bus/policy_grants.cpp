#include "bus/policy_grants.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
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

// The text of a regular file, looked at before it is opened: a FIFO or a
// device is never opened, a file too large never read.
Expected<std::string, LeftOut> read_config_text(const LookedAtFile& file) {
  using Result = Expected<std::string, LeftOut>;
  if (!file.is_regular()) {
    return Result::failure(LeftOut{});
  }
  if (static_cast<std::size_t>(file.status().st_size) > policy_read_limit) {
    return Result::failure(LeftOut{"larger than " + std::to_string(policy_read_limit) + " bytes"});
  }
  sys::Result<std::string> text = read_contents(file, ReadLimit{policy_read_limit});
  if (!text.has_value()) {
    return Result::failure(LeftOut{});
  }
  return std::move(text).value();
}

Expected<BusConfig, LeftOut> parsed_config(std::string_view text) {
  Expected<BusConfig, Error> config = parse_bus_config(text);
  if (!config.has_value()) {
    return Expected<BusConfig, LeftOut>::failure(LeftOut{"not well-formed XML (" + config.error().message() + ")"});
  }
  return std::move(config).value();
}

// The configuration in a regular file, whatever it holds.
Expected<BusConfig, LeftOut> read_config(const LookedAtFile& file) {
  Expected<std::string, LeftOut> text = read_config_text(file);
  if (!text.has_value()) {
    return Expected<BusConfig, LeftOut>::failure(std::move(text).error());
  }
  return parsed_config(text.value());
}

// A relative include is relative to the directory of the file that names it.
std::string resolve(const std::string& including_file, const std::string& path) {
  if (path.starts_with('/')) {
    return path;
  }
  const std::string directory(parent_path(including_file).value_or(""));
  return directory.empty() ? path : directory + "/" + path;
}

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

// Which of the two searches of a walk a step is for.
struct Searches {
  bool rule = false;         // the first rule on the name
  bool directories = false;  // every <servicedir>
  [[nodiscard]] bool any() const { return rule || directories; }
};

// What one search of the walk keeps: the files whose reading shows (one
// that it skipped with a reason, and one that includes others, whose
// includes it follows once, which cuts every cycle) and the directories
// whose whole listing it walked. What a file gave is the same each time it
// is read, so any other file that is reached again is read again, to the
// same effect.
struct SearchMemory {
  std::set<FileId> remembered;
  std::set<FileId> walked;
};

// One walk through the files that the bus reads, for both searches at
// once: each file is read once for both, and each search keeps its own
// memory, so that each finds what it would find walking alone. The rule
// search ends at the first rule on the name and leaves out the skipped file
// (whatever path leads to it); the directory search reads every file. Each
// search parses only a text that could hold what it looks for (marks_of)
// and takes any other as empty; only the rule search tells why a file was
// skipped.
class BusFileWalk {
 public:
  BusFileWalk(std::string_view dbus_name, std::optional<FileId> skipped_file, LogLines& lines)
      : dbus_name_(dbus_name), skipped_file_(skipped_file), lines_(lines) {}

  // A start is a configuration file or a policy directory, told apart by
  // the one look at it.
  void start(const std::string& path) { named_file(path, 0, Searches{true, true}, /*may_be_directory=*/true); }

  [[nodiscard]] BusFilesFound found() && { return std::move(found_); }

 private:
  // The searches that still go on: the rule search ends with its rule.
  [[nodiscard]] Searches going_on(Searches searches) const {
    searches.rule = searches.rule && !found_.rule;
    return searches;
  }

  // A file that a start or an include names. One that cannot be looked at
  // is missing, which the bus may be told to ignore.
  void named_file(const std::string& path, int depth, Searches searches, bool may_be_directory = false) {
    const sys::Result<LookedAtFile> file = look_at(AT_FDCWD, path, Links::followed);
    if (!file.has_value()) {
      return;
    }
    if (may_be_directory && S_ISDIR(file.value().status().st_mode)) {
      directory(path, depth, searches);
      return;
    }
    config_file(file.value(), path, depth, searches);
  }

  void config_file(const LookedAtFile& file, const std::string& path, int depth, Searches searches) {
    const FileId id = id_of(file.status());
    searches = going_on(searches);
    searches.rule = searches.rule && id != skipped_file_ && !rule_memory_.remembered.contains(id);
    searches.directories = searches.directories && !directory_memory_.remembered.contains(id);
    if (!searches.any()) {
      return;
    }
    const Expected<std::string, LeftOut> text = read_config_text(file);
    if (!text.has_value()) {
      left_out(text.error(), id, path, searches);
      return;
    }
    // Each search takes a text that plainly holds nothing of what it looks
    // for as empty, unparsed.
    const TextMarks marks = marks_of(text.value(), dbus_name_);
    searches.rule = searches.rule && marks.may_bear_on;
    searches.directories = searches.directories && marks.may_name_service_directory;
    if (!searches.any()) {
      return;
    }
    const Expected<BusConfig, LeftOut> config = parsed_config(text.value());
    if (!config.has_value()) {
      left_out(config.error(), id, path, searches);
      return;
    }
    taken(config.value(), id, path, searches);
    included(config.value(), path, depth, going_on(searches));
  }

  void left_out(const LeftOut& why, const FileId& id, const std::string& path, Searches searches) {
    const std::optional<std::string>& reason = why.reason_told;
    if (!reason) {
      return;
    }
    if (searches.rule) {
      rule_memory_.remembered.insert(id);
      skipped(lines_, path, *reason);
    }
    if (searches.directories) {
      directory_memory_.remembered.insert(id);
    }
  }

  // What a file read holds for each search: the rule search's rule (which
  // ends it, the file's includes unfollowed), the directory search's
  // <servicedir>s, each once, a relative one resolved against the file's
  // directory.
  void taken(const BusConfig& config, const FileId& id, const std::string& path, Searches searches) {
    if (searches.rule) {
      if (!config.includes.empty()) {
        rule_memory_.remembered.insert(id);
      }
      const auto rule = std::find_if(config.rules.begin(), config.rules.end(),
                                     [&](const OwnershipRule& r) { return rule_covers(r, dbus_name_); });
      if (rule != config.rules.end()) {
        found_.rule = PolicyRuleFound{path, rule->allows};
      }
    }
    if (searches.directories) {
      if (!config.includes.empty()) {
        directory_memory_.remembered.insert(id);
      }
      std::vector<std::string>& directories = found_.service_directories;
      for (const std::string& directory : config.service_directories) {
        std::string resolved = resolve(path, directory);
        if (std::find(directories.begin(), directories.end(), resolved) == directories.end()) {
          directories.push_back(std::move(resolved));
        }
      }
    }
  }

  void included(const BusConfig& config, const std::string& path, int depth, Searches searches) {
    for (const BusConfigInclude& include : config.includes) {
      searches = going_on(searches);
      if (!searches.any()) {
        return;
      }
      if (depth + 1 > include_depth_limit) {
        if (searches.rule) {
          skipped(lines_, resolve(path, include.path),
                  "more than " + std::to_string(include_depth_limit) + " includes deep");
        }
        continue;
      }
      const std::string target = resolve(path, include.path);
      if (include.directory) {
        directory(target, depth + 1, searches);
      } else {
        named_file(target, depth + 1, searches);
      }
    }
  }

  // Every "*.conf" in the directory, in the byte order of their names, as
  // the bus reads them. A directory whose whole listing a search walked is
  // not walked again by it: every file in it that could be looked at was
  // read then, to what effect it had (what it includes was followed then
  // too). Only a file that could not be looked at then might be read on a
  // second walk, as before; a directory whose listing failed is listed
  // again, and one that cannot be told apart from another is walked every
  // time it is reached.
  void directory(const std::string& path, int depth, Searches searches) {
    searches = going_on(searches);
    if (!searches.any()) {
      return;
    }
    sys::Result<DirectoryListing> listing = DirectoryListing::open(path);
    if (!listing.has_value()) {
      return;  // missing or unreadable: nothing in it counts
    }
    const std::optional<struct stat>& status = listing.value().status();
    if (status) {
      searches.rule = searches.rule && !rule_memory_.walked.contains(id_of(*status));
      searches.directories = searches.directories && !directory_memory_.walked.contains(id_of(*status));
    }
    if (!searches.any()) {
      return;
    }
    const SortedConfigNames names(listing.value());
    bool every_file_looked_at = true;
    for (std::size_t index = 0; index < names.size() && going_on(searches).any(); ++index) {
      const DirectoryEntry entry = names[index];
      const sys::Result<LookedAtFile> file = listing.value().look_at(entry, Links::followed);
      if (!file.has_value()) {
        every_file_looked_at = false;
        continue;
      }
      config_file(file.value(), path + "/" + std::string(entry.name), depth, searches);
    }
    if (status && listing.value().complete() && every_file_looked_at) {
      if (going_on(searches).rule) {
        rule_memory_.walked.insert(id_of(*status));
      }
      if (searches.directories) {
        directory_memory_.walked.insert(id_of(*status));
      }
    }
  }

  std::string_view dbus_name_;
  std::optional<FileId> skipped_file_;
  LogLines& lines_;
  SearchMemory rule_memory_;
  SearchMemory directory_memory_;
  BusFilesFound found_;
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

BusFilesFound search_bus_files(const std::vector<std::string>& starts, const std::string& skipped_file,
                               std::string_view dbus_name, LogLines& lines) {
  BusFileWalk walk(dbus_name, file_left_out(skipped_file), lines);
  for (const std::string& start : starts) {
    walk.start(start);
  }
  return std::move(walk).found();
}

BusFilesFound bus_files_for(std::string_view app_name, std::string_view dbus_name, LogLines& lines) {
  return search_bus_files(system_bus_starts(), policy_file_of(app_name), dbus_name, lines);
}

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
