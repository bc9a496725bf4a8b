#include "files/file_modes.hpp"

#include <gtest/gtest.h>

namespace ondrel {
namespace {

TEST(FormatMode, OctalWithPrefixAndNoLeadingZeros) {
  EXPECT_EQ(format_mode(0644), "0o644");
  EXPECT_EQ(format_mode(0755), "0o755");
  EXPECT_EQ(format_mode(0), "0o0");
  EXPECT_EQ(format_mode(04755), "0o4755");
}

}  // namespace
}  // namespace ondrel
