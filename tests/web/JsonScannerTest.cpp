/*
 * Checks the lenient JSON reader, which takes the first value in its input, ignores what follows,
 * and returns an empty optional when it cannot read one. The read helper sends UTF-8 text through
 * the deserializer, while the encoding test gives raw UTF-16 and UTF-32 bytes to the same call.
 * One test drives the scanner directly, because only there can the scan position be observed.
 * Numbers are expected as doubles, hence 1.0 in the tables.
 */
#include "web/CJSONDeserializer.h"

#include "JsonPrinting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace web;

namespace {

// The span only views the bytes of text, which stays alive for the whole call.
std::optional<JsonValue> read(const std::string& text) {
  return CJSONDeserializer::deserializer()->deserialize(
      std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

JsonValue array(std::initializer_list<JsonValue> elements) {
  return JsonValue::Array(elements);
}

} // namespace

TEST(JsonScannerTest, LenientReadings) {
  const JsonValue null = JsonValue();
  // An empty optional here means the read failed, which differs from reading null. A comma may
  // trail but not lead. "[1-2]" is taken as one number whose conversion stops at the second sign,
  // giving 1, and "[-]" gives 0. An unpaired surrogate becomes U+FFFD, bytes EF BF BD; those
  // literals are split because "b" and "c" are hex digits.
  const struct {
    std::string text;
    std::optional<JsonValue> value;
  } cases[] = {
      {"[1,2,]", array({1.0, 2.0})},
      {"{\"a\":1,}", JsonValue::Dictionary{{"a", 1.0}}},
      {" { \"a\" : 1 , \"a\" : \"two\" } ", JsonValue::Dictionary{{"a", "two"}}},
      {"{}", JsonValue::Dictionary{}},
      {"[]", array({})},
      {"[,1]", std::nullopt},
      {"[1 2]", std::nullopt},
      {"{\"a\" 1}", std::nullopt},
      {"{a:1}", std::nullopt},
      {"123", 123.0},
      {"12345678901234567890", 12345678901234567890.0},
      {"[1e+5]", array({100000.0})}, // an exponent's sign may be a plus
      {"1e+5", 100000.0},
      {"[2.5E+2,1]", array({250.0, 1.0})},
      {"[1+5]", std::nullopt}, // elsewhere a plus ends the number
      {"[1e5]", array({100000.0})},
      {"[1-2]", array({1.0})},
      {"[-]", array({0.0})},
      {"[-1.5E2]", array({-150.0})},
      {"[1e400]", array({std::numeric_limits<double>::infinity()})},
      {"[true,false,null]", array({true, false, null})},
      {"[nul]", std::nullopt},
      {"[tru]", std::nullopt},
      {"{\"a\":tru}", std::nullopt},
      {"trux", std::nullopt},
      {"truex", true},
      {"[1] x", array({1.0})},
      {"[\"\\q\"]", array({"q"})},
      {"[\"\\u00e9\"]", array({"\xc3\xa9"})},
      {"[\"\\u00G9\"]", std::nullopt},
      {"[\"\\uD83D\\uDE00\"]", array({"\xf0\x9f\x98\x80"})},
      {"[\"a\\uDE00b\\uD83Dc\"]", array({"a\xef\xbf\xbd"
                                         "b\xef\xbf\xbd"
                                         "c"})},
      {"[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]", array({"\"\\/\b\f\n\r\t"})},
      {"[\"raw\ttab\"]", array({"raw\ttab"})},
      {"[\"\"]", array({""})},
      {"['single']", std::nullopt},
      {"[\"cut", std::nullopt},
      {"[\"cut\\", std::nullopt},
      {"[\"cut\\u00", std::nullopt},
      {"[1,", std::nullopt},
      {"{\"a\":", std::nullopt},
      {"[\"\xff\"]", std::nullopt}, // bytes that are not UTF-8 fail the string
      {"[\v1,\f2]", array({1.0, 2.0})},
      {"+1", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<JsonValue> value = read(c.text);
    EXPECT_EQ(value.has_value(), c.value.has_value()) << c.text;
    // A mismatch in presence is already recorded above, so values are compared only when both
    // exist.
    if (value && c.value) {
      EXPECT_EQ(*value, *c.value) << c.text;
    }
  }
}

TEST(JsonScannerTest, FailedContainersPutTheScanPositionBack) {
  CJSONScanner scanner;
  // The inner array breaks at "}", two containers down, so the failure has to travel out through
  // the object and the outer array.
  const std::string text = "  [1, {\"a\": [2,}, tru]";
  scanner.setData(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  JsonValue value;
  EXPECT_FALSE(scanner.scanJSONArray(&value));
  // Zero and not 2: the leading spaces are given back along with the brackets.
  EXPECT_EQ(scanner.scanLocation(), 0u);
  std::optional<JsonValue> object;
  // Starts on the space before "tru". The call returns true with an empty object and stops on the
  // "t", so a caller has to look at the object as well as the result.
  scanner.setScanLocation(text.find("tru") - 1);
  EXPECT_TRUE(scanner.scanJSONObject(&object)); // "tru"-style: nothing, nothing consumed
  EXPECT_FALSE(object);
  EXPECT_EQ(scanner.scanLocation(), text.find("tru"));
}

TEST(JsonScannerTest, RecognisesUtf16AndUtf32) {
  auto readBytes = [](std::vector<uint8_t> bytes) {
    return CJSONDeserializer::deserializer()->deserialize(bytes);
  };
  const JsonValue one = array({1.0});
  // The four inputs are "[1]" without a byte order mark. The zeros in the first four bytes tell
  // them apart: 5B 00 31 00 is UTF-16LE, 00 5B 00 31 UTF-16BE, 5B 00 00 00 UTF-32LE and 00 00 00
  // 5B UTF-32BE.
  EXPECT_EQ(readBytes({0x5B, 0, 0x31, 0, 0x5D, 0}), one);
  EXPECT_EQ(readBytes({0, 0x5B, 0, 0x31, 0, 0x5D}), one);
  EXPECT_EQ(readBytes({0x5B, 0, 0, 0, 0x31, 0, 0, 0, 0x5D, 0, 0, 0}), one);
  EXPECT_EQ(readBytes({0, 0, 0, 0x5B, 0, 0, 0, 0x31, 0, 0, 0, 0x5D}), one);
  // "é" and an emoji as a surrogate pair, in UTF-16LE.
  EXPECT_EQ(readBytes({0x5B, 0, 0x22, 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE, 0x22, 0, 0x5D, 0}),
            array({"\xc3\xa9\xf0\x9f\x98\x80"}));
  // Broken UTF-16 (a lone high surrogate, an odd length) leaves nothing to read.
  EXPECT_FALSE(readBytes({0x5B, 0, 0x22, 0, 0x3D, 0xD8, 0x22, 0, 0x5D, 0}));
  EXPECT_FALSE(readBytes({0x5B, 0, 0x31, 0, 0x5D}));
  // Read as UTF-32LE, the second unit is 0x110000, one past the last code point, 0x10FFFF.
  EXPECT_FALSE(readBytes({0x5B, 0, 0, 0, 0x00, 0x00, 0x11, 0x00}));
}

TEST(JsonScannerTest, NestingIsBounded) {
  const std::string ok = std::string(512, '[') + std::string(512, ']');
  EXPECT_TRUE(read(ok));
  EXPECT_FALSE(read(std::string(513, '[') + std::string(513, ']')));
  // Unclosed input would fail at any limit. The point here and below is that 100000 levels come
  // back as a failure at all, without using up the stack.
  EXPECT_FALSE(read(std::string(100000, '[')));
  std::string objects;
  for (int i = 0; i < 100000; ++i)
    objects += "{\"k\":";
  EXPECT_FALSE(read(objects));
}
