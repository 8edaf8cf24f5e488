/*
 * Replaces each pixel by a displaced source pixel times a random brightness. There are two routes
 * to the same formula: process_pixel_x takes its draws one after another from lumi_random, while
 * renderGridRow looks up draws by position in a block that prepareGridRows has claimed. The
 * position follows the column-by-column order, so rows can be rendered in any order.
 * prepareGridRows must therefore run after prepare_for_process and before the first row, as it
 * fills m_draws, m_gridRows and m_factors. A row goes through noiseRowLanes when the image allows
 * it, else through a scalar loop.
 */
#include "effects/PP_ArtNoise.h"

#include "effects/lanes/DrawLanes.h"
#include "engine/GridRowLoop.h"
#include "kernels/RandomStreams.h"

#include <algorithm>
#include <cstring>

pixel_t make_pixel(float r, float g, float b) {
  return {r, g, b};
}

void PP_ArtNoise::prepare_for_process() {
  m_noise_radius = int32_t(param_1()->value());
  m_gamma_range = param_2()->value();
}

PostProcessParameter* PP_ArtNoise::param_1() {
  if (!m_param_1) m_param_1 = std::make_unique<PostProcessParameter>("Amount", 1.0, 40.0, 4.8);
  return m_param_1.get();
}

PostProcessParameter* PP_ArtNoise::param_2() {
  if (!m_param_2) m_param_2 = std::make_unique<PostProcessParameter>("Gamma", 0.0, 0.6, 0.2);
  return m_param_2.get();
}

void PP_ArtNoise::prepareGridRows(int) {
  // Rounds up so that a partial last step still counts: a width of 10 with step 3 visits columns
  // 0, 3, 6 and 9, which is 4.
  const int64_t columns = (int64_t(workingImage().width) + step_x - 1) / step_x;
  m_gridRows = (int64_t(workingImage().height) + step_y - 1) / step_y;
  m_draws = lumi_random_claim(uint64_t(columns * m_gridRows) * 3);
  // The brightness factor for each remainder of its draw by 5001, as noisyPixel makes it.
  const float lo = float(1.0 - m_gamma_range);
  const float hi = float(1.0 + m_gamma_range);
  // The remainders run from 0 to 5000, so t reaches both 0 and 1: a gamma of 0.2 gives factors
  // from 0.8 to 1.2. The arithmetic has to stay the same as in noisyPixel, or the two routes would
  // differ in brightness.
  m_factors.resize(5001);
  for (int remainder = 0; remainder < 5001; ++remainder) {
    const float t = float(remainder) / 5000.0f;
    m_factors[size_t(remainder)] = (hi - lo) * t + lo;
  }
}

pixel_t PP_ArtNoise::process_pixel_x(int x, int y, int) {
  // The first two draws have statements of their own because C++ leaves the evaluation order of
  // function arguments open; three calls in the argument list could swap the draws.
  const long dx = lumi_random();
  const long dy = lumi_random();
  return noisyPixel(x, y, dx, dy, lumi_random());
}

pixel_t PP_ArtNoise::noisyPixel(int x, int y, long dx, long dy, long factor) const {
  // With a short side of 1050 and a radius of 4, r = int(8.4) = 8 and span = 17, so the remainders
  // 0 .. 16 become offsets of -8 .. 8.
  const int r = int(double(float(std::min(m_width, m_height))) * (double(m_noise_radius) / 500.0));
  const long span = 2L * r + 1;
  int sx = x + int(dx % span - r);
  int sy = y + int(dy % span - r);
  // Each axis falls back to its own coordinate separately: a read that leaves the picture sideways
  // still keeps its vertical displacement.
  if (sx < 0 || sx >= workingImage().width) sx = x;
  if (sy < 0 || sy >= workingImage().height) sy = y;
  const pixel_t po = sourcePixel(sx, sy);

  const float lo = float(1.0 - m_gamma_range);
  const float hi = float(1.0 + m_gamma_range);
  const float t = float(factor % 5001) / 5000.0f;
  const float f = (hi - lo) * t + lo;
  return make_pixel(po.r * f, po.g * f, po.b * f);
}

namespace {

// n % divisor for every 32-bit n without a division (Lemire's remainder by a 64-bit
// reciprocal, exact for 32-bit operands).
class Remainder {
public:
  // This is 2^64 / divisor rounded up. For a divisor of 1, which a reach of 0 gives, the sum wraps
  // to 0 and of() returns 0, the right remainder.
  explicit Remainder(uint32_t divisor)
      : reciprocal_(~uint64_t(0) / divisor + 1), divisor_(divisor) {}
  uint32_t of(uint32_t n) const {
    // The product is meant to wrap at 64 bits: what stays is the fractional part of n / divisor,
    // and multiplying that by the divisor leaves the remainder in the high half. For 7 % 5 the
    // fraction is about 0.4, and 0.4 × 5 gives 2.
    const uint64_t fraction = reciprocal_ * n;
    return uint32_t((static_cast<unsigned __int128>(fraction) * divisor_) >> 64);
  }

private:
  uint64_t reciprocal_;
  uint32_t divisor_;
};

} // namespace

#if PIXEL_LANES
PIXEL_LANES_BEGIN

namespace {

using namespace pixel_lanes;

// What a row of the noise reads: the working image (four bytes a pixel), the run's draws
// and the reach and factors made from them.
struct NoiseRow {
  const uint8_t* data;
  int32_t width, height;
  uint64_t draws, gridRows;
  int32_t reach;
  const float* factors;
};

// The displaced coordinate c + (draw % span − reach), or c itself where that leaves 0 .. size.
[[gnu::always_inline]] inline __m128i displacedLanes(__m128i c, __m128i remainders, int32_t reach,
                                                     int32_t size) {
  const __m128i moved = _mm_add_epi32(c, _mm_sub_epi32(remainders, _mm_set1_epi32(reach)));
  // A lane is marked when it lies below 0 or above size - 1, and the blend then restores c there:
  // c = 2 with remainder 3 and reach 8 gives -3, so 2 is kept.
  const __m128i outside = _mm_or_si128(_mm_cmpgt_epi32(_mm_setzero_si128(), moved),
                                       _mm_cmpgt_epi32(moved, _mm_set1_epi32(size - 1)));
  return _mm_blendv_epi8(moved, c, outside);
}

// The four words at byte offsets from base, loaded one by one: a gather of four lanes
// costs more than four loads.
[[gnu::always_inline]] inline __m128i wordsAt(const char* base, __m128i offsets) {
  auto at = [&](uint32_t offset) {
    int32_t word;
    std::memcpy(&word, base + offset, 4);
    return word;
  };
  return _mm_setr_epi32(
      at(uint32_t(_mm_extract_epi32(offsets, 0))), at(uint32_t(_mm_extract_epi32(offsets, 1))),
      at(uint32_t(_mm_extract_epi32(offsets, 2))), at(uint32_t(_mm_extract_epi32(offsets, 3))));
}

void noiseRowLanes(const NoiseRow& in, const GridRow& row, uint64_t gridRow) {
  // Grid column n takes draws (n × grid rows + grid row) × 3 + 0, 1, 2.
  const uint64_t spacing = 3 * in.gridRows;
  // The three streams start one draw apart and advance by a whole grid column of draws. With 4
  // grid rows, grid row 1 takes draws 3, 15, 27 and so on for its horizontal offsets.
  draw_lanes::ClaimedDraws across(in.draws, gridRow * 3, spacing);
  draw_lanes::ClaimedDraws down(in.draws, gridRow * 3 + 1, spacing);
  draw_lanes::ClaimedDraws brightness(in.draws, gridRow * 3 + 2, spacing);
  const draw_lanes::RemainderLanes bySpan(uint32_t(2 * in.reach + 1));
  const draw_lanes::RemainderLanes byFactorRange(5001);
  const __m128i laneSteps = _mm_mullo_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(row.step));
  const int32_t count = row.count();
  const __m128i lastColumn = _mm_set1_epi32((count - 1) * row.step);
  const __m128i ys = _mm_set1_epi32(row.y);
  const __m128 k = _mm_set1_ps(1.0f / 255.0f);
  // The reads land anywhere within the reach: a run of spans is located first, its pixels
  // asked for, and then read, so the reads seldom wait.
  constexpr int32_t kRunSpans = 8;
  __m128i offsets[kRunSpans];
  __m128 factors[kRunSpans];
  const char* base = reinterpret_cast<const char*>(in.data);
  for (int32_t run = 0; run < count; run += kRunSpans * kLanes) {
    // The last run may be shorter, and its last span partly filled: with four lanes, 70 pixels
    // leave 6 for the third run, which needs (6 + 3) / 4 = 2 spans.
    const int32_t spans = std::min<int32_t>(kRunSpans, (count - run + kLanes - 1) / kLanes);
    for (int32_t j = 0; j < spans; ++j) {
      // Lanes past the row's end repeat its last column; their results are not stored.
      const __m128i xs = _mm_min_epi32(
          _mm_add_epi32(_mm_set1_epi32((run + j * kLanes) * row.step), laneSteps), lastColumn);
      const __m128i sx = displacedLanes(xs, bySpan.of(across.next()), in.reach, in.width);
      const __m128i sy = displacedLanes(ys, bySpan.of(down.next()), in.reach, in.height);
      factors[j] = _mm_i32gather_ps(in.factors, byFactorRange.of(brightness.next()), 4);
      // These are byte offsets, hence the shift by 2 for four-byte pixels. They fit 32-bit lanes
      // because renderGridRow sends only images below 2^31 bytes here.
      offsets[j] =
          _mm_slli_epi32(_mm_add_epi32(_mm_mullo_epi32(sy, _mm_set1_epi32(in.width)), sx), 2);
      _mm_prefetch(base + uint32_t(_mm_extract_epi32(offsets[j], 0)), _MM_HINT_T0);
      _mm_prefetch(base + uint32_t(_mm_extract_epi32(offsets[j], 1)), _MM_HINT_T0);
      _mm_prefetch(base + uint32_t(_mm_extract_epi32(offsets[j], 2)), _MM_HINT_T0);
      _mm_prefetch(base + uint32_t(_mm_extract_epi32(offsets[j], 3)), _MM_HINT_T0);
    }
    for (int32_t j = 0; j < spans; ++j) {
      const int32_t first = run + j * kLanes;
      const RowSpan span = spanAt(row, first);
      const __m128i p = wordsAt(base, offsets[j]);
      const __m128 f = factors[j];
      // The source words come from the pixel's own place in the row, while the colours come from
      // the displaced word p; the scalar loop hands storePixel the same pair. Bytes 1, 2 and 3 of
      // p are red, green and blue.
      storeColours(span, sourceWords(span),
                   {_mm_mul_ps(_mm_mul_ps(byteOf<1>(p), k), f),
                    _mm_mul_ps(_mm_mul_ps(byteOf<2>(p), k), f),
                    _mm_mul_ps(_mm_mul_ps(byteOf<3>(p), k), f)});
    }
  }
}

} // namespace

PIXEL_LANES_END
#endif

void PP_ArtNoise::renderGridRow(const GridRow& row) {
  // The draws are 0 .. 2^31 - 1, so their remainders fit 32-bit arithmetic.
  const int r = int(double(float(std::min(m_width, m_height))) * (double(m_noise_radius) / 500.0));
  const Remainder bySpan(uint32_t(2L * r + 1));
  const Remainder byFactorRange(5001);
  const float* factors = m_factors.data();
  const int32_t width = workingImage().width;
  const int32_t height = workingImage().height;
  const uint8_t* data = workingImage().data;
  const size_t bytesPerPixel = size_t(WorkingImage::bytesPerPixel);
  const int y = row.y;
  const uint64_t gridRow = uint64_t(y / step_y);
#if PIXEL_LANES
  // The lane route needs image data, four-byte pixels and byte offsets below 2^31. Anything else
  // goes on to the loop below, whose offsets are computed in size_t.
  if (pixel_lanes::available() && data != nullptr && bytesPerPixel == 4 && width > 0 &&
      height > 0 && uint64_t(width) * uint64_t(height) * 4 < (uint64_t(1) << 31)) {
    noiseRowLanes({data, width, height, m_draws, uint64_t(m_gridRows), r, factors}, row, gridRow);
    return;
  }
#endif
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  for (int32_t x = 0; x < row.width; x += row.step) {
    // This is the pixel's place in a column-by-column visit, times three draws: with 4 grid rows
    // and step 3, x = 6 in grid row 1 gives (2 × 4 + 1) × 3 = 27. It must agree with the streams
    // in noiseRowLanes.
    const uint64_t first = (uint64_t(x / step_x) * uint64_t(m_gridRows) + gridRow) * 3;
    const uint32_t dx = uint32_t(lumi_random_claimed(m_draws, first));
    const uint32_t dy = uint32_t(lumi_random_claimed(m_draws, first + 1));
    const uint32_t factor = uint32_t(lumi_random_claimed(m_draws, first + 2));
    int sx = x + (int(bySpan.of(dx)) - r);
    int sy = y + (int(bySpan.of(dy)) - r);
    if (sx < 0 || sx >= width) sx = x;
    if (sy < 0 || sy >= height) sy = y;
    const uint8_t* p = data + (size_t(width) * size_t(sy) + size_t(sx)) * bytesPerPixel;
    constexpr float k = 1.0f / 255.0f;
    const float f = factors[byFactorRange.of(factor)];
    storePixel(target, *source,
               make_pixel((float(p[1]) * k) * f, (float(p[2]) * k) * f, (float(p[3]) * k) * f));
    source += row.sourceStep;
    target += row.targetStep;
  }
}
