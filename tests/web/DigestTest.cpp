#include "web/HMACSHA1.h"
#include "web/SHA1.h"
#include "web/StringUUID.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

using namespace web;

namespace {

std::string hex(const uint8_t* bytes, size_t length) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

std::string sha1(const std::string& message, size_t sliceLength = 0) {
  SHA1_CTX context;
  SHA1Init(&context);
  const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
  if (sliceLength == 0) sliceLength = message.size() + 1;
  for (size_t i = 0; i < message.size(); i += sliceLength)
    SHA1Update(&context, bytes + i, uint32_t(std::min(sliceLength, message.size() - i)));
  uint8_t digest[20];
  SHA1Final(digest, &context);
  return hex(digest, 20);
}

std::string hmac(const std::string& key, const std::string& text) {
  uint8_t digest[20];
  hmac_sha1(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
            reinterpret_cast<const uint8_t*>(key.data()), key.size(), digest);
  return hex(digest, 20);
}

} // namespace

TEST(DigestTest, Sha1Fips180Vectors) {
  EXPECT_EQ(sha1(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(sha1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  const std::string twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(sha1(twoBlocks), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  // Fed in uneven slices the digest is the same.
  EXPECT_EQ(sha1(twoBlocks, 7), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(sha1(std::string(1000000, 'a'), 4096), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  // Lengths around the padding boundary (55, 56, 64 bytes).
  EXPECT_EQ(sha1(std::string(55, 'a')), "c1c8bbdc22796e28c0e15163d20899b65621d65a");
  EXPECT_EQ(sha1(std::string(56, 'a')), "c2db330f6083854c99d4b5bfb6e8f29f201be699");
  EXPECT_EQ(sha1(std::string(64, 'a')), "0098ba824b5c16427bd7a1122a5a442a25ec644d");
}

TEST(DigestTest, FinalWipesTheContext) {
  SHA1_CTX context;
  SHA1Init(&context);
  SHA1Update(&context, reinterpret_cast<const uint8_t*>("secret"), 6);
  uint8_t digest[20];
  SHA1Final(digest, &context);
  const auto* raw = reinterpret_cast<const uint8_t*>(&context);
  EXPECT_TRUE(std::all_of(raw, raw + sizeof context, [](uint8_t b) { return b == 0; }));
}

TEST(DigestTest, HmacSha1Rfc2202Vectors) {
  std::string key25;
  for (int i = 1; i <= 25; ++i)
    key25 += char(i);
  const struct {
    std::string key, text, digest;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {key25, std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {std::string(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {std::string(80, '\xaa'),
       "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hmac(c.key, c.text), c.digest) << c.text;
}

TEST(DigestTest, OnlyKeysLongerThanABlockAreHashedFirst) {
  auto digestOf = [](const std::string& key) {
    SHA1_CTX context;
    SHA1Init(&context);
    SHA1Update(&context, reinterpret_cast<const uint8_t*>(key.data()), uint32_t(key.size()));
    uint8_t digest[20];
    SHA1Final(digest, &context);
    return std::string(reinterpret_cast<char*>(digest), 20);
  };
  const std::string key64(64, 'k'), key65(65, 'k');
  EXPECT_EQ(hmac(key65, "text"), hmac(digestOf(key65), "text"));
  EXPECT_NE(hmac(key64, "text"), hmac(digestOf(key64), "text"));
}

TEST(DigestTest, NewUuidsAreUpperCaseVersion4AndDistinct) {
  const std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string uuid = stringWithNewUUID();
    ASSERT_TRUE(std::regex_match(uuid, shape)) << uuid;
    EXPECT_TRUE(seen.insert(uuid).second) << uuid;
  }
}
