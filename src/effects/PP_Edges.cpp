/*
 * Draws six edge and relief looks by comparing a pixel with its surroundings in the working image.
 * prepare_for_process copies the parameters into plain fields, which the pixel and row code then
 * reads. process_pixel_x can compute every type one pixel at a time; renderGridRow sends types 2,
 * 4 and 5 to row code that looks up the neighbouring rows once, and the rest back to
 * process_pixel_x. Types 2 and 5 have a further path for unskipped rows that works on whole
 * channels in vector lanes. The paths repeat the same formulas, so a change to one has to be
 * carried to the others.
 */
#include "effects/PP_Edges.h"

#include "engine/GridRowLoop.h"

#include "effects/EdgeLookFunctions.h"
#include "effects/lanes/Avx2Lanes.h"
#include "effects/lanes/ColourLanesRowLoop.h"
#include "effects/lanes/EngravingRowAvx2.h"
#include "effects/lanes/SoftGlowRowAvx2.h"
#include "kernels/Neighbourhood.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

// The name, limits and default of one slider, from which makeParameter builds the parameter
// object.
struct Range {
  const char* name;
  double min, max, value;
};

struct Look {
  const char* name;
  const char* category;
  Range first;
  Range second; // no second parameter when the name is null
};

// The position in this table is the type number that process_pixel_x and renderGridRow switch on,
// so reordering the entries would pair names and sliders with the wrong effect.
const Look kLooks[] = {
    {"Dark Contours on White", "Trash", {"Amount", 2, 8, 3}, {"Contrast", 0.2, 2, 1}},
    {"Color Contours on Black", "Trash", {"Amount", 2, 8, 3}, {"Brightness", 2, 20, 8}},
    {"Dark Engraving", "Art", {"Amount", 1, 5, 2}, {"Background", 0, 0.7, 0.5}},
    {"Art Contours", "Trash", {"Brightness", 3, 25, 7}, {nullptr, 0, 0, 0}},
    {"Bumpmapping", "SFX", {"Amount", 1, 5, 2}, {"Background", 0, 0.7, 0.5}},
    {"Bumpmapping 2", "SFX", {"Amount", 1, 5, 2}, {"Background", 0, 0.7, 0.5}},
};
constexpr int kLookCount = int(sizeof kLooks / sizeof kLooks[0]);

// Returns null for a type outside the table; callers test for it before reading a name or a range.
const Look* lookOf(int type) {
  return type >= 0 && type < kLookCount ? &kLooks[type] : nullptr;
}

std::unique_ptr<PostProcessParameter> makeParameter(const Range& range) {
  return std::make_unique<PostProcessParameter>(PostProcess::localized(range.name), range.min,
                                                range.max, range.value);
}

float clampUnit(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

// a + 2b + c per channel, summed in double precision.
pixel_t weightedSum(pixel_t a, pixel_t b, pixel_t c) {
  // The sum is rounded to float once, at the end. The row code does the same, and summing in float
  // instead could change the last bits.
  return {float(double(a.r) + 2.0 * b.r + c.r), float(double(a.g) + 2.0 * b.g + c.g),
          float(double(a.b) + 2.0 * b.b + c.b)};
}

constexpr float kByte = 1.0f / 255.0f;

// The three channels of a row as floats, columns -d .. width - 1 + d clamped into the
// image, each in its own array.
void paddedChannels(const uint8_t* row, int width, int d, size_t bytesPerPixel,
                    float* const out[3]) {
  // Built once, on the first call, and read-only afterwards; the language makes that first
  // initialisation thread-safe.
  static const auto channelOfByte = [] {
    std::array<float, 256> values{};
    for (int v = 0; v < 256; ++v)
      values[size_t(v)] = float(v) * kByte;
    return values;
  }();
  // Colour sits in bytes 1 to 3 of a pixel. Byte 0 is left out here and is taken from the source
  // again when results are stored.
  auto put = [&](size_t i, const uint8_t* p) {
    out[0][i] = channelOfByte[p[1]];
    out[1][i] = channelOfByte[p[2]];
    out[2][i] = channelOfByte[p[3]];
  };
  // The padding repeats the border pixels. With width 5 and d 2, slots 0 and 1 hold column 0,
  // slots 2 to 6 the row itself, and slots 7 and 8 column 4, so later code can reach d to either
  // side without clamping.
  const uint8_t* last = row + size_t(width - 1) * bytesPerPixel;
  for (size_t i = 0; i < size_t(d); ++i) {
    put(i, row);
    put(size_t(d) + size_t(width) + i, last);
  }
  size_t x = 0;
  // The wide reader is used for tightly packed four-byte pixels. It returns the number of columns
  // it has filled, and the loops below continue from there.
  if (bytesPerPixel == 4 && avx2_lanes::enabled()) {
    float* const shifted[3] = {out[0] + size_t(d), out[1] + size_t(d), out[2] + size_t(d)};
    x = size_t(soft_glow_avx2::channelsOf(row, width, shifted));
  }
#if defined(__SSE2__)
  for (; x + 4 <= size_t(width); x += 4) {
    const ColourLanes c =
        colourlanes::coloursOf(colourlanes::loadWords(row + x * bytesPerPixel, bytesPerPixel));
    _mm_storeu_ps(out[0] + size_t(d) + x, c.r);
    _mm_storeu_ps(out[1] + size_t(d) + x, c.g);
    _mm_storeu_ps(out[2] + size_t(d) + x, c.b);
  }
#endif
  for (; x < size_t(width); ++x)
    put(size_t(d) + x, row + x * bytesPerPixel);
}

#if defined(__SSE2__)
// float(double(a) + 2.0 × b + c) in four lanes.
[[gnu::always_inline]] inline __m128 weighted4(__m128 a, __m128 b, __m128 c) {
  // Two lanes at a time are widened to double, summed in the scalar order and narrowed once, which
  // keeps the vector result equal to the scalar one.
  auto half = [](__m128d x, __m128d y, __m128d z) {
    return _mm_cvtpd_ps(_mm_add_pd(_mm_add_pd(x, _mm_mul_pd(_mm_set1_pd(2.0), y)), z));
  };
  auto high = [](__m128 v) { return _mm_cvtps_pd(_mm_movehl_ps(v, v)); };
  return _mm_movelh_ps(half(_mm_cvtps_pd(a), _mm_cvtps_pd(b), _mm_cvtps_pd(c)),
                       half(high(a), high(b), high(c)));
}
#endif

#pragma GCC push_options
#pragma GCC optimize("tree-vectorize")
// One channel of a row of types 2 and 5 from the padded channel rows: (Sl - Sr) + (St - Sb)
// plus Background, times the pixel when lit.
template <bool LitPixel>
void engravingChannel(const float* above, const float* level, const float* below, float* vertical,
                      float* out, int width, int d, double background) {
  auto weighted = [](float a, float b, float c) { return float(double(a) + 2.0 * b + c); };
  const size_t padded = size_t(width) + 2 * size_t(d);
  const size_t d1 = size_t(d), d2 = 2 * size_t(d);
  size_t x = 0;
  // Whichever branch runs, vertical must afterwards hold the column sums that the loops below
  // still read, up to 2d slots beyond their x.
  if (avx2_lanes::enabled()) {
    x = engraving_avx2::channel(above, level, below, vertical, out, width, d, background, LitPixel);
  } else {
    // One column sum serves two pixels: it is the right side of the pixel d before it and the left
    // side of the pixel d after it.
    for (size_t i = 0; i < padded; ++i)
      vertical[i] = weighted(above[i], level[i], below[i]);
  }
#if defined(__SSE2__)
  const __m128d shade = _mm_set1_pd(background);
  for (; x + 4 <= size_t(width); x += 4) {
    // x counts image columns while the arrays start d columns earlier, so offset 0 is the left
    // neighbour, d1 the pixel's own column and d2 the right neighbour.
    const __m128 top = weighted4(_mm_loadu_ps(above + x), _mm_loadu_ps(above + x + d1),
                                 _mm_loadu_ps(above + x + d2));
    const __m128 bottom = weighted4(_mm_loadu_ps(below + x), _mm_loadu_ps(below + x + d1),
                                    _mm_loadu_ps(below + x + d2));
    // The grouping, left minus right plus top minus bottom, matches the scalar line below. Float
    // addition is not associative, so regrouping could make pixels differ between the vector part
    // and the tail.
    const __m128 s =
        _mm_add_ps(_mm_sub_ps(_mm_loadu_ps(vertical + x), _mm_loadu_ps(vertical + x + d2)),
                   _mm_sub_ps(top, bottom));
    const __m128 lit = _mm_loadu_ps(level + x + d1);
    // The background is added in double precision and the result is narrowed afterwards, again as
    // in the scalar tail.
    auto shaded = [&](__m128d sd, __m128d litd) {
      return _mm_cvtpd_ps(_mm_add_pd(sd, LitPixel ? _mm_mul_pd(shade, litd) : shade));
    };
    _mm_storeu_ps(out + x, _mm_movelh_ps(shaded(_mm_cvtps_pd(s), _mm_cvtps_pd(lit)),
                                         shaded(_mm_cvtps_pd(_mm_movehl_ps(s, s)),
                                                _mm_cvtps_pd(_mm_movehl_ps(lit, lit)))));
  }
#endif
  // Finishes the columns left over by the vector loops, or the whole row where none of them ran.
  // In a flat area the four sums are equal and cancel, leaving the background alone or the
  // background times the pixel.
  for (; x < size_t(width); ++x) {
    const float top = weighted(above[x], above[x + d1], above[x + d2]);
    const float bottom = weighted(below[x], below[x + d1], below[x + d2]);
    const float s = (vertical[x] - vertical[x + d2]) + (top - bottom);
    out[x] = LitPixel ? float(s + background * level[x + d1]) : float(s + background);
  }
}
#pragma GCC pop_options

} // namespace

std::string PP_Edges::get_name() const {
  const Look* look = lookOf(m_type);
  return localized(look ? look->name : "none");
}

std::string PP_Edges::get_categorie() const {
  const Look* look = lookOf(m_type);
  return localized(look ? look->category : "none");
}

PostProcessParameter* PP_Edges::param_1() {
  const Look* look = lookOf(m_type);
  // The parameter is created on first use from the current type. With an unknown type and no
  // parameter yet, the result is null.
  if (!m_param_1 && look) m_param_1 = makeParameter(look->first);
  return m_param_1.get();
}

PostProcessParameter* PP_Edges::param_2() {
  const Look* look = lookOf(m_type);
  // Art Contours has a null second name, so it gets no second parameter and this returns null.
  if (!m_param_2 && look && look->second.name) m_param_2 = makeParameter(look->second);
  return m_param_2.get();
}

void PP_Edges::prepare_for_process() {
  // Rendering reads these copies, so a slider moved later has no effect until this runs again. A
  // null parameter leaves the previous value in place.
  if (PostProcessParameter* p = param_1()) m_float_param1 = p->value();
  if (PostProcessParameter* p = param_2()) m_float_param2 = p->value();
}

pixel_t PP_Edges::darkContours(int x, int y, pixel_t p) const {
  const pixel_t q = do_blur2(workingImage(), x, y, distance());
  const float contrast = float(m_float_param2);
  auto channel = [contrast](float mean, float v) {
    // Clamping keeps just the pixels darker than their blurred surroundings; brighter ones count
    // as flat.
    const float e = clampUnit(mean - v);
    const float inverse = 1.0f - e;
    // The fourth power makes small differences show strongly. At Contrast 1 a flat area gives 1,
    // which is white, while a pixel 0.2 darker than its mean gives 0.8 to the fourth, about 0.41.
    const float fourth = inverse * inverse * inverse * inverse;
    return (fourth - 0.5f) * contrast + 0.5f;
  };
  return {channel(q.r, p.r), channel(q.g, p.g), channel(q.b, p.b)};
}

pixel_t PP_Edges::colorContours(int x, int y, pixel_t p) const {
  const pixel_t q = do_blur2(workingImage(), x, y, distance());
  const double brightness = m_float_param2;
  auto channel = [brightness](float v, float mean) {
    // The opposite sign to darkContours: what is brighter than its surroundings shows, and the
    // rest becomes 0. A channel 0.05 above its mean gives 0.4 at Brightness 8.
    return float(double(clampUnit(v - mean)) * brightness);
  };
  return {channel(p.r, q.r), channel(p.g, q.g), channel(p.b, q.b)};
}

// A Sobel-style difference over the eight neighbours at distance d, with edge coordinates clamped
// into the image. The result is positive where the left or top is brighter. With columns of 0.6,
// 0.5 and 0.4 from left to right, the left sum is 2.4 and the right 1.6, top and bottom are both
// 2.0, and the result is 0.8.
pixel_t PP_Edges::engravingDifferences(int x, int y) const {
  const int d = distance();
  const pixel_t topLeft = clampedSourcePixel(workingImage(), x - d, y - d);
  const pixel_t topRight = clampedSourcePixel(workingImage(), x + d, y - d);
  const pixel_t bottomLeft = clampedSourcePixel(workingImage(), x - d, y + d);
  const pixel_t bottomRight = clampedSourcePixel(workingImage(), x + d, y + d);
  const pixel_t left =
      weightedSum(topLeft, clampedSourcePixel(workingImage(), x - d, y), bottomLeft);
  const pixel_t right =
      weightedSum(topRight, clampedSourcePixel(workingImage(), x + d, y), bottomRight);
  const pixel_t top = weightedSum(topLeft, clampedSourcePixel(workingImage(), x, y - d), topRight);
  const pixel_t bottom =
      weightedSum(bottomLeft, clampedSourcePixel(workingImage(), x, y + d), bottomRight);
  return {(left.r - right.r) + (top.r - bottom.r), (left.g - right.g) + (top.g - bottom.g),
          (left.b - right.b) + (top.b - bottom.b)};
}

pixel_t PP_Edges::artContours(int x, int y) const {
  float min[3], max[3];
  // The window reaches three pixels to each side whatever the sliders say, since this look's first
  // parameter is a brightness and not a distance.
  get_flat_min_max(workingImage(), x - 3, y - 3, x + 3, y + 3, min, max);
  const double brightness = m_float_param1;
  auto channel = [&](int c) {
    // The difference is negative or zero, and squaring removes the sign. It also suppresses weak
    // texture: a spread of 0.2 becomes 0.04, or 0.28 at Brightness 7.
    const float spread = min[c] - max[c];
    return float(double(spread * spread) * brightness);
  };
  return {channel(0), channel(1), channel(2)};
}

pixel_t PP_Edges::bumpmap(int x, int y) const {
  const int d = distance();
  // Flat areas come out as the plain background, 0.5 by default. A left neighbour 0.1 brighter
  // than the right one raises that to 0.6; the reverse lowers it to 0.4.
  const double v = (clampedGrey(workingImage(), x - d, y) - clampedGrey(workingImage(), x + d, y)) +
                   (clampedGrey(workingImage(), x, y - d) - clampedGrey(workingImage(), x, y + d)) +
                   m_float_param2;
  return {float(v), float(v), float(v)};
}

pixel_t PP_Edges::process_pixel_x(int x, int y, int) {
  const pixel_t p = sourcePixel(x, y);
  switch (m_type) {
  case 0:
    return darkContours(x, y, p);
  case 1:
    return colorContours(x, y, p);
  case 2: {
    const pixel_t s = engravingDifferences(x, y);
    // The lit pixel is read from the working image, as its neighbours are, and not taken from p.
    const pixel_t c = clampedSourcePixel(workingImage(), x, y);
    const double background = m_float_param2;
    return {float(s.r + background * c.r), float(s.g + background * c.g),
            float(s.b + background * c.b)};
  }
  case 3:
    return artContours(x, y);
  case 4:
    return bumpmap(x, y);
  case 5: {
    const pixel_t s = engravingDifferences(x, y);
    const double background = m_float_param2;
    return {float(s.r + background), float(s.g + background), float(s.b + background)};
  }
  // An unknown type returns the source pixel unchanged.
  default:
    return p;
  }
}

void PP_Edges::renderBumpmapRow(const GridRow& row) const {
  // Three bytes add up to at most 765, hence 766 entries. The lookup replaces the scaling and the
  // division by three for each of the four neighbours.
  static const auto greyOfSum = [] {
    std::array<double, 766> greys{};
    for (int sum = 0; sum < 766; ++sum)
      greys[size_t(sum)] = double(sum) * (1.0 / 255.0) * (1.0 / 3.0);
    return greys;
  }();
  const int d = distance();
  const int width = workingImage().width, height = workingImage().height;
  const size_t bytesPerPixel = size_t(WorkingImage::bytesPerPixel);
  const size_t rowBytes = size_t(width) * bytesPerPixel;
  auto clampTo = [](int v, int size) { return std::clamp(v, 0, size - 1); };
  // Rows beyond the top or bottom repeat the border row. row.y itself is not clamped, so it has to
  // lie inside the image.
  const uint8_t* above = workingImage().data + size_t(clampTo(row.y - d, height)) * rowBytes;
  const uint8_t* level = workingImage().data + size_t(row.y) * rowBytes;
  const uint8_t* below = workingImage().data + size_t(clampTo(row.y + d, height)) * rowBytes;
  auto grey = [&](const uint8_t* rowStart, int x) {
    const uint8_t* p = rowStart + size_t(x) * bytesPerPixel;
    return greyOfSum[size_t(p[1] + p[2] + p[3])];
  };
  const double background = m_float_param2;
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  // x is an image column and advances by the grid step, while source and target move by their own
  // byte steps. The three have to advance together.
  for (int32_t x = 0; x < row.width; x += row.step) {
    const double v = (grey(level, clampTo(x - d, width)) - grey(level, clampTo(x + d, width))) +
                     (grey(above, x) - grey(below, x)) + background;
    storePixel(target, *source, {float(v), float(v), float(v)});
    source += row.sourceStep;
    target += row.targetStep;
  }
}

// At full step the sums of a column (left, right) are shared by the pixels d to either
// side, so each channel goes through the row once as padded float rows.
void PP_Edges::renderEngravingFullRow(const GridRow& row, const uint8_t* above,
                                      const uint8_t* level, const uint8_t* below) const {
  // The only caller comes here with d at 0 or more; the padding sizes below depend on that.
  const int d = std::max(distance(), 0);
  const int width = workingImage().width;
  const size_t bytesPerPixel = size_t(WorkingImage::bytesPerPixel);
  const size_t padded = size_t(width) + 2 * size_t(d);
  // Each thread keeps its own scratch, so rows can render in parallel through this const method,
  // and later rows reuse the memory.
  thread_local std::vector<float> scratch;
  // Nine padded channel rows plus the column sums make ten, followed by three unpadded result
  // rows. Width 1000 with d 3 needs 10 × 1006 + 3000 = 13060 floats. The pointers are handed out
  // after the resize because it may move the storage.
  scratch.resize(10 * padded + 3 * size_t(width));
  float* next = scratch.data();
  auto take = [&next](size_t count) {
    float* start = next;
    next += count;
    return start;
  };
  float* const aboveChannels[3] = {take(padded), take(padded), take(padded)};
  float* const levelChannels[3] = {take(padded), take(padded), take(padded)};
  float* const belowChannels[3] = {take(padded), take(padded), take(padded)};
  // Shared by the three channels: each engravingChannel call overwrites it, so the channels have
  // to run one after another.
  float* const vertical = take(padded);
  float* const results[3] = {take(size_t(width)), take(size_t(width)), take(size_t(width))};
  paddedChannels(above, width, d, bytesPerPixel, aboveChannels);
  paddedChannels(level, width, d, bytesPerPixel, levelChannels);
  paddedChannels(below, width, d, bytesPerPixel, belowChannels);
  const double background = m_float_param2;
  for (int c = 0; c < 3; ++c) {
    // Type 2 multiplies the background by the pixel and type 5 adds it as it is. Choosing here,
    // once per channel, keeps the test out of the pixel loops.
    if (m_type == 2)
      engravingChannel<true>(aboveChannels[c], levelChannels[c], belowChannels[c], vertical,
                             results[c], width, d, background);
    else
      engravingChannel<false>(aboveChannels[c], levelChannels[c], belowChannels[c], vertical,
                              results[c], width, d, background);
  }
  size_t x = 0;
#if defined(__SSE2__)
  // Results are stored for the full width of the working image, so the target row needs room for
  // that many pixels.
  for (; x + 4 <= size_t(width); x += 4) {
    const __m128i words = colourlanes::loadWords(row.source + x * row.sourceStep, row.sourceStep);
    const ColourLanes colour = {_mm_loadu_ps(results[0] + x), _mm_loadu_ps(results[1] + x),
                                _mm_loadu_ps(results[2] + x)};
    colourlanes::storeWords(row.target + x * row.targetStep, row.targetStep,
                            colourlanes::resultWords(words, colour));
  }
#endif
  for (; x < size_t(width); ++x)
    storePixel(row.target + x * row.targetStep, row.source[x * row.sourceStep],
               {results[0][x], results[1][x], results[2][x]});
}

void PP_Edges::renderEngravingRow(const GridRow& row) const {
  const int d = distance();
  const int width = workingImage().width, height = workingImage().height;
  const size_t bytesPerPixel = size_t(WorkingImage::bytesPerPixel);
  const size_t rowBytes = size_t(width) * bytesPerPixel;
  auto clampTo = [](int v, int size) { return std::clamp(v, 0, size - 1); };
  const uint8_t* above = workingImage().data + size_t(clampTo(row.y - d, height)) * rowBytes;
  const uint8_t* level = workingImage().data + size_t(row.y) * rowBytes;
  const uint8_t* below = workingImage().data + size_t(clampTo(row.y + d, height)) * rowBytes;
  // Without skipped columns the padded path pays off, because neighbouring pixels share sums. A
  // negative distance cannot be padded, so it stays with the clamped lookups below, as do rows
  // with a larger step.
  if (row.step == 1 && d >= 0) {
    renderEngravingFullRow(row, above, level, below);
    return;
  }
  auto colour = [&](const uint8_t* rowStart, int x) {
    const uint8_t* p = rowStart + size_t(x) * bytesPerPixel;
    return pixel_t{float(p[1]) * kByte, float(p[2]) * kByte, float(p[3]) * kByte};
  };
  const double background = m_float_param2;
  const bool litPixel = m_type == 2;
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  for (int32_t x = 0; x < row.width; x += row.step) {
    // Clamping both columns once per pixel covers the side neighbours in all three rows; the
    // pixel's own column needs none.
    const int xl = clampTo(x - d, width), xr = clampTo(x + d, width);
    const pixel_t topLeft = colour(above, xl);
    const pixel_t topRight = colour(above, xr);
    const pixel_t bottomLeft = colour(below, xl);
    const pixel_t bottomRight = colour(below, xr);
    const pixel_t left = weightedSum(topLeft, colour(level, xl), bottomLeft);
    const pixel_t right = weightedSum(topRight, colour(level, xr), bottomRight);
    const pixel_t top = weightedSum(topLeft, colour(above, x), topRight);
    const pixel_t bottom = weightedSum(bottomLeft, colour(below, x), bottomRight);
    // The same grouping as in engravingDifferences, so that this path agrees with process_pixel_x.
    const pixel_t s = {(left.r - right.r) + (top.r - bottom.r),
                       (left.g - right.g) + (top.g - bottom.g),
                       (left.b - right.b) + (top.b - bottom.b)};
    pixel_t result;
    if (litPixel) {
      const pixel_t c = colour(level, x);
      result = {float(s.r + background * c.r), float(s.g + background * c.g),
                float(s.b + background * c.b)};
    } else {
      result = {float(s.r + background), float(s.g + background), float(s.b + background)};
    }
    storePixel(target, *source, result);
    source += row.sourceStep;
    target += row.targetStep;
  }
}

void PP_Edges::renderGridRow(const GridRow& row) {
  // The row code forms row pointers and clamps to size - 1, which needs at least one row and one
  // column. Without an image these types take the general path.
  const bool haveImage =
      workingImage().data && workingImage().width > 0 && workingImage().height > 0;
  if (m_type == 4 && haveImage) {
    renderBumpmapRow(row);
    return;
  }
  if ((m_type == 2 || m_type == 5) && haveImage) {
    renderEngravingRow(row);
    return;
  }
  // The qualified name calls this class's version directly, without virtual dispatch for each
  // pixel; an override in a derived class would be bypassed here.
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_Edges::process_pixel_x(x, y, pass); });
}
