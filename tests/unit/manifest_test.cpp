#include "front_end/manifest.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/log_capture.hpp"
#include "support/viewer_manifest.hpp"

namespace ondrel {
namespace {

using test::LogCapture;
using test::LogRecords;
using test::manifest_json;
using test::TempDir;
using test::ViewerManifest;

// The Viewer's setup and resources as JSON texts, for the manifests that
// take one of them as it is and spell out the other.
const std::string good_setup = R"({"appName": "Viewer", "vendor": "Acme"})";
const std::string good_resources = R"({"dbus": {"ownedNames": [{"bus": "pilo.acme.Viewer", "activation": true}]}})";
const std::string no_owned_names = "No ownedNames of D-Bus is provided";

struct ReadCase {
  const char* name;
  std::string content;
  // Expected failure (code 0: success with the fields below).
  ExitCode code;
  std::string message;
  ManifestFields fields;
  LogRecords log;
};

TEST(ReadManifest, ContentCases) {
  const ReadCase cases[] = {
      {"typical", test::activated_viewer_manifest(), 0, "", {"Viewer", "pilo.acme.Viewer", "Acme", true}, {}},
      {"empty_file", "", 21, "Invalid content in manifest file!", {}, {}},
      {"not_utf8", "{\"a\": \"\xFF\"}", 21, "Invalid content in manifest file!", {}, {}},
      {"whitespace_only", "  \n\n ", 22, "Failed to parse manifest JSON: Unexpected end of JSON", {}, {}},
      {"trailing_text", "{} x", 22, "Failed to parse manifest JSON: Unexpected character: x at (1:4)", {}, {}},
      {"top_level_array", "[1]", 13, "Missing app name in JSON", {}, {}},
      {"no_package_conf", "{}", 13, "Missing app name in JSON", {}, {}},
      {"app_name_null", manifest_json(R"({"appName": null, "vendor": "Acme"})", good_resources), 13,
       "Missing app name in JSON", {}, {}},
      {"app_name_number", manifest_json(R"({"appName": 123, "vendor": "Acme"})", good_resources), 0, "",
       {"123", "pilo.acme.Viewer", "Acme", true}, {}},
      {"app_name_object", manifest_json(R"({"appName": {"a": [1, true]}, "vendor": "Acme"})", good_resources), 0, "",
       {R"({"a":[1,true]})", "pilo.acme.Viewer", "Acme", true}, {}},
      {"app_name_twice",
       manifest_json(R"({"appName": "First", "appName": "Second", "vendor": "Acme"})", good_resources), 0, "",
       {"Second", "pilo.acme.Viewer", "Acme", true}, {}},
      {"empty_app_name_and_no_vendor", manifest_json(R"({"appName": ""})", good_resources), 85,
       "Missing vendor name in JSON", {}, {}},
      {"empty_app_name", ViewerManifest{.app = "", .vendor = "", .activation = "true"}.json(), 12,
       "App name is empty string!", {}, {}},
      {"empty_vendor", ViewerManifest{.vendor = "", .activation = "true"}.json(), 84,
       "Vendor name is empty string!", {}, {}},
      {"vendor_unchanged", manifest_json(R"({"appName": "V", "vendor": "Acme  Corp Ltd"})", "{}"), 0, "",
       {"V", "", "Acme  Corp Ltd", false}, {{6, no_owned_names}}},
      {"no_owned_names", manifest_json(good_setup, "{}"), 0, "", {"Viewer", "", "Acme", false}, {{6, no_owned_names}}},
      {"owned_names_null", manifest_json(good_setup, R"({"dbus": {"ownedNames": null}})"), 0, "",
       {"Viewer", "", "Acme", false}, {{6, no_owned_names}}},
      {"no_owned_names_no_vendor", manifest_json(R"({"appName": "V"})", "{}"), 85, "Missing vendor name in JSON", {},
       {{6, no_owned_names}}},
      {"owned_names_empty_array", manifest_json(good_setup, R"({"dbus": {"ownedNames": []}})"), 34,
       "Missing D-Bus name in JSON", {}, {}},
      {"owned_names_object", manifest_json(good_setup, R"({"dbus": {"ownedNames": {"bus": "a.b"}}})"), 34,
       "Missing D-Bus name in JSON", {}, {}},
      {"owned_names_string", manifest_json(good_setup, R"({"dbus": {"ownedNames": "a.b"}})"), 34,
       "Missing D-Bus name in JSON", {}, {}},
      {"owned_names_of_strings", manifest_json(good_setup, R"({"dbus": {"ownedNames": ["a.b"]}})"), 34,
       "Missing D-Bus name in JSON", {}, {}},
      {"missing_bus_before_missing_vendor",
       manifest_json(R"({"appName": "V"})", R"({"dbus": {"ownedNames": [{}]}})"), 34,
       "Missing D-Bus name in JSON", {}, {}},
      {"only_first_entry_counts",
       manifest_json(good_setup, R"({"dbus": {"ownedNames": [{"bus": "a.b"}, {"activation": true}]}})"), 0, "",
       {"Viewer", "a.b", "Acme", false}, {}},
      {"empty_bus", manifest_json(good_setup, R"({"dbus": {"ownedNames": [{"bus": ""}]}})"), 0, "",
       {"Viewer", "", "Acme", false}, {}},
      {"activation_string", ViewerManifest{.bus = "a.b", .activation = R"("true")"}.json(), 0, "",
       {"Viewer", "a.b", "Acme", false}, {}},
      {"activation_number", ViewerManifest{.bus = "a.b", .activation = "1"}.json(), 0, "",
       {"Viewer", "a.b", "Acme", false}, {}},
  };
  for (const ReadCase& c : cases) {
    LogCapture log;
    TempDir dir;
    test::write_text_file(dir / "manifest.json", c.content);
    Expected<ManifestFields, Failure> result = read_manifest(dir / "manifest.json");
    ASSERT_EQ(result.has_value(), c.code == 0) << c.name;
    if (c.code == 0) {
      EXPECT_EQ(result.value().app_name, c.fields.app_name) << c.name;
      EXPECT_EQ(result.value().dbus_name, c.fields.dbus_name) << c.name;
      EXPECT_EQ(result.value().vendor_name, c.fields.vendor_name) << c.name;
      EXPECT_EQ(result.value().activation, c.fields.activation) << c.name;
    } else {
      EXPECT_EQ(result.error().exit_code(), c.code) << c.name;
      EXPECT_EQ(result.error().message(), c.message) << c.name;
    }
    EXPECT_EQ(log.take(), c.log) << c.name;
  }
}

TEST(ReadManifest, FileCases) {
  LogCapture log;
  TempDir dir;
  const auto code_of = [](const std::string& path) {
    Expected<ManifestFields, Failure> result = read_manifest(path);
    return result.has_value() ? ExitCode{0} : result.error().exit_code();
  };
  EXPECT_EQ(code_of(dir / "missing.json"), ExitCode{23});
  std::filesystem::create_symlink(dir / "missing.json", dir / "dangling.json");
  EXPECT_EQ(code_of(dir / "dangling.json"), ExitCode{23});
  EXPECT_TRUE(log.take().empty());

  EXPECT_EQ(code_of(dir.path().string()), ExitCode{21});
  EXPECT_EQ(log.take(), (LogRecords{{4, "Failed to read " + dir.path().string() + ": Is a directory (os error 21)"}}));

  // A FIFO would wait for a writer forever; it is refused at once.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(code_of(dir / "fifo"), ExitCode{21});
  EXPECT_EQ(log.take(), (LogRecords{{4, "Failed to read " + (dir / "fifo") + ": Invalid argument (os error 22)"}}));
  EXPECT_EQ(code_of("/dev/zero"), ExitCode{21});
  EXPECT_EQ(log.take(), (LogRecords{{4, "Failed to read /dev/zero: Invalid argument (os error 22)"}}));
}

TEST(ReadManifest, AtMost16MiBAreRead) {
  LogCapture log;
  TempDir dir;
  constexpr std::size_t limit = std::size_t{16} << 20U;
  const std::string text = test::activated_viewer_manifest();
  // Exactly at the limit, the rest whitespace: read and parsed.
  test::write_text_file(dir / "full.json", text + std::string(limit - text.size(), ' '));
  EXPECT_TRUE(read_manifest(dir / "full.json").has_value());
  EXPECT_EQ(log.take(), LogRecords{});
  // One byte more, or a sparse file of 3 GiB: refused on its size alone.
  for (const std::uintmax_t size : {std::uintmax_t{limit} + 1, std::uintmax_t{3} << 30U}) {
    test::write_text_file(dir / "large.json", text);
    std::filesystem::resize_file(dir / "large.json", size);
    Expected<ManifestFields, Failure> result = read_manifest(dir / "large.json");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().exit_code(), ExitCode{21});
    EXPECT_EQ(result.error().message(), "Invalid content in manifest file!");
    EXPECT_EQ(log.take(), (LogRecords{{7, "Manifest file " + (dir / "large.json") + " is " + std::to_string(size) +
                                              " bytes, more than 16777216"}}));
  }
}

}  // namespace
}  // namespace ondrel
