#include "kernels/FastBlur.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <immintrin.h>
#include <vector>

#include "kernels/ColumnSums.h"
#include "kernels/GaussianBlur.h"
#include "kernels/ProcessorFeatures.h"
#include "kernels/WindowDivider.h"
#include "platform/foundation/ParallelRows.h"

namespace {

// Larger radii would overflow the 32-bit column sums; no image is that large.
constexpr int32_t kMaxBoxRadius = 1 << 22;
constexpr int kMinBandRows = 32;

struct BoxJob {
  const uint8_t* src;
  uint8_t* dst;
  int width, height;
  ptrdiff_t srcRow, dstRow;
  int srcStride, dstStride;
  int radiusY, radiusX;
  int srcOffset[3];
  int dstOffset[3];
};

int clampIndex(int64_t v, int last) {
  return v < 0 ? 0 : (v > last ? last : static_cast<int>(v));
}

// The packed box blur's pixel x from its four lanes' totals: floor(total / count) as
// floor(total × reciprocal + 2^-30) in double, exact while totals stay below 2^31 (so they
// convert as signed) and the count at most WindowDivider::kMaxDivisor: the product's
// error stays below 10^-13, and a quotient that is not whole lies at least 1 / count
// (over 6 × 10^-8) below the next integer. Bytes `first` .. first + 2 are written.
__attribute__((target("avx2"), always_inline)) inline void
packedPixel(__m128i total, __m256d scale, __m256d nudge, int first, uint8_t* out, int x) {
  const __m256d quotient = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(total), scale), nudge);
  const __m128i words = _mm256_cvttpd_epi32(quotient);
  const __m128i halves = _mm_packs_epi32(words, words);
  const uint32_t values = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(halves, halves)));
  // Byte stores only: reading the destination first would fault fresh pages in twice.
  uint8_t* pixel = out + size_t(x) * 4 + first;
  pixel[0] = uint8_t(values >> (8 * first));
  pixel[1] = uint8_t(values >> (8 * first + 8));
  pixel[2] = uint8_t(values >> (8 * first + 16));
}

// One output row of a packed box blur (a column sum per byte of 4-byte pixels), all four
// lanes at a time. Byte `kept` of every destination pixel is left as it is.
__attribute__((target("avx2"))) void packedRowAvx2(const uint32_t* sums, int w, int rx,
                                                   const uint32_t* firstTotals, double reciprocal,
                                                   int kept, uint8_t* out) {
  const int lastX = w - 1;
  __m128i total = _mm_loadu_si128(reinterpret_cast<const __m128i*>(firstTotals));
  const __m256d scale = _mm256_set1_pd(reciprocal);
  const __m256d nudge = _mm256_set1_pd(1.0 / double(1 << 30));
  const int first = kept == 0 ? 1 : 0;
  for (int x = 0; x < w; ++x) {
    packedPixel(total, scale, nudge, first, out, x);
    total = slideWindowTotals(total, sums, x, rx, lastX);
  }
}

// GCC 12's AVX-512 conversions start from a register it calls uninitialised; the warning
// is kept quiet in between.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// The quotients of two pixels' totals a and b, as packedPixel works them out.
__attribute__((target("avx2,avx512f,avx512bw,avx512vl"), always_inline)) inline __m256i
packedQuotients(__m128i a, __m128i b, __m512d scale, __m512d nudge) {
  const __m512d q =
      _mm512_add_pd(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm256_set_m128i(b, a)), scale), nudge);
  return _mm512_cvttpd_epi32(q);
}

// The bytes of four pixels' quotients, stored with one masked store that leaves the kept
// bytes untouched (and unread). Below 0 gives 0 and above 255 gives 255, as the packs of
// packedPixel.
__attribute__((target("avx2,avx512f,avx512bw,avx512vl"), always_inline)) inline void
storeFourQuotients(__m128i t0, __m128i t1, __m128i t2, __m128i t3, __m512d scale, __m512d nudge,
                   __mmask16 written, uint8_t* at) {
  const __m512i words =
      _mm512_inserti64x4(_mm512_castsi256_si512(packedQuotients(t0, t1, scale, nudge)),
                         packedQuotients(t2, t3, scale, nudge), 1);
  const __m128i bytes = _mm512_cvtusepi32_epi8(_mm512_max_epi32(words, _mm512_setzero_si512()));
  _mm_mask_storeu_epi8(at, written, bytes);
}

// Four pixels from x on with their windows clamped to the row; `total` moves on past them.
__attribute__((target("avx2,avx512f,avx512bw,avx512vl"), always_inline)) inline void
clampedFour(const uint32_t* sums, int x, int rx, int lastX, __m128i& total, __m512d scale,
            __m512d nudge, __mmask16 written, uint8_t* out) {
  const __m128i t0 = total;
  const __m128i t1 = slideWindowTotals(t0, sums, x, rx, lastX);
  const __m128i t2 = slideWindowTotals(t1, sums, x + 1, rx, lastX);
  const __m128i t3 = slideWindowTotals(t2, sums, x + 2, rx, lastX);
  total = slideWindowTotals(t3, sums, x + 3, rx, lastX);
  storeFourQuotients(t0, t1, t2, t3, scale, nudge, written, out + size_t(x) * 4);
}

// What one step of the window adds to the four lanes' totals.
__attribute__((target("avx2"), always_inline)) inline __m128i
windowChange(const uint32_t* entering, const uint32_t* leaving) {
  return _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(entering)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(leaving)));
}

// Windows of at most this many pixels have their quotients taken in float (below).
constexpr int64_t kMaxFloatWindow = 4096;

// The bytes of four pixels' quotients floor(total / count) in float: with totals below
// 2^24 (count × 255) the conversion is exact, the reciprocal and the product are each off
// by at most u = 2^-24 of themselves, so total × reciprocal is off by at most 2.0001u × 255
// < 3.1e-5, and adding the nudge by at most 256u < 1.6e-5 more. A whole quotient k thus
// lands in k + 1e-4 ± 4.7e-5, and one that is not whole lies at least 1 / count >= 2.4e-4
// below k + 1, so below k + 1 - 9e-5 after the nudge and the error: truncation gives k.
__attribute__((target("avx2,avx512f,avx512bw,avx512vl"), always_inline)) inline __m128i
fourQuotientBytes(__m128i t0, __m128i t1, __m128i t2, __m128i t3, __m512 scale, __m512 nudge) {
  const __m512i totals = _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_set_m128i(t1, t0)),
                                            _mm256_set_m128i(t3, t2), 1);
  const __m512 quotients = _mm512_add_ps(_mm512_mul_ps(_mm512_cvtepi32_ps(totals), scale), nudge);
  return _mm512_cvtusepi32_epi8(_mm512_cvttps_epi32(quotients));
}

// The inner stretch of packedRowAvx512 sixteen pixels at a time, quotients in float, one
// masked store per sixteen pixels; returns the first column left.
__attribute__((target("avx2,avx512f,avx512bw,avx512vl"))) int
innerSixteens(const uint32_t* sums, int x, int rx, int lastX, int64_t count, __m128i& total,
              int kept, uint8_t* out) {
  const __m512 scale = _mm512_set1_ps(1.0f / float(count)), nudge = _mm512_set1_ps(1e-4f);
  const __mmask64 written = kept == 0 ? 0xEEEEEEEEEEEEEEEEull : 0x7777777777777777ull;
  for (; x + rx + 16 <= lastX; x += 16) {
    const uint32_t* entering = sums + size_t(x + rx + 1) * 4;
    const uint32_t* leaving = sums + size_t(x - rx) * 4;
    __m128i bytes[4];
    for (int g = 0; g < 4; ++g, entering += 16, leaving += 16) {
      const __m128i t0 = total;
      const __m128i t1 = _mm_add_epi32(t0, windowChange(entering, leaving));
      const __m128i t2 = _mm_add_epi32(t1, windowChange(entering + 4, leaving + 4));
      const __m128i t3 = _mm_add_epi32(t2, windowChange(entering + 8, leaving + 8));
      total = _mm_add_epi32(t3, windowChange(entering + 12, leaving + 12));
      bytes[g] = fourQuotientBytes(t0, t1, t2, t3, scale, nudge);
    }
    __m512i all = _mm512_castsi128_si512(bytes[0]);
    all = _mm512_inserti32x4(all, bytes[1], 1);
    all = _mm512_inserti32x4(all, bytes[2], 2);
    all = _mm512_inserti32x4(all, bytes[3], 3);
    _mm512_mask_storeu_epi8(out + size_t(x) * 4, written, all);
  }
  return x;
}

// packedRowAvx2 four pixels at a time: their sixteen quotients in two 512-bit products,
// stored with one masked store that leaves the kept bytes untouched (and unread).
__attribute__((target("avx2,avx512f,avx512bw,avx512vl"))) void
packedRowAvx512(const uint32_t* sums, int w, int rx, const uint32_t* firstTotals, double reciprocal,
                int kept, uint8_t* out) {
  const int lastX = w - 1;
  __m128i total = _mm_loadu_si128(reinterpret_cast<const __m128i*>(firstTotals));
  const __m512d scale = _mm512_set1_pd(reciprocal);
  const __m512d nudge = _mm512_set1_pd(1.0 / double(1 << 30));
  const __mmask16 written = kept == 0 ? 0xEEEE : 0x7777;
  int x = 0;
  for (; x + 4 <= w && x < rx; x += 4)
    clampedFour(sums, x, rx, lastX, total, scale, nudge, written, out);
  // Where neither end of the window of any of the four pixels is clamped: the sums the
  // window takes in and leaves are read straight, their differences apart from the totals.
  // Integer sums, so the order of the additions changes nothing.
  const int64_t count = std::llround(1.0 / reciprocal);
  if (count <= kMaxFloatWindow) x = innerSixteens(sums, x, rx, lastX, count, total, kept, out);
  for (; x + rx + 4 <= lastX; x += 4) {
    const uint32_t* entering = sums + size_t(x + rx + 1) * 4;
    const uint32_t* leaving = sums + size_t(x - rx) * 4;
    const __m128i t0 = total;
    const __m128i t1 = _mm_add_epi32(t0, windowChange(entering, leaving));
    const __m128i t2 = _mm_add_epi32(t1, windowChange(entering + 4, leaving + 4));
    const __m128i t3 = _mm_add_epi32(t2, windowChange(entering + 8, leaving + 8));
    total = _mm_add_epi32(t3, windowChange(entering + 12, leaving + 12));
    storeFourQuotients(t0, t1, t2, t3, scale, nudge, written, out + size_t(x) * 4);
  }
  for (; x + 4 <= w; x += 4)
    clampedFour(sums, x, rx, lastX, total, scale, nudge, written, out);
  const int first = kept == 0 ? 1 : 0;
  for (; x < w; ++x) {
    packedPixel(total, _mm256_set1_pd(reciprocal), _mm256_set1_pd(1.0 / double(1 << 30)), first,
                out, x);
    total = slideWindowTotals(total, sums, x, rx, lastX);
  }
}

#pragma GCC diagnostic pop

void packedRow(const uint32_t* sums, int w, int rx, const uint32_t* firstTotals, double reciprocal,
               int kept, uint8_t* out) {
  if (processor_features::hasAvx512BwVl())
    packedRowAvx512(sums, w, rx, firstTotals, reciprocal, kept, out);
  else
    packedRowAvx2(sums, w, rx, firstTotals, reciprocal, kept, out);
}

// Rows first .. end - 1 of the box blur of C channels. `sums` holds width x C column
// sums, or with Packed (4-byte pixels) width x 4, one per source byte, so that a row is
// added and taken away as a run of bytes. Integer sums make the result independent of
// how rows are split into bands.
// Everything the pixel loop reads is copied into locals: byte stores may alias
// anything, and the compiler would otherwise reload the job after every store.
// With Copies > 1 each channel's value goes to Copies consecutive destination bytes.
template <int C, typename Total, int Copies, bool Packed, typename Divide>
void boxBlurRows(const BoxJob& job, int first, int end, uint32_t* sums, Divide divide,
                 double reciprocal = 0.0, const BlurRowDone* rowDone = nullptr) {
  const int w = job.width, lastX = job.width - 1, lastY = job.height - 1;
  const int ry = job.radiusY, rx = job.radiusX;
  const int srcStride = job.srcStride, dstStride = job.dstStride;
  const uint8_t* const src = job.src;
  uint8_t* const dst = job.dst;
  const ptrdiff_t srcRow = job.srcRow, dstRow = job.dstRow;
  int srcOffset[C], dstOffset[C], lane[C];
  for (int c = 0; c < C; ++c) {
    srcOffset[c] = job.srcOffset[c];
    dstOffset[c] = job.dstOffset[c];
    lane[c] = Packed ? srcOffset[c] : c;
  }
  constexpr int L = Packed ? 4 : C;
  const size_t rowSums = size_t(w) * L;

  // Column sums over rows first - ry .. first + ry, edge rows counted once per
  // clamped position.
  std::fill(sums, sums + rowSums, 0u);
  const int64_t top = int64_t(first) - ry, bottom = int64_t(first) + ry;
  const int lastWindowRow = clampIndex(bottom, lastY);
  for (int y = clampIndex(top, lastY); y <= lastWindowRow; ++y) {
    uint32_t weight = 1;
    if (y == 0 && top < 0) weight += static_cast<uint32_t>(-top);
    if (y == lastY && bottom > lastY) weight += static_cast<uint32_t>(bottom - lastY);
    const uint8_t* row = src + y * srcRow;
    if (Packed && weight == 1) {
      // The run of rows counted once, up to the last image row (which may count more).
      const int runEnd = std::min(lastWindowRow, lastY - 1);
      const int count = std::max(1, runEnd - y + 1);
      add_rows_to_sums(sums, row, srcRow, count, rowSums);
      y += count - 1;
      continue;
    }
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < C; ++c)
        sums[x * L + lane[c]] += weight * row[x * srcStride + srcOffset[c]];
  }

  const int inside = std::min(rx, lastX);
  for (int y = first; y < end; ++y) {
    Total total[C];
    for (int c = 0; c < C; ++c) {
      total[c] = static_cast<Total>(rx + 1) * sums[lane[c]];
      for (int i = 1; i <= inside; ++i)
        total[c] += sums[i * L + lane[c]];
      total[c] += static_cast<Total>(rx - inside) * sums[lastX * L + lane[c]];
    }
    uint8_t* out = dst + y * dstRow;
    if (Packed && reciprocal > 0.0) {
      // The fourth lane's total, of the byte no channel takes, is made as the others.
      uint32_t totals[4];
      for (int b = 0; b < 4; ++b) {
        totals[b] = uint32_t(rx + 1) * sums[b];
        for (int i = 1; i <= inside; ++i)
          totals[b] += sums[i * 4 + b];
        totals[b] += uint32_t(rx - inside) * sums[lastX * 4 + b];
      }
      packedRow(sums, w, rx, totals, reciprocal, srcOffset[0] == 0 ? 3 : 0, out);
    } else {
      for (int x = 0; x < w; ++x) {
        uint8_t* pixel = out + x * dstStride;
        const uint32_t* entering = sums + std::min(x + rx + 1, lastX) * L;
        const uint32_t* leaving = sums + std::max(x - rx, 0) * L;
        uint8_t values[C];
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c) {
          values[c] = static_cast<uint8_t>(divide(total[c]));
          total[c] += entering[lane[c]];
          total[c] -= leaving[lane[c]];
        }
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c)
          for (int k = 0; k < Copies; ++k)
            pixel[dstOffset[c] + k] = values[c];
      }
    }
    if (rowDone) (*rowDone)(y, out);
    if (y + 1 < end) {
      const uint8_t* adding = src + clampIndex(int64_t(y) + ry + 1, lastY) * srcRow;
      const uint8_t* removing = src + clampIndex(int64_t(y) - ry, lastY) * srcRow;
      if (Packed) {
        slide_row_sums(sums, adding, removing, rowSums);
        continue;
      }
      for (int x = 0; x < w; ++x) {
        const int at = x * srcStride;
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c) {
          sums[x * C + c] += adding[at + srcOffset[c]];
          sums[x * C + c] -= removing[at + srcOffset[c]];
        }
      }
    }
  }
}

// Clamps the radii to what the column sums hold.
BoxJob clampedRadii(BoxJob job) {
  job.radiusY = std::clamp(job.radiusY, 0, kMaxBoxRadius);
  job.radiusX = std::clamp(job.radiusX, 0, kMaxBoxRadius);
  return job;
}

// Rows first .. end - 1 of the box blur of C channels on the calling thread; the job's
// radii are already clamped. `callerScratch` serves as the column sums of a band starting
// at row 0 when the pixels are not packed.
template <int C, int Copies = 1>
void boxBlurBand(const BoxJob& job, int first, int end, uint32_t* callerScratch,
                 const BlurRowDone* rowDone = nullptr) {
  const uint64_t count = uint64_t(2 * job.radiusY + 1) * uint64_t(2 * job.radiusX + 1);
  const bool fastDivision = count <= WindowDivider::kMaxDivisor;
  // Three channels of 4-byte pixels keep a sum for every byte of a pixel.
  constexpr bool kPackable = C == 3 && Copies == 1;
  const bool packed = kPackable && job.srcStride == 4;
  const size_t sumsPerRow = size_t(job.width) * (packed ? 4 : C);
  // Packed rows of three consecutive channels written where they were read from.
  const bool vectorRows = packed && box_blurs_use_avx2() && fastDivision &&
                          count * 255 < (uint64_t(1) << 31) && job.dstStride == 4 &&
                          job.srcOffset[0] == job.dstOffset[0] &&
                          (job.srcOffset[0] == 0 || job.srcOffset[0] == 1);
  std::vector<uint32_t> ownSums;
  uint32_t* sums = callerScratch;
  if (sums == nullptr || first != 0 || packed) {
    ownSums.resize(sumsPerRow);
    sums = ownSums.data();
  }
  auto rows = [&]<bool Packed>() {
    if (fastDivision) {
      const WindowDivider divider(count);
      boxBlurRows<C, uint32_t, Copies, Packed>(
          job, first, end, sums, [divider](uint32_t t) { return uint32_t(divider.divide(t)); },
          vectorRows ? 1.0 / double(count) : 0.0, rowDone);
    } else {
      boxBlurRows<C, uint64_t, Copies, Packed>(
          job, first, end, sums, [count](uint64_t t) { return t / count; }, 0.0, rowDone);
    }
  };
  if constexpr (kPackable) {
    if (packed) {
      rows.template operator()<true>();
      return;
    }
  }
  rows.template operator()<false>();
}

template <int C, int Copies = 1> void boxBlur(BoxJob job, uint32_t* callerScratch) {
  if (job.width < 1 || job.height < 1) return;
  job = clampedRadii(job);
  const int minRows = std::max(kMinBandRows, 2 * job.radiusY + 1);
  foundation::runInRowBands(job.height, minRows, int64_t(job.width) * C, [&](int first, int end) {
    boxBlurBand<C, Copies>(job, first, end, callerScratch);
  });
}

BoxJob boxJob(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcRow,
              int32_t dstRow, int32_t srcStride, int32_t dstStride, int32_t radiusY,
              int32_t radiusX, int firstChannel) {
  return BoxJob{src,
                dst,
                width,
                height,
                srcRow,
                dstRow,
                srcStride,
                dstStride,
                radiusY,
                radiusX,
                {firstChannel, firstChannel + 1, firstChannel + 2},
                {firstChannel, firstChannel + 1, firstChannel + 2}};
}

// Grey sums of one row (bytes firstChannel .. + 2); with repeatLast the last column
// takes the value of the one before it. Four pixels at a time.
void rowSums(const uint8_t* row, int width, int firstChannel, bool repeatLast, int* out) {
  const __m128i byteMask = _mm_set1_epi32(0xFF);
  const int shift = firstChannel * 8;
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m128i pixels = _mm_srl_epi32(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x * 4)), _mm_cvtsi32_si128(shift));
    const __m128i sums =
        _mm_add_epi32(_mm_add_epi32(_mm_and_si128(pixels, byteMask),
                                    _mm_and_si128(_mm_srli_epi32(pixels, 8), byteMask)),
                      _mm_and_si128(_mm_srli_epi32(pixels, 16), byteMask));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), sums);
  }
  for (; x < width; ++x) {
    const uint8_t* p = row + x * 4 + firstChannel;
    out[x] = p[0] + p[1] + p[2];
  }
  if (repeatLast && width >= 2) out[width - 1] = out[width - 2];
}

int edgeValue(int gx, int gy) {
  const int magnitude = static_cast<int>(std::sqrt(static_cast<float>(gx * gx + gy * gy)));
  return 255 - std::min(magnitude, 255);
}

// edgeValue of the inner columns 1 .. width - 2 of a row with rows above and below, four
// at a time: the gradients are integers below 2^11, so their squares and the sum of
// those are exact in float, and sqrtps rounds as sqrtf does.
void innerEdgeValues(const int* above, const int* here, const int* below, int width, int* out) {
  auto load = [](const int* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  int x = 1;
  for (; x + 4 < width; x += 4) {
    const __m128i aLeft = load(above + x - 1), aMid = load(above + x), aRight = load(above + x + 1);
    const __m128i bLeft = load(below + x - 1), bMid = load(below + x), bRight = load(below + x + 1);
    const __m128i hLeft = load(here + x - 1), hRight = load(here + x + 1);
    const __m128i left = _mm_add_epi32(_mm_add_epi32(aLeft, bLeft), _mm_slli_epi32(hLeft, 1));
    const __m128i right = _mm_add_epi32(_mm_add_epi32(aRight, bRight), _mm_slli_epi32(hRight, 1));
    const __m128i top = _mm_add_epi32(_mm_add_epi32(aLeft, aRight), _mm_slli_epi32(aMid, 1));
    const __m128i bottom = _mm_add_epi32(_mm_add_epi32(bLeft, bRight), _mm_slli_epi32(bMid, 1));
    const __m128 gx = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_sub_epi32(left, right), 1));
    const __m128 gy = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_sub_epi32(top, bottom), 1));
    const __m128 squares = _mm_add_ps(_mm_mul_ps(gx, gx), _mm_mul_ps(gy, gy));
    // Magnitudes stay below 2^12: a 16-bit minimum of each lane's halves clamps it.
    const __m128i magnitudes = _mm_cvttps_epi32(_mm_sqrt_ps(squares));
    const __m128i clamped = _mm_min_epi16(magnitudes, _mm_set1_epi32(255));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_sub_epi32(_mm_set1_epi32(255), clamped));
  }
  for (; x + 1 < width; ++x) {
    const int gx = ((above[x - 1] + 2 * here[x - 1] + below[x - 1]) -
                    (above[x + 1] + 2 * here[x + 1] + below[x + 1])) >>
                   1;
    const int gy = ((above[x - 1] + 2 * above[x] + above[x + 1]) -
                    (below[x - 1] + 2 * below[x] + below[x + 1])) >>
                   1;
    out[x] = edgeValue(gx, gy);
  }
}

// Edge values of rows first .. end - 1, neighbours outside the image taking the centre
// pixel's value; write(x, y, edge) stores each.
template <typename Write>
void edgeRows(const uint8_t* src, ptrdiff_t srcRow, int width, int height, int firstChannel,
              bool repeatLast, int first, int end, Write write) {
  std::vector<int> above(width), here(width), below(width);
  if (first > 0) rowSums(src + (first - 1) * srcRow, width, firstChannel, repeatLast, above.data());
  rowSums(src + first * srcRow, width, firstChannel, repeatLast, here.data());
  std::vector<int> inner(width);
  for (int y = first; y < end; ++y) {
    const bool hasAbove = y > 0, hasBelow = y + 1 < height;
    if (hasBelow) rowSums(src + (y + 1) * srcRow, width, firstChannel, repeatLast, below.data());
    const bool fast = hasAbove && hasBelow && width >= 3;
    if (fast) {
      innerEdgeValues(above.data(), here.data(), below.data(), width, inner.data());
      for (int x = 1; x + 1 < width; ++x)
        write(x, y, static_cast<uint8_t>(inner[x]));
    }
    for (int x = 0; x < width; x = (fast && x == 0) ? width - 1 : x + 1) {
      const int centre = here[x];
      auto at = [&](int dx, int dy) {
        const int nx = x + dx;
        if (nx < 0 || nx >= width || (dy < 0 && !hasAbove) || (dy > 0 && !hasBelow)) return centre;
        return dy < 0 ? above[nx] : (dy > 0 ? below[nx] : here[nx]);
      };
      const int gx =
          ((at(-1, -1) + 2 * at(-1, 0) + at(-1, 1)) - (at(1, -1) + 2 * at(1, 0) + at(1, 1))) >> 1;
      const int gy =
          ((at(-1, -1) + 2 * at(0, -1) + at(1, -1)) - (at(-1, 1) + 2 * at(0, 1) + at(1, 1))) >> 1;
      write(x, y, static_cast<uint8_t>(edgeValue(gx, gy)));
    }
    std::swap(above, here);
    std::swap(here, below);
  }
}

void edgeMapARGB(const uint8_t* src, ptrdiff_t srcRow, uint8_t* dst, ptrdiff_t dstRow,
                 int dstStride, int width, int height, bool repeatLast) {
  if (width < 1 || height < 1) return;
  foundation::runInRowBands(height, kMinBandRows, width, [&](int first, int end) {
    edgeRows(src, srcRow, width, height, 1, repeatLast, first, end,
             [&](int x, int y, uint8_t edge) { dst[y * dstRow + x * dstStride] = edge; });
  });
}

// The three-byte variant's edge map: inner pixels only, 255 on the border.
template <typename Write>
void innerEdgeMapRGBA(const uint8_t* src, ptrdiff_t srcRow, int width, int height, bool repeatLast,
                      Write write) {
  if (width < 1 || height < 1) return;
  foundation::runInRowBands(height, kMinBandRows, width, [&](int first, int end) {
    edgeRows(src, srcRow, width, height, 0, repeatLast, first, end,
             [&](int x, int y, uint8_t edge) {
               const bool border = x == 0 || y == 0 || x == width - 1 || y == height - 1;
               write(x, y, border ? uint8_t(255) : edge);
             });
  });
}

void copyByteIntoNext(uint8_t* dst, ptrdiff_t dstRow, int width, int height, int from, int count) {
  foundation::runInRowBands(height, kMinBandRows, width, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      uint8_t* row = dst + y * dstRow;
      for (int x = 0; x < width; ++x)
        for (int c = 1; c <= count; ++c)
          row[x * 4 + from + c] = row[x * 4 + from];
    }
  });
}

// One line of the stack blur's triangle filter, integer exact:
// out[x] = sum over o of (r + 1 - |o|) in(x + o), edges clamped, divided by (r + 1)^2.
struct TriangleLine {
  uint64_t sum = 0, sumIn = 0, sumOut = 0;

  template <typename In> void start(In in, int radius) {
    sum = sumIn = sumOut = 0;
    for (int o = -radius; o <= radius; ++o)
      sum += uint64_t(radius + 1 - std::abs(o)) * in(o);
    for (int j = -radius; j <= 0; ++j)
      sumOut += in(j);
    for (int j = 1; j <= radius + 1; ++j)
      sumIn += in(j);
  }
  // Moves from position x to x + 1.
  template <typename In> void advance(In in, int x, int radius) {
    sum += sumIn;
    sum -= sumOut;
    sumOut += in(x + 1);
    sumOut -= in(x - radius);
    sumIn += in(x + radius + 2);
    sumIn -= in(x + 1);
  }
};

} // namespace

void fast_blur(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcRow,
               int32_t dstRow, int32_t srcStride, int32_t dstStride, int32_t radiusY,
               int32_t radiusX, uint32_t* scratch) {
  BoxJob job =
      boxJob(src, dst, width, height, srcRow, dstRow, srcStride, dstStride, radiusY, radiusX, 0);
  boxBlur<1>(job, scratch);
}

void fast_blur_argb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcRow,
                    int32_t dstRow, int32_t radiusY, int32_t radiusX) {
  boxBlur<3>(boxJob(src, dst, width, height, srcRow, dstRow, 4, 4, radiusY, radiusX, 1), nullptr);
}

void fast_blur_argb_rows(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                         int32_t srcRow, int32_t dstRow, int32_t radiusY, int32_t radiusX,
                         int32_t first, int32_t end) {
  first = std::max(first, 0);
  end = std::min(end, height);
  if (width < 1 || first >= end) return;
  const BoxJob job = boxJob(src, dst, width, height, srcRow, dstRow, 4, 4, radiusY, radiusX, 1);
  boxBlurBand<3>(clampedRadii(job), first, end, nullptr);
}

void fast_blur_argb_rows(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                         int32_t srcRow, int32_t dstRow, int32_t radiusY, int32_t radiusX,
                         int32_t first, int32_t end, const BlurRowDone& rowDone) {
  first = std::max(first, 0);
  end = std::min(end, height);
  if (width < 1 || first >= end) return;
  const BoxJob job = boxJob(src, dst, width, height, srcRow, dstRow, 4, 4, radiusY, radiusX, 1);
  boxBlurBand<3>(clampedRadii(job), first, end, nullptr, &rowDone);
}

void fast_blur_rgba(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcRow,
                    int32_t dstRow, int32_t radiusY, int32_t radiusX) {
  boxBlur<3>(boxJob(src, dst, width, height, srcRow, dstRow, 4, 4, radiusY, radiusX, 0), nullptr);
}

void fast_blur_mono(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcRow,
                    int32_t dstRow, int32_t radiusY, int32_t radiusX) {
  boxBlur<1>(boxJob(src, dst, width, height, srcRow, dstRow, 1, 1, radiusY, radiusX, 0), nullptr);
}

void edges_detection_argb_to_alpha_channel(const uint8_t* src, uint8_t* dst, int32_t width,
                                           int32_t height, int32_t row) {
  edgeMapARGB(src, row, dst, row, 4, width, height, false);
}

void edges_detection_rgba_to_alpha_channel(uint8_t* buffer, int32_t width, int32_t height,
                                           int32_t row) {
  // Bands read bytes 0..2 of neighbouring rows and write byte 3 only: no overlap.
  innerEdgeMapRGBA(buffer, row, width, height, false, [&](int x, int y, uint8_t edge) {
    buffer[ptrdiff_t(y) * row + x * 4 + 3] = edge;
  });
}

void fast_blur_ed_argb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcRow, int32_t dstRow, int32_t radiusY, int32_t radiusX) {
  if (width < 1 || height < 1) return;
  edgeMapARGB(src, srcRow, dst, dstRow, 4, width, height, true);
  // The blur of the edge map written straight into bytes 1, 2 and 3.
  boxBlur<1, 3>(boxJob(dst, dst + 1, width, height, dstRow, dstRow, 4, 4, radiusY, radiusX, 0),
                nullptr);
}

void fast_blur_ed_rgba(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcRow, int32_t dstRow, int32_t radiusY, int32_t radiusX) {
  if (width < 1 || height < 1) return;
  // The edge map goes to a plane of our own: the source is only read.
  std::vector<uint8_t> edges(size_t(width) * height);
  innerEdgeMapRGBA(src, srcRow, width, height, true,
                   [&](int x, int y, uint8_t edge) { edges[size_t(y) * width + x] = edge; });
  fast_blur(edges.data(), dst, width, height, width, dstRow, 1, 4, radiusY, radiusX, nullptr);
  copyByteIntoNext(dst, dstRow, width, height, 0, 2);
}

void edge_map_plane_argb(const uint8_t* src, uint8_t* plane, int32_t width, int32_t height,
                         int32_t srcRow) {
  edgeMapARGB(src, srcRow, plane, width, 1, width, height, true);
}

void fast_blur_ed_argb_gaussian(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                                int32_t srcRow, int32_t, int32_t, int32_t, const float* kernel,
                                int32_t kernelSize, int32_t step) {
  if (width < 1 || height < 1) return;
  const ptrdiff_t dstRow = ptrdiff_t(width) * 4;
  edgeMapARGB(src, srcRow, dst, dstRow, 4, width, height, true);
  gaussianBlur(dst, dst + 1, width, height, kernel, kernelSize, 4, 4, step);
  copyByteIntoNext(dst, dstRow, width, height, 1, 2);
}

void stack_blur(uint32_t* pixels, int32_t width, int32_t height, int32_t radius) {
  if (radius < 1 || width < 1 || height < 1 || pixels == nullptr) return;
  radius = std::min(radius, kMaxBoxRadius);
  const uint64_t divisor = uint64_t(radius + 1) * uint64_t(radius + 1);
  const int shifts[3] = {24, 16, 8};
  const size_t area = size_t(width) * height;
  std::vector<uint8_t> planes(area * 3);

  for (int y = 0; y < height; ++y) {
    const uint32_t* row = pixels + size_t(y) * width;
    for (int c = 0; c < 3; ++c) {
      auto in = [&](int x) -> uint64_t {
        return (row[clampIndex(x, width - 1)] >> shifts[c]) & 0xFF;
      };
      uint8_t* out = planes.data() + c * area + size_t(y) * width;
      TriangleLine line;
      line.start(in, radius);
      for (int x = 0; x < width; ++x) {
        out[x] = static_cast<uint8_t>(line.sum / divisor);
        line.advance(in, x, radius);
      }
    }
  }

  std::vector<uint8_t> result(area * 3);
  for (int c = 0; c < 3; ++c) {
    const uint8_t* plane = planes.data() + c * area;
    uint8_t* out = result.data() + c * area;
    for (int x = 0; x < width; ++x) {
      auto in = [&](int y) -> uint64_t {
        return plane[size_t(clampIndex(y, height - 1)) * width + x];
      };
      TriangleLine line;
      line.start(in, radius);
      for (int y = 0; y < height; ++y) {
        out[size_t(y) * width + x] = static_cast<uint8_t>(line.sum / divisor);
        line.advance(in, y, radius);
      }
    }
  }
  for (size_t i = 0; i < area; ++i)
    pixels[i] = (uint32_t(result[i]) << 24) | (uint32_t(result[area + i]) << 16) |
                (uint32_t(result[2 * area + i]) << 8) | 0xFFu;
}
