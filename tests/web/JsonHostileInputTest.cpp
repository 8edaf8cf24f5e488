#include "web/CJSONDeserializer.h"
#include "web/TLJsonParser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace web;

namespace {

const std::string kSample =
    "{\"statuses\": [{\"id\": 9223372036854775807, \"text\": \"caf\\u00e9 \\uD83D\\uDE00\","
    " \"user\": {\"name\": \"Ann \xc3\xa9\", \"followers\": 1.5e3, \"verified\": true},"
    " \"geo\": null, \"tags\": [\"a\", \"b\\n\", -0.25E-2], \"truncated\": false}],"
    " \"next\": \"\\/path\\\\\"}";

void readBoth(const std::string& text) {
  TLJsonParser parser;
  const std::optional<JsonValue> strict = parser.objectWithString(text);
  EXPECT_EQ(strict.has_value(), parser.errorTrace().empty());
  CJSONDeserializer::deserializer()->deserialize(
      std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

} // namespace

// Cut replies are the common hostile input: every prefix must fail cleanly.
TEST(JsonHostileInputTest, EveryPrefixOfAReplyFailsCleanly) {
  TLJsonParser parser;
  ASSERT_TRUE(parser.objectWithString(kSample)) << parser.errorTraceDescription();
  for (size_t length = 0; length < kSample.size(); ++length) {
    const std::string prefix = kSample.substr(0, length);
    EXPECT_FALSE(parser.objectWithString(prefix)) << prefix;
    EXPECT_FALSE(parser.errorTrace().empty());
    readBoth(prefix);
  }
}

// A bounded, seeded mutation run in every build; the sanitizer fuzz targets go further.
TEST(JsonHostileInputTest, MutatedRepliesNeverCrash) {
  std::mt19937 random(19);
  static constexpr char kPieces[] =
      "[]{}\",:\\u0123456789eE+-.tfnlrsa \t\n\x00\x7f\xc3\xa9\xed\xff";
  const std::string alphabet(kPieces, sizeof kPieces - 1);
  for (int round = 0; round < 3000; ++round) {
    std::string text = kSample;
    const int edits = 1 + int(random() % 8);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const size_t at = random() % text.size();
      switch (random() % 3) {
      case 0:
        text[at] = alphabet[random() % alphabet.size()];
        break;
      case 1:
        text.erase(at, 1 + random() % 4);
        break;
      default:
        text.insert(at, 1 + random() % 3, alphabet[random() % alphabet.size()]);
        break;
      }
    }
    readBoth(text);
  }
}
