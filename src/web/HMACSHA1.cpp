/*
 * Computes a keyed digest in two SHA-1 passes over one 64-byte key block: the inner pass hashes
 * the block XORed with 0x36 and then the text, the outer one the block XORed with 0x5C and then
 * the inner digest.
 */
#include "web/HMACSHA1.h"

#include "web/SHA1.h"

#include <algorithm>
#include <cstring>

namespace web {

namespace {

constexpr size_t kBlockSize = 64;

// SHA1Update takes 32-bit lengths; longer inputs go in slices.
void update(SHA1_CTX* context, const uint8_t* data, size_t length) {
  while (length > 0) {
    const uint32_t slice = uint32_t(std::min<size_t>(length, 0x40000000));
    SHA1Update(context, data, slice);
    data += slice;
    length -= slice;
  }
}

} // namespace

void hmac_sha1(const uint8_t* text, size_t textLength, const uint8_t* key, size_t keyLength,
               uint8_t digest[20]) {
  // The zero fill pads a short key to the block size; a key above 64 bytes becomes its 20-byte
  // digest followed by 44 zeros.
  uint8_t paddedKey[kBlockSize] = {};
  SHA1_CTX context;
  if (keyLength > kBlockSize) {
    SHA1Init(&context);
    update(&context, key, keyLength);
    SHA1Final(paddedKey, &context);
  } else if (keyLength > 0) {
    std::memcpy(paddedKey, key, keyLength);
  }

  uint8_t pad[kBlockSize];
  for (size_t i = 0; i < kBlockSize; ++i)
    pad[i] = paddedKey[i] ^ 0x36;
  uint8_t inner[kSHA1DigestLength];
  SHA1Init(&context);
  SHA1Update(&context, pad, kBlockSize);
  update(&context, text, textLength);
  SHA1Final(inner, &context);

  for (size_t i = 0; i < kBlockSize; ++i)
    pad[i] = paddedKey[i] ^ 0x5C;
  SHA1Init(&context);
  SHA1Update(&context, pad, kBlockSize);
  SHA1Update(&context, inner, kSHA1DigestLength);
  SHA1Final(digest, &context);
}

} // namespace web
