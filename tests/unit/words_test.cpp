#include "text/words.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ondrel {
namespace {

using Words = std::vector<std::string_view>;

TEST(SplitWords, SplitsAtRunsOfUnicodeWhiteSpaceAcrossLines) {
  EXPECT_EQ(split_words("  a\tb\n\nc \r\v\fd  "), (Words{"a", "b", "c", "d"}));
  EXPECT_EQ(split_words(""), Words{});
  EXPECT_EQ(split_words(" \n "), Words{});
  // U+0085, U+00A0, U+1680, U+2000, U+200A, U+2028, U+2029, U+202F, U+205F, U+3000
  EXPECT_EQ(split_words("a\u0085b\u00A0c\u1680d\u2000e\u200Af\u2028g\u2029h\u202Fi\u205Fj\u3000k"),
            (Words{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}));
  // Neighbours of the white-space characters are word characters.
  EXPECT_EQ(split_words("a\u200Bb\u00A1c\u2030d"), (Words{"a\u200Bb\u00A1c\u2030d"}));
}

TEST(SplitWords, StopsAtTheLimit) {
  EXPECT_EQ(split_words("a b c d", 2), (Words{"a", "b"}));
  EXPECT_EQ(split_words("a b", 6), (Words{"a", "b"}));
}

}  // namespace
}  // namespace ondrel
