#include "kernels/OilPaintBrush.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "kernels/ArgbBoxBlurSlider.h"
#include "kernels/FastBlur.h"
#include "kernels/OilBrushCopies.h"
#include "kernels/ProcessorFeatures.h"
#include "kernels/RandomStreams.h"
#include "platform/foundation/ParallelRows.h"

namespace {

constexpr int32_t kCopies = OilBrushCopies::kCopies;
// Far beyond what the brush-stroke look asks for; keeps absurd scales finite.
constexpr int32_t kMaxCopySize = 1 << 14;
constexpr int32_t kMaxBlurRadius = 2000;

// Source index pair and weight of one destination column or row of a resample.
struct Tap {
  int32_t i0, i1;
  float f;
};

Tap resampleTap(int32_t i, int32_t sourceSize, int32_t copySize) {
  const float position = float(i) * (float(sourceSize) / float(copySize));
  const int32_t i0 = std::clamp(int32_t(std::floor(position)), 0, sourceSize - 1);
  const int32_t i1 = i0 < sourceSize - 2 ? i0 + 1 : i0;
  return {i0, i1, position - float(i0)};
}

// trunc(v) limited to 0 .. limit (0 for NaN).
int32_t truncatedSize(double v, int32_t limit) {
  return v > 0.0 ? int32_t(std::min(v, double(limit))) : 0;
}

int32_t clampTo(int32_t v, int32_t size) {
  return std::clamp(v, 0, size - 1);
}

// One stamp of a stroke layer: a scaled brush copy, its top-left corner and its tint.
struct Stroke {
  const image_t* copy;
  int32_t left, top;
  int32_t r, g, b;
  const PaintedSpan* spans; // one per row of the copy
};

// Number of grid positions 0, spacing, 2 spacing ... up to and including limit.
int64_t gridPositions(int64_t limit, int32_t spacing) {
  return limit / spacing + 1;
}

#if defined(__x86_64__)
// GCC 12's AVX-512 logic starts from a register it calls uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// The alpha bytes (byte 0) of `count` pixels, sixteen at a time, the last few under a mask.
__attribute__((target("avx2,avx512f,avx512bw,avx512vl"))) int64_t
alphaSumAvx512(const uint8_t* pixels, int64_t count) {
  const __m512i alphaBytes = _mm512_set1_epi32(255);
  __m512i sums = _mm512_setzero_si512();
  for (int64_t x = 0; x < count; x += 16) {
    const __mmask16 inside = __mmask16((1u << std::min<int64_t>(count - x, 16)) - 1u);
    const __m512i words = _mm512_maskz_loadu_epi32(inside, pixels + x * 4);
    sums = _mm512_add_epi64(
        sums, _mm512_sad_epu8(_mm512_and_si512(words, alphaBytes), _mm512_setzero_si512()));
  }
  return _mm512_reduce_add_epi64(sums);
}

#pragma GCC diagnostic pop
#endif

// Takes the strokes in the order of their random draws; painting them is left to
// paintStrokes, which may split the picture into row bands. The draws of each layer are
// claimed at once and taken by grid position, so that rows of the layer plan on several
// threads and still see the same draws.
class BrushPlanner {
public:
  BrushPlanner(const OilBrushCopies& brushes, const uint8_t* src, int32_t width, int32_t height,
               int32_t srcRow)
      : brushes_(brushes), src_(src), width_(width), height_(height), srcRow_(srcRow) {}

  // A dense, jittered grid of the smallest copies.
  void smallStrokes() {
    const int32_t n = brushes_.brushCount();
    const int32_t largest = brushes_.copy(0, 0).width;
    const int32_t smallest = brushes_.copy(0, kCopies - 1).width;
    const int32_t a = std::max(smallest / 2, 1);
    const int32_t jitter = std::max(largest, 4) / 4;
    const int64_t columns = gridPositions(int64_t(width_) + 2 * a, a);
    const int64_t rows = gridPositions(int64_t(height_) + 2 * a, a);
    const uint64_t block = lumi_rand_claim(uint64_t(3 * columns * rows));
    const size_t first = strokes_.size();
    strokes_.resize(first + size_t(columns * rows));
    foundation::runInRowBands(int32_t(rows), 16, columns * 8, [&](int firstRow, int endRow) {
      for (int64_t row = firstRow; row < endRow; ++row)
        for (int64_t column = 0; column < columns; ++column) {
          const int64_t at = row * columns + column;
          const int32_t k = lumi_rand_claimed(block, uint64_t(3 * at)) % n;
          const int32_t jx = lumi_rand_claimed(block, uint64_t(3 * at + 1)) % jitter;
          const int32_t jy = lumi_rand_claimed(block, uint64_t(3 * at + 2)) % jitter;
          strokes_[first + size_t(at)] =
              strokeAt(k, kCopies - 1, clampTo(int32_t(column * a - jx), width_),
                       clampTo(int32_t(row * a - jy), height_));
        }
    });
  }

  // A sparser grid of larger copies, sized by the opacity of the block under them.
  void largeStrokes() {
    const int32_t n = brushes_.brushCount();
    const int32_t step = std::max(brushes_.copy(0, 0).width, 4);
    const int32_t half = step / 2;
    const int64_t columns = gridPositions(int64_t(width_) + step, step);
    const int64_t rows = gridPositions(int64_t(height_) + step, step);
    const std::vector<BlockAlpha> alphas = blockAlphas(columns, rows, step, half);
    const uint64_t block = lumi_rand_claim(uint64_t(3 * columns * rows));
    int32_t previousIndex = kCopies - 1;
    for (int64_t at = 0; at < columns * rows; ++at) {
      const BlockAlpha& alpha = alphas[size_t(at)];
      const int32_t k = lumi_rand_claimed(block, uint64_t(3 * at)) % n;
      const int32_t copies = kCopies;
      int64_t raw = alpha.count > 0 ? alpha.sum * copies / (alpha.count * 255) : previousIndex;
      if (raw >= copies) raw = copies - 1;
      const int32_t index = copies - 1 - int32_t(raw);
      previousIndex = index;
      const int32_t jx = lumi_rand_claimed(block, uint64_t(3 * at + 1)) % half;
      const int32_t jy = lumi_rand_claimed(block, uint64_t(3 * at + 2)) % half;
      const int64_t xx = (at % columns) * step, yy = (at / columns) * step;
      strokes_.push_back(strokeAt(k, index, clampTo(int32_t(xx + half - jx), width_),
                                  clampTo(int32_t(yy + half - jy), height_)));
    }
  }

  const std::vector<Stroke>& strokes() const { return strokes_; }

private:
  struct BlockAlpha {
    int64_t sum = 0, count = 0;
  };

  // The alpha sum and pixel count of the half × half block at each grid position, rows of
  // the grid on several threads.
  std::vector<BlockAlpha> blockAlphas(int64_t columns, int64_t rows, int32_t step,
                                      int32_t half) const {
    std::vector<BlockAlpha> alphas(size_t(columns * rows));
    foundation::runInRowBands(
        int32_t(rows), 1, int64_t(width_) * half, [&](int firstRow, int endRow) {
          for (int64_t row = firstRow; row < endRow; ++row)
            for (int64_t column = 0; column < columns; ++column)
              alphas[size_t(row * columns + column)] = blockAlpha(column * step, row * step, half);
        });
    return alphas;
  }

  BlockAlpha blockAlpha(int64_t xx, int64_t yy, int32_t half) const {
    BlockAlpha alpha;
    const int64_t y1 = std::min<int64_t>(yy + half, height_);
    const int64_t x1 = std::min<int64_t>(xx + half, width_);
    if (y1 <= yy || x1 <= xx) return alpha;
    for (int64_t y = yy; y < y1; ++y)
      alpha.sum += alphaSum(src_ + y * srcRow_ + xx * 4, x1 - xx);
    alpha.count = (y1 - yy) * (x1 - xx);
    return alpha;
  }

  // The alpha bytes (byte 0) of `count` pixels from `pixels`, sixteen or four at a time.
  static int64_t alphaSum(const uint8_t* pixels, int64_t count) {
#if defined(__x86_64__)
    if (processor_features::hasAvx512BwVl()) return alphaSumAvx512(pixels, count);
#endif
    int64_t sum = 0, x = 0;
#if defined(__SSE2__)
    const __m128i alphaBytes = _mm_set1_epi32(255);
    __m128i sums = _mm_setzero_si128();
    for (; x + 4 <= count; x += 4) {
      const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x * 4));
      sums =
          _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(words, alphaBytes), _mm_setzero_si128()));
    }
    sum = _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
#endif
    for (; x < count; ++x)
      sum += pixels[x * 4];
    return sum;
  }

  // Copy `index` of brush k, centred on (px, py).
  Stroke strokeAt(int32_t k, int32_t index, int32_t px, int32_t py) const {
    const image_t& copy = brushes_.copy(k, index);
    const uint8_t* colour = src_ + int64_t(py) * srcRow_ + int64_t(px) * 4;
    return {&copy,     px - copy.width / 2, py - copy.height / 2,    colour[1],
            colour[2], colour[3],           brushes_.spans(k, index)};
  }

  const OilBrushCopies& brushes_;
  const uint8_t* src_;
  int32_t width_, height_, srcRow_;
  std::vector<Stroke> strokes_;
};

// Blends one brush pixel of coverage `a` with `colour` into the destination pixel p.
inline void blendBrushPixel(uint8_t* p, int32_t a, const int32_t colour[3]) {
  const int32_t v = 255 - a;
  if (v < 11) return;
  for (int c = 0; c < 3; ++c)
    p[c + 1] = v >= 245 ? uint8_t(colour[c]) : uint8_t((p[c + 1] * a + v * colour[c]) >> 8);
}

#if defined(__SSE2__)
// blendBrushPixel on four adjacent pixels, given as words, with the coverage in byte 1 of
// each brush word and the colour as a word (0, r, g, b). Both terms of the mix fit 16 bits:
// p a + v c <= 255 (a + v) = 65025.
inline __m128i blendFourBrushPixels(__m128i pixels, __m128i brush, __m128i colour) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = _mm_and_si128(_mm_srli_epi32(brush, 8), _mm_set1_epi32(255));
  const __m128i keep = _mm_cmpgt_epi32(a, _mm_set1_epi32(244)); // v < 11
  const __m128i solid = _mm_cmplt_epi32(a, _mm_set1_epi32(11)); // v >= 245
  const __m128i aBytes = _mm_or_si128(_mm_or_si128(a, _mm_slli_epi32(a, 8)),
                                      _mm_or_si128(_mm_slli_epi32(a, 16), _mm_slli_epi32(a, 24)));
  const __m128i full = _mm_set1_epi16(255);
  auto mix = [&](__m128i p, __m128i a16) {
    const __m128i c = _mm_unpacklo_epi8(colour, zero);
    const __m128i sum =
        _mm_add_epi16(_mm_mullo_epi16(p, a16), _mm_mullo_epi16(_mm_sub_epi16(full, a16), c));
    return _mm_srli_epi16(sum, 8);
  };
  const __m128i mixed =
      _mm_packus_epi16(mix(_mm_unpacklo_epi8(pixels, zero), _mm_unpacklo_epi8(aBytes, zero)),
                       mix(_mm_unpackhi_epi8(pixels, zero), _mm_unpackhi_epi8(aBytes, zero)));
  const __m128i painted =
      _mm_or_si128(_mm_and_si128(solid, colour), _mm_andnot_si128(solid, mixed));
  const __m128i result = _mm_or_si128(_mm_and_si128(keep, pixels), _mm_andnot_si128(keep, painted));
  // Byte 0 (alpha) stays the destination's.
  const __m128i alpha = _mm_set1_epi32(255);
  return _mm_or_si128(_mm_and_si128(pixels, alpha), _mm_andnot_si128(alpha, result));
}
#endif

#if defined(__x86_64__)
// (p a + (255 - a) c) >> 8 in 16-bit lanes.
__attribute__((target("avx2"))) inline __m256i mixBrush16(__m256i p, __m256i a, __m256i c) {
  const __m256i sum = _mm256_add_epi16(
      _mm256_mullo_epi16(p, a), _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_set1_epi16(255), a), c));
  return _mm256_srli_epi16(sum, 8);
}

// blendFourBrushPixels on eight pixels; the unpacking and packing stay within each half.
__attribute__((target("avx2"))) inline __m256i blendEightBrushPixels(__m256i pixels, __m256i brush,
                                                                     __m256i colour) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i a = _mm256_and_si256(_mm256_srli_epi32(brush, 8), _mm256_set1_epi32(255));
  const __m256i keep = _mm256_cmpgt_epi32(a, _mm256_set1_epi32(244));
  const __m256i solid = _mm256_cmpgt_epi32(_mm256_set1_epi32(11), a);
  const __m256i aBytes =
      _mm256_or_si256(_mm256_or_si256(a, _mm256_slli_epi32(a, 8)),
                      _mm256_or_si256(_mm256_slli_epi32(a, 16), _mm256_slli_epi32(a, 24)));
  const __m256i c = _mm256_unpacklo_epi8(colour, zero);
  const __m256i mixed = _mm256_packus_epi16(
      mixBrush16(_mm256_unpacklo_epi8(pixels, zero), _mm256_unpacklo_epi8(aBytes, zero), c),
      mixBrush16(_mm256_unpackhi_epi8(pixels, zero), _mm256_unpackhi_epi8(aBytes, zero), c));
  const __m256i painted = _mm256_blendv_epi8(mixed, colour, solid);
  const __m256i result = _mm256_blendv_epi8(painted, pixels, keep);
  return _mm256_blendv_epi8(result, pixels, _mm256_set1_epi32(255));
}

// The first multiple of eight pixels of blendBrushRow's span; answers how many it blended.
__attribute__((target("avx2"))) int32_t blendBrushRowAvx2(uint8_t* to, const uint8_t* coverage,
                                                          int32_t count, uint32_t colourWord) {
  const __m256i colour = _mm256_set1_epi32(int32_t(colourWord));
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i* pixels = reinterpret_cast<__m256i*>(to + i * 4);
    const __m256i brush =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coverage - 1 + i * 4));
    _mm256_storeu_si256(pixels, blendEightBrushPixels(_mm256_loadu_si256(pixels), brush, colour));
  }
  return i;
}

bool brushRowsUseAvx2() {
  return processor_features::has(processor_features::Feature::avx2);
}

#define BRUSH_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))

// (p a + (255 - a) c) >> 8 in 16-bit lanes, 32 at a time.
BRUSH_AVX512 inline __m512i mixBrush32(__m512i p, __m512i a, __m512i c) {
  const __m512i sum = _mm512_add_epi16(
      _mm512_mullo_epi16(p, a), _mm512_mullo_epi16(_mm512_sub_epi16(_mm512_set1_epi16(255), a), c));
  return _mm512_srli_epi16(sum, 8);
}

// blendBrushRow sixteen pixels at a time, the last few under a mask. Each pixel's coverage
// goes to all four of its bytes, so that which bytes change is a byte mask: only the colour
// bytes of pixels with v >= 11 are stored.
BRUSH_AVX512 void blendBrushRowAvx512(uint8_t* to, const uint8_t* coverage, int32_t count,
                                      uint32_t colourWord) {
  const __m512i colour = _mm512_set1_epi32(int32_t(colourWord));
  const __m512i colour16 = _mm512_unpacklo_epi8(colour, _mm512_setzero_si512());
  const __m512i spread = _mm512_set4_epi32(0x0D0D0D0D, 0x09090909, 0x05050505, 0x01010101);
  const __m512i zero = _mm512_setzero_si512();
  for (int32_t i = 0; i < count; i += 16) {
    const int32_t n = std::min(count - i, 16);
    const __mmask16 inside = __mmask16((1u << n) - 1u);
    const __mmask64 insideBytes = _cvtu64_mask64(n == 16 ? ~0ull : (1ull << (4 * n)) - 1ull);
    uint8_t* pixels = to + int64_t(i) * 4;
    const __m512i p = _mm512_maskz_loadu_epi32(inside, pixels);
    const __m512i brush = _mm512_maskz_loadu_epi32(inside, coverage - 1 + int64_t(i) * 4);
    const __m512i a = _mm512_shuffle_epi8(brush, spread);
    const __mmask64 keep = _mm512_cmpgt_epu8_mask(a, _mm512_set1_epi8(char(244)));
    const __mmask64 solid = _mm512_cmplt_epu8_mask(a, _mm512_set1_epi8(11));
    const __m512i mixed = _mm512_packus_epi16(
        mixBrush32(_mm512_unpacklo_epi8(p, zero), _mm512_unpacklo_epi8(a, zero), colour16),
        mixBrush32(_mm512_unpackhi_epi8(p, zero), _mm512_unpackhi_epi8(a, zero), colour16));
    const __m512i painted = _mm512_mask_blend_epi8(solid, mixed, colour);
    const __mmask64 colourBytes = _cvtu64_mask64(0xEEEEEEEEEEEEEEEEull);
    _mm512_mask_storeu_epi8(pixels, _kandn_mask64(keep, _kand_mask64(colourBytes, insideBytes)),
                            painted);
  }
}
#endif

// blendBrushPixel along `count` adjacent pixels; `coverage` is byte 1 of the first brush
// pixel.
void blendBrushRow(uint8_t* to, const uint8_t* coverage, int32_t count, const int32_t colour[3]) {
  int32_t i = 0;
  const uint32_t word =
      uint32_t(colour[0]) << 8 | uint32_t(colour[1]) << 16 | uint32_t(colour[2]) << 24;
#if defined(__x86_64__)
  if (processor_features::hasAvx512BwVl()) {
    blendBrushRowAvx512(to, coverage, count, word);
    return;
  }
  if (brushRowsUseAvx2()) i = blendBrushRowAvx2(to, coverage, count, word);
#endif
#if defined(__SSE2__)
  const __m128i colourWord = _mm_set1_epi32(int32_t(word));
  for (; i + 4 <= count; i += 4) {
    __m128i* pixels = reinterpret_cast<__m128i*>(to + i * 4);
    const __m128i brush = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coverage - 1 + i * 4));
    _mm_storeu_si128(pixels, blendFourBrushPixels(_mm_loadu_si128(pixels), brush, colourWord));
  }
#endif
  for (; i < count; ++i)
    blendBrushPixel(to + i * 4, coverage[i * 4], colour);
}

// Stamps the brush as draw_image does, but only on the picture rows firstRow .. endRow - 1
// and, of those, only on the pixels whose row and column are multiples of step, which
// the destination holds side by side: picture pixel (x, y) is destination pixel
// (x / step, y / step).
void drawImageRows(const uint8_t* brush, uint8_t* dst, int32_t brushWidth, int32_t brushHeight,
                   int32_t dstWidth, int32_t brushRow, int32_t dstRow, int32_t left, int32_t top,
                   const int32_t colour[3], int32_t firstRow, int32_t endRow, int32_t step,
                   const PaintedSpan* spans) {
  int32_t j0 = std::max(firstRow - top, 0);
  const int32_t j1 = std::min(brushHeight, endRow - top);
  const int32_t i1 = std::min(brushWidth, dstWidth - left);
  int32_t i0 = std::max(0, -left);
  if (step > 1) {
    j0 += (step - (top + j0) % step) % step;
    i0 += (step - (left + i0) % step) % step;
  }
  for (int32_t j = j0; j < j1; j += step) {
    const uint8_t* from = brush + int64_t(j) * brushRow + 1;
    uint8_t* to = dst + int64_t((top + j) / step) * dstRow;
    // Only the row's painted span, from its first column on the grid.
    const int32_t first =
        spans ? i0 + (std::max(spans[j].first - i0, 0) + step - 1) / step * step : i0;
    const int32_t end = spans ? std::min(i1, spans[j].end) : i1;
    if (step == 1) {
      if (first < end)
        blendBrushRow(to + int64_t(left + first) * 4, from + int64_t(first) * 4, end - first,
                      colour);
      continue;
    }
    for (int32_t i = first; i < end; i += step)
      blendBrushPixel(to + int64_t((left + i) / step) * 4, from[int64_t(i) * 4], colour);
  }
}

// Paints the strokes that reach destination rows firstRow .. endRow - 1 of the band, in
// their order, only on those rows.
void paintStrokeRows(const std::vector<Stroke>& strokes, uint8_t* dst, int32_t width,
                     int32_t dstRow, int32_t step, int32_t firstRow, int32_t endRow) {
  for (const Stroke& s : strokes) {
    if (s.top >= endRow || s.top + s.copy->height <= firstRow) continue;
    const int32_t colour[3] = {s.r, s.g, s.b};
    drawImageRows(s.copy->data, dst, s.copy->width, s.copy->height, width, s.copy->bpr, dstRow,
                  s.left, s.top, colour, firstRow, endRow, step, s.spans);
  }
}

// Paints the strokes in their order. Each pixel meets the strokes over it in the same
// order whichever band it falls in, so row bands on several threads paint the same bytes.
// Each thread paints its band a few rows at a time, so that the rows every stroke
// blends into stay in the core's cache.
void paintStrokes(const std::vector<Stroke>& strokes, uint8_t* dst, int32_t width, int32_t height,
                  int32_t dstRow, int32_t step) {
  constexpr int32_t kRowsInCache = 16;
  const int64_t rows = (int64_t(height) + step - 1) / step;
  foundation::runInRowBands(
      int32_t(rows), 16, int64_t(strokes.size()) * 64, [&](int firstBand, int endBand) {
        for (int32_t band = firstBand; band < endBand; band += kRowsInCache) {
          const int32_t firstRow = band * step;
          const int32_t bandEnd = std::min(endBand, band + kRowsInCache);
          const int32_t endRow = int32_t(std::min<int64_t>(int64_t(bandEnd) * step, height));
          paintStrokeRows(strokes, dst, width, dstRow, step, firstRow, endRow);
        }
      });
}

// The strokes of each run of kChunkRows picture rows, in their order: a stroke is listed
// under every run its rows reach.
class StrokeChunks {
public:
  static constexpr int32_t kChunkRows = 16;

  StrokeChunks(const std::vector<Stroke>& strokes, int32_t height)
      : starts_(size_t(chunkCount(height)) + 1, 0) {
    const int32_t last = chunkCount(height) - 1;
    // Calls `use(c)` for every chunk c that the rows of stroke s reach.
    auto forChunksOf = [&](const Stroke& s, auto&& use) {
      if (s.copy->height < 1 || s.top >= height || s.top + s.copy->height <= 0) return;
      const int32_t first = std::max(s.top, 0) / kChunkRows;
      const int32_t end =
          std::min((std::min(s.top + s.copy->height, height) - 1) / kChunkRows, last) + 1;
      for (int32_t c = first; c < end; ++c)
        use(size_t(c));
    };
    for (const Stroke& s : strokes)
      forChunksOf(s, [&](size_t c) { ++starts_[c + 1]; });
    for (size_t c = 1; c < starts_.size(); ++c)
      starts_[c] += starts_[c - 1];
    std::vector<uint32_t> filled(starts_.begin(), starts_.end() - 1);
    listed_.resize(starts_.back());
    for (const Stroke& s : strokes)
      forChunksOf(s, [&](size_t c) { listed_[filled[c]++] = &s; });
  }

  static int32_t chunkCount(int32_t height) { return (height + kChunkRows - 1) / kChunkRows; }

  // Paints the strokes of chunk c on its rows.
  void paint(int32_t c, uint8_t* dst, int32_t width, int32_t height, int32_t dstRow) const {
    const int32_t firstRow = c * kChunkRows, endRow = std::min(firstRow + kChunkRows, height);
    for (uint32_t i = starts_[size_t(c)]; i < starts_[size_t(c) + 1]; ++i) {
      const Stroke& s = *listed_[i];
      const int32_t colour[3] = {s.r, s.g, s.b};
      drawImageRows(s.copy->data, dst, s.copy->width, s.copy->height, width, s.copy->bpr, dstRow,
                    s.left, s.top, colour, firstRow, endRow, 1, s.spans);
    }
  }

private:
  std::vector<uint32_t> starts_;
  std::vector<const Stroke*> listed_;
};

// The background blur and the strokes, a run of rows at a time: each thread takes groups of
// runs in turn, blurs a run's rows, paints its strokes over them and hands them to
// `finish` while they are still in its cache. Every pixel gets the blurred bytes and then
// the strokes over it in their order, whichever thread paints it.
void paintBlurredChunks(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        int32_t srcRow, int32_t dstRow, int32_t radius, const StrokeChunks& chunks,
                        const std::function<void(int32_t, int32_t)>& finish) {
  constexpr int32_t kRows = StrokeChunks::kChunkRows;
  const int32_t chunkCount = StrokeChunks::chunkCount(height);
  // A group starts its window afresh (2 radius + 1 rows summed): groups of at least twice
  // that many rows keep the restarts cheap.
  const int32_t chunksPerGroup = std::max(8, (4 * radius + 2 + kRows - 1) / kRows);
  const int32_t groups = (chunkCount + chunksPerGroup - 1) / chunksPerGroup;
  std::atomic<int32_t> nextGroup{0};
  foundation::runInRowBands(
      foundation::parallelThreadCount(), 1, int64_t(width) * height, [&](int, int) {
        ArgbBoxBlurSlider blur(src, width, height, srcRow, radius);
        for (int32_t g = nextGroup++; g < groups; g = nextGroup++) {
          const int32_t firstChunk = g * chunksPerGroup;
          const int32_t endChunk = std::min(firstChunk + chunksPerGroup, chunkCount);
          blur.start(firstChunk * kRows);
          for (int32_t c = firstChunk; c < endChunk; ++c) {
            const int32_t firstRow = c * kRows, endRow = std::min(firstRow + kRows, height);
            for (int32_t y = firstRow; y < endRow; ++y)
              blur.blurRow(dst + int64_t(y) * dstRow);
            chunks.paint(c, dst, width, height, dstRow);
            if (finish) finish(firstRow, endRow);
          }
        }
      });
}

// Takes the strokes of a painting with `brushes` in the order of their draws.
std::vector<Stroke> planStrokes(const OilBrushCopies& brushes, const uint8_t* src, int32_t width,
                                int32_t height, int32_t srcRow) {
  BrushPlanner planner(brushes, src, width, height, srcRow);
  planner.smallStrokes();
  planner.largeStrokes();
  return planner.strokes();
}

} // namespace

image_t oil_paint_scaled_brush(const image_t& brush, int32_t j, float scale) {
  const float f = 1.0f - 0.1f * float(j);
  const int32_t width = truncatedSize(double(float(brush.width) * f * scale) * 0.5, kMaxCopySize);
  const int32_t height = truncatedSize(double(f * float(brush.height) * scale) * 0.5, kMaxCopySize);
  image_t copy{nullptr, width, height, width * 4};
  copy.data = static_cast<uint8_t*>(std::calloc(size_t(width) * height * 4 + 1, 1));
  if (!copy.data) return image_t{nullptr, 0, 0, 0};
  std::vector<Tap> columns(static_cast<size_t>(width));
  for (int32_t x = 0; x < width; ++x)
    columns[size_t(x)] = resampleTap(x, brush.width, width);
  for (int32_t y = 0; y < height; ++y) {
    const Tap ty = resampleTap(y, brush.height, height);
    const uint8_t* row0 = brush.data + int64_t(ty.i0) * brush.bpr;
    const uint8_t* row1 = brush.data + int64_t(ty.i1) * brush.bpr;
    for (int32_t x = 0; x < width; ++x) {
      const Tap& tx = columns[size_t(x)];
      uint8_t* out = copy.data + int64_t(y) * copy.bpr + int64_t(x) * 4;
      for (int c = 1; c <= 3; ++c) {
        const float c00 = row0[tx.i0 * 4 + c] * 0.003921569f;
        const float c10 = row0[tx.i1 * 4 + c] * 0.003921569f;
        const float c01 = row1[tx.i0 * 4 + c] * 0.003921569f;
        const float c11 = row1[tx.i1 * 4 + c] * 0.003921569f;
        const float v = (c11 * tx.f + c01 * (1.0f - tx.f)) * ty.f +
                        (c10 * tx.f + c00 * (1.0f - tx.f)) * (1.0f - ty.f);
        out[c] = uint8_t(int(v * 255.0f));
      }
    }
  }
  return copy;
}

void free_scaled_brush(image_t& copy) {
  std::free(copy.data);
  copy = image_t{nullptr, 0, 0, 0};
}

void draw_image(const uint8_t* brush, uint8_t* dst, int32_t brushWidth, int32_t brushHeight,
                int32_t dstWidth, int32_t dstHeight, int32_t brushRow, int32_t dstRow, int32_t left,
                int32_t top, int32_t r, int32_t g, int32_t b) {
  const int32_t colour[3] = {r, g, b};
  drawImageRows(brush, dst, brushWidth, brushHeight, dstWidth, brushRow, dstRow, left, top, colour,
                0, dstHeight, 1, nullptr);
}

int32_t oil_paint_blur_radius(float scale) {
  return truncatedSize(10.0 * scale, kMaxBlurRadius);
}

void oil_paint_strokes(const uint8_t* src, int32_t width, int32_t height, int32_t srcRow,
                       uint8_t* painting, int32_t paintingRow, const image_t* brushes,
                       int32_t count, float scale, int32_t step) {
  if (width <= 0 || height <= 0 || !brushes || count <= 0) return;
  const OilBrushCopies copies(brushes, count, scale);
  const std::vector<Stroke> strokes = planStrokes(copies, src, width, height, srcRow);
  paintStrokes(strokes, painting, width, height, paintingRow, std::max(step, 1));
}

void oil_paint_filter(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t srcRow, int32_t dstRow, const image_t* brushes, int32_t count,
                      float scale) {
  oil_paint_filter_rows(src, dst, width, height, srcRow, dstRow, brushes, count, scale, {});
}

void oil_paint_filter_rows(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                           int32_t srcRow, int32_t dstRow, const image_t* brushes, int32_t count,
                           float scale, const std::function<void(int32_t, int32_t)>& finish) {
  if (width <= 0 || height <= 0) return;
  const int32_t radius = oil_paint_blur_radius(scale);
  if (!ArgbBoxBlurSlider::handles(radius)) {
    fast_blur_argb(src, dst, width, height, srcRow, dstRow, radius, radius);
    oil_paint_strokes(src, width, height, srcRow, dst, dstRow, brushes, count, scale, 1);
    if (finish) finish(0, height);
    return;
  }
  const OilBrushCopies copies(brushes, brushes ? count : 0, scale);
  std::vector<Stroke> strokes;
  if (copies.brushCount() > 0) strokes = planStrokes(copies, src, width, height, srcRow);
  paintBlurredChunks(src, dst, width, height, srcRow, dstRow, radius, StrokeChunks(strokes, height),
                     finish);
}
