/*
 * Whole unit texts go through check_unit_file_shape, and each outcome is compared with the exact
 * reason expected, or with none for a text that passes.
 */
#include "rules/unit_file.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ondrel {
namespace {

TEST(CheckUnitFileShape, JudgesOnlyTheShapeOfTheText) {
  const std::string no_section = "it is not a unit file: it has no [section] header";
  const struct {
    std::string text;
    std::optional<std::string> reason;  // nothing: it passes
  } cases[] = {
      {"[Unit]\nDescription=x\n[Service]\nExecStart=/bin/true\n", std::nullopt},
      {"# made by the package\n\n; another comment\r\n  \t[Service]\nExecStart=/bin/true", std::nullopt},
      {"[Service", std::nullopt},  // systemd's to judge further
      {"", no_section},
      {"\n# only comments\n;\n", no_section},
      {"root:*:19000:0:99999:7:::\n", "it is not a unit file: line 1 comes before any [section] header"},
      {"# unit\n\nExecStart=/bin/true\n[Service]\n", "it is not a unit file: line 3 comes before any [section] header"},
      {std::string("[Service]\nExecStart=/bin/true\0", 30), "it is not a unit file: it is not UTF-8 text"},
      {"[Service]\nDescription=\xff\n", "it is not a unit file: it is not UTF-8 text"},
  };
  for (const auto& c : cases) {
    const Expected<void, Error> checked = check_unit_file_shape(c.text);
    // A pass becomes nullopt, so one comparison catches a wrong verdict as well as a wrong reason.
    const std::optional<std::string> reason =
        checked.has_value() ? std::nullopt : std::optional<std::string>(checked.error().message());
    EXPECT_EQ(reason, c.reason) << testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace ondrel
