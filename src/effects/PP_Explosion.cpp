#include "effects/PP_Explosion.h"

#include "engine/GridRowLoop.h"
#include "kernels/ProcessorFeatures.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>

std::string PP_Explosion::get_name() const {
  return localized("Explosion");
}

std::string PP_Explosion::get_categorie() const {
  return localized("Blur");
}

PostProcessParameter* PP_Explosion::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Amount"), 2.0, 10.0, 5.0);
  return m_param_1.get();
}

PostProcessParameter* PP_Explosion::param_2() {
  if (!m_param_2)
    m_param_2 = std::make_unique<PostProcessParameter>(localized("Radius"), 1.0, 10.0, 5.0);
  return m_param_2.get();
}

void PP_Explosion::prepare_for_process() {
  m_blur_scale = param_1()->value();
  m_canter_radius = double(param_2()->get_inverted_value());
  const graphics::Point center = newEffectCenter();
  m_center_x = int(center.x);
  m_center_y = int(center.y);
}

namespace {

constexpr int kSamples = 35;
constexpr float kByte = 1.0f / 255.0f;
constexpr int kLanes = 16;
constexpr int kHalf = kLanes / 2;
constexpr int kBlockRows = 16;
constexpr int kTileColumns = 16 * kLanes;

// Sixteen pixels' streaks at once: per lane the scalar pixel's float operations in its order
// (no fused multiply-add), the samples gathered as whole pixels.
struct StreakLanes {
  float x[kLanes], y[kLanes], ux[kLanes], uy[kLanes], f[kLanes];
};

// float(channel byte) × (1 / 255) of every lane of `inside`, +0 elsewhere.
__attribute__((target("avx2"))) inline __m256 channelTerm(__m256i pixels, int shift,
                                                          __m256 inside) {
  const __m256i bytes = _mm256_and_si256(_mm256_srli_epi32(pixels, shift), _mm256_set1_epi32(0xff));
  return _mm256_and_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(bytes), _mm256_set1_ps(kByte)), inside);
}

// Lanes half × 8 .. + 7.
__attribute__((target("avx2"))) void sumStreakHalfAvx2(const StreakLanes& lanes, int half, float S,
                                                       const uint8_t* data, int width, int height,
                                                       float* sums, int* counts) {
  const int o = half * kHalf;
  const __m256 x = _mm256_loadu_ps(lanes.x + o), y = _mm256_loadu_ps(lanes.y + o);
  const __m256 ux = _mm256_loadu_ps(lanes.ux + o), uy = _mm256_loadu_ps(lanes.uy + o);
  const __m256 f = _mm256_loadu_ps(lanes.f + o), scale = _mm256_set1_ps(S);
  const __m256 minusOne = _mm256_set1_ps(-1.0f);
  const __m256 right = _mm256_set1_ps(float(width)), bottom = _mm256_set1_ps(float(height));
  const __m256i rowPixels = _mm256_set1_epi32(width);
  __m256 r = _mm256_setzero_ps(), g = r, b = r;
  __m256i count = _mm256_setzero_si256();
  for (int i = 0; i < kSamples; ++i) {
    const __m256 step = _mm256_set1_ps(float(i));
    const __m256 fx =
        _mm256_sub_ps(x, _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(ux, step), scale), f));
    const __m256 fy =
        _mm256_sub_ps(y, _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(step, uy), scale), f));
    const __m256 inside = _mm256_and_ps(
        _mm256_and_ps(_mm256_cmp_ps(fx, minusOne, _CMP_GT_OQ),
                      _mm256_cmp_ps(fy, minusOne, _CMP_GT_OQ)),
        _mm256_and_ps(_mm256_cmp_ps(fx, right, _CMP_LT_OQ), _mm256_cmp_ps(fy, bottom, _CMP_LT_OQ)));
    const __m256i mask = _mm256_castps_si256(inside);
    const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_cvttps_epi32(fy), rowPixels),
                                        _mm256_cvttps_epi32(fx));
    const __m256i pixel =
        _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(data),
                                    _mm256_and_si256(at, mask), mask, 4);
    // Left-out lanes add +0, which leaves a sum of non-negative terms as it is.
    r = _mm256_add_ps(r, channelTerm(pixel, 8, inside));
    g = _mm256_add_ps(g, channelTerm(pixel, 16, inside));
    b = _mm256_add_ps(b, channelTerm(pixel, 24, inside));
    count = _mm256_sub_epi32(count, mask);
  }
  _mm256_storeu_ps(sums + o, r);
  _mm256_storeu_ps(sums + kLanes + o, g);
  _mm256_storeu_ps(sums + 2 * kLanes + o, b);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(counts + o), count);
}

// GCC's own headers leave pass-through operands undefined on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// float(byte) × (1 / 255) of every lane's byte `index` (1 or 2), left in place by a mask and
// converted as byte × 2^(8 × index), exactly, then scaled by (1 / 255) × 2^-(8 × index): the
// same product, as scaling by a power of two leaves its rounding alone. A mask may run on
// either vector port where a byte shuffle takes only one.
__attribute__((target("avx512f"))) inline __m512 channelTerm512(__m512i pixels, int index) {
  const __m512i bytes = _mm512_and_si512(pixels, _mm512_set1_epi32(0xff << (8 * index)));
  const float scale = kByte / float(1 << (8 * index));
  return _mm512_mul_ps(_mm512_cvtepi32_ps(bytes), _mm512_set1_ps(scale));
}

// The offsets of pixels (sx, sy) in an image `columns` wide; with Narrow (both sides of the
// image below 2^15) one 16-bit multiply-add per word, exact for the pixels inside.
template <bool Narrow>
__attribute__((target("avx512f,avx512bw"))) inline __m512i pixelOffsets(__m512i sx, __m512i sy,
                                                                        __m512i columns) {
  if constexpr (Narrow) return _mm512_add_epi32(_mm512_madd_epi16(sy, columns), sx);
  return _mm512_add_epi32(_mm512_mullo_epi32(sy, columns), sx);
}

// Sixteen streaks' running sums of each channel and their counts of samples.
struct StreakSums512 {
  __m512 r, g, b;
  __m512i count;
};

// Adds each lane's float(red, green, blue byte) × (1 / 255) where `lanes` is set.
__attribute__((target("avx512f,avx512bw"))) inline void addPixels(StreakSums512& sums,
                                                                  __mmask16 lanes, __m512i pixel) {
  // Left-out lanes keep their sums, as adding +0 would.
  sums.r = _mm512_mask_add_ps(sums.r, lanes, sums.r, channelTerm512(pixel, 1));
  sums.g = _mm512_mask_add_ps(sums.g, lanes, sums.g, channelTerm512(pixel, 2));
  sums.b = _mm512_mask_add_ps(
      sums.b, lanes, sums.b,
      _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_srli_epi32(pixel, 24)), _mm512_set1_ps(kByte)));
  sums.count = _mm512_mask_add_epi32(sums.count, lanes, sums.count, _mm512_set1_epi32(1));
}

// Sixteen streaks' directions and lengths, in lanes.
struct Streaks512 {
  __m512 x, y, ux, uy, f, scale;
};

// Sample `step` (float(i)) of each streak truncated toward zero, with the scalar pixel's
// float operations in its order.
__attribute__((target("avx512f"))) inline void samplesAt(const Streaks512& s, __m512 step,
                                                         __m512i& sx, __m512i& sy) {
  sx = _mm512_cvttps_epi32(
      _mm512_sub_ps(s.x, _mm512_mul_ps(_mm512_mul_ps(_mm512_mul_ps(s.ux, step), s.scale), s.f)));
  sy = _mm512_cvttps_epi32(
      _mm512_sub_ps(s.y, _mm512_mul_ps(_mm512_mul_ps(_mm512_mul_ps(step, s.uy), s.scale), s.f)));
}

// The 32 pixels of row y from column base on, permuted into the lanes by index.
__attribute__((target("avx512f"))) inline __m512i rowPixels(const uint8_t* data, int width, int y,
                                                            int base, __m512i index) {
  const uint8_t* row = data + (size_t(y) * size_t(width) + size_t(base)) * 4;
  return _mm512_permutex2var_epi32(_mm512_loadu_si512(row), index, _mm512_loadu_si512(row + 64));
}

// The pixels at (sx, sy), all inside the image. Where they lie on one row, or on two
// neighbouring rows, within 32 columns of each other, as the samples of neighbouring streaks
// mostly do, loads and permutes fetch them; a gather costs several times as much.
template <bool Narrow>
__attribute__((target("avx512f,avx512bw"))) inline __m512i
pixelsInside(__m512i sx, __m512i sy, const uint8_t* data, int width, __m512i columns) {
  if (width >= 32) {
    const int y = _mm_cvtsi128_si32(_mm512_castsi512_si128(sy));
    const int base = std::clamp(_mm_cvtsi128_si32(_mm512_castsi512_si128(sx)) - 8, 0, width - 32);
    const __m512i index = _mm512_sub_epi32(sx, _mm512_set1_epi32(base));
    if (_mm512_cmplt_epu32_mask(index, _mm512_set1_epi32(32)) == 0xffff) {
      const __mmask16 onRow = _mm512_cmpeq_epi32_mask(sy, _mm512_set1_epi32(y));
      if (onRow == 0xffff) return rowPixels(data, width, y, base, index);
      // Lane 0 lies on row y: the others on the row below or the row above.
      const __mmask16 below = _mm512_cmpeq_epi32_mask(sy, _mm512_set1_epi32(y + 1));
      const __mmask16 above = _mm512_cmpeq_epi32_mask(sy, _mm512_set1_epi32(y - 1));
      const int other = (onRow | below) == 0xffff ? y + 1 : (onRow | above) == 0xffff ? y - 1 : -1;
      if (other >= 0)
        return _mm512_mask_blend_epi32(onRow, rowPixels(data, width, other, base, index),
                                       rowPixels(data, width, y, base, index));
    }
  }
  return _mm512_i32gather_epi32(pixelOffsets<Narrow>(sx, sy, columns), data, 4);
}

// Samples 1 .. kSamples - 1 added to `sum`. With AllInside every sample of every lane is
// known to lie inside, and none is tested.
template <bool Narrow, bool AllInside>
__attribute__((target("avx512f,avx512bw"))) inline void
addSamples(const Streaks512& s, const uint8_t* data, int width, __m512i columns, __m512i rows,
           StreakSums512& sum) {
  __m512 step = _mm512_set1_ps(1.0f);
  for (int i = 1; i < kSamples; ++i) {
    __m512i sx, sy;
    samplesAt(s, step, sx, sy);
    if constexpr (AllInside) {
      addPixels(sum, 0xffff, pixelsInside<Narrow>(sx, sy, data, width, columns));
    } else {
      const __mmask16 inside =
          _mm512_cmplt_epu32_mask(sx, columns) & _mm512_cmplt_epu32_mask(sy, rows);
      addPixels(sum, inside,
                _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), inside,
                                            pixelOffsets<Narrow>(sx, sy, columns), data, 4));
    }
    step = _mm512_add_ps(step, _mm512_set1_ps(1.0f)); // float(i + 1), exactly
  }
}

// A sample lies inside when its position, truncated toward zero, is a pixel of the image:
// the same test as -1 < position < size before truncating (a position at or below -1, at or
// past the size, NaN or out of range truncates to a word that is negative or too large).
// Sample 0 is the pixel itself, inside by definition. Each rounded product grows with i,
// so a streak's samples run monotonically from its pixel to its last sample: when every
// last sample lies inside, so do all the others.
template <bool Narrow>
__attribute__((target("avx512f,avx512bw"))) void
sumStreaksAvx512(const StreakLanes& lanes, float S, const uint8_t* data, int width, int height,
                 float* sums, int* counts) {
  const Streaks512 s{_mm512_loadu_ps(lanes.x),  _mm512_loadu_ps(lanes.y), _mm512_loadu_ps(lanes.ux),
                     _mm512_loadu_ps(lanes.uy), _mm512_loadu_ps(lanes.f), _mm512_set1_ps(S)};
  const __m512i columns = _mm512_set1_epi32(width), rows = _mm512_set1_epi32(height);
  StreakSums512 sum{_mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps(),
                    _mm512_setzero_si512()};
  const __m512i self =
      pixelOffsets<Narrow>(_mm512_cvttps_epi32(s.x), _mm512_cvttps_epi32(s.y), columns);
  addPixels(sum, 0xffff, _mm512_i32gather_epi32(self, data, 4));
  __m512i lastX, lastY;
  samplesAt(s, _mm512_set1_ps(float(kSamples - 1)), lastX, lastY);
  if ((_mm512_cmplt_epu32_mask(lastX, columns) & _mm512_cmplt_epu32_mask(lastY, rows)) == 0xffff)
    addSamples<Narrow, true>(s, data, width, columns, rows, sum);
  else
    addSamples<Narrow, false>(s, data, width, columns, rows, sum);
  _mm512_storeu_ps(sums, sum.r);
  _mm512_storeu_ps(sums + kLanes, sum.g);
  _mm512_storeu_ps(sums + 2 * kLanes, sum.b);
  _mm512_storeu_si512(counts, sum.count);
}
#pragma GCC diagnostic pop

// GCC's own headers leave pass-through operands undefined on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f"))) inline __m512 joinHalves(__m256 low, __m256 high) {
  return _mm512_castpd_ps(
      _mm512_insertf64x4(_mm512_castps_pd(_mm512_castps256_ps512(low)), _mm256_castps_pd(high), 1));
}

// streakAt for kLanes pixels of one row, x = x0, x0 + step, ...: the same float and double
// operations per lane (the squared distance is exact in doubles). False when a lane is the
// centre itself, which has no direction.
__attribute__((target("avx512f"))) bool streakLanesAvx512(int x0, int step, int y, int centreX,
                                                          int centreY, float R, double radius,
                                                          StreakLanes& lanes) {
  const __m512i offsets =
      _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                         _mm512_set1_epi32(step));
  const __m512i xs = _mm512_add_epi32(_mm512_set1_epi32(x0), offsets);
  const __m512i dx = _mm512_sub_epi32(xs, _mm512_set1_epi32(centreX));
  const double dy = double(y - centreY);
  const __m256i halves[2] = {_mm512_castsi512_si256(dx), _mm512_extracti64x4_epi64(dx, 1)};
  __m256 dist[2];
  for (int h = 0; h < 2; ++h) {
    const __m512d d = _mm512_cvtepi32_pd(halves[h]);
    const __m512d squared = _mm512_add_pd(_mm512_mul_pd(d, d), _mm512_set1_pd(dy * dy));
    const __m256i whole = _mm512_cvttpd_epi32(_mm512_sqrt_pd(squared));
    dist[h] = _mm256_cvtepi32_ps(whole);
  }
  const __m512 distance = joinHalves(dist[0], dist[1]);
  if (_mm512_cmp_ps_mask(distance, _mm512_setzero_ps(), _CMP_EQ_OQ)) return false;
  const __m512 q = _mm512_div_ps(distance, _mm512_set1_ps(R));
  const __m512 q2 = _mm512_mul_ps(q, q);
  const __m512d r = _mm512_set1_pd(radius);
  const __m256 k0 = _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtps_pd(_mm512_castps512_ps256(q2)), r));
  const __m256 k1 = _mm512_cvtpd_ps(_mm512_mul_pd(
      _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(q2), 1))), r));
  const __m512 k = joinHalves(k0, k1);
  const __m512 f = _mm512_min_ps(_mm512_max_ps(k, _mm512_setzero_ps()), _mm512_set1_ps(1.0f));
  _mm512_storeu_ps(lanes.x, _mm512_cvtepi32_ps(xs));
  _mm512_storeu_ps(lanes.y, _mm512_set1_ps(float(y)));
  _mm512_storeu_ps(lanes.ux, _mm512_div_ps(_mm512_cvtepi32_ps(dx), distance));
  _mm512_storeu_ps(lanes.uy, _mm512_div_ps(_mm512_set1_ps(float(y - centreY)), distance));
  _mm512_storeu_ps(lanes.f, f);
  return true;
}

// storePixel of the kLanes streaks' mean colours (black where no sample fell inside) into
// kLanes contiguous result pixels; the source pixels are `sourceStep` bytes apart.
__attribute__((target("avx512f"))) void storeStreaksAvx512(const float* sums, const int* counts,
                                                           const uint8_t* source, size_t sourceStep,
                                                           uint8_t* target) {
  const __m512 samples = _mm512_cvtepi32_ps(_mm512_loadu_si512(counts));
  __m512i words = _mm512_setzero_si512();
  for (int c = 0; c < 3; ++c) {
    // 0 ÷ 0 for a streak with no sample is NaN, which stores as 0 as the black pixel does.
    const __m512 mean = _mm512_div_ps(_mm512_loadu_ps(sums + c * kLanes), samples);
    const __m512 unit =
        _mm512_min_ps(_mm512_max_ps(mean, _mm512_setzero_ps()), _mm512_set1_ps(1.0f));
    const __m512i byte = _mm512_cvttps_epi32(_mm512_mul_ps(unit, _mm512_set1_ps(255.0f)));
    words = _mm512_or_si512(words, _mm512_slli_epi32(byte, 8 * (c + 1)));
  }
  const __m512i offsets =
      _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                         _mm512_set1_epi32(int(sourceStep)));
  const __m512i alpha =
      _mm512_and_si512(_mm512_i32gather_epi32(offsets, source, 1), _mm512_set1_epi32(0xff));
  const __mmask16 opaque = _mm512_test_epi32_mask(alpha, alpha);
  _mm512_storeu_si512(target, _mm512_or_si512(alpha, _mm512_maskz_mov_epi32(opaque, words)));
}

#pragma GCC diagnostic pop

void sumStreaks(const StreakLanes& lanes, float S, const uint8_t* data, int width, int height,
                float* sums, int* counts) {
  if (processor_features::hasAvx512BwVl()) {
    if (width < (1 << 15) && height < (1 << 15))
      sumStreaksAvx512<true>(lanes, S, data, width, height, sums, counts);
    else
      sumStreaksAvx512<false>(lanes, S, data, width, height, sums, counts);
    return;
  }
  for (int half = 0; half < 2; ++half)
    sumStreakHalfAvx2(lanes, half, S, data, width, height, sums, counts);
}

} // namespace

PP_Explosion::Streak PP_Explosion::streakAt(int x, int y) const {
  const float R = float(std::max(m_width, m_height));
  const int dx = x - m_center_x;
  const int dy = y - m_center_y;
  const float dist = float(int64_t(std::sqrt(double(int64_t(dx) * dx + int64_t(dy) * dy))));
  const float q = dist / R;
  const float k = float(double(q * q) * m_canter_radius);
  Streak streak;
  streak.f = std::clamp(k, 0.0f, 1.0f);
  streak.atCentre = dist == 0.0f;
  if (!streak.atCentre) {
    streak.ux = float(dx) / dist;
    streak.uy = float(dy) / dist;
  }
  return streak;
}

pixel_t PP_Explosion::process_pixel_x(int x, int y, int) {
  if (workingImage().data == nullptr) return {0, 0, 0};
  const Streak streak = streakAt(x, y);
  // At the centre itself there is no direction (0/0): every sample would fall on the
  // pixel, so it keeps its colour exactly.
  if (streak.atCentre) return sourcePixel(x, y);
  const float ux = streak.ux, uy = streak.uy, f = streak.f;
  const float S = float(m_blur_scale);

  pixel_t sum{0, 0, 0};
  int count = 0;
  for (int i = 0; i < kSamples; ++i) {
    const float fx = float(x) - ux * float(i) * S * f;
    const float fy = float(y) - float(i) * uy * S * f;
    // Tested before truncating toward zero, so that -0.5 still lands on column 0 and an
    // overlong streak never overflows the conversion.
    if (!(fx > -1.0f && fy > -1.0f && fx < float(workingImage().width) &&
          fy < float(workingImage().height)))
      continue;
    const int sx = int(fx);
    const int sy = int(fy);
    const uint8_t* p =
        workingImage().data + (size_t(workingImage().width) * size_t(sy) + size_t(sx)) *
                                  size_t(WorkingImage::bytesPerPixel);
    sum.r += float(p[1]) * kByte;
    sum.g += float(p[2]) * kByte;
    sum.b += float(p[3]) * kByte;
    ++count;
  }
  if (count == 0) return {0, 0, 0};
  return {sum.r / float(count), sum.g / float(count), sum.b / float(count)};
}

void PP_Explosion::prepareGridRows(int) {
  m_claims.reset((workingImage().height + step_y - 1) / std::max(step_y, 1));
}

// A streak reaches up to a few hundred rows back toward the centre: a block of rows is
// rendered in narrow column tiles, so that the rows its samples fall on stay in cache from
// one row of the block to the next.
void PP_Explosion::renderGridRow(const GridRow& row) {
  const int rows = m_claims.claim(row.y / std::max(step_y, 1), kBlockRows);
  const int32_t count = row.count();
  for (int32_t first = 0; first < count; first += kTileColumns) {
    const int32_t end = std::min(count, first + kTileColumns);
    for (int i = 0; i < rows; ++i)
      renderRowSpan(row.below(i), first, end);
  }
}

// Sixteen grid pixels at a time through the gathered streaks where the processor has the
// instructions (and the image's pixel offsets fit them), their directions worked out in
// vector lanes too with AVX-512; lanes holding the centre, the span's tail and other
// processors take the pixel function.
void PP_Explosion::renderRowSpan(const GridRow& row, int32_t first, int32_t end) {
  const bool avx2 = processor_features::has(processor_features::Feature::avx2);
  const bool avx512 = processor_features::has(processor_features::Feature::avx512f);
  const bool gathered =
      avx2 && workingImage().data != nullptr && WorkingImage::bytesPerPixel == 4 &&
      int64_t(workingImage().width) * int64_t(workingImage().height) < (int64_t(1) << 31);
  int32_t n = first;
  if (gathered)
    for (; n + kLanes <= end; n += kLanes)
      if (!renderGatheredLanes(row, n, avx512)) renderPixels(row, n, n + kLanes);
  renderPixels(row, n, end);
}

void PP_Explosion::renderPixels(const GridRow& row, int32_t first, int32_t end) {
  for (int32_t n = first; n < end; ++n)
    storePixel(row.target + size_t(n) * row.targetStep, row.source[size_t(n) * row.sourceStep],
               process_pixel_x(n * step_x, row.y, row.pass));
}

bool PP_Explosion::renderGatheredLanes(const GridRow& row, int32_t first, bool avx512) {
  StreakLanes lanes;
  if (avx512) {
    if (!streakLanesAvx512(first * step_x, step_x, row.y, m_center_x, m_center_y,
                           float(std::max(m_width, m_height)), m_canter_radius, lanes))
      return false;
  } else {
    for (int i = 0; i < kLanes; ++i) {
      const int x = (first + i) * step_x;
      const Streak streak = streakAt(x, row.y);
      if (streak.atCentre) return false;
      lanes.x[i] = float(x);
      lanes.y[i] = float(row.y);
      lanes.ux[i] = streak.ux;
      lanes.uy[i] = streak.uy;
      lanes.f[i] = streak.f;
    }
  }
  float sums[3 * kLanes];
  int samples[kLanes];
  sumStreaks(lanes, float(m_blur_scale), workingImage().data, workingImage().width,
             workingImage().height, sums, samples);
  if (avx512 && row.targetStep == 4) {
    storeStreaksAvx512(sums, samples, row.source + size_t(first) * row.sourceStep, row.sourceStep,
                       row.target + size_t(first) * 4);
    return true;
  }
  for (int i = 0; i < kLanes; ++i) {
    const float c = float(samples[i]);
    const pixel_t pixel =
        samples[i] == 0 ? pixel_t{0, 0, 0}
                        : pixel_t{sums[i] / c, sums[kLanes + i] / c, sums[2 * kLanes + i] / c};
    storePixel(row.target + size_t(first + i) * row.targetStep,
               row.source[size_t(first + i) * row.sourceStep], pixel);
  }
  return true;
}
