#include "functions/policy_grants.hpp"

#include <string_view>

#include "common/directory_reader.hpp"
#include "common/regular_file.hpp"
#include "common/unique_fd.hpp"

namespace ondrel {
namespace {

constexpr std::string_view policy_suffix = "-ondrel.conf";

// A policy file that the tool writes is a few hundred bytes; a larger file
// is judged by its beginning, so nobody can make us hold a huge one.
constexpr std::size_t policy_read_limit = std::size_t{1} << 20U;

bool is_policy_file_name(std::string_view name) {
  return name.size() > policy_suffix.size() && name.ends_with(policy_suffix) && !name.starts_with('.');
}

// Links are not followed: the tool writes its policy files as regular files
// in the directory itself.
bool grants(const DirectoryReader& directory, const std::string& name, const std::string& grant) {
  const UniqueFd fd = directory.open_regular_file(name, /*follow_links=*/false);
  return fd.valid() && read_beginning(fd.get(), policy_read_limit).find(grant) != std::string::npos;
}

}  // namespace

std::optional<std::string> policy_file_granting(std::string_view app_name, std::string_view dbus_name) {
  const std::string own_file = std::string(app_name) + std::string(policy_suffix);
  const std::string grant = "<allow own=\"" + std::string(dbus_name) + "\"/>";
  const DirectoryReader directory{std::string(policy_directory)};
  for (const std::string& name : directory.entry_names()) {
    if (is_policy_file_name(name) && name != own_file && grants(directory, name, grant)) {
      return std::string(policy_directory) + "/" + name;
    }
  }
  return std::nullopt;
}

}  // namespace ondrel
