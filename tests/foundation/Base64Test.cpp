/*
 * Pins down the Base64 encoders and the decoder with fixed strings and round trips. encodeData
 * wraps the buffer-based encoder, which takes the capacity through size and puts the used length
 * there, while base64EncodingWithLineLength returns a string of its own. The two break lines
 * differently: the first puts CR LF after 72 characters, the second a single line feed after a
 * length the caller picks, with 0 for no breaks. The decoder is run on the output of both.
 */
#include "platform/foundation/Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace foundation;

namespace {

// Returns the encoded text cut to the length reported back, or an empty string on failure. Since
// empty input also gives an empty string, ok is there to tell the two apart.
std::string encodeData(const std::string& input, size_t capacity, bool* ok = nullptr) {
  std::string out(capacity, '\0');
  size_t size = capacity;
  const bool encoded = Base64EncodeData(input.data(), input.size(), out.data(), &size);
  if (ok) *ok = encoded;
  return encoded ? out.substr(0, size) : std::string();
}

std::string decode(const std::string& text) {
  const std::vector<uint8_t> bytes = dataWithBase64EncodedString(text);
  return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST(Base64Test, Rfc4648Vectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(encodeData(plain, 16), encoded) << plain;
    EXPECT_EQ(base64EncodingWithLineLength(std::string_view(plain), 0), encoded) << plain;
    EXPECT_EQ(decode(encoded), plain) << encoded;
  }
}

TEST(Base64Test, EncodeDataNeedsRoomForLinesOf72WithCrLf) {
  // A 20-byte digest needs 28 bytes: 27 alphabet characters and one pad.
  const std::string digest(20, '\x5a');
  bool ok = false;
  const std::string encoded = encodeData(digest, 32, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(encoded.size(), 28u);
  EXPECT_EQ(encoded.back(), '=');
  EXPECT_EQ(encoded.find('='), 27u);

  // One byte short of the 28 needed: the call must fail and leave both the size and the '#'
  // filling as they were.
  std::string tooSmall(27, '#');
  size_t size = tooSmall.size();
  EXPECT_FALSE(Base64EncodeData(digest.data(), digest.size(), tooSmall.data(), &size));
  EXPECT_EQ(size, 27u);
  EXPECT_EQ(tooSmall, std::string(27, '#'));

  // 54 bytes make 18 groups of 3, so 72 characters: one exactly full line, which still gets its CR
  // LF, 74 in all. 57 bytes make 76 characters, and the 4 on the second line get no break: 72 + 2
  // + 4 = 78.
  const std::string full = encodeData(std::string(54, 'x'), 200);
  EXPECT_EQ(full.size(), 74u);
  EXPECT_EQ(full.substr(72), "\r\n");
  const std::string spill = encodeData(std::string(57, 'x'), 200);
  EXPECT_EQ(spill.size(), 78u);
  EXPECT_EQ(spill.substr(72, 2), "\r\n");
  EXPECT_EQ(spill.find('\r', 74), std::string::npos);
  EXPECT_EQ(decode(spill), std::string(57, 'x'));

  size = 0;
  EXPECT_TRUE(Base64EncodeData("", 0, nullptr, &size));
  EXPECT_EQ(size, 0u);
}

TEST(Base64Test, LineLengthBreaksAfterEachFullLineIncludingTheLast) {
  const std::string twelve = "abcdefghijkl"; // 16 characters of Base64
  EXPECT_EQ(base64EncodingWithLineLength(std::string_view(twelve), 4), "YWJj\nZGVm\nZ2hp\namts\n");
  EXPECT_EQ(base64EncodingWithLineLength(std::string_view(twelve), 0), "YWJjZGVmZ2hpamts");
  EXPECT_EQ(base64EncodingWithLineLength(std::string_view(twelve), 8), "YWJjZGVm\nZ2hpamts\n");
  // A length that is not a multiple of four rounds up: 10 gives lines of 12.
  EXPECT_EQ(base64EncodingWithLineLength(std::string_view(twelve), 10), "YWJjZGVmZ2hp\namts");
  EXPECT_EQ(base64EncodingWithLineLength(std::string_view(""), 4), "");
}

TEST(Base64Test, DecoderSkipsForeignCharactersAndStopsAtThePad) {
  const std::pair<const char*, std::string> cases[] = {
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJDRA==", "ABCD"},
      {"Q U\nJD\r\nR A = =", "ABCD"},
      {"QUJD=QUJD", "ABC"},   // everything after the pad is ignored
      {"QUJDRA", "ABC"},      // an unclosed last pair is dropped
      {"QUJD-_RA==", "ABCD"}, // URL-safe characters are not in the alphabet
      {"Q===", ""},           // one character cannot make a byte
      {"", ""},
  };
  for (const auto& [text, bytes] : cases)
    EXPECT_EQ(decode(text), bytes) << text;
  EXPECT_EQ(decode("QUJD\xc3\xa9"), "") << "non-ASCII text decodes to nothing";
}

TEST(Base64Test, RoundTripsEveryByteValue) {
  std::vector<uint8_t> bytes(256);
  for (int i = 0; i < 256; ++i)
    bytes[i] = uint8_t(i);
  // 256 bytes are 85 groups of 3 and one byte over, so the text ends in two pads. 7 takes the
  // rounding path and gives lines of 8.
  for (uint32_t lineLength : {0u, 4u, 7u, 64u, 76u})
    EXPECT_EQ(dataWithBase64EncodedString(base64EncodingWithLineLength(bytes, lineLength)), bytes);
}
