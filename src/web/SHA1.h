#pragma once

#include <cstdint>

namespace web {

// SHA-1 (FIPS 180-1). The context is a plain record owned by the caller; SHA1Final
// wipes it.
struct SHA1_CTX {
  uint32_t state[5];
  uint32_t count[2]; // message length in bits, low word first
  uint8_t buffer[64];
};

constexpr int kSHA1DigestLength = 20;

void SHA1Init(SHA1_CTX* context);
void SHA1Update(SHA1_CTX* context, const uint8_t* data, uint32_t length);
void SHA1Final(uint8_t digest[kSHA1DigestLength], SHA1_CTX* context);
// Runs the compression function of one 64-byte block over the five chaining words.
void SHA1Transform(uint32_t state[5], const uint8_t block[64]);

} // namespace web
