#include "effects/ChannelBytesLanes.h"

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

// Sixty-four pixels as four registers of sixteen, or as four planes of one channel each:
// a 4 × 4 transpose of the bytes within each group of four pixels, and one of the groups'
// words across the registers. Each transpose is its own inverse; planes are made in one
// order and turned back into pixels in the other.
struct FourRegisters {
  __m512i at[4];
};

LUMI_BYTE_PERMUTES_INLINE FourRegisters bytesTransposed(FourRegisters r) {
  const __m512i byChannel =
      _mm512_broadcast_i32x4(_mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
  for (int i = 0; i < 4; ++i)
    r.at[i] = _mm512_shuffle_epi8(r.at[i], byChannel);
  return r;
}

LUMI_BYTE_PERMUTES_INLINE FourRegisters wordsTransposed(const FourRegisters& r) {
  const __m512i low01 = _mm512_unpacklo_epi32(r.at[0], r.at[1]),
                low23 = _mm512_unpacklo_epi32(r.at[2], r.at[3]),
                high01 = _mm512_unpackhi_epi32(r.at[0], r.at[1]),
                high23 = _mm512_unpackhi_epi32(r.at[2], r.at[3]);
  return {{_mm512_unpacklo_epi64(low01, low23), _mm512_unpackhi_epi64(low01, low23),
           _mm512_unpacklo_epi64(high01, high23), _mm512_unpackhi_epi64(high01, high23)}};
}

// A plane of one channel through its table; 0 where the pixel is not shown.
LUMI_BYTE_PERMUTES_INLINE __m512i shownLookedUp(const WideTable& table, __m512i bytes,
                                                __mmask64 shown) {
  return _mm512_maskz_mov_epi8(shown, lookedUp(table, bytes, _mm512_movepi8_mask(bytes)));
}

// Sixty-four pixels a channel at a time: every byte of a register goes through one table.
LUMI_BYTE_PERMUTES int32_t lookUpSixtyFours(const uint8_t* source, uint8_t* target, int32_t count,
                                            const Tables& tables) {
  const WideTable red = wideTableOf(tables[0]), green = wideTableOf(tables[1]),
                  blue = wideTableOf(tables[2]);
  int32_t n = 0;
  for (; count - n >= 64; n += 64) {
    FourRegisters pixels;
    for (int i = 0; i < 4; ++i)
      pixels.at[i] = _mm512_loadu_si512(source + size_t(n + 16 * i) * 4);
    const FourRegisters planes = wordsTransposed(bytesTransposed(pixels));
    const __m512i alpha = planes.at[0];
    const __mmask64 shown = _mm512_test_epi8_mask(alpha, alpha);
    const FourRegisters results{{alpha, shownLookedUp(red, planes.at[1], shown),
                                 shownLookedUp(green, planes.at[2], shown),
                                 shownLookedUp(blue, planes.at[3], shown)}};
    const FourRegisters stored = bytesTransposed(wordsTransposed(results));
    for (int i = 0; i < 4; ++i)
      _mm512_storeu_si512(target + size_t(n + 16 * i) * 4, stored.at[i]);
  }
  return n;
}

} // namespace

LUMI_BYTE_PERMUTES int32_t lookUpWords(const uint8_t* source, uint8_t* target, int32_t count,
                                       const Tables& tables) {
  const int32_t planar = lookUpSixtyFours(source, target, count, tables);
  source += size_t(planar) * 4;
  target += size_t(planar) * 4;
  count -= planar;
  const WideTable red = wideTableOf(tables[0]), green = wideTableOf(tables[1]),
                  blue = wideTableOf(tables[2]);
  // Byte 1, 2 and 3 of each four.
  constexpr __mmask64 redBytes = 0x2222222222222222ull, greenBytes = redBytes << 1,
                      blueBytes = redBytes << 2;
  const __m512i alphaBits = _mm512_set1_epi32(0xff);
  for (int32_t n = 0; n < count; n += 16) {
    // The last pixels of the run load and store through a mask, never past its end.
    const __mmask16 inRun =
        count - n >= 16 ? __mmask16(0xffff) : __mmask16((1u << (count - n)) - 1);
    const __m512i words = _mm512_maskz_loadu_epi32(inRun, source + size_t(n) * 4);
    const __mmask64 highHalf = _mm512_movepi8_mask(words);
    __m512i result = _mm512_and_si512(words, alphaBits);
    result = _mm512_mask_mov_epi8(result, redBytes, lookedUp(red, words, highHalf));
    result = _mm512_mask_mov_epi8(result, greenBytes, lookedUp(green, words, highHalf));
    result = _mm512_mask_mov_epi8(result, blueBytes, lookedUp(blue, words, highHalf));
    const __mmask16 shown = _mm512_test_epi32_mask(words, alphaBits);
    _mm512_mask_storeu_epi32(target + size_t(n) * 4, inRun, _mm512_maskz_mov_epi32(shown, result));
  }
  return planar + count;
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
