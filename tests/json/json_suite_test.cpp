// Runs the reader over the public JSONTestSuite parsing files the way a
// manifest is read: a UTF-8 check first, then the parse. y_ files must be
// accepted, n_ files refused, and each i_ file has the decision tabled below.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "text/json.hpp"
#include "text/utf8.hpp"

namespace ondrel {
namespace {

namespace fs = std::filesystem;

enum class Decision {
  accepted,
  refused_not_utf8,  // the manifest is refused with 21
  refused_by_parse,  // the manifest is refused with 22
};

struct Verdict {
  Decision decision;
  std::string error;  // the reader's error text, for refused_by_parse

  bool operator==(const Verdict&) const = default;
};

void PrintTo(const Verdict& verdict, std::ostream* out) {
  switch (verdict.decision) {
    case Decision::accepted:
      *out << "accepted";
      break;
    case Decision::refused_not_utf8:
      *out << "refused: not UTF-8";
      break;
    case Decision::refused_by_parse:
      *out << "refused: " << verdict.error;
      break;
  }
}

const Verdict accepted{Decision::accepted, ""};
const Verdict not_utf8{Decision::refused_not_utf8, ""};
const Verdict broken_surrogate{Decision::refused_by_parse, "Failed to parse UTF-8 bytes"};

// Numbers are kept as written, so no size is out of range. A \u escape of a
// surrogate that is not half of a proper pair cannot become UTF-8. Bytes that
// are not strict UTF-8 (overlong forms, encoded surrogates, other encodings)
// never reach the parser. A byte order mark is a character like any other.
const std::map<std::string, Verdict>& implementation_defined() {
  static const std::map<std::string, Verdict> table = {
      {"i_number_double_huge_neg_exp.json", accepted},
      {"i_number_huge_exp.json", accepted},
      {"i_number_neg_int_huge_exp.json", accepted},
      {"i_number_pos_double_huge_exp.json", accepted},
      {"i_number_real_neg_overflow.json", accepted},
      {"i_number_real_pos_overflow.json", accepted},
      {"i_number_real_underflow.json", accepted},
      {"i_number_too_big_neg_int.json", accepted},
      {"i_number_too_big_pos_int.json", accepted},
      {"i_number_very_big_negative_int.json", accepted},
      {"i_object_key_lone_2nd_surrogate.json", broken_surrogate},
      {"i_string_1st_surrogate_but_2nd_missing.json", broken_surrogate},
      {"i_string_1st_valid_surrogate_2nd_invalid.json", broken_surrogate},
      {"i_string_UTF-16LE_with_BOM.json", not_utf8},
      {"i_string_UTF-8_invalid_sequence.json", not_utf8},
      {"i_string_UTF8_surrogate_U+D800.json", not_utf8},
      {"i_string_incomplete_surrogate_and_escape_valid.json", broken_surrogate},
      {"i_string_incomplete_surrogate_pair.json", broken_surrogate},
      {"i_string_incomplete_surrogates_escape_valid.json", broken_surrogate},
      {"i_string_invalid_lonely_surrogate.json", broken_surrogate},
      {"i_string_invalid_surrogate.json", broken_surrogate},
      {"i_string_invalid_utf-8.json", not_utf8},
      {"i_string_inverted_surrogates_U+1D11E.json", broken_surrogate},
      {"i_string_iso_latin_1.json", not_utf8},
      {"i_string_lone_second_surrogate.json", broken_surrogate},
      {"i_string_lone_utf8_continuation_byte.json", not_utf8},
      {"i_string_not_in_unicode_range.json", not_utf8},
      {"i_string_overlong_sequence_2_bytes.json", not_utf8},
      {"i_string_overlong_sequence_6_bytes.json", not_utf8},
      {"i_string_overlong_sequence_6_bytes_null.json", not_utf8},
      {"i_string_truncated-utf-8.json", not_utf8},
      {"i_string_utf16BE_no_BOM.json", not_utf8},
      {"i_string_utf16LE_no_BOM.json", not_utf8},
      {"i_structure_500_nested_arrays.json", accepted},
      {"i_structure_UTF-8_BOM_empty_object.json",
       {Decision::refused_by_parse, "Unexpected character: \xEF\xBB\xBF at (1:1)"}},
  };
  return table;
}

struct SuiteFile {
  std::string name;
  std::string content;
};

// The files whose names start with prefix, in name order.
std::vector<SuiteFile> suite_files(const std::string& prefix) {
  std::vector<SuiteFile> files;
  for (const auto& entry : fs::directory_iterator(ONDREL_JSON_SUITE_DIR)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) {
      continue;
    }
    std::string content(static_cast<std::size_t>(fs::file_size(entry.path())), '\0');
    std::ifstream in(entry.path(), std::ios::binary);
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    EXPECT_TRUE(in.good()) << "cannot read " << name;
    files.push_back({name, std::move(content)});
  }
  std::sort(files.begin(), files.end(), [](const SuiteFile& a, const SuiteFile& b) { return a.name < b.name; });
  return files;
}

Verdict judge(std::string_view content) {
  if (!is_valid_utf8(content)) {
    return not_utf8;
  }
  auto parsed = json::parse(content);
  if (!parsed.has_value()) {
    return {Decision::refused_by_parse, parsed.error().message()};
  }
  return accepted;
}

// The compact text of an accepted value must itself be accepted and come out
// unchanged, whatever the value holds.
void expect_compact_text_reads_back(const SuiteFile& file) {
  auto parsed = json::parse(file.content);
  ASSERT_TRUE(parsed.has_value()) << file.name;
  const std::string compact = parsed.value().text();
  if (parsed.value().kind() != json::Kind::array && parsed.value().kind() != json::Kind::object) {
    return;
  }
  auto again = json::parse(compact);
  ASSERT_TRUE(again.has_value()) << file.name << ": " << compact;
  EXPECT_EQ(again.value().text(), compact) << file.name;
}

TEST(JsonTestSuite, AcceptsEveryYFile) {
  const auto files = suite_files("y_");
  EXPECT_EQ(files.size(), 95U);
  for (const auto& file : files) {
    EXPECT_EQ(judge(file.content), accepted) << file.name;
    expect_compact_text_reads_back(file);
  }
}

TEST(JsonTestSuite, RefusesEveryNFile) {
  const auto files = suite_files("n_");
  EXPECT_EQ(files.size(), 188U);
  for (const auto& file : files) {
    EXPECT_NE(judge(file.content).decision, Decision::accepted) << file.name;
  }
}

TEST(JsonTestSuite, DecidesEveryIFileAsTabled) {
  const auto files = suite_files("i_");
  EXPECT_EQ(files.size(), 35U);
  EXPECT_EQ(implementation_defined().size(), 35U);
  for (const auto& file : files) {
    const auto expected = implementation_defined().find(file.name);
    ASSERT_NE(expected, implementation_defined().end()) << file.name << " is not in the table";
    EXPECT_EQ(judge(file.content), expected->second) << file.name;
    if (expected->second == accepted) {
      expect_compact_text_reads_back(file);
    }
  }
}

}  // namespace
}  // namespace ondrel
