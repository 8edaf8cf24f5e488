/*
 * Draws a blue-black pen sketch: hatching times the mean of an edge term and the contrasted
 * brightness gives one value per pixel, and an ink curve turns that value into a colour.
 * prepareGridRows must come first, as it builds the ink maps, the hatching table and the paper
 * grids. renderGridRow then works out the values of a row in vector lanes where it can, inks them
 * through the maps and leaves the remaining pixels to a scalar loop. process_pixel_x and
 * colourWith compute a single pixel straight from the formulas, without the tables.
 */
#include "effects/PP_SketchC.h"

#include "engine/GridRowLoop.h"

#include "effects/EdgeTermPlanes.h"
#include "effects/TextureGridRows.h"
#include "engine/PixelStore.h"

#include "effects/lanes/Avx2Lanes.h"
#include "effects/lanes/Avx2Words.h"
#include "engine/ResourceNames.h"
#include "kernels/ProcessorFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <vector>

namespace {

float clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

// Blue-black ink: for each ink channel a (bytes 18, 30, 125), v² × (1 − 2a) + 2v × a taken
// in double, handed on as float, plus b and clamped; two channels to a register.
pixel_t inkedColour(float v, double b) {
  // The byte fraction is rounded to float before it is widened, and so can differ from the same
  // division in double.
  auto ink = [](int inkByte) { return double(float(inkByte) / 255.0f); };
  const __m128d inksRG = _mm_set_pd(ink(30), ink(18));
  const __m128d inksB = _mm_set_pd(0.0, ink(125));
  const float squared = v * v;
  const __m128d square = _mm_set1_pd(double(squared));
  const __m128d twiceV = _mm_set1_pd(2.0 * double(v));
  const __m128d brightness = _mm_set1_pd(b);
  // For v = 0.5 and ink byte 30, a is about 0.118 and the value 0.25 × 0.765 + 0.118, about 0.309.
  // v = 0 stays 0 and v = 1 stays 1 for each ink.
  auto inkedPair = [&](__m128d a) {
    const __m128d weight = _mm_sub_pd(_mm_set1_pd(1.0), _mm_mul_pd(_mm_set1_pd(2.0), a));
    const __m128d value = _mm_add_pd(_mm_mul_pd(square, weight), _mm_mul_pd(twiceV, a));
    // The value passes through float before b is added, a rounding step that the final byte can
    // depend on.
    const __m128d brightened = _mm_add_pd(_mm_cvtps_pd(_mm_cvtpd_ps(value)), brightness);
    return _mm_cvtpd_ps(brightened);
  };
  alignas(16) float rg[4], blue[4];
  _mm_store_ps(rg, inkedPair(inksRG));
  _mm_store_ps(blue, inkedPair(inksB));
  return {clamp01(rg[0]), clamp01(rg[1]), clamp01(blue[0])};
}

// The hatching of a paper sample whose three bytes add up to byteSum.
float hatchingOf(uint32_t byteSum) {
  // Three bytes add up to at most 765, which the factor brings to about 1; the result is then
  // spread twofold around the paper level.
  const float tone = float(byteSum) * 0.0013071896f;
  return clamp01((tone - sketch::kPaperLevel) * 2.0f + sketch::kPaperLevel);
}

uint32_t byteSumOf(uint32_t t) {
  return (t & 0xff) + ((t >> 8) & 0xff) + ((t >> 16) & 0xff);
}

#if defined(__x86_64__)
// Each lane's value of its tone band.
LUMI_AVX2_INLINE __m256 pickBand(__m256 isDark, __m256 isMiddle, __m256 dark, __m256 middle,
                                 __m256 light) {
  // Dark is blended in last because a lane below the dark limit is below the middle one as well.
  return _mm256_blendv_ps(_mm256_blendv_ps(light, middle, isMiddle), dark, isDark);
}

// The byte sum of the samples of the pixels x .. x + 7 of the band each lane picks, its
// blend across v taken for that band only.
LUMI_AVX2_INLINE __m256i pickedByteSum(const sketch::TextureGridRows::RowBlends* blends, int x,
                                       __m256 isDark, __m256 isMiddle) {
  // The factors are picked lane by lane along with the samples, as each band's row blend has its
  // own pair.
  const __m256 ty = pickBand(isDark, isMiddle, _mm256_set1_ps(blends[0].ty),
                             _mm256_set1_ps(blends[1].ty), _mm256_set1_ps(blends[2].ty));
  const __m256 otherTy =
      pickBand(isDark, isMiddle, _mm256_set1_ps(blends[0].otherTy),
               _mm256_set1_ps(blends[1].otherTy), _mm256_set1_ps(blends[2].otherTy));
  const __m256 zero = _mm256_setzero_ps(), full = _mm256_set1_ps(255.0f);
  __m256i sum = _mm256_setzero_si256();
  for (int c = 0; c < 3; ++c) {
    __m256 lows[3], highs[3];
    for (int band = 0; band < 3; ++band) {
      // The channels follow one another in planes of count floats: with a count of 1000, channel 2
      // of pixel 16 is at 2016.
      const size_t at = size_t(c) * size_t(blends[band].count) + size_t(x);
      lows[band] = _mm256_loadu_ps(blends[band].low + at);
      highs[band] = _mm256_loadu_ps(blends[band].high + at);
    }
    const __m256 value = _mm256_add_ps(
        _mm256_mul_ps(pickBand(isDark, isMiddle, highs[0], highs[1], highs[2]), ty),
        _mm256_mul_ps(pickBand(isDark, isMiddle, lows[0], lows[1], lows[2]), otherTy));
    // Each channel is cut to a whole byte before it is added, to match the byte sums the scalar
    // code forms from packed samples.
    sum =
        _mm256_add_epi32(sum, _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(value, zero), full)));
  }
  return sum;
}

// renderGridRow's value (before the ink) of the first pixels of a whole row in AVX2 lanes,
// each taking the scalar steps. Returns how many it took.
LUMI_AVX2 int inkValuesInLanes(const uint8_t* source, int x, int count,
                               const sketch::TextureGridRows::RowBlends* blends, const float* edges,
                               float c1, float* values) {
  const __m256 dark = _mm256_set1_ps(sketch::kDarkBandLimit);
  const __m256 middle = _mm256_set1_ps(sketch::kMiddleBandLimit);
  const __m256 paperLevel = _mm256_set1_ps(sketch::kPaperLevel);
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  const __m256 half = _mm256_set1_ps(0.5f), quarter = _mm256_set1_ps(0.25f);
  const __m256 contrast = _mm256_set1_ps(c1);
  // x comes from the caller, so this loop can go on where the sixteens stopped; fewer than eight
  // leftover pixels are left to the scalar loop.
  for (; x + 8 <= count; x += 8) {
    const __m256 m = avx2_words::unitChannelMean(source + 4 * x);
    const __m256i byteSum = pickedByteSum(blends, x, _mm256_cmp_ps(m, dark, _CMP_LT_OQ),
                                          _mm256_cmp_ps(m, middle, _CMP_LT_OQ));
    // hatchingOf the byte sum.
    const __m256 tone = _mm256_mul_ps(_mm256_cvtepi32_ps(byteSum), _mm256_set1_ps(0.0013071896f));
    const __m256 hatching =
        _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(tone, paperLevel),
                                                                _mm256_set1_ps(2.0f)),
                                                  paperLevel),
                                    zero),
                      one);
    const __m256 grey = _mm256_min_ps(
        _mm256_max_ps(
            _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(m, half), contrast), quarter),
                          half),
            zero),
        one);
    const __m256 value = _mm256_mul_ps(
        _mm256_mul_ps(hatching, _mm256_add_ps(_mm256_loadu_ps(edges + x), grey)), half);
    _mm256_storeu_ps(values + x, value);
  }
  return x;
}

// inkValuesInLanes sixteen pixels at a time in AVX-512 lanes, the same steps in each lane.
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512dq,avx512vl,avx512bw")
// The AVX-512 headers' undefined vectors read as uninitialised to the compiler.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The functions below are compiled for AVX-512 whatever the processor, so a caller has to ask this
// before running them.
bool hasWideLanes() {
  return processor_features::hasAvx512BwVlDq();
}

[[gnu::always_inline]] inline __m512 pickWideBand(__mmask16 isDark, __mmask16 isMiddle, __m512 dark,
                                                  __m512 middle, __m512 light) {
  // A set mask bit takes the last argument, so dark overrides middle and middle overrides light.
  return _mm512_mask_blend_ps(isDark, _mm512_mask_blend_ps(isMiddle, light, middle), dark);
}

// unitChannelMean of sixteen pixels.
[[gnu::always_inline]] inline __m512 wideChannelMean(const uint8_t* pixels) {
  const __m512i words = _mm512_loadu_si512(pixels);
  const __m512i byteMask = _mm512_set1_epi32(0xff);
  const __m512 k = _mm512_set1_ps(1.0f / 255.0f);
  const __m512 r =
      _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(words, 8), byteMask)), k);
  const __m512 g = _mm512_mul_ps(
      _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(words, 16), byteMask)), k);
  const __m512 b = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_srli_epi32(words, 24)), k);
  return _mm512_div_ps(_mm512_add_ps(_mm512_add_ps(r, g), b), _mm512_set1_ps(3.0f));
}

// The byte sum of the samples of sixteen pixels, all of one band.
[[gnu::always_inline]] inline __m512i
wideBandByteSum(const sketch::TextureGridRows::RowBlends& blend, int x) {
  const __m512 ty = _mm512_set1_ps(blend.ty), otherTy = _mm512_set1_ps(blend.otherTy);
  const __m512 zero = _mm512_setzero_ps(), full = _mm512_set1_ps(255.0f);
  __m512i sum = _mm512_setzero_si512();
  for (int c = 0; c < 3; ++c) {
    const size_t at = size_t(c) * size_t(blend.count) + size_t(x);
    // One band for all sixteen pixels needs two loads a channel rather than six, and no blending.
    const __m512 value = _mm512_add_ps(_mm512_mul_ps(_mm512_loadu_ps(blend.high + at), ty),
                                       _mm512_mul_ps(_mm512_loadu_ps(blend.low + at), otherTy));
    sum =
        _mm512_add_epi32(sum, _mm512_cvttps_epi32(_mm512_min_ps(_mm512_max_ps(value, zero), full)));
  }
  return sum;
}

// pickedByteSum of sixteen pixels. Neighbouring pixels mostly share a band: then only its
// blends are read.
[[gnu::always_inline]] inline __m512i wideByteSum(const sketch::TextureGridRows::RowBlends* blends,
                                                  int x, __mmask16 isDark, __mmask16 isMiddle) {
  // Every pixel darker than the dark limit is darker than the middle one.
  if (isDark == 0xffff) return wideBandByteSum(blends[0], x);
  if (isDark == 0 && isMiddle == 0xffff) return wideBandByteSum(blends[1], x);
  // None below the middle limit means none below the dark one, so isDark needs no test here.
  if (isMiddle == 0) return wideBandByteSum(blends[2], x);
  // The sixteen pixels straddle a limit, so all three papers are read and picked from pixel by
  // pixel.
  const __m512 ty = pickWideBand(isDark, isMiddle, _mm512_set1_ps(blends[0].ty),
                                 _mm512_set1_ps(blends[1].ty), _mm512_set1_ps(blends[2].ty));
  const __m512 otherTy =
      pickWideBand(isDark, isMiddle, _mm512_set1_ps(blends[0].otherTy),
                   _mm512_set1_ps(blends[1].otherTy), _mm512_set1_ps(blends[2].otherTy));
  const __m512 zero = _mm512_setzero_ps(), full = _mm512_set1_ps(255.0f);
  __m512i sum = _mm512_setzero_si512();
  for (int c = 0; c < 3; ++c) {
    __m512 lows[3], highs[3];
    for (int band = 0; band < 3; ++band) {
      const size_t at = size_t(c) * size_t(blends[band].count) + size_t(x);
      lows[band] = _mm512_loadu_ps(blends[band].low + at);
      highs[band] = _mm512_loadu_ps(blends[band].high + at);
    }
    const __m512 value = _mm512_add_ps(
        _mm512_mul_ps(pickWideBand(isDark, isMiddle, highs[0], highs[1], highs[2]), ty),
        _mm512_mul_ps(pickWideBand(isDark, isMiddle, lows[0], lows[1], lows[2]), otherTy));
    sum =
        _mm512_add_epi32(sum, _mm512_cvttps_epi32(_mm512_min_ps(_mm512_max_ps(value, zero), full)));
  }
  return sum;
}

// inkValuesInLanes from pixel 0 on, sixteen at a time; returns how many it took.
int inkValuesInSixteens(const uint8_t* source, int count,
                        const sketch::TextureGridRows::RowBlends* blends, const float* edges,
                        float c1, float* values) {
  const __m512 dark = _mm512_set1_ps(sketch::kDarkBandLimit);
  const __m512 middle = _mm512_set1_ps(sketch::kMiddleBandLimit);
  const __m512 paperLevel = _mm512_set1_ps(sketch::kPaperLevel);
  const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f);
  const __m512 half = _mm512_set1_ps(0.5f), quarter = _mm512_set1_ps(0.25f);
  const __m512 contrast = _mm512_set1_ps(c1);
  // Starts at pixel 0 and takes whole sixteens; inkValuesInLanes picks up from the returned count.
  // Both have to keep the same arithmetic, or a pixel's value would depend on the processor and on
  // its place in the row.
  int x = 0;
  for (; x + 16 <= count; x += 16) {
    const __m512 m = wideChannelMean(source + 4 * x);
    const __m512i byteSum = wideByteSum(blends, x, _mm512_cmp_ps_mask(m, dark, _CMP_LT_OQ),
                                        _mm512_cmp_ps_mask(m, middle, _CMP_LT_OQ));
    const __m512 tone = _mm512_mul_ps(_mm512_cvtepi32_ps(byteSum), _mm512_set1_ps(0.0013071896f));
    const __m512 hatching =
        _mm512_min_ps(_mm512_max_ps(_mm512_add_ps(_mm512_mul_ps(_mm512_sub_ps(tone, paperLevel),
                                                                _mm512_set1_ps(2.0f)),
                                                  paperLevel),
                                    zero),
                      one);
    const __m512 grey = _mm512_min_ps(
        _mm512_max_ps(
            _mm512_add_ps(_mm512_mul_ps(_mm512_mul_ps(_mm512_sub_ps(m, half), contrast), quarter),
                          half),
            zero),
        one);
    const __m512 value = _mm512_mul_ps(
        _mm512_mul_ps(hatching, _mm512_add_ps(_mm512_loadu_ps(edges + x), grey)), half);
    _mm512_storeu_ps(values + x, value);
  }
  return x;
}

#pragma GCC diagnostic pop
#pragma GCC pop_options

// inkPixel of the values from x on, eight at a time through the colour map's tables, for as
// long as all eight are opaque and in [0, 1]. Returns where it stopped: the first group with
// a pixel it leaves to inkPixel, or the last whole group's end.
LUMI_AVX2 int inkWordsInLanes(const MonotoneColourMap& inks, const float* values,
                              const uint8_t* source, int x, int count, uint8_t* target) {
  const int* cellStarts = reinterpret_cast<const int*>(inks.cellStarts());
  const float* least = inks.leastArguments();
  const int* bytes = reinterpret_cast<const int*>(inks.pieceBytes());
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  const __m256i alphaMask = _mm256_set1_epi32(0xff), one32 = _mm256_set1_epi32(1);
  for (; x + 8 <= count; x += 8) {
    const __m256 v = _mm256_loadu_ps(values + x);
    const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * x));
    const __m256i alpha = _mm256_and_si256(words, alphaMask);
    // These ordered comparisons are false for NaN, so such a value also sends its group to
    // inkPixel.
    const __m256 inRange =
        _mm256_and_ps(_mm256_cmp_ps(v, zero, _CMP_GE_OQ), _mm256_cmp_ps(v, one, _CMP_LE_OQ));
    const __m256i opaque =
        _mm256_xor_si256(_mm256_cmpeq_epi32(alpha, _mm256_setzero_si256()), _mm256_set1_epi32(-1));
    const __m256i fit = _mm256_and_si256(_mm256_castps_si256(inRange), opaque);
    // One unfit lane is enough to hand back the whole group, with nothing of it written yet.
    if (_mm256_movemask_ps(_mm256_castsi256_ps(fit)) != 0xff) return x;
    // v = 1 lands on cell kCells itself, so the start table needs that entry besides the kCells
    // below it.
    const __m256i cell =
        _mm256_cvttps_epi32(_mm256_mul_ps(v, _mm256_set1_ps(float(MonotoneColourMap::kCells))));
    // Scale 2 steps through 16-bit entries, but a gather reads 32 bits, so the mask drops the
    // neighbouring entry from the upper half. The last entry therefore needs two readable bytes
    // behind it.
    __m256i piece =
        _mm256_and_si256(_mm256_i32gather_epi32(cellStarts, cell, 2), _mm256_set1_epi32(0xffff));
    // A cell gives the piece to start from, and the lanes then move up while v has reached the
    // start of the next piece. With pieces starting at 0.30 and 0.31, v = 0.312 moves on from the
    // first to the second. The walk ends only where the next start lies above v, so the table must
    // hold such an entry even for v = 1.
    for (;;) {
      const __m256 next = _mm256_i32gather_ps(least, _mm256_add_epi32(piece, one32), 4);
      const __m256 steps = _mm256_cmp_ps(v, next, _CMP_GE_OQ);
      if (_mm256_movemask_ps(steps) == 0) break;
      // A true comparison is -1 as an integer, so subtracting it moves just those lanes up by one.
      piece = _mm256_sub_epi32(piece, _mm256_castps_si256(steps));
    }
    // The piece's three colour bytes move up one place to leave the lowest byte to alpha.
    const __m256i inked =
        _mm256_or_si256(alpha, _mm256_slli_epi32(_mm256_i32gather_epi32(bytes, piece, 4), 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + 4 * x), inked);
  }
  return x;
}
#endif

} // namespace

PP_SketchC::PP_SketchC()
    : PencilSketchLook({"Contrast", 1, 8, 4.5}, {"Brightness", -double(0.3f), double(0.3f), 0},
                       {ResourceNames::kPencilCross, ResourceNames::kPencilOblique,
                        ResourceNames::kPencilVertical}) {}

std::string PP_SketchC::get_name() const {
  return localized("Pen Sketch");
}

pixel_t PP_SketchC::process_pixel_x(int x, int y, int) {
  const pixel_t s = sourcePixel(x, y);
  const float m = (s.r + s.g + s.b) / 3.0f;
  // The coordinates span 0 to just under 3: column 500 of 1500 gives u = 1. prepareGridRows uses
  // the same scale and has to change with it.
  const float u = float(x) * 3.0f / float(m_width);
  const float v = float(y) * 3.0f / float(m_height);
  const tex_t* paper = sketch::toneBand(m, m_scrapes1.get(), m_scrapes2.get(), m_scrapes3.get());
  const float e = sketch::edgeTerm(workingImage(), x, y, s.r + s.g + s.b, edgeRadius());
  const uint32_t t = tex_get_pixel_bilinear_rgba(paper, u, v);
  return colourWith(x, y, hatchingOf(byteSumOf(t)), e, float(param_1()->value()),
                    param_2()->value());
}

int PP_SketchC::edgeRadius() const {
  // A fixed edge width of 5 per 1600 pixels.
  return sketch::edgeRadius(getEdgesScale() * 5.0f);
}

pixel_t PP_SketchC::colourWith(int x, int y, float hatching, float e, float c1, double b) const {
  const pixel_t s = sourcePixel(x, y);
  const float sum = s.r + s.g + s.b;
  const float m = sum / 3.0f;
  // A contrast of 4 leaves m as it is; with 8, m = 0.6 becomes 0.7 and m = 0.8 reaches 1.1,
  // clamped to 1.
  const float g = clamp01((m - 0.5f) * c1 * 0.25f + 0.5f);
  // The factor 0.5 averages the edge term and the grey; hatching 0.8, e = 1 and g = 0.5 give 0.6.
  const float value = hatching * (e + g) * 0.5f;
  return inkedColour(value, b);
}

void PP_SketchC::prepareGridRows(int) {
  prepareInks(param_2()->value());
  // The scalar loop looks hatching up by byte sum, so the table has to reach 3 × 255 = 765.
  for (uint32_t byteSum = 0; byteSum < m_hatching.size(); ++byteSum)
    m_hatching[byteSum] = hatchingOf(byteSum);
  const int width = m_width, height = m_height;
  const tex_t* papers[3] = {m_scrapes1.get(), m_scrapes2.get(), m_scrapes3.get()};
  for (int i = 0; i < 3; ++i)
    m_paperGrids[i].prepare(
        papers[i], width, [width](int x) { return float(x) * 3.0f / float(width); }, height,
        [height](int y) { return float(y) * 3.0f / float(height); });
}

void PP_SketchC::prepareInks(double b) {
  // The inks are kept from run to run and rebuilt only when b differs; exact comparison is enough,
  // as b is stored unchanged.
  if (m_inksReady && m_inkBrightness == b) return;
  // Each ink channel gets its own map from value to byte. inkedColour does not fall as v rises
  // from 0 to 1, since the ink fractions stay below 0.5 and both weights are positive.
  for (int c = 0; c < 3; ++c)
    m_inks[size_t(c)].build([b, c](float v) {
      const pixel_t inked = inkedColour(v, b);
      return int(channelByte(c == 0 ? inked.r : c == 1 ? inked.g : inked.b));
    });
  m_inkColours.build(m_inks[0], m_inks[1], m_inks[2]);
  m_inkBrightness = b;
  m_inksReady = true;
}

[[gnu::always_inline]] inline void PP_SketchC::inkPixel(float value, uint8_t alpha, double b,
                                                        uint8_t* target) const {
  // The maps serve opaque pixels with values in 0 .. 1; anything else, NaN included, takes the
  // formula and storePixel.
  if (alpha != 0 && value >= 0.0f && value <= 1.0f) {
    const uint32_t word = uint32_t(alpha) | m_inkColours(value) << 8;
    std::memcpy(target, &word, 4);
  } else {
    storePixel(target, alpha, inkedColour(value, b));
  }
}

void PP_SketchC::renderGridRow(const GridRow& row) {
  const float c1 = float(param_1()->value());
  const double b = param_2()->value();
  float* edges = sketch::rowScratch(row.width);
  // Kept per thread, so rows drawn on different threads do not share these helpers.
  thread_local EdgeTermPlanes edgePlanes;
  edgePlanes.termsOfRow(workingImage(), row, edgeRadius(), edges);
  thread_local sketch::TextureGridRows paperRows[3];
  sketch::TextureGridRows::RowBlends papers[3];
  for (int band = 0; band < 3; ++band)
    papers[band] = paperRows[band].blendsOfRow(m_paperGrids[band], row, 3);
  // The values of a whole row's first pixels are worked out in vector lanes beforehand.
  thread_local std::vector<float> laneValues;
  int32_t valuesDone = 0;
#if defined(__x86_64__)
  // Any lane may pick any band, so the vector path needs all three papers usable.
  if (papers[0].usable && papers[1].usable && papers[2].usable && avx2_lanes::enabled()) {
    laneValues.resize(size_t(row.width));
    // Of 1003 pixels the sixteens take 992, the eights go on to 1000 and the scalar loop does the
    // last 3; without wide lanes the eights start at 0.
    if (hasWideLanes())
      valuesDone = inkValuesInSixteens(row.source, row.width, papers, edges, c1, laneValues.data());
    valuesDone =
        inkValuesInLanes(row.source, valuesDone, row.width, papers, edges, c1, laneValues.data());
  }
#endif
  // Those values inked (whole rows step one pixel of four bytes at a time).
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  int32_t x = 0;
#if defined(__x86_64__)
  // inkWordsInLanes stops at a group it cannot take; inkPixel then does up to eight pixels and the
  // lanes try again. With 24 values and pixel 10 transparent, the lanes ink 0 to 7, inkPixel 8 to
  // 15, and the lanes 16 to 23. Each round passes at least one pixel, so the loop ends.
  while (x < valuesDone) {
    x = inkWordsInLanes(m_inkColours, laneValues.data(), row.source, x, valuesDone, row.target);
    for (const int32_t groupEnd = std::min(x + 8, valuesDone); x < groupEnd; ++x)
      inkPixel(laneValues[size_t(x)], row.source[4 * x], b, row.target + 4 * size_t(x));
  }
  // x is 0 here if no values were worked out in lanes, and the scalar loop then covers the whole
  // row.
  source += 4 * size_t(x);
  target += 4 * size_t(x);
#endif
  constexpr float k = 1.0f / 255.0f;
  for (; x < row.width; x += row.step) {
    const float sum = float(source[1]) * k + float(source[2]) * k + float(source[3]) * k;
    const float m = sum / 3.0f;
    const int band = m < sketch::kDarkBandLimit ? 0 : m < sketch::kMiddleBandLimit ? 1 : 2;
    const float hatching = m_hatching[byteSumOf(
        papers[band].usable ? sketch::TextureGridRows::packedAt(papers[band], x, 3)
                            : m_paperGrids[band].at(x, row.y))];
    // colourWith's value, inked through the run's byte maps.
    const float g = clamp01((m - 0.5f) * c1 * 0.25f + 0.5f);
    inkPixel(hatching * (edges[x] + g) * 0.5f, source[0], b, target);
    source += row.sourceStep;
    target += row.targetStep;
  }
}
