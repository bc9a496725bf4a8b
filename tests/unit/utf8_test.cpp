/*
 * Byte strings at the edges of UTF-8 check validation, counting in characters and finding a place
 * to cut.
 */
#include "text/utf8.hpp"

#include <gtest/gtest.h>

namespace ondrel {
namespace {

TEST(Utf8, AcceptsWellFormedAndRefusesEverythingElse) {
  for (const char* good : {"", "plain ascii text", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",
                           "\xED\x9F\xBF", "\xEE\x80\x80"}) {
    EXPECT_TRUE(is_valid_utf8(good)) << good;
  }
  // Stray bytes, overlong forms, a surrogate, values above U+10FFFF and sequences cut short, one
  // of them after eight plain letters.
  for (const char* bad : {"\xFF", "\x80", "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF0\x80\x80\xAF",
                          "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xC3", "\xE2\x82", "abcdefgh\xC3"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
}

TEST(Utf8, CountsScalarValuesNotBytes) {
  EXPECT_EQ(count_characters(""), 0U);
  EXPECT_EQ(count_characters("pilo-"), 5U);
  EXPECT_EQ(count_characters("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 3U);
}

TEST(Utf8, BoundaryNeverSplitsACharacter) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a, 2, 3 and 4 bytes
  // Indexed by max: at 5 the three-byte character from offset 3 does not fit, giving 3; at 11,
  // past the end, the whole length 10.
  const std::size_t expected[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10, 10};
  for (std::size_t max = 0; max < std::size(expected); ++max) {
    EXPECT_EQ(character_boundary_before(text, max), expected[max]) << max;
  }
}

}  // namespace
}  // namespace ondrel
