#include "files/path.hpp"

#include <optional>

#include <gtest/gtest.h>

namespace ondrel {
namespace {

struct PathCase {
  const char* path;
  std::optional<std::string_view> parent;
  std::optional<std::string_view> name;
};

TEST(PathParsing, ParentAndFileName) {
  const PathCase cases[] = {
      {"/etc/dbus-1/system.d/A-ondrel.conf", "/etc/dbus-1/system.d", "A-ondrel.conf"},
      {"/a/b/", "/a", "b"},
      {"/a//b", "/a", "b"},
      {"/a/b/.", "/a", "b"},
      {"/x", "/", "x"},
      {"//x", "/", "x"},
      {"x.conf", "", "x.conf"},
      {"a/b", "a", "b"},
      {"/tmp/..", "/tmp", std::nullopt},
      {"/", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(parent_path(c.path), c.parent) << c.path;
    EXPECT_EQ(file_name(c.path), c.name) << c.path;
  }
}

}  // namespace
}  // namespace ondrel
