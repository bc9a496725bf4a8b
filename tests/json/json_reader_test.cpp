/*
 * Checks the JSON reader against fixed texts: refused ones must give an exact error text with its
 * position, and accepted ones must give the right values when looked up and written back. The
 * refusals are tables of ErrorCase that run through a single parameterised test, which compares
 * whole messages. The other tests parse a text into a Value and follow it with get, first,
 * element_count, is_true, kind and text. A Value depends on the text it was parsed from, so each
 * test keeps that text alive until its last look-up.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

#include "text/json.hpp"

namespace ondrel::json {
namespace {

using namespace std::string_literals;

// The error text of a parse that must fail, or a note that it did not.
std::string parse_error(std::string_view text) {
  auto result = parse(text);
  // An accepted text gives a marker that is no expected message, so a wrong acceptance shows up as
  // an ordinary mismatch.
  return result.has_value() ? "(accepted)" : result.error().message();
}

// The parsed value of a text that must be accepted. The text must outlive it.
Value parsed(std::string_view text) {
  auto result = parse(text);
  EXPECT_TRUE(result.has_value()) << text << ": " << (result.has_value() ? "" : result.error().message());
  // A refusal is reported but does not stop the test: the caller goes on with a null Value, on
  // which look-ups are still allowed.
  return result.has_value() ? result.value() : Value();
}

// The depth leaves innermost out: nested_arrays(2, "1") gives "[[1]]", while nested_arrays(2,
// "[]") gives "[[[]]]", one container more than depth says.
std::string nested_arrays(std::size_t depth, std::string_view innermost) {
  return std::string(depth, '[') + std::string(innermost) + std::string(depth, ']');
}

// Both text and error are std::string so that they can hold a NUL byte; such a case needs the s
// suffix on its literals, or they would end at the NUL.
struct ErrorCase {
  const char* what;
  std::string text;
  std::string error;
};

// Holds no state of its own; it lets several tables of cases share the one test body below.
class ParseErrors : public testing::TestWithParam<ErrorCase> {};

// Test names from the case descriptions, e.g. "bad_hex_digit".
std::string case_name(const testing::TestParamInfo<ErrorCase>& info) {
  // GoogleTest takes only letters, digits and underscores in these names and wants them unique
  // within an instantiation. Two descriptions in one table must therefore differ in more than
  // punctuation: "two-byte" and "two byte" would both become "two_byte".
  std::string name;
  for (const char c : std::string_view(info.param.what)) {
    // The cast matters because std::isalnum is undefined for a negative char.
    name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
  }
  return name;
}

TEST_P(ParseErrors, GiveTheirText) {
  EXPECT_EQ(parse_error(GetParam().text), GetParam().error) << GetParam().what;
}

// Columns count characters, not bytes; a line ends only at a line feed.
INSTANTIATE_TEST_SUITE_P(
    UnexpectedCharacter, ParseErrors,
    testing::Values(
        ErrorCase{"text after the value", "{} x", "Unexpected character: x at (1:4)"},
        ErrorCase{"second top-level value", "1 2", "Unexpected character: 2 at (1:3)"},
        ErrorCase{"third line", "{\n  \"a\": 1,\n  \"b\": tru3\n}", "Unexpected character: 3 at (3:11)"},
        ErrorCase{"after multi-byte characters", "[\"\xC3\xA9\xE2\x82\xAC\", x]",
                  "Unexpected character: x at (1:8)"},
        ErrorCase{"two-byte character shown whole", "[1, \xC3\xA9]", "Unexpected character: \xC3\xA9 at (1:5)"},
        ErrorCase{"four-byte character shown whole", "\n\xF0\x9F\x98\x80", "Unexpected character: \xF0\x9F\x98\x80 at (2:1)"},
        ErrorCase{"byte order mark", "\xEF\xBB\xBF{}", "Unexpected character: \xEF\xBB\xBF at (1:1)"},
        ErrorCase{"carriage return is a column", "[1,\r\n\rx]", "Unexpected character: x at (2:2)"},
        ErrorCase{"form feed is no whitespace", "[\f1]", "Unexpected character: \f at (1:2)"},
        ErrorCase{"raw tab in a string", "[\"a\tb\"]", "Unexpected character: \t at (1:4)"},
        ErrorCase{"raw NUL in a string", "\"a\0\""s, "Unexpected character: \0 at (1:3)"s},
        ErrorCase{"unknown escape", R"(["\x"])", "Unexpected character: x at (1:4)"},
        ErrorCase{"bad hex digit", R"(["\u12G4"])", "Unexpected character: G at (1:7)"},
        ErrorCase{"leading zero", "[01]", "Unexpected character: 1 at (1:3)"},
        ErrorCase{"negative leading zero", "-00", "Unexpected character: 0 at (1:3)"},
        ErrorCase{"minus without digit", "[-x]", "Unexpected character: x at (1:3)"},
        ErrorCase{"fraction without digit", "[1.]", "Unexpected character: ] at (1:4)"},
        ErrorCase{"exponent without digit", "[1e+]", "Unexpected character: ] at (1:5)"},
        ErrorCase{"plus sign", "+1", "Unexpected character: + at (1:1)"},
        ErrorCase{"bad literal", "[nulL]", "Unexpected character: L at (1:5)"},
        ErrorCase{"capital literal", "True", "Unexpected character: T at (1:1)"},
        ErrorCase{"single quotes", "['a']", "Unexpected character: ' at (1:2)"},
        ErrorCase{"key not a string", "{1:2}", "Unexpected character: 1 at (1:2)"},
        ErrorCase{"missing colon", R"({"a" 1})", "Unexpected character: 1 at (1:6)"},
        ErrorCase{"trailing comma in array", "[1,]", "Unexpected character: ] at (1:4)"},
        ErrorCase{"trailing comma in object", R"({"a":1,})", "Unexpected character: } at (1:8)"},
        ErrorCase{"mismatched bracket", R"({"a":1])", "Unexpected character: ] at (1:7)"},
        ErrorCase{"missing comma", "[1 2]", "Unexpected character: 2 at (1:4)"}),
    case_name);

// Each text stops where more input could still have made it valid, and the message has no
// position. After a high surrogate the text ends before the reader can see whether a low one
// follows, so the end is reported and not a surrogate error.
INSTANTIATE_TEST_SUITE_P(
    UnexpectedEnd, ParseErrors,
    testing::Values(ErrorCase{"empty text", "", "Unexpected end of JSON"},
                    ErrorCase{"whitespace only", " \n\t\r ", "Unexpected end of JSON"},
                    ErrorCase{"open array", "[", "Unexpected end of JSON"},
                    ErrorCase{"after a comma", "[1,", "Unexpected end of JSON"},
                    ErrorCase{"after a key", R"({"a")", "Unexpected end of JSON"},
                    ErrorCase{"after a colon", R"({"a": )", "Unexpected end of JSON"},
                    ErrorCase{"open object after a member", R"({"a":1)", "Unexpected end of JSON"},
                    ErrorCase{"open string", R"("abc)", "Unexpected end of JSON"},
                    ErrorCase{"after a backslash", R"(["\)", "Unexpected end of JSON"},
                    ErrorCase{"in a unicode escape", R"("\u12)", "Unexpected end of JSON"},
                    ErrorCase{"after a high surrogate", R"("\uD800)", "Unexpected end of JSON"},
                    ErrorCase{"short literal", "tr", "Unexpected end of JSON"},
                    ErrorCase{"minus only", "-", "Unexpected end of JSON"},
                    ErrorCase{"fraction cut", "1.", "Unexpected end of JSON"},
                    ErrorCase{"exponent cut", "1e-", "Unexpected end of JSON"}),
    case_name);

// A high surrogate must be followed at once by an escaped low one.
INSTANTIATE_TEST_SUITE_P(
    Surrogates, ParseErrors,
    testing::Values(ErrorCase{"lone high at the end of the string", R"("\uD800")", "Failed to parse UTF-8 bytes"},
                    ErrorCase{"high then a character", R"("\uD800a")", "Failed to parse UTF-8 bytes"},
                    ErrorCase{"high then another escape", R"("\uD800\n")", "Failed to parse UTF-8 bytes"},
                    ErrorCase{"high then a plain unit", R"("\uD800\u0041")", "Failed to parse UTF-8 bytes"},
                    ErrorCase{"two highs", R"("\uDBFF\uD800")", "Failed to parse UTF-8 bytes"},
                    ErrorCase{"lone low", R"("\uDC00")", "Failed to parse UTF-8 bytes"},
                    ErrorCase{"low then high", R"("\uDFFF\uD800")", "Failed to parse UTF-8 bytes"},
                    ErrorCase{"in a key", R"({"\uDFAA":0})", "Failed to parse UTF-8 bytes"},
                    ErrorCase{"bad hex digit of the low one", R"("\uD800\uDC0g")",
                              "Unexpected character: g at (1:13)"}),
    case_name);

TEST(JsonDepth, AllowsExactly512OpenNonEmptyContainers) {
  // The 1 makes the innermost array non-empty, so all 512 arrays count towards the limit.
  EXPECT_TRUE(parse(nested_arrays(512, "1")).has_value());
  EXPECT_EQ(parse_error(nested_arrays(513, "1")), "Exceeded depth limit");

  // Objects and arrays alternate here, which shows that both kinds draw on one shared limit and
  // not on 512 each.
  std::string objects;
  for (int i = 0; i < 512; ++i) {
    objects += i % 2 == 0 ? R"({"a":)" : "[";
  }
  std::string closing;
  // Closes in reverse order: the last opened has i = 511, an odd number and so an array, and the
  // first has i = 0, an object.
  for (int i = 511; i >= 0; --i) {
    closing += i % 2 == 0 ? "}" : "]";
  }
  EXPECT_TRUE(parse(objects + "0" + closing).has_value());
  // One more array around the same text makes 513 open containers.
  EXPECT_EQ(parse_error("[" + objects + "0" + closing + "]"), "Exceeded depth limit");
}

// The innermost container here is the 513th, yet it is accepted because nothing is in it. With
// whitespace between its brackets it is still empty, so the reader can't judge by the next byte
// alone.
TEST(JsonDepth, EmptyContainersNeverCount) {
  EXPECT_TRUE(parse(nested_arrays(512, "[]")).has_value());
  EXPECT_TRUE(parse(nested_arrays(512, "[ \n]")).has_value());
  EXPECT_TRUE(parse(nested_arrays(512, "{}")).has_value());
}

TEST(JsonDepth, ClosedContainersNoLongerCount) {
  const std::string deep = nested_arrays(511, "1");
  // Each half reaches 1 + 511 = 512 open arrays. If closing did not lower the count, the second
  // half would go past the limit.
  EXPECT_TRUE(parse("[" + deep + "," + deep + "]").has_value());
}

TEST(JsonDepth, TextThatEndsAtTheLimitIsCut) {
  // The 513th bracket might still be closed at once as an empty array, so the limit is not yet
  // broken when the text ends.
  EXPECT_EQ(parse_error(std::string(513, '[')), "Unexpected end of JSON");
  // Here another bracket follows the 513th, which makes it non-empty, and the limit is reported
  // before the end of the text is reached.
  EXPECT_EQ(parse_error(std::string(100000, '[')), "Exceeded depth limit");
}

TEST(JsonLookup, GetOnlyFindsMembersOfObjects) {
  // The literal lives as long as the program, so root can be used in later statements; a temporary
  // std::string would be gone after this one.
  const Value root = parsed(R"({"a": {"b": [ {"c": "deep"} ]}, "n": null, "x": {"inner": 1}})");
  EXPECT_EQ(root.get("a").get("b").first().get("c").text(), "deep");
  EXPECT_TRUE(root.get("missing").is_null());
  EXPECT_TRUE(root.get("inner").is_null());  // only direct members
  EXPECT_TRUE(root.get("A").is_null());      // case-sensitive
  // A member that is null and a missing member look the same to the caller.
  EXPECT_TRUE(root.get("n").is_null());
  EXPECT_EQ(root.get("n").kind(), Kind::null);
  EXPECT_TRUE(root.get("a").get("b").get("c").is_null());  // an array has no members
  EXPECT_TRUE(parsed(R"("a")").get("a").is_null());
  EXPECT_TRUE(parsed("12").get("a").is_null());
  // A miss gives a null Value that can itself be searched, so a chain of look-ups needs no check
  // at each step.
  EXPECT_TRUE(root.get("missing").get("a").first().is_null());
  EXPECT_TRUE(Value().is_null());
}

TEST(JsonLookup, ElementCountCountsOnlyTheArraysOwnElements) {
  EXPECT_EQ(parsed("[]").element_count(), 0U);
  EXPECT_EQ(parsed(" [ ] ").element_count(), 0U);
  EXPECT_EQ(parsed(R"([{"bus": "a.b"}])").element_count(), 1U);
  // The four are the object, the string, the nested array and null; the commas and brackets inside
  // the first three must not be counted.
  EXPECT_EQ(parsed(R"([ {"x": [1, 2, 3]} , "],[" , [[], {}], null ])").element_count(), 4U);
  EXPECT_EQ(parsed(R"({"a": 1, "b": 2})").element_count(), 0U);
  EXPECT_EQ(parsed("\"[1,2]\"").element_count(), 0U);
  EXPECT_EQ(Value().element_count(), 0U);
}

TEST(JsonLookup, GetSkipsBracketsAndQuotesInsideStrings) {
  // The string under a ends in an escaped backslash, so the quote after it does close the string.
  // The c inside the array under b must not be taken for the outer c.
  const Value root = parsed(R"({"a":"}]\"{[\\","b":[{"c":0},"]"],"c" : 1 ,"d":-2.5e3})");
  EXPECT_EQ(root.get("a").text(), "}]\"{[\\");
  EXPECT_EQ(root.get("c").text(), "1");
  EXPECT_EQ(root.get("d").text(), "-2.5e3");
}

TEST(JsonLookup, LastOccurrenceOfAKeyWins) {
  const Value root = parsed(R"({"a": 1, "b": 2, "a": {"x": 3}})");
  EXPECT_EQ(root.get("a").get("x").text(), "3");
  // A last occurrence that is null still hides the earlier 1.
  EXPECT_TRUE(parsed(R"({"a": 1, "a": null})").get("a").is_null());
}

TEST(JsonLookup, KeysAreComparedDecodedAndByteForByte) {
  const Value root = parsed(R"({"app\nN\u0061me": "x", "a\/b": "y", "\u00e9": "z", "k\u0065y": 1, "key": 2})");
  EXPECT_EQ(root.get("app\nName").text(), "x");
  EXPECT_EQ(root.get("a/b").text(), "y");
  EXPECT_EQ(root.get("\xC3\xA9").text(), "z");
  // This is the letter e with a combining accent, which looks like the U+00E9 key but has other
  // bytes.
  EXPECT_TRUE(root.get("e\xCC\x81").is_null());  // no normalisation
  EXPECT_EQ(root.get("key").text(), "2");
  // The same two spellings as in root, in the other order: the position decides, not whether the
  // key is written with an escape.
  EXPECT_EQ(parsed(R"({"key": 2, "k\u0065y": 1})").get("key").text(), "1");
}

TEST(JsonLookup, FirstOnlyTakesElementZeroOfAnArray) {
  EXPECT_EQ(parsed("[ {\"a\":[1]} , 2 ]").first().text(), R"({"a":[1]})");
  EXPECT_EQ(parsed("[7]").first().text(), "7");
  EXPECT_TRUE(parsed("[ ]").first().is_null());
  // A key "0" does not make an object answer like an array.
  EXPECT_TRUE(parsed(R"({"0": 1})").first().is_null());
  EXPECT_TRUE(parsed(R"("abc")").first().is_null());
}

TEST(JsonLookup, IsTrueOnlyForTheLiteral) {
  const Value root = parsed(R"({"t": true, "f": false, "s": "true", "n": 1, "z": null})");
  EXPECT_TRUE(root.get("t").is_true());
  // The string "true" has the same text() as the literal, so is_true must go by the kind as well.
  for (const char* key : {"f", "s", "n", "z", "missing"}) {
    EXPECT_FALSE(root.get(key).is_true()) << key;
  }
  EXPECT_EQ(root.get("t").kind(), Kind::boolean);
  EXPECT_EQ(root.get("s").kind(), Kind::string);
  EXPECT_EQ(root.get("n").kind(), Kind::number);
}

TEST(JsonText, StringsAreDecoded) {
  // The last two escapes are one surrogate pair: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written
  // as four bytes. Hex digits count in either case.
  EXPECT_EQ(parsed(R"("a\"\\\/\b\f\n\r\t\u00e9\u20AC\ud83d\uDE00 z")").text(),
            "a\"\\/\b\f\n\r\t\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 z");
  // The s suffix gives a string of one NUL byte; a plain literal would compare as empty.
  EXPECT_EQ(parsed(R"("\u0000")").text(), "\0"s);
  // The highest pair gives U+10FFFF, the last code point.
  EXPECT_EQ(parsed(R"("\uDBFF\uDFFF")").text(), "\xF4\x8F\xBF\xBF");
  EXPECT_EQ(parsed(R"("")").text(), "");
}

TEST(JsonText, NumbersAndLiteralsAsWritten) {
  // These would change or overflow if they went through a double, so the text shows that no
  // conversion takes place.
  for (const char* number : {"0", "-0", "-0.0E+05", "1e999999", "123.456e-789", "12345678901234567890123456789012345"}) {
    // The joined text is a temporary that lives to the end of the full expression, so text() must
    // be called within it.
    EXPECT_EQ(parsed(std::string(" ") + number + "\n").text(), number);
  }
  EXPECT_EQ(parsed("[1E2]").first().text(), "1E2");
  EXPECT_EQ(parsed("true").text(), "true");
  EXPECT_EQ(parsed(" false ").text(), "false");
  EXPECT_EQ(parsed("null").text(), "null");
}

TEST(JsonText, ContainersAreCompact) {
  EXPECT_EQ(parsed("[ 1 , [ ] , { } , \"a b\" , true ]").text(), R"([1,[],{},"a b",true])");
  EXPECT_EQ(parsed("{ }").text(), "{}");
  EXPECT_EQ(parsed(" {\n\t\"a\" : [ { \"b\" : null } ]\r\n} ").text(), R"({"a":[{"b":null}]})");
}

// A repeated key is written once, where it last occurs, with its last value.
TEST(JsonText, CompactObjectsKeepTheLastOccurrenceOfAKey) {
  // The first b and the first x are dropped with their values, so a now comes before b, and y
  // before x.
  EXPECT_EQ(parsed(R"({"b":1, "a":{"x":[1,2], "y":0, "x":null}, "b":2})").text(), R"({"a":{"y":0,"x":null},"b":2})");
  EXPECT_EQ(parsed(R"({"k\u0065y":1, "key":2})").text(), R"({"key":2})");
  // Duplicates are judged within one object: the a of the second object does not replace that of
  // the first.
  EXPECT_EQ(parsed(R"([{"a":1,"a":2},{"a":3}])").text(), R"([{"a":2},{"a":3}])");
}

TEST(JsonText, CompactStringsAreEscapedCanonically) {
  const Value value = parsed(R"({"k\"\\\/\u0041": "\b\f\n\r\t\u0001\u001F\u007f\u00e9\/\"\\"})");
  EXPECT_EQ(value.text(), "{\"k\\\"\\\\/A\":\"\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xC3\xA9/\\\"\\\\\"}");
  // The compact form reads back to the same value.
  EXPECT_EQ(parsed(value.text()).text(), value.text());
}

TEST(JsonText, DeepestNestingIsWrittenWhole) {
  // With the empty object inside 512 arrays, writing has to go one level deeper than the limit on
  // non-empty containers.
  const std::string deep = nested_arrays(512, "{}");
  EXPECT_EQ(parsed(deep).text(), deep);
}

}  // namespace
}  // namespace ondrel::json
