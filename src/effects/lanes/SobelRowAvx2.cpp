/*
 * Turns rows of four-byte pixels into integer greys and combines three neighbouring rows into
 * Sobel edge strengths, eight columns per step. paddedGreys fills a grey row shifted by one entry,
 * and magnitudes takes three such rows; columnSums instead goes straight from pixels to the
 * vertical half of the filter. Each returns how many columns it finished, a multiple of eight, so
 * the caller does the rest: at width 20 they return 16. Without x86-64 they return 0.
 */
#include "effects/lanes/SobelRowAvx2.h"

#if defined(__x86_64__)
#include "effects/lanes/Avx2Words.h"

namespace sobel_avx2 {
namespace {

LUMI_AVX2_INLINE __m256i loadInts(const int* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// n / 3 for 0 <= n <= 765: n × 43691 >> 17 is exact over that range.
LUMI_AVX2_INLINE __m256i thirdOf(__m256i n) {
  return _mm256_srli_epi32(_mm256_mullo_epi32(n, _mm256_set1_epi32(43691)), 17);
}

// float(sqrt(double(n)) / 255.0) of four of the eight squares.
LUMI_AVX2_INLINE __m128 magnitudeOf(__m128i squares) {
  const __m256d root = _mm256_sqrt_pd(_mm256_cvtepi32_pd(squares));
  return _mm256_cvtpd_ps(_mm256_div_pd(root, _mm256_set1_pd(255.0)));
}

// Byte 0 of each pixel is left out of the grey. The top byte needs no mask, as the logical shift
// by 24 already clears the bits above it.
LUMI_AVX2_INLINE __m256i greysOf(const uint8_t* row) {
  const __m256i byte = _mm256_set1_epi32(0xff);
  const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
  const __m256i r = _mm256_and_si256(_mm256_srli_epi32(words, 8), byte);
  const __m256i g = _mm256_and_si256(_mm256_srli_epi32(words, 16), byte);
  const __m256i b = _mm256_srli_epi32(words, 24);
  return thirdOf(_mm256_add_epi32(_mm256_add_epi32(r, g), b));
}

} // namespace

// Column x lands in out[x + 1]. out[0] and the entry after the last column are not written here,
// yet magnitudes reads both, so the caller has to fill them.
LUMI_AVX2 int paddedGreys(const uint8_t* row, int width, int* out) {
  int x = 0;
  for (; x + 8 <= width; x += 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 1), greysOf(row + size_t(x) * 4));
  return x;
}

// Unlike paddedGreys, column x lands at index x. Sums reach 4 × 255 = 1020 and differences span
// -255 to 255.
LUMI_AVX2 int columnSums(const uint8_t* before, const uint8_t* at, const uint8_t* after, int width,
                         int* sums, int* differences) {
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const size_t i = size_t(x) * 4;
    const __m256i top = greysOf(before + i), middle = greysOf(at + i), bottom = greysOf(after + i);
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(sums + x),
        _mm256_add_epi32(_mm256_add_epi32(top, bottom), _mm256_slli_epi32(middle, 1)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(differences + x), _mm256_sub_epi32(bottom, top));
  }
  return x;
}

LUMI_AVX2 int magnitudes(const int* above, const int* level, const int* below, int width,
                         float* edge) {
  int x = 0;
  // Centre column x sits at index x + 1, so the last block may read up to index width + 1: each
  // grey row needs width + 2 entries.
  for (; x + 8 <= width; x += 8) {
    const __m256i a0 = loadInts(above + x), a1 = loadInts(above + x + 1),
                  a2 = loadInts(above + x + 2);
    // The centre grey has weight 0 in both gradients, so it is not loaded.
    const __m256i l0 = loadInts(level + x), l2 = loadInts(level + x + 2);
    const __m256i b0 = loadInts(below + x), b1 = loadInts(below + x + 1),
                  b2 = loadInts(below + x + 2);
    const __m256i right = _mm256_add_epi32(_mm256_add_epi32(a2, b2), _mm256_slli_epi32(l2, 1));
    const __m256i left = _mm256_add_epi32(_mm256_add_epi32(a0, b0), _mm256_slli_epi32(l0, 1));
    const __m256i down = _mm256_add_epi32(_mm256_add_epi32(b0, b2), _mm256_slli_epi32(b1, 1));
    const __m256i up = _mm256_add_epi32(_mm256_add_epi32(a0, a2), _mm256_slli_epi32(a1, 1));
    const __m256i gx = _mm256_sub_epi32(right, left), gy = _mm256_sub_epi32(down, up);
    const __m256i squares =
        _mm256_add_epi32(_mm256_mullo_epi32(gx, gx), _mm256_mullo_epi32(gy, gy));
    // Four doubles fill a register, so the eight squares are rooted in two halves and rejoined in
    // column order.
    const __m128 low = magnitudeOf(_mm256_castsi256_si128(squares));
    const __m128 high = magnitudeOf(_mm256_extracti128_si256(squares, 1));
    const __m256 e = _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
    // A full black to white step gives gx = 1020, and 1020 / 255 = 4, hence the cap at 1.
    _mm256_storeu_ps(edge + x, _mm256_min_ps(e, _mm256_set1_ps(1.0f)));
  }
  return x;
}

} // namespace sobel_avx2

#else

namespace sobel_avx2 {

int paddedGreys(const uint8_t*, int, int*) {
  return 0;
}

int magnitudes(const int*, const int*, const int*, int, float*) {
  return 0;
}

int columnSums(const uint8_t*, const uint8_t*, const uint8_t*, int, int*, int*) {
  return 0;
}

} // namespace sobel_avx2

#endif
