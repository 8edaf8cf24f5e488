/*
 * Computes SHA-1 over a message that may arrive in pieces. SHA1Init must come first, then
 * SHA1Update for each piece in order, then SHA1Final once. Whole blocks go straight into
 * SHA1Transform, while a remainder under 64 bytes waits in the context's buffer. The bit count
 * also tells how full that buffer is.
 */
#include "web/SHA1.h"

#include <cstring>

namespace web {

namespace {

// `bits` must stay within 1 to 31, since a shift by 32 is undefined; the callers use 1, 5 and 30.
constexpr uint32_t rotl(uint32_t value, int bits) {
  return value << bits | value >> (32 - bits);
}

uint32_t bigEndianWord(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Index of the next free byte in the block buffer.
uint32_t bufferedBytes(const SHA1_CTX* context) {
  // Bits to bytes, modulo the block size: after 70 bytes the count is 560, and 70 & 63 gives 6.
  return (context->count[0] >> 3) & 63;
}

void addBits(SHA1_CTX* context, uint32_t length) {
  const uint32_t lowBefore = context->count[0];
  context->count[0] += length << 3;
  // A sum smaller than before means the low word wrapped. The top three bits that length << 3
  // pushes out are added to the high word below.
  if (context->count[0] < lowBefore) ++context->count[1];
  context->count[1] += length >> 29;
}

} // namespace

void SHA1Transform(uint32_t state[5], const uint8_t block[64]) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i)
    w[i] = bigEndianWord(block + 4 * i);
  for (int i = 16; i < 80; ++i)
    w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const uint32_t next = rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

void SHA1Init(SHA1_CTX* context) {
  context->state[0] = 0x67452301;
  context->state[1] = 0xEFCDAB89;
  context->state[2] = 0x98BADCFE;
  context->state[3] = 0x10325476;
  context->state[4] = 0xC3D2E1F0;
  context->count[0] = context->count[1] = 0;
  std::memset(context->buffer, 0, sizeof context->buffer);
}

void SHA1Update(SHA1_CTX* context, const uint8_t* data, uint32_t length) {
  // Read before addBits, which moves the count this is derived from.
  uint32_t used = bufferedBytes(context);
  addBits(context, length);
  uint32_t i = 0;
  if (used + length >= 64) {
    // With 60 bytes waiting and 10 new ones, 4 complete the block and the other 6 start the next
    // buffer.
    i = 64 - used;
    std::memcpy(context->buffer + used, data, i);
    SHA1Transform(context->state, context->buffer);
    for (; length - i >= 64; i += 64)
      SHA1Transform(context->state, data + i);
    used = 0;
  }
  if (length > i) std::memcpy(context->buffer + used, data + i, length - i);
}

void SHA1Final(uint8_t digest[kSHA1DigestLength], SHA1_CTX* context) {
  // The length is saved before padding, because SHA1Update counts the padding bits too.
  uint8_t lengthBytes[8];
  for (int i = 0; i < 4; ++i) {
    lengthBytes[i] = uint8_t(context->count[1] >> (24 - 8 * i));
    lengthBytes[4 + i] = uint8_t(context->count[0] >> (24 - 8 * i));
  }
  static const uint8_t pad[64] = {0x80};
  const uint32_t used = bufferedBytes(context);
  // Padding ends 8 bytes short of a block, leaving room for the length. With 55 bytes used it is
  // the single 0x80; with 60 it is 60 bytes, 4 to fill this block and 56 in the next.
  SHA1Update(context, pad, used < 56 ? 56 - used : 120 - used);
  SHA1Update(context, lengthBytes, 8);
  for (int i = 0; i < kSHA1DigestLength; ++i)
    digest[i] = uint8_t(context->state[i / 4] >> (24 - 8 * (i % 4)));
  // The context held the message's traces: leave nothing of it behind.
  volatile uint8_t* wipe = reinterpret_cast<volatile uint8_t*>(context);
  // The volatile pointer keeps the compiler from dropping these writes to a context that is not
  // read again.
  for (size_t i = 0; i < sizeof *context; ++i)
    wipe[i] = 0;
}

} // namespace web
