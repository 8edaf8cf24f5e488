/*
 * Checks the parser for .strings tables and the lookup built on it. parse turns text into a table
 * of keys and values, or returns nothing with an error that mentions a line. A Localization object
 * reads tables by name from its folder and gives the key itself back where the table or the key
 * cannot be used. The last test runs the parser over the tables in the source tree.
 */
#include "platform/foundation/Localization.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

using foundation::Localization;

TEST(Localization, ParsesTheClassicFormat) {
  // A raw string, so the backslashes reach the parser as written. \U takes four hex digits as a
  // UTF-16 unit: D83D and DE00 pair up to U+1F600, four bytes in UTF-8. \101 is octal for 65, the
  // letter A.
  const std::string text = R"(/* A block comment
   spanning lines with "quotes" = "inside"; */
// a line comment
"Sepia" = "Sépia";
"Quote \"inner\"" = "tab\there\nnew line \\ back";
"Unicode" = "\U00e9\u00E8";
"Emoji" = "\UD83D\UDE00";
"Octal" = "\101";
BareKey = bare.value;
"Same";
"Sepia" = "Last one wins";   "Two" = "on a line";
)";
  foundation::Error error;
  auto table = Localization::parse(text, &error);
  ASSERT_TRUE(table.has_value()) << error.message;
  const std::pair<const char*, const char*> expected[] = {
      {"Sepia", "Last one wins"},
      {"Quote \"inner\"", "tab\there\nnew line \\ back"},
      {"Unicode", "\xC3\xA9\xC3\xA8"},
      {"Emoji", "\xF0\x9F\x98\x80"},
      {"Octal", "A"},
      {"BareKey", "bare.value"},
      {"Same", "Same"},
      {"Two", "on a line"},
  };
  // Nine entries but eight keys, as Sepia occurs twice; the quoted words inside the comment must
  // not add one.
  EXPECT_EQ(table->size(), std::size(expected));
  for (const auto& [key, value] : expected)
    EXPECT_EQ((*table)[key], value) << key;
}

TEST(Localization, ReadsUtf16WithByteOrderMark) {
  // FF FE marks little-endian UTF-16, so each ASCII character follows as its own byte and then a
  // zero byte.
  std::string bytes = "\xFF\xFE";
  for (char c : std::string("\"a\" = \"b\";")) {
    bytes += c;
    bytes += '\0';
  }
  auto table = Localization::parse(bytes);
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ((*table)["a"], "b");
}

TEST(Localization, RejectsMalformedText) {
  const char* cases[] = {
      "\"a\" = \"b\"",      // no semicolon
      "\"a\" = \"b",        // unterminated string
      "/* never closed",    // unterminated comment
      "\"a\" = ;",          // no value
      "\"a\" \"b\";",       // no equals sign
      "= \"b\";",           // no key
      "\"a\" = \"\\U12\";", // short escape
  };
  for (const char* text : cases) {
    foundation::Error error;
    EXPECT_FALSE(Localization::parse(text, &error).has_value()) << text;
    EXPECT_NE(error.message.find("line"), std::string::npos) << text;
  }
  EXPECT_TRUE(Localization::parse("")->empty());
  EXPECT_TRUE(Localization::parse("  // only a comment\n")->empty());
}

TEST(Localization, LooksUpTablesAndReturnsTheKeyWhenMissing) {
  testsupport::TempDir dir;
  std::ofstream(dir.file("Localizable.strings")) << "\"Blur\" = \"Flou\";";
  std::ofstream(dir.file("Errors.strings")) << "\"Oops\" = \"Erreur\";";
  std::ofstream(dir.file("Broken.strings")) << "\"Blur\" = ";
  Localization strings(dir.path().string());
  EXPECT_EQ(strings.localizedString("Blur"), "Flou");
  EXPECT_EQ(strings.localizedString("Sharpen"), "Sharpen");
  EXPECT_EQ(strings.localizedString("Oops", "Errors"), "Erreur");
  EXPECT_EQ(strings.localizedString("Blur", "Errors"), "Blur");
  EXPECT_EQ(strings.localizedString("Blur", "Missing"), "Blur");
  EXPECT_EQ(strings.localizedString("Blur", "Broken"), "Blur");
  EXPECT_EQ(strings.localizedString("Blur", "../Localizable"), "Blur");
  // lookup shows a missing key as an empty result, which localizedString hides behind the key.
  EXPECT_FALSE(strings.lookup("Sharpen", "Localizable").has_value());
}

TEST(Localization, ShippedTablesParse) {
  const char* env = std::getenv("LUMI_SOURCE_DIR");
  // Without LUMI_SOURCE_DIR the root is found from this file's path: three parent steps lead from
  // tests/foundation/LocalizationTest.cpp through foundation and tests to the root.
  const std::filesystem::path source =
      env ? std::filesystem::path(env)
          : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
  const std::filesystem::path folder = source / "resources" / "strings";
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.path().extension() != ".strings") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    foundation::Error error;
    EXPECT_TRUE(Localization::parse(text, &error).has_value())
        << entry.path() << ": " << error.message;
  }
}
