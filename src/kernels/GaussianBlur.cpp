#include "kernels/GaussianBlur.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <immintrin.h>
#include <optional>

#include "kernels/GaussianPairSums.h"
#include "kernels/GaussianScratch.h"
#include "kernels/ProcessorFeatures.h"
#include "platform/foundation/ParallelRows.h"

namespace {

constexpr uint64_t kMinCachedRadius = 30;
constexpr uint64_t kPassMaxRadius = 100;
constexpr int kMinBandRows = 16;

// Weights for offsets -r .. r, normalised so that they sum to 1.
void fillGaussianRow(uint64_t r, float* row) {
  const double c = 1.0 / (double(r) * 2.5066282746310002 * double(r) * 0.25);
  const int64_t radius = static_cast<int64_t>(r);
  double sum = 0.0;
  for (int64_t k = -radius; k <= radius; ++k) {
    const float w = static_cast<float>(std::exp(-(double(k * k) * c)) * c);
    row[k + radius] = w;
    sum += w;
  }
  const float total = static_cast<float>(sum);
  for (int64_t i = 0; i <= 2 * radius; ++i)
    row[i] = row[i] / total;
}

// A radius-0 request has no Gaussian row; the identity kernel leaves pixels as they are.
const float kIdentityRow[1] = {1.0f};

int clampInt(int64_t v, int low, int high) {
  return v < low ? low : (v > high ? high : static_cast<int>(v));
}

using float8 = float __attribute__((vector_size(32)));
using float4 = float __attribute__((vector_size(16)));
using double4 = double __attribute__((vector_size(32)));

// out[i] = the sum over taps k, in kernel order and starting from 0, of
// double(taps[k][i] x kernel[k]) with the product in single precision: exactly the
// scalar sum, computed for sixteen outputs at a time with the sums kept in registers.
// Built for AVX2 as well, chosen at run time; the arithmetic is the same IEEE
// operations either way (no contraction), so the bytes are too.
// ThreadSanitizer cannot start a program whose loader runs an instrumented clone
// resolver, so its builds keep the default version only.
#if defined(__SANITIZE_THREAD__)
#define LUMI_AVX2_CLONES
#else
#define LUMI_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#endif
LUMI_AVX2_CLONES void convolveTaps(const float* const* taps, const float* kernel, int tapCount,
                                   int count, double* out) {
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    double4 s0 = {0, 0, 0, 0}, s1 = s0, s2 = s0, s3 = s0;
    for (int k = 0; k < tapCount; ++k) {
      const float w = kernel[k];
      const float8 weight = {w, w, w, w, w, w, w, w};
      float8 v0, v1;
      std::memcpy(&v0, taps[k] + i, sizeof v0);
      std::memcpy(&v1, taps[k] + i + 8, sizeof v1);
      const float8 p0 = v0 * weight, p1 = v1 * weight;
      s0 += __builtin_convertvector((float4){p0[0], p0[1], p0[2], p0[3]}, double4);
      s1 += __builtin_convertvector((float4){p0[4], p0[5], p0[6], p0[7]}, double4);
      s2 += __builtin_convertvector((float4){p1[0], p1[1], p1[2], p1[3]}, double4);
      s3 += __builtin_convertvector((float4){p1[4], p1[5], p1[6], p1[7]}, double4);
    }
    std::memcpy(out + i, &s0, sizeof s0);
    std::memcpy(out + i + 4, &s1, sizeof s1);
    std::memcpy(out + i + 8, &s2, sizeof s2);
    std::memcpy(out + i + 12, &s3, sizeof s3);
  }
  for (; i < count; ++i) {
    double sum = 0.0;
    for (int k = 0; k < tapCount; ++k)
      sum += double(taps[k][i] * kernel[k]);
    out[i] = sum;
  }
}

uint8_t truncatedByte(double sum) {
  return static_cast<uint8_t>(static_cast<int32_t>(sum));
}

// Position of tap `offset` (in grid cells) from grid cell `cell` along an axis of
// `cells` grid cells: mirrored about the centre when outside, and held inside in case
// the mirror is outside too (a kernel wider than the image).
int tapCell(int cell, int offset, int cells) {
  int at = cell + offset;
  if (at < 0 || at >= cells) at = cell - offset;
  return clampInt(at, 0, cells - 1);
}

struct GaussianJob {
  const uint8_t* src;
  uint8_t* dst;
  int width, height;
  const float* kernel;
  int taps, half;
  int srcStride, dstStride;
  int step;
  int gridWidth, gridHeight; // grid cells along x and y
  const int* channelOffsets;
  int channels;

  int reachBefore() const { return half; }
  int reachAfter() const { return taps - 1 - half; }
};

// Horizontal pass over grid rows first .. end - 1 into the grid-sized byte planes (one
// per channel). Rows and bands do not share sums, so the bytes do not depend on how the
// rows are split.
void horizontalPass(const GaussianJob& job, uint8_t* intermediate, int first, int end) {
  const int gw = job.gridWidth, h = job.half;
  const int innerFirst = std::min(job.reachBefore(), gw);
  const int innerEnd = std::max(innerFirst, gw - job.reachAfter());
  std::vector<float> line(gw);
  std::vector<double> sums(gw);
  std::vector<const float*> taps(job.taps);
  const size_t rowBytes = size_t(job.width) * job.srcStride;
  const size_t cellBytes = size_t(job.step) * job.srcStride;
  for (int c = 0; c < job.channels; ++c) {
    uint8_t* plane = intermediate + size_t(c) * gw * job.gridHeight;
    for (int gy = first; gy < end; ++gy) {
      const uint8_t* row = job.src + size_t(gy) * job.step * rowBytes + job.channelOffsets[c];
      for (int gx = 0; gx < gw; ++gx)
        line[gx] = float(row[gx * cellBytes]);
      // Cells whose taps all lie inside the row; the others mirror.
      for (int k = 0; k < job.taps; ++k)
        taps[k] = line.data() + innerFirst + (k - h);
      convolveTaps(taps.data(), job.kernel, job.taps, innerEnd - innerFirst,
                   sums.data() + innerFirst);
      for (int gx = 0; gx < gw; ++gx) {
        if (gx >= innerFirst && gx < innerEnd) continue;
        double sum = 0.0;
        for (int k = 0; k < job.taps; ++k)
          sum += double(line[tapCell(gx, k - h, gw)] * job.kernel[k]);
        sums[gx] = sum;
      }
      uint8_t* out = plane + size_t(gy) * gw;
      for (int gx = 0; gx < gw; ++gx)
        out[gx] = truncatedByte(sums[gx]);
    }
  }
}

// Vertical pass for output grid rows first .. end - 1. The intermediate rows they
// read are widened to floats once per band, in a ring that holds the tap window.
void verticalPass(const GaussianJob& job, const uint8_t* intermediate, int first, int end) {
  const int gw = job.gridWidth, gh = job.gridHeight, h = job.half;
  const int reach = std::max(job.reachBefore(), job.reachAfter());
  const int ringRows = std::min(2 * reach + 1, gh);
  std::vector<float> ring(size_t(ringRows) * gw);
  std::vector<double> sums(gw);
  std::vector<const float*> taps(job.taps);
  const size_t rowBytes = size_t(job.width) * job.dstStride;
  const size_t cellBytes = size_t(job.step) * job.dstStride;
  for (int c = 0; c < job.channels; ++c) {
    const uint8_t* plane = intermediate + size_t(c) * gw * gh;
    int nextRow = std::max(0, first - reach);
    for (int gy = first; gy < end; ++gy) {
      const int lastNeeded = std::min(gh - 1, gy + reach);
      for (; nextRow <= lastNeeded; ++nextRow) {
        const uint8_t* from = plane + size_t(nextRow) * gw;
        float* to = ring.data() + size_t(nextRow % ringRows) * gw;
        for (int gx = 0; gx < gw; ++gx)
          to[gx] = float(from[gx]);
      }
      for (int k = 0; k < job.taps; ++k)
        taps[k] = ring.data() + size_t(tapCell(gy, k - h, gh) % ringRows) * gw;
      convolveTaps(taps.data(), job.kernel, job.taps, gw, sums.data());
      uint8_t* out = job.dst + size_t(gy) * job.step * rowBytes + job.channelOffsets[c];
      for (int gx = 0; gx < gw; ++gx)
        out[gx * cellBytes] = truncatedByte(sums[gx]);
    }
  }
}

void separableGaussian(GaussianJob job) {
  if (job.width < 1 || job.height < 1 || job.kernel == nullptr || job.taps < 1) return;
  job.step = std::max(job.step, 1);
  job.half = (job.taps - 1) / 2;
  job.gridWidth = (job.width - 1) / job.step + 1;
  job.gridHeight = (job.height - 1) / job.step + 1;
  // Only grid pixels are read and written, so the intermediate holds the grid alone.
  std::vector<uint8_t> intermediate(size_t(job.gridWidth) * job.gridHeight * job.channels);
  const int64_t work = int64_t(job.gridWidth) * job.taps * job.channels;
  // The vertical pass reads rows of other bands: all horizontal rows first.
  foundation::runInRowBands(job.gridHeight, kMinBandRows, work, [&](int first, int end) {
    horizontalPass(job, intermediate.data(), first, end);
  });
  foundation::runInRowBands(job.gridHeight, kMinBandRows, work, [&](int first, int end) {
    verticalPass(job, intermediate.data(), first, end);
  });
}

} // namespace

const float* GaussianKernelCache::gaussianMatrixForRadius(uint64_t radius) {
  if (radius == 0) return kIdentityRow;
  if (radius > _maxRadius) {
    const uint64_t newMax = std::max(radius, kMinCachedRadius);
    _rows.reserve(newMax);
    for (uint64_t r = _maxRadius + 1; r <= newMax; ++r) {
      auto row = std::make_unique<float[]>(2 * r + 1);
      fillGaussianRow(r, row.get());
      _rows.push_back(std::move(row));
    }
    _maxRadius = newMax;
  }
  return _rows[radius - 1].get();
}

GaussianBlur& GaussianBlur::sharedGaussianBlur() {
  static GaussianBlur* sSharedGaussianBlur = new GaussianBlur();
  return *sSharedGaussianBlur;
}

GaussianBlur::GaussianBlur() {
  _cache.gaussianMatrixForRadius(kPassMaxRadius);
}

const float* GaussianBlur::gaussianMatrixForRadius(uint64_t radius) {
  return _cache.gaussianMatrixForRadius(radius);
}

void GaussianBlur::gaussianBlurFirstPassForData(const uint8_t* data, tex_t* texture,
                                                uint64_t radius, int32_t stepX, int32_t X,
                                                int32_t Y) {
  const int64_t r = static_cast<int64_t>(std::clamp<uint64_t>(radius, 1, kPassMaxRadius));
  const float* kernel = _cache.gaussianMatrixForRadius(static_cast<uint64_t>(r));
  const int step = std::max(stepX, 1);
  const int width = texture->width, height = texture->height;
  const int lastRow = std::max(height - step, 0);
  float sum[3] = {0, 0, 0};
  for (int64_t k = 0; k <= 2 * r; ++k) {
    int64_t j = int64_t(Y) - r * step + k * step;
    if (j < 0)
      j = 0;
    else if (j >= height)
      j = lastRow;
    const uint8_t* p = data + (size_t(j) * width + X) * 4;
    for (int c = 0; c < 3; ++c)
      sum[c] += float(p[c + 1]) * kernel[k];
  }
  uint8_t* out = texture->data + (size_t(Y) * width + X) * 4;
  for (int c = 0; c < 3; ++c)
    out[c + 1] = static_cast<uint8_t>(static_cast<int32_t>(sum[c]));
}

pixel_t GaussianBlur::gaussianBlurSecondPassForTexture(const tex_t* texture, uint64_t radius,
                                                       int32_t stepX, int32_t X, int32_t Y) {
  const int64_t r = static_cast<int64_t>(std::clamp<uint64_t>(radius, 1, kPassMaxRadius));
  const float* kernel = _cache.gaussianMatrixForRadius(static_cast<uint64_t>(r));
  const int step = std::max(stepX, 1);
  const int width = texture->width;
  // The first pass wrote grid columns only; past the right edge read the last of them.
  const int lastGridColumn = std::max(width - 1, 0) / step * step;
  const uint8_t* row = texture->data + size_t(Y) * width * 4;
  float sum[3] = {0, 0, 0};
  for (int64_t k = 0; k <= 2 * r; ++k) {
    int64_t i = int64_t(X) - r * step + k * step;
    if (i < 0)
      i = 0;
    else if (i >= width)
      i = lastGridColumn;
    const uint8_t* p = row + size_t(i) * 4;
    for (int c = 0; c < 3; ++c)
      sum[c] += float(p[c + 1]) * kernel[k];
  }
  pixel_t result;
  float* channels[3] = {&result.r, &result.g, &result.b};
  for (int c = 0; c < 3; ++c)
    *channels[c] = static_cast<float>((static_cast<int32_t>(sum[c]) & 0xFF) / 255.0);
  return result;
}

namespace {

// Grid pixels summed together: their sums stay in a small block while the taps go by.
constexpr int kChunkPixels = 16;
constexpr int kChunkFloats = kChunkPixels * 4;
constexpr int kPrefetchAhead = 4 * kChunkPixels * 4; // bytes

// Whether the row passes keep to the vector instructions every x86-64 processor has, even
// where AVX2 or AVX-512 is present (tests cap the level to check both give the same bytes).
bool baselineVectorsOnly() {
  return !processor_features::has(processor_features::Feature::avx2);
}

// acc[e] += float(bytes[e]) x weight over a run of whole pixels from taps[k] + offset (all four
// bytes; the first of each pixel is summed and ignored), for every tap in order: per lane the same
// single-precision product and sum as one pixel at a time (no fused multiply-add), with
// the sums kept in registers. The AVX2 version is chosen at run time where the processor
// has it; both give the same bytes.
__attribute__((target("avx2"))) void sumContiguousTapsAvx2(const uint8_t* const* taps,
                                                           ptrdiff_t offset, const float* kernel,
                                                           int tapCount, float* acc) {
  static_assert(kChunkFloats == 64);
  __m256 a[8];
  for (__m256& v : a)
    v = _mm256_setzero_ps();
  for (int k = 0; k < tapCount; ++k) {
    const __m256 weight = _mm256_set1_ps(kernel[k]);
    const uint8_t* p = taps[k] + offset;
    // The vertical pass reads one line from each of up to 201 rows: too many streams for
    // the hardware to foresee, so ask for the line a few chunks on.
    _mm_prefetch(reinterpret_cast<const char*>(p) + kPrefetchAhead, _MM_HINT_T0);
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
      const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8 * i));
      const __m256 values = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
      a[i] = _mm256_add_ps(a[i], _mm256_mul_ps(values, weight));
    }
  }
  for (int i = 0; i < 8; ++i)
    _mm256_storeu_ps(acc + 8 * i, a[i]);
}

// GCC's own headers leave a pass-through operand undefined on purpose.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f"))) void sumContiguousTapsAvx512(const uint8_t* const* taps,
                                                                ptrdiff_t offset,
                                                                const float* kernel, int tapCount,
                                                                float* acc) {
  __m512 a[4];
  for (__m512& v : a)
    v = _mm512_setzero_ps();
  for (int k = 0; k < tapCount; ++k) {
    const __m512 weight = _mm512_set1_ps(kernel[k]);
    const uint8_t* p = taps[k] + offset;
    _mm_prefetch(reinterpret_cast<const char*>(p) + kPrefetchAhead, _MM_HINT_T0);
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      const __m512 values = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(bytes));
      a[i] = _mm512_add_ps(a[i], _mm512_mul_ps(values, weight));
    }
  }
  for (int i = 0; i < 4; ++i)
    _mm512_storeu_ps(acc + 16 * i, a[i]);
}
#pragma GCC diagnostic pop

void sumContiguousTapsSse2(const uint8_t* const* taps, ptrdiff_t offset, const float* kernel,
                           int tapCount, float* acc) {
  __m128 a[16];
  for (__m128& v : a)
    v = _mm_setzero_ps();
  const __m128i zero = _mm_setzero_si128();
  for (int k = 0; k < tapCount; ++k) {
    const __m128 weight = _mm_set1_ps(kernel[k]);
    const uint8_t* p = taps[k] + offset;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      const __m128i low = _mm_unpacklo_epi8(bytes, zero);
      const __m128i high = _mm_unpackhi_epi8(bytes, zero);
      const __m128i words[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                                _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
#pragma GCC unroll 4
      for (int j = 0; j < 4; ++j)
        a[4 * i + j] = _mm_add_ps(a[4 * i + j], _mm_mul_ps(_mm_cvtepi32_ps(words[j]), weight));
    }
  }
  for (int i = 0; i < 16; ++i)
    _mm_storeu_ps(acc + 4 * i, a[i]);
}

void sumContiguousTaps(const uint8_t* const* taps, ptrdiff_t offset, const float* kernel,
                       int tapCount, float* acc) {
  const bool avx2 = processor_features::has(processor_features::Feature::avx2);
  const bool avx512 = processor_features::has(processor_features::Feature::avx512f);
  if (baselineVectorsOnly())
    sumContiguousTapsSse2(taps, offset, kernel, tapCount, acc);
  else if (avx512)
    sumContiguousTapsAvx512(taps, offset, kernel, tapCount, acc);
  else if (avx2)
    sumContiguousTapsAvx2(taps, offset, kernel, tapCount, acc);
  else
    sumContiguousTapsSse2(taps, offset, kernel, tapCount, acc);
}

} // namespace

namespace {

int64_t passRadius(uint64_t radius) {
  return static_cast<int64_t>(std::clamp<uint64_t>(radius, 1, kPassMaxRadius));
}

// The source rows the first pass of row Y reads at radius r, edges held.
void firstPassTapRows(const uint8_t* data, int width, int height, int step, int64_t r, int Y,
                      const uint8_t** rows) {
  const int lastRow = std::max(height - step, 0);
  for (int64_t k = 0; k <= 2 * r; ++k) {
    int64_t j = int64_t(Y) - r * step + k * step;
    if (j < 0)
      j = 0;
    else if (j >= height)
      j = lastRow;
    rows[k] = data + size_t(j) * size_t(width) * 4;
  }
}

// Which of a chunk's pixels take their sums: all, or those of one radius.
// With `lesser` (not 0) also those of that smaller radius, summed at once with the others.
struct ChunkLanes {
  const uint8_t* radii = nullptr; // of the chunk's first pixel; null: all
  uint8_t radius = 0;
  uint8_t lesser = 0;

  bool takes(int i) const {
    return radii == nullptr || radii[i] == radius || (lesser != 0 && radii[i] == lesser);
  }
};

// First-pass sums of the n grid pixels from grid column `first` (n <= kChunkPixels) into
// their texels of `out` (the texture row).
void firstPassChunk(const uint8_t* const* rows, const float* kernel, int taps, int step, int first,
                    int n, uint8_t* out, ChunkLanes lanes) {
  float acc[kChunkFloats] = {};
  if (step == 1 && n == kChunkPixels) {
    sumContiguousTaps(rows, ptrdiff_t(first) * 4, kernel, taps, acc);
  } else {
    for (int k = 0; k < taps; ++k)
      for (int i = 0; i < n; ++i) {
        const uint8_t* p = rows[k] + size_t(first + i) * size_t(step) * 4;
        for (int c = 1; c < 4; ++c)
          acc[4 * i + c] += float(p[c]) * kernel[k];
      }
  }
  for (int i = 0; i < n; ++i) {
    if (!lanes.takes(i)) continue;
    uint8_t* o = out + size_t(first + i) * size_t(step) * 4;
    for (int c = 1; c < 4; ++c)
      o[c] = static_cast<uint8_t>(static_cast<int32_t>(acc[4 * i + c]));
  }
}

// ---- sums over planes of floats -------------------------------------------------------------
// The blocked first pass and the second pass widen their bytes to floats once, into three
// planes (red, green, blue) without the unused first byte, and then sum taps of floats.

using FloatChunk = float __attribute__((vector_size(kChunkPixels * sizeof(float))));

// acc[c × kChunkPixels + i] = the sum over taps k, in order and from 0, of
// first[k × tapStride + c × planeStride + i] × kernel[k] in single precision, for the
// three planes c and the kChunkPixels lanes i: per lane exactly the scalar sum.
inline __attribute__((always_inline)) void
sumPlanarTapsBody(const float* first, ptrdiff_t tapStride, ptrdiff_t planeStride,
                  const float* kernel, int tapCount, float* acc) {
  FloatChunk r = {}, g = {}, b = {};
  for (int k = 0; k < tapCount; ++k) {
    const float w = kernel[k];
    const float* p = first + ptrdiff_t(k) * tapStride;
    FloatChunk vr, vg, vb;
    std::memcpy(&vr, p, sizeof vr);
    std::memcpy(&vg, p + planeStride, sizeof vg);
    std::memcpy(&vb, p + 2 * planeStride, sizeof vb);
    r += vr * w;
    g += vg * w;
    b += vb * w;
  }
  std::memcpy(acc, &r, sizeof r);
  std::memcpy(acc + kChunkPixels, &g, sizeof g);
  std::memcpy(acc + 2 * kChunkPixels, &b, sizeof b);
}

__attribute__((target("avx512f"))) void sumPlanarTapsAvx512(const float* first, ptrdiff_t tapStride,
                                                            ptrdiff_t planeStride,
                                                            const float* kernel, int tapCount,
                                                            float* acc) {
  sumPlanarTapsBody(first, tapStride, planeStride, kernel, tapCount, acc);
}

__attribute__((target("avx2"))) void sumPlanarTapsAvx2(const float* first, ptrdiff_t tapStride,
                                                       ptrdiff_t planeStride, const float* kernel,
                                                       int tapCount, float* acc) {
  sumPlanarTapsBody(first, tapStride, planeStride, kernel, tapCount, acc);
}

void sumPlanarTapsBaseline(const float* first, ptrdiff_t tapStride, ptrdiff_t planeStride,
                           const float* kernel, int tapCount, float* acc) {
  sumPlanarTapsBody(first, tapStride, planeStride, kernel, tapCount, acc);
}

void sumPlanarTaps(const float* first, ptrdiff_t tapStride, ptrdiff_t planeStride,
                   const float* kernel, int tapCount, float* acc) {
  const bool avx2 = processor_features::has(processor_features::Feature::avx2);
  const bool avx512 = processor_features::has(processor_features::Feature::avx512f);
  if (baselineVectorsOnly())
    sumPlanarTapsBaseline(first, tapStride, planeStride, kernel, tapCount, acc);
  else if (avx512)
    sumPlanarTapsAvx512(first, tapStride, planeStride, kernel, tapCount, acc);
  else if (avx2)
    sumPlanarTapsAvx2(first, tapStride, planeStride, kernel, tapCount, acc);
  else
    sumPlanarTapsBaseline(first, tapStride, planeStride, kernel, tapCount, acc);
}

// Chunks summed by one call of sumPlanarTapsWide: grid pixels side by side along a plane.
constexpr int kWideChunks = 4;
static_assert(kWideChunks == GaussianPairSums::kChunks && kChunkPixels == GaussianPairSums::kLanes);
constexpr int kWidePixels = kWideChunks * kChunkPixels;

// sumPlanarTapsBody for `Chunks` chunks side by side (chunk j's lanes start j × kChunkPixels
// floats after `first`), their sums into acc + j × 3 × kChunkPixels. Every lane adds the same
// products in the same order; the independent sums only keep more adders busy at once.
template <int Chunks>
inline __attribute__((always_inline)) void
sumPlanarTapsSideBySide(const float* first, ptrdiff_t tapStride, ptrdiff_t planeStride,
                        const float* kernel, int tapCount, float* acc) {
  FloatChunk sums[3 * Chunks] = {};
  for (int k = 0; k < tapCount; ++k) {
    const float w = kernel[k];
    const float* p = first + ptrdiff_t(k) * tapStride;
#pragma GCC unroll 16
    for (int s = 0; s < 3 * Chunks; ++s) {
      FloatChunk v;
      std::memcpy(&v, p + (s / Chunks) * planeStride + (s % Chunks) * kChunkPixels, sizeof v);
      sums[s] += v * w;
    }
  }
#pragma GCC unroll 16
  for (int s = 0; s < 3 * Chunks; ++s)
    std::memcpy(acc + (s % Chunks) * 3 * kChunkPixels + (s / Chunks) * kChunkPixels, &sums[s],
                sizeof sums[s]);
}

__attribute__((target("avx512f"))) void
sumPlanarTapsWideAvx512(const float* first, ptrdiff_t tapStride, ptrdiff_t planeStride,
                        const float* kernel, int tapCount, float* acc) {
  sumPlanarTapsSideBySide<kWideChunks>(first, tapStride, planeStride, kernel, tapCount, acc);
}

// AVX2 has half the registers: two chunks at a time keep their sums in them.
__attribute__((target("avx2"))) void sumPlanarTapsWideAvx2(const float* first, ptrdiff_t tapStride,
                                                           ptrdiff_t planeStride,
                                                           const float* kernel, int tapCount,
                                                           float* acc) {
  for (int j = 0; j < kWideChunks; j += 2)
    sumPlanarTapsSideBySide<2>(first + j * kChunkPixels, tapStride, planeStride, kernel, tapCount,
                               acc + j * 3 * kChunkPixels);
}

// sumPlanarTapsWideAvx512 for two output rows at once: the first's taps from `first`, the
// second's one tap row further on. Each tap row is loaded once for both; every lane still adds
// its own row's products in kernel order.
__attribute__((target("avx512f"))) void
sumPlanarTapsWideRowPairAvx512(const float* first, ptrdiff_t tapStride, ptrdiff_t planeStride,
                               const float* kernel, int tapCount, float* acc, float* nextAcc) {
  constexpr int kSums = 3 * kWideChunks;
  ptrdiff_t offsets[kSums];
  for (int s = 0; s < kSums; ++s)
    offsets[s] = (s / kWideChunks) * planeStride + (s % kWideChunks) * kChunkPixels;
  FloatChunk sums[kSums] = {}, nextSums[kSums] = {};
  const float w0 = kernel[0];
#pragma GCC unroll 16
  for (int s = 0; s < kSums; ++s) {
    FloatChunk v;
    std::memcpy(&v, first + offsets[s], sizeof v);
    sums[s] += v * w0;
  }
  for (int t = 1; t < tapCount; ++t) {
    const float w = kernel[t], nextW = kernel[t - 1];
    const float* p = first + ptrdiff_t(t) * tapStride;
#pragma GCC unroll 16
    for (int s = 0; s < kSums; ++s) {
      FloatChunk v;
      std::memcpy(&v, p + offsets[s], sizeof v);
      sums[s] += v * w;
      nextSums[s] += v * nextW;
    }
  }
  const float last = kernel[tapCount - 1];
  const float* p = first + ptrdiff_t(tapCount) * tapStride;
#pragma GCC unroll 16
  for (int s = 0; s < kSums; ++s) {
    FloatChunk v;
    std::memcpy(&v, p + offsets[s], sizeof v);
    nextSums[s] += v * last;
  }
#pragma GCC unroll 16
  for (int s = 0; s < kSums; ++s) {
    const ptrdiff_t at = (s % kWideChunks) * 3 * kChunkPixels + (s / kWideChunks) * kChunkPixels;
    std::memcpy(acc + at, &sums[s], sizeof sums[s]);
    std::memcpy(nextAcc + at, &nextSums[s], sizeof nextSums[s]);
  }
}

// sumPlanarTaps of kWideChunks chunks side by side, chunk j's sums at acc + j × 3 ×
// kChunkPixels.
void sumPlanarTapsWide(const float* first, ptrdiff_t tapStride, ptrdiff_t planeStride,
                       const float* kernel, int tapCount, float* acc) {
  const bool avx2 = processor_features::has(processor_features::Feature::avx2);
  const bool avx512 = processor_features::has(processor_features::Feature::avx512f);
  const bool baseline = baselineVectorsOnly();
  if (!baseline && avx512) {
    sumPlanarTapsWideAvx512(first, tapStride, planeStride, kernel, tapCount, acc);
  } else if (!baseline && avx2) {
    sumPlanarTapsWideAvx2(first, tapStride, planeStride, kernel, tapCount, acc);
  } else {
    for (int j = 0; j < kWideChunks; ++j)
      sumPlanarTapsBaseline(first + j * kChunkPixels, tapStride, planeStride, kernel, tapCount,
                            acc + j * 3 * kChunkPixels);
  }
}

using LaneMask = int32_t __attribute__((vector_size(kChunkPixels * sizeof(int32_t))));

// sumPlanarTaps over the 2R + 1 taps of radius R (from `first`, at offset -R), where the
// lanes set in `lesserLanes` (all bits) take the kernel of radius r < R instead: their weight is
// 0 at the taps beyond r, and adding x × 0 = +0 leaves a sum of non-negative terms as it is,
// so each lane's sum is exactly its own radius's.
inline __attribute__((always_inline)) void
sumPlanarTapPairBody(const float* first, ptrdiff_t tapStride, ptrdiff_t planeStride,
                     const float* kernel, int R, const float* lesserKernel, int r,
                     const int32_t* lesserLanes, float* acc) {
  LaneMask lesser;
  std::memcpy(&lesser, lesserLanes, sizeof lesser);
  FloatChunk red = {}, green = {}, blue = {};
  for (int k = 0; k <= 2 * R; ++k) {
    const int d = k - R;
    const float lesserWeight = d >= -r && d <= r ? lesserKernel[d + r] : 0.0f;
    const LaneMask wide = LaneMask{} + std::bit_cast<int32_t>(kernel[k]);
    const LaneMask narrow = LaneMask{} + std::bit_cast<int32_t>(lesserWeight);
    const FloatChunk w = FloatChunk((wide & ~lesser) | (narrow & lesser));
    const float* p = first + ptrdiff_t(k) * tapStride;
    FloatChunk vr, vg, vb;
    std::memcpy(&vr, p, sizeof vr);
    std::memcpy(&vg, p + planeStride, sizeof vg);
    std::memcpy(&vb, p + 2 * planeStride, sizeof vb);
    red += vr * w;
    green += vg * w;
    blue += vb * w;
  }
  std::memcpy(acc, &red, sizeof red);
  std::memcpy(acc + kChunkPixels, &green, sizeof green);
  std::memcpy(acc + 2 * kChunkPixels, &blue, sizeof blue);
}

__attribute__((target("avx512f"))) void
sumPlanarTapPairAvx512(const float* first, ptrdiff_t tapStride, ptrdiff_t planeStride,
                       const float* kernel, int R, const float* lesserKernel, int r,
                       const int32_t* lesser, float* acc) {
  sumPlanarTapPairBody(first, tapStride, planeStride, kernel, R, lesserKernel, r, lesser, acc);
}

__attribute__((target("avx2"))) void sumPlanarTapPairAvx2(const float* first, ptrdiff_t tapStride,
                                                          ptrdiff_t planeStride,
                                                          const float* kernel, int R,
                                                          const float* lesserKernel, int r,
                                                          const int32_t* lesser, float* acc) {
  sumPlanarTapPairBody(first, tapStride, planeStride, kernel, R, lesserKernel, r, lesser, acc);
}

void sumPlanarTapPairBaseline(const float* first, ptrdiff_t tapStride, ptrdiff_t planeStride,
                              const float* kernel, int R, const float* lesserKernel, int r,
                              const int32_t* lesser, float* acc) {
  sumPlanarTapPairBody(first, tapStride, planeStride, kernel, R, lesserKernel, r, lesser, acc);
}

// The sums of a chunk's lanes at their radii (ChunkLanes: one radius, or two at once) around
// the taps at `centre`.
void sumChunkTaps(GaussianKernelCache& cache, const float* centre, ptrdiff_t tapStride,
                  ptrdiff_t planeStride, uint8_t radius, ChunkLanes lanes, int n, float* acc) {
  const int64_t R = passRadius(radius);
  const float* first = centre - R * tapStride;
  const float* kernel = cache.gaussianMatrixForRadius(uint64_t(R));
  if (lanes.lesser == 0) {
    sumPlanarTaps(first, tapStride, planeStride, kernel, int(2 * R + 1), acc);
    return;
  }
  const int64_t r = passRadius(lanes.lesser);
  const float* lesserKernel = cache.gaussianMatrixForRadius(uint64_t(r));
  int32_t lesser[kChunkPixels] = {};
  for (int i = 0; i < n; ++i)
    lesser[i] = lanes.radii[i] == lanes.lesser ? -1 : 0;
  const bool avx2 = processor_features::has(processor_features::Feature::avx2);
  const bool avx512 = processor_features::has(processor_features::Feature::avx512f);
  if (baselineVectorsOnly())
    sumPlanarTapPairBaseline(first, tapStride, planeStride, kernel, int(R), lesserKernel, int(r),
                             lesser, acc);
  else if (avx512)
    sumPlanarTapPairAvx512(first, tapStride, planeStride, kernel, int(R), lesserKernel, int(r),
                           lesser, acc);
  else if (avx2)
    sumPlanarTapPairAvx2(first, tapStride, planeStride, kernel, int(R), lesserKernel, int(r),
                         lesser, acc);
  else
    sumPlanarTapPairBaseline(first, tapStride, planeStride, kernel, int(R), lesserKernel, int(r),
                             lesser, acc);
}

using WordChunk = uint32_t __attribute__((vector_size(kChunkPixels * sizeof(uint32_t))));
using IntChunk = int32_t __attribute__((vector_size(kChunkPixels * sizeof(int32_t))));

// All bits set in the words of the kChunkPixels lanes that `lanes` takes, 0 in the others.
inline __attribute__((always_inline)) void takenLanes(ChunkLanes lanes, WordChunk* mask) {
  if (lanes.radii == nullptr) {
    *mask = WordChunk{} - 1;
    return;
  }
  using ByteChunk = uint8_t __attribute__((vector_size(kChunkPixels)));
  using ByteMask = int8_t __attribute__((vector_size(kChunkPixels)));
  ByteChunk radii;
  std::memcpy(&radii, lanes.radii, sizeof radii);
  ByteMask taken = radii == lanes.radius;
  if (lanes.lesser != 0) taken |= radii == lanes.lesser;
  *mask = WordChunk(__builtin_convertvector(taken, IntChunk));
}

// The low byte of each plane's truncated sums, acc[c × kChunkPixels + i], into byte c + 1 of
// the n grid pixels `step` pixels apart from `out`; byte 0 and the lanes not taken are left
// as they are.
// GCC's own headers leave pass-through operands undefined on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// storeChunkSums of a whole chunk of contiguous pixels in AVX-512 registers: a masked store
// writes the colour bytes of the lanes taken and nothing else, so the pixels need not be read
// first (the first pass's rows are often not in cache yet).
__attribute__((target("avx512f,avx512bw"))) void
storeWholeChunkAvx512(const float* acc, ChunkLanes lanes, uint8_t* out) {
  __mmask16 taken = 0xffff;
  if (lanes.radii != nullptr) {
    const __m128i radii = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.radii));
    __m128i equal = _mm_cmpeq_epi8(radii, _mm_set1_epi8(char(lanes.radius)));
    if (lanes.lesser != 0)
      equal = _mm_or_si128(equal, _mm_cmpeq_epi8(radii, _mm_set1_epi8(char(lanes.lesser))));
    taken = __mmask16(_mm_movemask_epi8(equal));
  }
  const __mmask64 colourBytes =
      _mm512_movepi8_mask(_mm512_maskz_set1_epi32(taken, int32_t(0xffffff00u)));
  const __m512i low = _mm512_set1_epi32(0xff);
  const __m512i r = _mm512_and_si512(_mm512_cvttps_epi32(_mm512_loadu_ps(acc)), low);
  const __m512i g = _mm512_and_si512(_mm512_cvttps_epi32(_mm512_loadu_ps(acc + kChunkPixels)), low);
  const __m512i b = _mm512_cvttps_epi32(_mm512_loadu_ps(acc + 2 * kChunkPixels));
  const __m512i words = _mm512_or_si512(
      _mm512_or_si512(_mm512_slli_epi32(r, 8), _mm512_slli_epi32(g, 16)), _mm512_slli_epi32(b, 24));
  _mm512_mask_storeu_epi8(out, colourBytes, words);
}
#pragma GCC diagnostic pop

void storeChunkSums(const float* acc, int n, int step, ChunkLanes lanes, uint8_t* out) {
  const bool avx512 = processor_features::hasAvx512BwVl();
  if (step == 1 && n == kChunkPixels && avx512 && !baselineVectorsOnly()) {
    storeWholeChunkAvx512(acc, lanes, out);
    return;
  }
  if (step == 1 && n == kChunkPixels) {
    FloatChunk r, g, b;
    std::memcpy(&r, acc, sizeof r);
    std::memcpy(&g, acc + kChunkPixels, sizeof g);
    std::memcpy(&b, acc + 2 * kChunkPixels, sizeof b);
    const WordChunk low = WordChunk{} + 0xff;
    WordChunk words;
    std::memcpy(&words, out, sizeof words);
    const WordChunk sums = ((WordChunk(__builtin_convertvector(r, IntChunk)) & low) << 8) |
                           ((WordChunk(__builtin_convertvector(g, IntChunk)) & low) << 16) |
                           (WordChunk(__builtin_convertvector(b, IntChunk)) << 24);
    WordChunk taken;
    takenLanes(lanes, &taken);
    words = (words & (low | ~taken)) | (sums & taken);
    std::memcpy(out, &words, sizeof words);
    return;
  }
  for (int i = 0; i < n; ++i) {
    if (!lanes.takes(i)) continue;
    uint8_t* o = out + size_t(i) * size_t(step) * 4;
    for (int c = 0; c < 3; ++c)
      o[c + 1] = static_cast<uint8_t>(static_cast<int32_t>(acc[c * kChunkPixels + i]));
  }
}

// Bytes 1..3 of `count` contiguous pixels as floats into three planes.
inline __attribute__((always_inline)) void widenPixelsBody(const uint8_t* row, int count,
                                                           float* red, float* green, float* blue) {
  int g = 0;
  for (; g + kChunkPixels <= count; g += kChunkPixels) {
    WordChunk pixels;
    std::memcpy(&pixels, row + size_t(g) * 4, sizeof pixels);
    const FloatChunk r = __builtin_convertvector((pixels >> 8) & 0xff, FloatChunk);
    const FloatChunk gr = __builtin_convertvector((pixels >> 16) & 0xff, FloatChunk);
    const FloatChunk b = __builtin_convertvector(pixels >> 24, FloatChunk);
    std::memcpy(red + g, &r, sizeof r);
    std::memcpy(green + g, &gr, sizeof gr);
    std::memcpy(blue + g, &b, sizeof b);
  }
  for (; g < count; ++g) {
    red[g] = float(row[size_t(g) * 4 + 1]);
    green[g] = float(row[size_t(g) * 4 + 2]);
    blue[g] = float(row[size_t(g) * 4 + 3]);
  }
}

__attribute__((target("avx512f"))) void widenPixelsAvx512(const uint8_t* row, int count, float* red,
                                                          float* green, float* blue) {
  widenPixelsBody(row, count, red, green, blue);
}

__attribute__((target("avx2"))) void widenPixelsAvx2(const uint8_t* row, int count, float* red,
                                                     float* green, float* blue) {
  widenPixelsBody(row, count, red, green, blue);
}

void widenPixels(const uint8_t* row, int count, float* red, float* green, float* blue) {
  const bool avx2 = processor_features::has(processor_features::Feature::avx2);
  const bool avx512 = processor_features::has(processor_features::Feature::avx512f);
  if (avx512)
    widenPixelsAvx512(row, count, red, green, blue);
  else if (avx2)
    widenPixelsAvx2(row, count, red, green, blue);
  else
    widenPixelsBody(row, count, red, green, blue);
}

// Cells the second pass pads a grid row with on either side: the widest kernel's reach before
// it, rounded up to whole cache lines of floats so that the sums' chunks start on a line; that
// and one chunk after it.
constexpr int kPadCells = (int(kPassMaxRadius) + kChunkPixels - 1) / kChunkPixels * kChunkPixels;

// A texture row's grid cells widened to three float planes of `length` cells each, cell g
// at index kPadCells + g, with kPadCells copies of the first cell before them and at least
// kPadCells + kChunkPixels copies of the last after (planes a whole number of lines long): every
// tap of the second pass is then a plain read. Past the right edge the pass reads the last grid
// column, which the first pass wrote.
struct PaddedRow {
  const float* planes;
  ptrdiff_t length;

  const float* cell(int g) const { return planes + kPadCells + g; }
};

PaddedRow paddedGridRow(const uint8_t* row, int step, int count) {
  auto& padded = GaussianScratch::ofThisThread().padded;
  const ptrdiff_t length =
      (count + 2 * kPadCells + 2 * kChunkPixels - 1) / kChunkPixels * kChunkPixels;
  padded.resize(size_t(length) * 3);
  float* planes[3] = {padded.data(), padded.data() + length, padded.data() + 2 * length};
  if (step == 1)
    widenPixels(row, count, planes[0] + kPadCells, planes[1] + kPadCells, planes[2] + kPadCells);
  for (int c = 0; c < 3; ++c) {
    float* plane = planes[c];
    const uint8_t* bytes = row + 1 + c;
    const float firstCell = float(bytes[0]);
    const float lastCell = float(bytes[size_t(count - 1) * size_t(step) * 4]);
    std::fill(plane, plane + kPadCells, firstCell);
    if (step != 1)
      for (int g = 0; g < count; ++g)
        plane[kPadCells + g] = float(bytes[size_t(g) * size_t(step) * 4]);
    std::fill(plane + kPadCells + count, plane + length, lastCell);
  }
  return {padded.data(), length};
}

// Second-pass sums at radius r of the n grid pixels from grid cell `first` into four bytes
// per grid pixel of `out`.
void secondPassChunk(const PaddedRow& row, const float* kernel, int64_t r, int first, int n,
                     uint8_t* out, ChunkLanes lanes) {
  float acc[3 * kChunkPixels];
  sumPlanarTaps(row.cell(first - int(r)), 1, row.length, kernel, int(2 * r + 1), acc);
  storeChunkSums(acc, n, 1, lanes, out + size_t(first) * 4);
}

// Calls chunk(first, n, radius, lanes) for every chunk of kChunkPixels grid pixels once
// per radius found in it, the lanes naming the pixels of that radius. Radius 0 is
// skipped. Every lane's sum is its own, so a lane summed at another radius and left
// out costs time only.
// With Pairs, a chunk of exactly two radii takes one call for both (ChunkLanes::lesser).
template <bool Pairs = false, typename Chunk>
void forEachRadiusChunk(const uint8_t* radii, int begin, int end, Chunk chunk) {
  for (int first = begin; first < end; first += kChunkPixels) {
    const int n = std::min(kChunkPixels, end - first);
    const uint8_t firstRadius = radii[first];
    if (std::all_of(radii + first, radii + first + n,
                    [firstRadius](uint8_t radius) { return radius == firstRadius; })) {
      if (firstRadius != 0) chunk(first, n, firstRadius, ChunkLanes{});
      continue;
    }
    uint8_t seen[kChunkPixels];
    int seenCount = 0;
    for (int i = first; i < first + n; ++i) {
      const uint8_t radius = radii[i];
      if (radius == 0 || std::find(seen, seen + seenCount, radius) != seen + seenCount) continue;
      seen[seenCount++] = radius;
    }
    if (Pairs && seenCount == 2) {
      const uint8_t wider = std::max(seen[0], seen[1]), lesser = std::min(seen[0], seen[1]);
      chunk(first, n, wider, ChunkLanes{radii + first, wider, lesser});
      continue;
    }
    for (int k = 0; k < seenCount; ++k)
      chunk(first, n, seen[k], ChunkLanes{radii + first, seen[k]});
  }
}

// The radius all `n` grid pixels share, or 0 where they differ.
uint8_t sharedRadius(const uint8_t* radii, int n) {
  const uint8_t first = radii[0];
  const __m128i firstBytes = _mm_set1_epi8(char(first));
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(radii + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, firstBytes)) != 0xffff) return 0;
  }
  return std::all_of(radii + i, radii + n, [first](uint8_t r) { return r == first; }) ? first : 0;
}

const float* zeroPaddedKernel(int64_t r);

// For radius r (1 .. kPassMaxRadius): the bytes of the per-pixel passes' sums of flat windows
// (GaussianPairSums::Weights::flat), or null where one is neither v nor v - 1 and flat windows
// must be summed again like any other.
const GaussianPairSums::FlatBytes* flatWindowBytes(int64_t r) {
  static const std::vector<std::optional<GaussianPairSums::FlatBytes>> table = [] {
    std::vector<std::optional<GaussianPairSums::FlatBytes>> tables(kPassMaxRadius + 1);
    for (int64_t radius = 1; radius <= int64_t(kPassMaxRadius); ++radius) {
      const float* kernel = zeroPaddedKernel(radius);
      GaussianPairSums::FlatBytes bytes{};
      bool fits = true;
      for (int v = 0; v < 256; ++v) {
        float sum = 0.0f;
        for (int64_t d = -radius; d <= radius; ++d)
          sum += float(v) * kernel[d];
        const int byte = int32_t(sum) & 0xFF;
        fits = fits && (byte == v || byte == v - 1);
        if (byte == v - 1) bytes.below[v / 32] |= 1u << (v % 32);
      }
      if (fits) tables[size_t(radius)] = bytes;
    }
    return tables;
  }();
  const auto& bytes = table[size_t(r)];
  return bytes ? &*bytes : nullptr;
}

// Whether the paired sums of GaussianPairSums serve: the processor has them, no test asked for
// the baseline, and every kernel row is symmetric to the bit (w(-d) == w(d)).
bool pairSumsServe() {
  static const bool symmetric = [] {
    for (int64_t r = 1; r <= int64_t(kPassMaxRadius); ++r) {
      const float* row = zeroPaddedKernel(r);
      for (int64_t d = 1; d <= r; ++d)
        if (std::bit_cast<uint32_t>(row[d]) != std::bit_cast<uint32_t>(row[-d])) return false;
    }
    return true;
  }();
  return symmetric && GaussianPairSums::available() && !baselineVectorsOnly();
}

// The lanes of a chunk whose bytes storeChunkSums stores.
uint16_t storedLanes(ChunkLanes lanes) {
  if (lanes.radii == nullptr) return 0xffff;
  const __m128i radii = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.radii));
  __m128i taken = _mm_cmpeq_epi8(radii, _mm_set1_epi8(char(lanes.radius)));
  if (lanes.lesser != 0)
    taken = _mm_or_si128(taken, _mm_cmpeq_epi8(radii, _mm_set1_epi8(char(lanes.lesser))));
  return uint16_t(_mm_movemask_epi8(taken));
}

// Where storeChunkSums puts the bytes of kWideChunks chunks from `out`, grid pixels `step`
// pixels apart, all their lanes.
GaussianPairSums::Destination pairDestination(uint8_t* out, int step) {
  return {out,
          ptrdiff_t(step) * 4,
          ptrdiff_t(kChunkPixels) * step * 4,
          {0xffff, 0xffff, 0xffff, 0xffff}};
}

// kWidePixels grid pixels of one radius summed side by side around the taps at `centre`, their
// bytes stored as storeChunkSums does, `step` pixels apart from `out`.
void sumAndStoreWide(GaussianKernelCache& cache, const float* centre, ptrdiff_t tapStride,
                     ptrdiff_t planeStride, uint8_t radius, int step, uint8_t* out) {
  const int64_t R = passRadius(radius);
  float acc[kWideChunks * 3 * kChunkPixels];
  if (tapStride == 1 && pairSumsServe()) {
    const float* kernel = zeroPaddedKernel(R);
    const GaussianPairSums::FlatBytes* flat = flatWindowBytes(R);
    GaussianPairSums::Weights weights{{kernel, kernel, kernel, kernel},
                                      {kernel, kernel, kernel, kernel},
                                      {0, 0, 0, 0},
                                      int(R),
                                      {flat, flat, flat, flat}};
    GaussianPairSums::sumAlongRow(centre, planeStride, weights, acc, pairDestination(out, step));
  } else {
    sumPlanarTapsWide(centre - R * tapStride, tapStride, planeStride,
                      cache.gaussianMatrixForRadius(uint64_t(R)), int(2 * R + 1), acc);
  }
  for (int j = 0; j < kWideChunks; ++j)
    storeChunkSums(acc + j * 3 * kChunkPixels, kChunkPixels, step, ChunkLanes{},
                   out + size_t(j) * kChunkPixels * size_t(step) * 4);
}

// sumAndStoreWide for two output rows whose taps are `tapStride` apart, the second's bytes at
// `nextOut`: the tap rows are read once for both where the processor has AVX-512.
void sumAndStoreWideRowPair(GaussianKernelCache& cache, const float* centre, ptrdiff_t tapStride,
                            ptrdiff_t planeStride, uint8_t radius, int step, uint8_t* out,
                            uint8_t* nextOut) {
  const bool avx512 = processor_features::has(processor_features::Feature::avx512f);
  if (!avx512 || baselineVectorsOnly()) {
    sumAndStoreWide(cache, centre, tapStride, planeStride, radius, step, out);
    sumAndStoreWide(cache, centre + tapStride, tapStride, planeStride, radius, step, nextOut);
    return;
  }
  const int64_t R = passRadius(radius);
  float acc[kWideChunks * 3 * kChunkPixels], nextAcc[kWideChunks * 3 * kChunkPixels];
  sumPlanarTapsWideRowPairAvx512(centre - R * tapStride, tapStride, planeStride,
                                 cache.gaussianMatrixForRadius(uint64_t(R)), int(2 * R + 1), acc,
                                 nextAcc);
  for (int j = 0; j < kWideChunks; ++j) {
    const size_t at = size_t(j) * kChunkPixels * size_t(step) * 4;
    storeChunkSums(acc + j * 3 * kChunkPixels, kChunkPixels, step, ChunkLanes{}, out + at);
    storeChunkSums(nextAcc + j * 3 * kChunkPixels, kChunkPixels, step, ChunkLanes{}, nextOut + at);
  }
}

// Row r (0 .. kPassMaxRadius) of the kernels laid over offsets -kPassMaxRadius ..
// kPassMaxRadius, 0 beyond r (row 0 all 0): a pointer to offset 0 of it.
const float* zeroPaddedKernel(int64_t r) {
  constexpr size_t kRowLength = 2 * kPassMaxRadius + 1;
  static const std::vector<float> table = [] {
    std::vector<float> rows((kPassMaxRadius + 1) * kRowLength, 0.0f);
    GaussianKernelCache cache;
    for (uint64_t radius = 1; radius <= kPassMaxRadius; ++radius) {
      const float* row = cache.gaussianMatrixForRadius(radius);
      std::copy(row, row + 2 * radius + 1,
                rows.data() + radius * kRowLength + (kPassMaxRadius - radius));
    }
    return rows;
  }();
  return table.data() + size_t(r) * kRowLength + kPassMaxRadius;
}

// kWidePixels grid pixels whose chunks hold one or two radii each (or none), summed side by
// side over the taps of the widest, R: each chunk's lanes weight the taps by their own
// kernel and by 0 beyond it, which leaves their sums exactly their own radius's (see
// sumPlanarTapPairBody).
struct MixedStrip {
  const float* wide[kWideChunks];   // zeroPaddedKernel of each chunk's wider radius
  const float* narrow[kWideChunks]; // and of its lesser radius (the wider where it has one)
  uint16_t lesserBits[kWideChunks]; // bit i set: lane i has the lesser radius
  ChunkLanes lanes[kWideChunks];
  bool stores[kWideChunks]; // false: the chunk is all radius 0
  int R = 0;
  int wideRadius[kWideChunks]; // of `wide`
};

// The greatest of sixteen bytes.
uint8_t greatestByte(__m128i v) {
  v = _mm_max_epu8(v, _mm_srli_si128(v, 8));
  v = _mm_max_epu8(v, _mm_srli_si128(v, 4));
  v = _mm_max_epu8(v, _mm_srli_si128(v, 2));
  v = _mm_max_epu8(v, _mm_srli_si128(v, 1));
  return uint8_t(_mm_cvtsi128_si32(v));
}

struct RadiusRange {
  uint8_t least = 255, greatest = 0;
};

// The least and the greatest of `n` radii, sixteen at a time.
RadiusRange radiusRange(const uint8_t* radii, size_t n) {
  const __m128i allBits = _mm_set1_epi8(char(0xff));
  __m128i least = allBits, greatest = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(radii + i));
    least = _mm_min_epu8(least, v);
    greatest = _mm_max_epu8(greatest, v);
  }
  RadiusRange range{uint8_t(255 - greatestByte(_mm_xor_si128(least, allBits))),
                    greatestByte(greatest)};
  for (; i < n; ++i) {
    range.least = std::min(range.least, radii[i]);
    range.greatest = std::max(range.greatest, radii[i]);
  }
  return range;
}

// Plans the strip of kWidePixels radii from `radii`; false where a chunk holds more than two
// radii, where the widest radius would cost much more than the chunks' own, or where the
// processor lacks AVX-512 (the sums of one chunk at a time serve there).
bool planMixedStrip(const uint8_t* radii, MixedStrip* plan) {
  const bool avx512 = processor_features::has(processor_features::Feature::avx512f);
  if (!avx512 || baselineVectorsOnly()) return false;
  const __m128i zero = _mm_setzero_si128();
  int64_t ownTaps = 0;
  plan->R = 0;
  for (int j = 0; j < kWideChunks; ++j) {
    const uint8_t* chunk = radii + j * kChunkPixels;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk));
    const __m128i sharpLanes = _mm_cmpeq_epi8(v, zero);
    const uint8_t wider = greatestByte(v);
    // The least radius above 0: radius-0 lanes count as 255 here.
    const uint8_t least = uint8_t(
        ~greatestByte(_mm_xor_si128(_mm_or_si128(v, sharpLanes), _mm_set1_epi8(char(0xff)))));
    const __m128i lesserLanes = _mm_cmpeq_epi8(v, _mm_set1_epi8(char(least)));
    const __m128i known = _mm_or_si128(_mm_or_si128(sharpLanes, lesserLanes),
                                       _mm_cmpeq_epi8(v, _mm_set1_epi8(char(wider))));
    if (_mm_movemask_epi8(known) != 0xffff) return false; // three radii or more
    const bool sharp = _mm_movemask_epi8(sharpLanes) != 0;
    const uint8_t lesser = wider != 0 && least != wider ? least : 0;
    const int64_t R = wider == 0 ? 0 : passRadius(wider);
    plan->wide[j] = zeroPaddedKernel(R);
    plan->wideRadius[j] = int(R);
    plan->narrow[j] = lesser == 0 ? plan->wide[j] : zeroPaddedKernel(passRadius(lesser));
    plan->lesserBits[j] = lesser == 0 ? 0 : uint16_t(_mm_movemask_epi8(lesserLanes));
    plan->stores[j] = wider != 0;
    plan->lanes[j] = sharp || lesser != 0 ? ChunkLanes{chunk, wider, lesser} : ChunkLanes{};
    plan->R = std::max(plan->R, int(R));
    ownTaps += wider == 0 ? 0 : 2 * R + 1;
  }
  // Side by side the sums go about a third faster: worth it unless the zero taps cost more.
  return plan->R > 0 && 4 * int64_t(kWideChunks) * (2 * plan->R + 1) <= 5 * ownTaps;
}

// Each tap's weights come straight from memory as broadcasts, which take no arithmetic port;
// only chunks of two radii (Blend) pick each lane's weight, one blend per chunk and tap.
template <bool Blend>
__attribute__((target("avx512f"))) void
sumPlanarTapsMixedAvx512(const float* first, ptrdiff_t tapStride, ptrdiff_t planeStride,
                         const MixedStrip& plan, float* acc) {
  __m512 sums[3 * kWideChunks];
  for (__m512& sum : sums)
    sum = _mm512_setzero_ps();
  for (int k = 0; k <= 2 * plan.R; ++k) {
    const int d = k - plan.R;
    const float* p = first + ptrdiff_t(k) * tapStride;
#pragma GCC unroll 4
    for (int j = 0; j < kWideChunks; ++j) {
      __m512 w = _mm512_set1_ps(plan.wide[j][d]);
      if (Blend) w = _mm512_mask_blend_ps(plan.lesserBits[j], w, _mm512_set1_ps(plan.narrow[j][d]));
#pragma GCC unroll 3
      for (int c = 0; c < 3; ++c) {
        const __m512 v = _mm512_loadu_ps(p + c * planeStride + j * kChunkPixels);
        sums[c * kWideChunks + j] = _mm512_add_ps(sums[c * kWideChunks + j], _mm512_mul_ps(v, w));
      }
    }
  }
#pragma GCC unroll 16
  for (int s = 0; s < 3 * kWideChunks; ++s)
    _mm512_storeu_ps(acc + (s % kWideChunks) * 3 * kChunkPixels + (s / kWideChunks) * kChunkPixels,
                     sums[s]);
}

// The planned strip's sums around the taps at `centre`, stored as storeChunkSums does, `step`
// pixels apart from `out`.
void sumAndStoreMixed(const float* centre, ptrdiff_t tapStride, ptrdiff_t planeStride,
                      ptrdiff_t chunkStride, const MixedStrip& plan, int step, uint8_t* out) {
  float acc[kWideChunks * 3 * kChunkPixels];
  const bool blends = std::any_of(plan.lesserBits, plan.lesserBits + kWideChunks,
                                  [](uint16_t bits) { return bits != 0; });
  if (pairSumsServe()) {
    GaussianPairSums::Weights weights;
    std::copy(plan.wide, plan.wide + kWideChunks, weights.wide);
    std::copy(plan.narrow, plan.narrow + kWideChunks, weights.narrow);
    std::copy(plan.lesserBits, plan.lesserBits + kWideChunks, weights.lesserBits);
    weights.R = plan.R;
    for (int j = 0; j < kWideChunks; ++j)
      weights.flat[j] = plan.lesserBits[j] == 0 && plan.wideRadius[j] != 0
                            ? flatWindowBytes(plan.wideRadius[j])
                            : nullptr;
    GaussianPairSums::Destination to = pairDestination(out, step);
    for (int j = 0; j < kWideChunks; ++j)
      to.storedLanes[j] = plan.stores[j] ? storedLanes(plan.lanes[j]) : 0;
    if (tapStride == 1)
      GaussianPairSums::sumAlongRow(centre, planeStride, weights, acc, to);
    else
      GaussianPairSums::sumChunks(centre, tapStride, planeStride, chunkStride, weights, acc, to);
  } else if (blends)
    sumPlanarTapsMixedAvx512<true>(centre - plan.R * tapStride, tapStride, planeStride, plan, acc);
  else
    sumPlanarTapsMixedAvx512<false>(centre - plan.R * tapStride, tapStride, planeStride, plan, acc);
  for (int j = 0; j < kWideChunks; ++j)
    if (plan.stores[j])
      storeChunkSums(acc + j * 3 * kChunkPixels, kChunkPixels, step, plan.lanes[j],
                     out + size_t(j) * kChunkPixels * size_t(step) * 4);
}

// Grid pixels per strip of the first pass over several rows: the strip's rows, widened to
// floats, stay in cache while the output rows go by.
constexpr int kStripPixels = kWidePixels;
static_assert(GaussianBlur::kFirstPassColumns % kStripPixels == 0);
constexpr ptrdiff_t kStripRowFloats = 3 * kStripPixels;

// Where a strip's widened floats lie: grid pixel g (from the strip's first) of strip row t,
// plane c, at t x tapStride + c x planeStride + (g / kChunkPixels) x chunkStride +
// g % kChunkPixels.
struct StripLayout {
  ptrdiff_t tapStride, planeStride, chunkStride;

  ptrdiff_t cell(int g) const { return (g / kChunkPixels) * chunkStride + g % kChunkPixels; }
};

// Rows side by side: the sums of one output row over all chunks read neighbouring floats.
constexpr StripLayout kRowMajorStrip{kStripRowFloats, kStripPixels, kChunkPixels};

// Chunk after chunk, each with its rows one after the other: the paired sums take one chunk
// down all its output rows, and its floats then fill the whole first cache, not a quarter of
// its sets.
StripLayout chunkMajorStrip(int stripRows) {
  return {3 * kChunkPixels, kChunkPixels, ptrdiff_t(stripRows) * 3 * kChunkPixels};
}

// Bytes 1..3 of kStripPixels contiguous pixels into their three planes.
inline __attribute__((always_inline)) void widenStripRowBody(const uint8_t* row, float* planes,
                                                             StripLayout layout) {
  for (int g = 0; g < kStripPixels; g += kChunkPixels) {
    WordChunk pixels;
    std::memcpy(&pixels, row + size_t(g) * 4, sizeof pixels);
    const FloatChunk r = __builtin_convertvector((pixels >> 8) & 0xff, FloatChunk);
    const FloatChunk gr = __builtin_convertvector((pixels >> 16) & 0xff, FloatChunk);
    const FloatChunk b = __builtin_convertvector(pixels >> 24, FloatChunk);
    float* chunk = planes + layout.cell(g);
    std::memcpy(chunk, &r, sizeof r);
    std::memcpy(chunk + layout.planeStride, &gr, sizeof gr);
    std::memcpy(chunk + 2 * layout.planeStride, &b, sizeof b);
  }
}

__attribute__((target("avx512f"))) void widenStripRowAvx512(const uint8_t* row, float* planes,
                                                            StripLayout layout) {
  widenStripRowBody(row, planes, layout);
}

__attribute__((target("avx2"))) void widenStripRowAvx2(const uint8_t* row, float* planes,
                                                       StripLayout layout) {
  widenStripRowBody(row, planes, layout);
}

void widenStripRow(const uint8_t* row, float* planes, StripLayout layout) {
  const bool avx2 = processor_features::has(processor_features::Feature::avx2);
  const bool avx512 = processor_features::has(processor_features::Feature::avx512f);
  if (avx512)
    widenStripRowAvx512(row, planes, layout);
  else if (avx2)
    widenStripRowAvx2(row, planes, layout);
  else
    widenStripRowBody(row, planes, layout);
}

// Asks for the kStripPixels pixels from `pixels` (whole cache lines) into the core's second cache.
inline void prefetchNextStrip(const uint8_t* pixels) {
  for (int line = 0; line < kStripPixels * 4; line += 64)
    __builtin_prefetch(pixels + line, 0, 2);
}

// How the paired sums take one chunk of one row: the weights of its one or two radii, the
// lanes of radius 0 left as they are; not planned where it holds more radii.
struct ChunkPlan {
  GaussianPairSums::ChunkWeights weights{};
  ChunkLanes lanes;
  uint16_t stored = 0; // lanes whose bytes are stored (none: all radius 0)
  bool planned = false;
};

// The plan of the chunk of kChunkPixels radii from `radii`, or of one radius `shared` for all
// lanes where `radii` is null.
ChunkPlan planChunk(const uint8_t* radii, uint8_t shared) {
  ChunkPlan plan;
  plan.planned = true;
  if (radii == nullptr) {
    const int R = int(passRadius(shared));
    plan.weights = {zeroPaddedKernel(R), zeroPaddedKernel(R), 0, R, flatWindowBytes(R)};
    plan.stored = 0xffff;
    return plan;
  }
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(radii));
  const __m128i sharpLanes = _mm_cmpeq_epi8(v, _mm_setzero_si128());
  const uint8_t wider = greatestByte(v);
  // The least radius above 0: radius-0 lanes count as 255 here.
  const uint8_t least =
      uint8_t(~greatestByte(_mm_xor_si128(_mm_or_si128(v, sharpLanes), _mm_set1_epi8(char(0xff)))));
  const __m128i lesserLanes = _mm_cmpeq_epi8(v, _mm_set1_epi8(char(least)));
  const __m128i known = _mm_or_si128(_mm_or_si128(sharpLanes, lesserLanes),
                                     _mm_cmpeq_epi8(v, _mm_set1_epi8(char(wider))));
  if (_mm_movemask_epi8(known) != 0xffff) {
    plan.planned = false; // three radii or more
    return plan;
  }
  if (wider == 0) return plan;
  const bool sharp = _mm_movemask_epi8(sharpLanes) != 0;
  const uint8_t lesser = least != wider ? least : 0;
  const int R = int(passRadius(wider));
  const float* wide = zeroPaddedKernel(R);
  plan.weights = {wide, lesser == 0 ? wide : zeroPaddedKernel(passRadius(lesser)),
                  lesser == 0 ? uint16_t(0) : uint16_t(_mm_movemask_epi8(lesserLanes)), R,
                  lesser == 0 ? flatWindowBytes(R) : nullptr};
  plan.lanes = sharp || lesser != 0 ? ChunkLanes{radii, wider, lesser} : ChunkLanes{};
  plan.stored = storedLanes(plan.lanes);
  return plan;
}

// The first-pass bytes of a whole strip (kStripPixels grid pixels from `begin`) with the paired
// sums, chunk by chunk: one chunk's widened rows (`rows`: those of output row 0) stay in the
// core's first cache while its output rows go by, two at a time where they have the same radii.
// stripRadii(i, begin) gives row i's radii (null: all sharedRadiusOf(i, begin)); chunks of more
// than two radii go to sumChunk(i, first, centre).
template <typename SharedRadius, typename StripRadii, typename OtherChunk>
void sumStripByChunk(const float* rows, StripLayout layout, int rowCount,
                     SharedRadius sharedRadiusOf, StripRadii stripRadii, OtherChunk sumChunk,
                     int begin, int step, uint8_t* outRows, size_t outRowBytes) {
  const auto chunkRadii = [&](int i, int j) {
    const uint8_t* radii = stripRadii(i, begin);
    return radii == nullptr ? nullptr : radii + j * kChunkPixels;
  };
  const auto sameRadii = [&](int i, int j) {
    const uint8_t *a = chunkRadii(i, j), *b = chunkRadii(i + 1, j);
    if (a == nullptr || b == nullptr)
      return a == b && sharedRadiusOf(i, begin) == sharedRadiusOf(i + 1, begin);
    return std::memcmp(a, b, kChunkPixels) == 0;
  };
  const ptrdiff_t laneBytes = ptrdiff_t(step) * 4;
  for (int j = 0; j < kWideChunks; ++j) {
    const int first = begin + j * kChunkPixels;
    GaussianPairSums::FlatRun flatRun;
    for (int i = 0; i < rowCount; ++i) {
      const uint8_t* radii = chunkRadii(i, j);
      const ChunkPlan plan = planChunk(radii, radii == nullptr ? sharedRadiusOf(i, begin) : 0);
      const float* centre = rows + i * layout.tapStride + j * layout.chunkStride;
      if (!plan.planned) {
        sumChunk(i, first, centre);
        continue;
      }
      if (plan.stored == 0) continue;
      uint8_t* out = outRows + size_t(i) * outRowBytes + size_t(first) * size_t(step) * 4;
      float acc[3 * kChunkPixels], nextAcc[3 * kChunkPixels];
      if (i + 1 < rowCount && sameRadii(i, j)) {
        GaussianPairSums::sumChunkRowPair(centre, layout.tapStride, layout.planeStride,
                                          plan.weights, acc, nextAcc, out, out + outRowBytes,
                                          laneBytes, plan.stored, &flatRun);
        storeChunkSums(acc, kChunkPixels, step, plan.lanes, out);
        storeChunkSums(nextAcc, kChunkPixels, step, plan.lanes, out + outRowBytes);
        ++i;
        continue;
      }
      GaussianPairSums::sumChunk(centre, layout.tapStride, layout.planeStride, plan.weights, acc,
                                 out, laneBytes, plan.stored);
      storeChunkSums(acc, kChunkPixels, step, plan.lanes, out);
    }
  }
}

// The first pass over `rowCount` grid rows from Y, strip by strip. Output row i at radius
// r reads the rows Y + t step for t = i - r .. i + r (held at the edges as
// firstPassTapRows does); for each strip those rows, t = -reach .. rowCount - 1 + reach,
// are widened once into three planes of kStripPixels floats each. radiusOf(i, g) gives
// the radius of grid pixel g of output row i (0: left alone).
// sharedRadiusOf(i, begin) gives the radius of a whole strip of row i from grid pixel `begin`
// where all its pixels have it (0: not so).
// stripRadii(i, begin) gives the radii of a whole strip of row i from grid pixel `begin` (null:
// none to plan a mixed strip with).
template <typename RadiusRuns, typename SharedRadius, typename StripRadii>
void firstPassBlock(GaussianKernelCache& cache, const uint8_t* data, int width, int height,
                    int step, int Y, int rowCount, int reach, RadiusRuns radiusRuns,
                    SharedRadius sharedRadiusOf, StripRadii stripRadii, uint8_t* outRows,
                    size_t outRowBytes, int firstCell = 0, int endCell = INT32_MAX) {
  const int count = (width + step - 1) / step;
  endCell = std::min(endCell, count);
  const int lastRow = std::max(height - step, 0);
  const int stripRows = rowCount + 2 * reach;
  const bool paired = pairSumsServe();
  const StripLayout layout = paired ? chunkMajorStrip(stripRows) : kRowMajorStrip;
  auto& strip = GaussianScratch::ofThisThread().strip;
  strip.resize(size_t(stripRows) * size_t(kStripRowFloats));
  for (int begin = firstCell; begin < endCell; begin += kStripPixels) {
    const int cells = std::min(kStripPixels, count - begin);
    for (int t = -reach; t < rowCount + reach; ++t) {
      int64_t j = int64_t(Y) + int64_t(t) * step;
      if (j < 0)
        j = 0;
      else if (j >= height)
        j = lastRow;
      const uint8_t* row = data + (size_t(j) * size_t(width) + size_t(begin) * size_t(step)) * 4;
      float* planes = strip.data() + (t + reach) * layout.tapStride;
      // A strip reads a little of each of many rows far apart, more streams than the processor
      // follows by itself: the next strip's part of this row is fetched while this one is summed.
      if (step == 1 && begin + kStripPixels < count) prefetchNextStrip(row + kStripPixels * 4);
      if (step == 1 && cells == kStripPixels) {
        widenStripRow(row, planes, layout);
        continue;
      }
      for (int c = 0; c < 3; ++c) {
        float* plane = planes + c * layout.planeStride;
        for (int g = 0; g < kStripPixels; ++g)
          plane[layout.cell(g)] =
              g < cells ? float(row[size_t(g) * size_t(step) * 4 + size_t(c + 1)]) : 0.0f;
      }
    }
    const float* firstRow = strip.data() + reach * layout.tapStride;
    // Sums of the grid pixels from `first` in row i by radius runs, their floats at `centre`.
    const auto sumByRuns = [&](int i, int first, int end, const float* centre) {
      uint8_t* out = outRows + size_t(i) * outRowBytes;
      radiusRuns(i, first, end, [&](int from, int n, uint8_t radius, ChunkLanes lanes) {
        float acc[3 * kChunkPixels];
        sumChunkTaps(cache, centre + layout.cell(from - first), layout.tapStride,
                     layout.planeStride, radius, lanes, n, acc);
        storeChunkSums(acc, n, step, lanes, out + size_t(from) * size_t(step) * 4);
      });
    };
    if (paired && cells == kStripPixels) {
      sumStripByChunk(
          firstRow, layout, rowCount, sharedRadiusOf, stripRadii,
          [&](int i, int first, const float* centre) {
            sumByRuns(i, first, first + kChunkPixels, centre);
          },
          begin, step, outRows, outRowBytes);
      GaussianPairSums::settle();
      continue;
    }
    for (int i = 0; i < rowCount; ++i) {
      uint8_t* out = outRows + size_t(i) * outRowBytes;
      const uint8_t shared = cells == kStripPixels ? sharedRadiusOf(i, begin) : 0;
      const float* centre = firstRow + i * layout.tapStride;
      if (shared != 0 && i + 1 < rowCount && sharedRadiusOf(i + 1, begin) == shared) {
        sumAndStoreWideRowPair(cache, centre, kStripRowFloats, kStripPixels, shared, step,
                               out + size_t(begin) * size_t(step) * 4,
                               out + outRowBytes + size_t(begin) * size_t(step) * 4);
        ++i;
        continue;
      }
      if (shared != 0) {
        sumAndStoreWide(cache, centre, kStripRowFloats, kStripPixels, shared, step,
                        out + size_t(begin) * size_t(step) * 4);
        continue;
      }
      const uint8_t* radiiOfStrip = cells == kStripPixels ? stripRadii(i, begin) : nullptr;
      MixedStrip plan;
      if (radiiOfStrip != nullptr && planMixedStrip(radiiOfStrip, &plan)) {
        sumAndStoreMixed(centre, layout.tapStride, layout.planeStride, layout.chunkStride, plan,
                         step, out + size_t(begin) * size_t(step) * 4);
        continue;
      }
      sumByRuns(i, begin, begin + cells, centre);
    }
    // The next strip widens into the same floats: whatever was summed in pairs settles first.
    GaussianPairSums::settle();
  }
}

// firstPassBlock where every grid pixel has radius r: no radii to look at.
void firstPassBlockOfOneRadius(GaussianKernelCache& cache, const uint8_t* data, int width,
                               int height, int step, int Y, int rowCount, int64_t r,
                               uint8_t* outRows, size_t outRowBytes, int firstCell, int endCell) {
  firstPassBlock(
      cache, data, width, height, step, Y, rowCount, int(r),
      [&](int, int begin, int end, auto chunk) {
        for (int first = begin; first < end; first += kChunkPixels)
          chunk(first, std::min(kChunkPixels, end - first), uint8_t(r), ChunkLanes{});
      },
      [&](int, int) { return uint8_t(r); }, [](int, int) { return (const uint8_t*)nullptr; },
      outRows, outRowBytes, firstCell, endCell);
}

// The one radius of cells firstCell .. endCell - 1 of all `rowCount` rows of `count` radii, or 0
// where they differ.
uint8_t oneRadiusOfCells(const uint8_t* radii, int count, int rowCount, int firstCell,
                         int endCell) {
  if (endCell <= firstCell) return 0;
  const uint8_t first = radii[firstCell];
  for (int i = 0; i < rowCount; ++i) {
    const RadiusRange range = radiusRange(radii + size_t(i) * size_t(count) + size_t(firstCell),
                                          size_t(endCell - firstCell));
    if (range.least != first || range.greatest != first) return 0;
  }
  return first;
}

} // namespace

void GaussianBlur::gaussianBlurFirstPassForRows(const uint8_t* data, tex_t* texture,
                                                uint64_t radius, int32_t stepX, int32_t Y,
                                                int32_t rowCount) {
  if (rowCount < 1 || texture->width < 1) return;
  const int step = std::max(stepX, 1);
  const size_t rowBytes = size_t(texture->width) * 4;
  firstPassBlockOfOneRadius(_cache, data, texture->width, texture->height, step, Y, rowCount,
                            passRadius(radius), texture->data + size_t(Y) * rowBytes,
                            size_t(step) * rowBytes, 0, INT32_MAX);
}

void GaussianBlur::gaussianBlurFirstPassForRows(const uint8_t* data, tex_t* texture,
                                                const uint8_t* radii, int32_t stepX, int32_t Y,
                                                int32_t rowCount) {
  if (texture->width < 1) return;
  const int step = std::max(stepX, 1);
  const size_t rowBytes = size_t(texture->width) * 4;
  gaussianBlurFirstPassForRows(data, texture->width, texture->height, radii, step, Y, rowCount,
                               texture->data + size_t(Y) * rowBytes, size_t(step) * rowBytes);
}

void GaussianBlur::gaussianBlurFirstPassForRows(const uint8_t* data, int32_t width, int32_t height,
                                                const uint8_t* radii, int32_t stepX, int32_t Y,
                                                int32_t rowCount, uint8_t* outRows,
                                                size_t outRowBytes) {
  if (rowCount < 1 || width < 1) return;
  const int count = (width + std::max(stepX, 1) - 1) / std::max(stepX, 1);
  const uint8_t widest = radiusRange(radii, size_t(rowCount) * size_t(count)).greatest;
  gaussianBlurFirstPassForRows(data, width, height, radii, widest, stepX, Y, rowCount, outRows,
                               outRowBytes, 0, INT32_MAX);
}

void GaussianBlur::gaussianBlurFirstPassForRows(const uint8_t* data, int32_t width, int32_t height,
                                                const uint8_t* radii, uint8_t widest, int32_t stepX,
                                                int32_t Y, int32_t rowCount, uint8_t* outRows,
                                                size_t outRowBytes, int32_t firstCell,
                                                int32_t endCell) {
  if (rowCount < 1 || width < 1 || firstCell % kFirstPassColumns != 0) return;
  const int step = std::max(stepX, 1);
  const int count = (width + step - 1) / step;
  if (widest == 0) return;
  // One radius everywhere, as in a plain blur: the chunks need no look at their radii.
  const uint8_t one = oneRadiusOfCells(radii, count, rowCount, firstCell, std::min(endCell, count));
  if (one != 0) {
    firstPassBlockOfOneRadius(_cache, data, width, height, step, Y, rowCount, passRadius(one),
                              outRows, outRowBytes, firstCell, endCell);
    return;
  }
  firstPassBlock(
      _cache, data, width, height, step, Y, rowCount, int(passRadius(widest)),
      [&](int i, int begin, int end, auto chunk) {
        forEachRadiusChunk<true>(radii + size_t(i) * size_t(count), begin, end, chunk);
      },
      [&](int i, int begin) {
        return sharedRadius(radii + size_t(i) * size_t(count) + size_t(begin), kStripPixels);
      },
      [&](int i, int begin) { return radii + size_t(i) * size_t(count) + size_t(begin); }, outRows,
      outRowBytes, firstCell, endCell);
}

namespace {

// The source pixels of radius 0 (`cellBytes` apart from `source`) keep their bytes 1..3 in both
// passes: into their texels (where `texels` is not null) and into their four bytes of `sums`.
// Byte 0 of either is never read, so runs of them are copied a word at a time.
void keepSharpPixels(const uint8_t* source, const uint8_t* radii, int count, size_t cellBytes,
                     uint8_t* texels, uint8_t* sums) {
  const uint8_t* end = radii + count;
  for (const uint8_t* at = std::find(radii, end, 0); at != end;) {
    const uint8_t* runEnd = std::find_if(at, end, [](uint8_t r) { return r != 0; });
    const size_t first = size_t(at - radii), cells = size_t(runEnd - at);
    if (cellBytes == 4) {
      if (texels) std::memcpy(texels + first * 4, source + first * 4, cells * 4);
      std::memcpy(sums + first * 4, source + first * 4, cells * 4);
    } else {
      for (size_t n = first; n < first + cells; ++n) {
        if (texels) std::memcpy(texels + n * cellBytes, source + n * cellBytes, 4);
        std::memcpy(sums + n * 4, source + n * cellBytes, 4);
      }
    }
    at = std::find(runEnd, end, 0);
  }
}

} // namespace

void GaussianBlur::gaussianBlurRows(const uint8_t* data, int32_t width, int32_t height,
                                    const uint8_t* radii, int32_t stepX, int32_t Y,
                                    int32_t rowCount,
                                    const std::function<void(int, const uint8_t*)>& sumsOfRow) {
  if (rowCount < 1 || width < 1) return;
  const int step = std::max(stepX, 1);
  const int count = (width + step - 1) / step;
  const size_t texelRowBytes = size_t(width) * 4;
  GaussianScratch& scratch = GaussianScratch::ofThisThread();
  std::vector<uint8_t>&texels = scratch.texels, &sums = scratch.sums;
  texels.resize(texelRowBytes * size_t(rowCount));
  sums.resize(size_t(count) * 4);
  gaussianBlurFirstPassForRows(data, width, height, radii, step, Y, rowCount, texels.data(),
                               texelRowBytes);
  for (int i = 0; i < rowCount; ++i) {
    const uint8_t* source = data + size_t(Y + i * step) * texelRowBytes;
    gaussianBlurRowSums(source, texels.data() + size_t(i) * texelRowBytes, width,
                        radii + size_t(i) * size_t(count), step, sums.data());
    sumsOfRow(i, sums.data());
  }
}

void GaussianBlur::gaussianBlurRowSums(const uint8_t* sourceRow, uint8_t* texelRow, int32_t width,
                                       const uint8_t* radii, int32_t stepX, uint8_t* sums) {
  const int step = std::max(stepX, 1);
  const int count = (width + step - 1) / step;
  const RadiusRange range = radiusRange(radii, size_t(count));
  const bool allSharp = range.greatest == 0;
  if (range.least == 0)
    keepSharpPixels(sourceRow, radii, count, size_t(step) * 4, allSharp ? nullptr : texelRow, sums);
  if (!allSharp) gaussianBlurSecondPassForRow(texelRow, width, radii, step, sums);
}

void GaussianBlur::gaussianBlurFirstPassForRow(const uint8_t* data, tex_t* texture, uint64_t radius,
                                               int32_t stepX, int32_t Y) {
  const int64_t r = passRadius(radius);
  const float* kernel = _cache.gaussianMatrixForRadius(static_cast<uint64_t>(r));
  const int step = std::max(stepX, 1);
  const int width = texture->width;
  const uint8_t* rows[2 * kPassMaxRadius + 1];
  firstPassTapRows(data, width, texture->height, step, r, Y, rows);
  const int count = (width + step - 1) / step;
  uint8_t* out = texture->data + size_t(Y) * size_t(width) * 4;
  for (int first = 0; first < count; first += kChunkPixels)
    firstPassChunk(rows, kernel, int(2 * r + 1), step, first, std::min(kChunkPixels, count - first),
                   out, {});
}

void GaussianBlur::gaussianBlurSecondPassForRow(const tex_t* texture, uint64_t radius,
                                                int32_t stepX, int32_t Y, uint8_t* out) {
  const int64_t r = passRadius(radius);
  const float* kernel = _cache.gaussianMatrixForRadius(static_cast<uint64_t>(r));
  const int step = std::max(stepX, 1);
  const int width = texture->width;
  if (width < 1) return;
  const int count = (width + step - 1) / step;
  const PaddedRow row = paddedGridRow(texture->data + size_t(Y) * size_t(width) * 4, step, count);
  int first = 0;
  for (; first + kWidePixels <= count; first += kWidePixels)
    sumAndStoreWide(_cache, row.cell(first), 1, row.length, uint8_t(r), 1, out + size_t(first) * 4);
  for (; first < count; first += kChunkPixels)
    secondPassChunk(row, kernel, r, first, std::min(kChunkPixels, count - first), out, {});
  GaussianPairSums::settle();
}

void GaussianBlur::gaussianBlurFirstPassForRow(const uint8_t* data, tex_t* texture,
                                               const uint8_t* radii, int32_t stepX, int32_t Y) {
  const int step = std::max(stepX, 1);
  const int width = texture->width;
  const int count = (width + step - 1) / step;
  uint8_t* out = texture->data + size_t(Y) * size_t(width) * 4;
  const uint8_t* rows[2 * kPassMaxRadius + 1];
  int64_t rowsRadius = 0;
  forEachRadiusChunk(radii, 0, count, [&](int first, int n, uint8_t radius, ChunkLanes lanes) {
    const int64_t r = passRadius(radius);
    if (r != rowsRadius) {
      firstPassTapRows(data, width, texture->height, step, r, Y, rows);
      rowsRadius = r;
    }
    firstPassChunk(rows, _cache.gaussianMatrixForRadius(uint64_t(r)), int(2 * r + 1), step, first,
                   n, out, lanes);
  });
}

void GaussianBlur::gaussianBlurSecondPassForRow(const tex_t* texture, const uint8_t* radii,
                                                int32_t stepX, int32_t Y, uint8_t* out) {
  gaussianBlurSecondPassForRow(texture->data + size_t(Y) * size_t(texture->width) * 4,
                               texture->width, radii, stepX, out);
}

void GaussianBlur::gaussianBlurSecondPassForRow(const uint8_t* texelRow, int32_t width,
                                                const uint8_t* radii, int32_t stepX, uint8_t* out) {
  const int step = std::max(stepX, 1);
  if (width < 1) return;
  const int count = (width + step - 1) / step;
  const PaddedRow row = paddedGridRow(texelRow, step, count);
  const auto chunk = [&](int first, int n, uint8_t radius, ChunkLanes lanes) {
    float acc[3 * kChunkPixels];
    sumChunkTaps(_cache, row.cell(first), 1, row.length, radius, lanes, n, acc);
    storeChunkSums(acc, n, 1, lanes, out + size_t(first) * 4);
  };
  for (int begin = 0; begin < count; begin += kWidePixels) {
    const int end = std::min(count, begin + kWidePixels);
    const uint8_t shared =
        end - begin == kWidePixels ? sharedRadius(radii + begin, kWidePixels) : 0;
    MixedStrip plan;
    if (shared != 0)
      sumAndStoreWide(_cache, row.cell(begin), 1, row.length, shared, 1, out + size_t(begin) * 4);
    else if (end - begin == kWidePixels && planMixedStrip(radii + begin, &plan))
      sumAndStoreMixed(row.cell(begin), 1, row.length, kChunkPixels, plan, 1,
                       out + size_t(begin) * 4);
    else
      forEachRadiusChunk<true>(radii, begin, end, chunk);
  }
  GaussianPairSums::settle();
}

float* gaussianMatrixForRadius(uint64_t maxRadius) {
  const size_t rowLength = 2 * maxRadius + 1;
  float* block = new float[maxRadius == 0 ? 1 : maxRadius * rowLength]();
  for (uint64_t r = 1; r <= maxRadius; ++r)
    fillGaussianRow(r, block + (r - 1) * rowLength);
  return block;
}

void gaussianBlur(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                  const float* kernel, int32_t kernelSize, int32_t srcStride, int32_t dstStride,
                  int32_t step) {
  static const int kSingleChannel[1] = {0};
  separableGaussian(GaussianJob{src, dst, width, height, kernel, kernelSize, 0, srcStride,
                                dstStride, step, 0, 0, kSingleChannel, 1});
}

void gaussianBlurARGB(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      const float* kernel, int32_t kernelSize, int32_t step) {
  static const int kColourBytes[3] = {1, 2, 3};
  separableGaussian(GaussianJob{src, dst, width, height, kernel, kernelSize, 0, 4, 4, step, 0, 0,
                                kColourBytes, 3});
}
