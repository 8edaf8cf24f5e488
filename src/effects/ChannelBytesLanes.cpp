#include "effects/ChannelBytesLanes.h"

#include <algorithm>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace channel_bytes_lanes {

#if defined(__x86_64__)

// GCC 12's AVX-512 intrinsics start from a register it calls uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#define LUMI_BYTE_PERMUTES __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#define LUMI_BYTE_PERMUTES_INLINE                                                                  \
  __attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline

__attribute__((target("avx2"))) int32_t flipWords(const uint8_t* source, uint8_t* target,
                                                  int32_t count, uint32_t mask) {
  const __m256i flips = _mm256_set1_epi32(int32_t(mask));
  const __m256i alphaBits = _mm256_set1_epi32(0xff);
  int32_t n = 0;
  for (; count - n >= 8; n += 8) {
    const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + n * 4));
    const __m256i clear =
        _mm256_cmpeq_epi32(_mm256_and_si256(words, alphaBits), _mm256_setzero_si256());
    const __m256i flipped = _mm256_xor_si256(words, flips);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + n * 4),
                        _mm256_andnot_si256(clear, flipped));
  }
  return n;
}

namespace {

// One channel's table as four registers of 64 bytes.
struct WideTable {
  __m512i quarter[4];
};

LUMI_BYTE_PERMUTES_INLINE WideTable wideTableOf(const std::array<uint8_t, 256>& table) {
  WideTable wide;
  for (int q = 0; q < 4; ++q)
    wide.quarter[q] = _mm512_loadu_si512(table.data() + 64 * q);
  return wide;
}

// Every byte of `bytes` looked up in the table: the low seven bits choose among two
// quarters, the high bit between the pairs.
LUMI_BYTE_PERMUTES_INLINE __m512i lookedUp(const WideTable& table, __m512i bytes,
                                           __mmask64 highHalf) {
  const __m512i low = _mm512_permutex2var_epi8(table.quarter[0], bytes, table.quarter[1]);
  const __m512i high = _mm512_permutex2var_epi8(table.quarter[2], bytes, table.quarter[3]);
  return _mm512_mask_blend_epi8(highHalf, low, high);
}

using Tables = std::array<std::array<uint8_t, 256>, 3>;

struct WideTables {
  WideTable red, green, blue;
};

// The pixels of `inRun` among the sixteen from `source` through the tables, stored at
// `target`; the others are neither read nor written. Every byte of the register goes
// through each table (two permutes and a blend); the channel's bytes keep its result.
LUMI_BYTE_PERMUTES_INLINE void lookUpSixteen(const uint8_t* source, uint8_t* target,
                                             __mmask16 inRun, const WideTables& tables) {
  // Byte 1, 2 and 3 of each four.
  constexpr __mmask64 redBytes = 0x2222222222222222ull, greenBytes = redBytes << 1,
                      blueBytes = redBytes << 2;
  const __m512i alphaBits = _mm512_set1_epi32(0xff);
  const __m512i words = _mm512_maskz_loadu_epi32(inRun, source);
  const __mmask64 highHalf = _mm512_movepi8_mask(words);
  __m512i result = _mm512_and_si512(words, alphaBits);
  result = _mm512_mask_mov_epi8(result, redBytes, lookedUp(tables.red, words, highHalf));
  result = _mm512_mask_mov_epi8(result, greenBytes, lookedUp(tables.green, words, highHalf));
  result = _mm512_mask_mov_epi8(result, blueBytes, lookedUp(tables.blue, words, highHalf));
  const __mmask16 shown = _mm512_test_epi32_mask(words, alphaBits);
  _mm512_mask_storeu_epi32(target, inRun, _mm512_maskz_mov_epi32(shown, result));
}

__mmask16 firstPixels(int32_t count) {
  return count >= 16 ? __mmask16(0xffff) : __mmask16((1u << count) - 1);
}

} // namespace

LUMI_BYTE_PERMUTES int32_t lookUpWords(const uint8_t* source, uint8_t* target, int32_t count,
                                       const Tables& tables) {
  const WideTables wide{wideTableOf(tables[0]), wideTableOf(tables[1]), wideTableOf(tables[2])};
  int32_t n = 0;
  // A store that straddles two cache lines costs about as much as the lookups: a short first
  // run brings the target to the start of a line.
  const uintptr_t intoLine = reinterpret_cast<uintptr_t>(target) % 64;
  if (intoLine != 0 && intoLine % 4 == 0) {
    n = std::min(count, int32_t((64 - intoLine) / 4));
    lookUpSixteen(source, target, firstPixels(n), wide);
  }
  for (; count - n >= 16; n += 16)
    lookUpSixteen(source + size_t(n) * 4, target + size_t(n) * 4, 0xffff, wide);
  // The last pixels of the run load and store through a mask, never past its end.
  if (n < count)
    lookUpSixteen(source + size_t(n) * 4, target + size_t(n) * 4, firstPixels(count - n), wide);
  return count;
}

#pragma GCC diagnostic pop

#else

int32_t flipWords(const uint8_t*, uint8_t*, int32_t, uint32_t) {
  return 0;
}

int32_t lookUpWords(const uint8_t*, uint8_t*, int32_t,
                    const std::array<std::array<uint8_t, 256>, 3>&) {
  return 0;
}

#endif

} // namespace channel_bytes_lanes
