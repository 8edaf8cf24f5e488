/*
 * Adds rows of bytes into 32-bit column sums, or slides the sums by adding one row and removing
 * another. Each entry point chooses at run time between AVX-512, AVX2 and SSE2 kernels, which all
 * give the same sums. The kernels take whole vector blocks first and finish the remaining columns
 * one by one, so n may be any length, and their unaligned loads and stores ask nothing of the
 * pointers. Sums are added to and never cleared here, so the caller must set them before the first
 * row.
 */
#include "kernels/ColumnSums.h"

#include "kernels/ProcessorFeatures.h"

#include <algorithm>
#include <immintrin.h>

namespace {

void addRowSse2(uint32_t* sums, const uint8_t* row, size_t n) {
  size_t i = 0;
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    // Interleaving with zero widens unsigned bytes to 16 bits, and doing it again below widens
    // them to 32.
    const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
    // Low halves before high ones, which keeps the four vectors in column order: words[0] holds
    // columns i to i + 3 and words[3] holds i + 12 to i + 15.
    const __m128i words[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                              _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
    for (int k = 0; k < 4; ++k) {
      __m128i* at = reinterpret_cast<__m128i*>(sums + i + size_t(k) * 4);
      _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), words[k]));
    }
  }
  for (; i < n; ++i)
    sums[i] += row[i];
}

// The target attribute compiles this for AVX2 whatever the build flags are, so it may run only
// after the processor check in the functions that dispatch to it.
__attribute__((target("avx2"))) void addRowAvx2(uint32_t* sums, const uint8_t* row, size_t n) {
  size_t i = 0;
  for (; i + 32 <= n; i += 32)
#pragma GCC unroll 4
    for (size_t k = 0; k < 32; k += 8) {
      // Loads exactly 8 bytes, so the last step of a block stops at the block's 32nd byte and
      // doesn't read beyond the row.
      const __m256i words =
          _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + i + k)));
      __m256i* at = reinterpret_cast<__m256i*>(sums + i + k);
      _mm256_storeu_si256(at, _mm256_add_epi32(_mm256_loadu_si256(at), words));
    }
  for (; i < n; ++i)
    sums[i] += row[i];
}

// The differences adding - removing as 16-bit lanes, widened with their sign.
void slideRowSse2(uint32_t* sums, const uint8_t* adding, const uint8_t* removing, size_t n) {
  size_t i = 0;
  const __m128i zero = _mm_setzero_si128();
  for (; i + 8 <= n; i += 8) {
    const __m128i in =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(adding + i)), zero);
    const __m128i out =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(removing + i)), zero);
    // Lies between -255 and 255, so it fits a signed 16-bit lane.
    const __m128i difference = _mm_sub_epi16(in, out);
    // Copies the sign bit through the lane, giving the upper half of the 32-bit value: -3 is
    // 0xFFFD with sign 0xFFFF, which interleave to 0xFFFFFFFD. Zeros in its place would add 65533.
    const __m128i sign = _mm_srai_epi16(difference, 15);
    const __m128i words[2] = {_mm_unpacklo_epi16(difference, sign),
                              _mm_unpackhi_epi16(difference, sign)};
    for (int k = 0; k < 2; ++k) {
      __m128i* at = reinterpret_cast<__m128i*>(sums + i + size_t(k) * 4);
      _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), words[k]));
    }
  }
  for (; i < n; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, so the order of the two steps doesn't affect the
    // result, and it matches the vector lanes above.
    sums[i] += adding[i];
    sums[i] -= removing[i];
  }
}

__attribute__((target("avx2"))) void slideRowAvx2(uint32_t* sums, const uint8_t* adding,
                                                  const uint8_t* removing, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i in =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(adding + i)));
    const __m256i out =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(removing + i)));
    __m256i* at = reinterpret_cast<__m256i*>(sums + i);
    _mm256_storeu_si256(at, _mm256_sub_epi32(_mm256_add_epi32(_mm256_loadu_si256(at), in), out));
  }
  for (; i < n; ++i) {
    sums[i] += adding[i];
    sums[i] -= removing[i];
  }
}

// The AVX2 forms sixteen sums at a time. GCC 12's AVX-512 widening starts from a register
// it calls uninitialised; the warning is kept quiet in between.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("avx2,avx512f"))) void addRowAvx512(uint32_t* sums, const uint8_t* row,
                                                          size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512i words =
        _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)));
    _mm512_storeu_si512(sums + i, _mm512_add_epi32(_mm512_loadu_si512(sums + i), words));
  }
  for (; i < n; ++i)
    sums[i] += row[i];
}

__attribute__((target("avx2,avx512f"))) void slideRowAvx512(uint32_t* sums, const uint8_t* adding,
                                                            const uint8_t* removing, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512i in =
        _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(adding + i)));
    const __m512i out =
        _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(removing + i)));
    _mm512_storeu_si512(sums + i,
                        _mm512_sub_epi32(_mm512_add_epi32(_mm512_loadu_si512(sums + i), in), out));
  }
  for (; i < n; ++i) {
    sums[i] += adding[i];
    sums[i] -= removing[i];
  }
}

// Up to eight rows summed in 16-bit lanes (8 × 255 fits) before they meet the sums, so
// the sums are read and written once per group rather than once per row.
__attribute__((target("avx2,avx512f"))) void addRowsAvx512(uint32_t* sums, const uint8_t* rows,
                                                           ptrdiff_t rowStep, int count, size_t n) {
  constexpr int kGroup = 8;
  for (int first = 0; first < count; first += kGroup) {
    // The last group takes what is left: 19 rows go as 8, 8 and 3. A count of zero or less adds
    // nothing.
    const int group = std::min(kGroup, count - first);
    // Widened before multiplying, so a long offset doesn't overflow int and a negative rowStep can
    // walk upwards through the image.
    const uint8_t* top = rows + ptrdiff_t(first) * rowStep;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
      __m256i words = _mm256_setzero_si256();
      for (int r = 0; r < group; ++r)
        words =
            _mm256_add_epi16(words, _mm256_cvtepu8_epi16(_mm_loadu_si128(
                                        reinterpret_cast<const __m128i*>(top + r * rowStep + i))));
      // Zero extension is right here because the group's totals are unsigned and at most 2040.
      _mm512_storeu_si512(
          sums + i, _mm512_add_epi32(_mm512_loadu_si512(sums + i), _mm512_cvtepu16_epi32(words)));
    }
    for (; i < n; ++i)
      for (int r = 0; r < group; ++r)
        sums[i] += top[r * rowStep + i];
  }
}

#pragma GCC diagnostic pop

// The foundation feature is enough, since the 16-bit additions in addRowsAvx512 use 256-bit AVX2
// registers. Those kernels are compiled for both features, so callers test AVX2 as well; capping
// AVX2 therefore turns the AVX-512 paths off too.
bool sumsUseAvx512() {
  return processor_features::has(processor_features::Feature::avx512f);
}

} // namespace

bool box_blurs_use_avx2() {
  return processor_features::has(processor_features::Feature::avx2);
}

void add_row_to_sums(uint32_t* sums, const uint8_t* row, size_t n) {
  if (box_blurs_use_avx2() && sumsUseAvx512())
    addRowAvx512(sums, row, n);
  else if (box_blurs_use_avx2())
    addRowAvx2(sums, row, n);
  else
    addRowSse2(sums, row, n);
}

void add_rows_to_sums(uint32_t* sums, const uint8_t* rows, ptrdiff_t rowStep, int count, size_t n) {
  if (box_blurs_use_avx2() && sumsUseAvx512()) {
    addRowsAvx512(sums, rows, rowStep, count, n);
    return;
  }
  // The narrower kernels have no grouped form, so the sums are read and written once for each row.
  for (int r = 0; r < count; ++r)
    add_row_to_sums(sums, rows + ptrdiff_t(r) * rowStep, n);
}

// The removed row must be one that was added earlier with the same bytes, or the sums drift away
// from the window they stand for.
void slide_row_sums(uint32_t* sums, const uint8_t* adding, const uint8_t* removing, size_t n) {
  if (box_blurs_use_avx2() && sumsUseAvx512())
    slideRowAvx512(sums, adding, removing, n);
  else if (box_blurs_use_avx2())
    slideRowAvx2(sums, adding, removing, n);
  else
    slideRowSse2(sums, adding, removing, n);
}
