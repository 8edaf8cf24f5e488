/*
 * Turns the hue of each pixel by an amount fixed by the effect's type, then moves the source
 * colour towards the turned one by the Amount parameter. A row goes to the AVX2 code when that is
 * enabled, and otherwise to SSE2 lanes or a plain loop, as built. These mirror the scalar steps,
 * including which sums are taken in double, so the turns in turnedHueOf and turnedHue4 must change
 * together. prepare_for_process supplies the amount the pixel code reads.
 */
#include "effects/PP_Hue.h"

#include "effects/HueType.h"
#include "effects/lanes/Avx2Lanes.h"
#include "effects/lanes/HueRowAvx2.h"
#include "effects/lanes/PixelBytesRowLoop.h"
#include "kernels/ColorBlend.h"

#include <algorithm>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// The index is the type number, so the order must match the turns below: entry 0 goes with +0.6,
// entry 6 with -0.05.
const char* const kNames[] = {"Hue Blue",   "Hue Green",  "Hue Pink", "Hue Turquoise",
                              "Hue Purple", "Hue Yellow", "Hue Red"};
constexpr int kTypeCount = int(sizeof(kNames) / sizeof(kNames[0]));

// The hue after the turn of type Type (none for other types), wrapped once. A slightly
// negative hue (red turned back) stays negative: HSLToRGB wraps it.
template <int Type> float turnedHueOf(float h) {
  // 0.5 and 0.75 are exact in float and are added there; the other offsets are not, so they are
  // added in double and rounded once. Using 0.6f instead could change the last bit.
  if constexpr (Type == 0)
    h = float(double(h) + 0.6);
  else if constexpr (Type == 1)
    h = float(double(h) + 0.3);
  else if constexpr (Type == 2)
    h = float(double(h) + 0.9);
  else if constexpr (Type == 3)
    h = h + 0.5f;
  else if constexpr (Type == 4)
    h = h + 0.75f;
  else if constexpr (Type == 5)
    h = float(double(h) + 0.15);
  else if constexpr (Type == 6)
    h = float(double(h) - 0.05);
  // One wrap is enough for a hue in 0..1, as the largest turn is 0.9: 0.7 + 0.6 = 1.3 becomes 0.3.
  // A hue of exactly 1 is left alone.
  if (h < -1.0f)
    h += 1.0f;
  else if (h > 1.0f)
    h -= 1.0f;
  return h;
}

// The source colour moved `amount` of the way towards its colour with the hue turned.
template <class Turn> pixel_t hueTurned(pixel_t p, float amount, Turn turn) {
  // The pixel_t holds hue, saturation and lightness in r, g and b here; only the hue is changed.
  const pixel_t hsl = RGBToHSL(p);
  const pixel_t n = HSLToRGB({turn(hsl.r), hsl.g, hsl.b});
  // Amount goes up to 2, so the mix can overshoot: from 0.2 towards 0.8 it gives 0.2 + 0.6 x 2 =
  // 1.4. No clamp is applied here.
  return {p.r + (n.r - p.r) * amount, p.g + (n.g - p.g) * amount, p.b + (n.b - p.b) * amount};
}

} // namespace

std::string PP_Hue::get_name() const {
  // The range test comes before the lookup, so a type outside the table is named "none" rather
  // than read past its end.
  return localized(m_type >= 0 && m_type < kTypeCount ? kNames[m_type] : "none");
}

std::string PP_Hue::get_categorie() const {
  return localized("Hue");
}

PostProcessParameter* PP_Hue::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Amount"), 0.1, 2.0, 1.0);
  return m_param_1.get();
}

void PP_Hue::prepare_for_process() {
  m_saturation = param_1()->value();
  m_amount = param_1()->value();
}

float PP_Hue::turnedHue(float h) const {
  // Starts as h, so the hue stays unturned if no type matches. withHueType turns the runtime
  // number into a compile-time constant that selects the template.
  float turned = h;
  withHueType(m_type, [&](auto hueType) { turned = turnedHueOf<decltype(hueType)::value>(h); });
  return turned;
}

pixel_t PP_Hue::process_pixel_x(int x, int y, int) {
  return hueTurned(sourcePixel(x, y), float(m_amount), [this](float h) { return turnedHue(h); });
}

namespace {

#if defined(__SSE2__)

// Each mask lane must be all ones or all zeros, as the compare instructions give; any other mask
// would blend bits of both values.
[[gnu::always_inline]] inline __m128 selected(__m128 mask, __m128 whereSet, __m128 otherwise) {
  return _mm_or_ps(_mm_and_ps(mask, whereSet), _mm_andnot_ps(mask, otherwise));
}

// float(double(v) + offset) in four lanes.
[[gnu::always_inline]] inline __m128 plusInDouble(__m128 v, double offset) {
  const __m128d add = _mm_set1_pd(offset);
  // A register holds only two doubles, so the lower and upper pairs are widened, added and
  // narrowed separately, then joined in their old order.
  const __m128d low = _mm_add_pd(_mm_cvtps_pd(v), add);
  const __m128d high = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), add);
  return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}

// HueToRGB in four lanes, the same operations chosen by masks instead of branches.
[[gnu::always_inline]] inline __m128 hueToRgb4(__m128 p, __m128 q, __m128 h) {
  const __m128 one = _mm_set1_ps(1.0f);
  // The thirds added by the caller can push the hue outside 0..1: -0.05 - 1/3 = -0.383 becomes
  // 0.617, and 1 + 1/3 becomes 1/3.
  h = selected(_mm_cmplt_ps(h, _mm_setzero_ps()), _mm_add_ps(h, one),
               selected(_mm_cmpgt_ps(h, one), _mm_sub_ps(h, one), h));
  const __m128 span = _mm_sub_ps(q, p);
  const __m128 rising = _mm_add_ps(p, _mm_mul_ps(_mm_mul_ps(span, _mm_set1_ps(6.0f)), h));
  // p + (q - p) × (2/3 - h) × 6 in double.
  auto fallingOf = [](__m128d p2, __m128d span2, __m128d h2) {
    const __m128d rest =
        _mm_mul_pd(_mm_mul_pd(span2, _mm_sub_pd(_mm_set1_pd(2.0 / 3.0), h2)), _mm_set1_pd(6.0));
    return _mm_cvtpd_ps(_mm_add_pd(p2, rest));
  };
  auto highOf = [](__m128 v) { return _mm_cvtps_pd(_mm_movehl_ps(v, v)); };
  const __m128 falling =
      _mm_movelh_ps(fallingOf(_mm_cvtps_pd(p), _mm_cvtps_pd(span), _mm_cvtps_pd(h)),
                    fallingOf(highOf(p), highOf(span), highOf(h)));
  // The choices are laid down from the last test to the first, so the first true test wins, as in
  // a chain of ifs. A hue of 0.1 passes all three and ends as rising; 0.3 gives q; 0.6 gives
  // falling, p + 0.4 (q - p); 0.8 gives p.
  __m128 out =
      selected(_mm_cmplt_ps(_mm_mul_ps(_mm_set1_ps(3.0f), h), _mm_set1_ps(2.0f)), falling, p);
  out = selected(_mm_cmplt_ps(_mm_mul_ps(_mm_set1_ps(2.0f), h), one), q, out);
  return selected(_mm_cmplt_ps(_mm_mul_ps(_mm_set1_ps(6.0f), h), one), rising, out);
}

// channelByte of p + (n - p) × amount in four lanes: max answers 0 for NaN, as there.
[[gnu::always_inline]] inline __m128i mixedBytes(__m128 p, __m128 n, __m128 amount) {
  const __m128 v = _mm_add_ps(p, _mm_mul_ps(_mm_sub_ps(n, p), amount));
  // v must stay the first operand, since the instruction returns the second one for NaN. The clamp
  // also brings an overshooting amount back, so the later cast to a byte loses nothing.
  const __m128 clamped = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  // Truncates rather than rounds: 0.5 x 255 = 127.5 becomes 127.
  return _mm_cvttps_epi32(_mm_mul_ps(clamped, _mm_set1_ps(255.0f)));
}

// turnedHueOf<Type> in four lanes.
template <int Type> [[gnu::always_inline]] inline __m128 turnedHue4(__m128 h) {
  if constexpr (Type == 0)
    h = plusInDouble(h, 0.6);
  else if constexpr (Type == 1)
    h = plusInDouble(h, 0.3);
  else if constexpr (Type == 2)
    h = plusInDouble(h, 0.9);
  else if constexpr (Type == 3)
    h = _mm_add_ps(h, _mm_set1_ps(0.5f));
  else if constexpr (Type == 4)
    h = _mm_add_ps(h, _mm_set1_ps(0.75f));
  else if constexpr (Type == 5)
    h = plusInDouble(h, 0.15);
  else if constexpr (Type == 6)
    h = plusInDouble(h, -0.05);
  // Same strict comparisons as turnedHueOf, so -0.05 stays negative here as well and is wrapped
  // later in hueToRgb4.
  const __m128 one = _mm_set1_ps(1.0f);
  return selected(_mm_cmplt_ps(h, _mm_set1_ps(-1.0f)), _mm_add_ps(h, one),
                  selected(_mm_cmpgt_ps(h, one), _mm_sub_ps(h, one), h));
}

// Four colours turned and moved by amount, as bytes.
template <int Type>
[[gnu::always_inline]] inline void
hueTurnedBytes(const uint8_t (&red)[4], const uint8_t (&green)[4], const uint8_t (&blue)[4],
               const double* sixths, float amount, int32_t (&r)[4], int32_t (&g)[4],
               int32_t (&b)[4]) {
  const HslLanes hsl = RGBToHSLOfBytes4(red, green, blue, sixths);
  const __m128 h = turnedHue4<Type>(hsl.h), s = hsl.s, l = hsl.l;
  // p and q are the low and high channel levels. Pure red has s = 1 and l = 0.5, so q = 1 and p =
  // 0; turned by 0.6 it becomes about (0, 0.4, 1).
  const __m128 q =
      selected(_mm_cmplt_ps(l, _mm_set1_ps(0.5f)), _mm_mul_ps(l, _mm_add_ps(_mm_set1_ps(1.0f), s)),
               _mm_sub_ps(_mm_add_ps(l, s), _mm_mul_ps(s, l)));
  const __m128 p = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(2.0f), l), q);
  // With saturation 0 the lightness goes to all three channels, whatever the hue.
  const __m128 grey = _mm_cmpeq_ps(s, _mm_setzero_ps());
  const __m128 nr = selected(grey, l, hueToRgb4(p, q, plusInDouble(h, 1.0 / 3.0)));
  const __m128 ng = selected(grey, l, hueToRgb4(p, q, h));
  const __m128 nb = selected(grey, l, hueToRgb4(p, q, plusInDouble(h, -1.0 / 3.0)));
  const __m128 k = _mm_set1_ps(amount);
  auto scaled = [](const uint8_t(&bytes)[4]) {
    // _mm_set_ps takes the highest lane first, so the bytes are listed backwards to keep pixel 0
    // in lane 0.
    const __m128 v = _mm_set_ps(float(bytes[3]), float(bytes[2]), float(bytes[1]), float(bytes[0]));
    return _mm_mul_ps(v, _mm_set1_ps(1.0f / 255.0f));
  };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(r), mixedBytes(scaled(red), nr, k));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(g), mixedBytes(scaled(green), ng, k));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(b), mixedBytes(scaled(blue), nb, k));
}

// Four pixels at a time, each lane's branches taken by masks.
template <int Type> void renderHueRow(const GridRow& row, float amount) {
  const double* sixths = byteDifferenceSixths();
  const int32_t count = row.count();
  for (int32_t first = 0; first < count; first += 4) {
    // The last group may be short: 10 pixels run as 4, 4 and 2. Its spare lanes hold zeros and are
    // computed but not written to the target.
    const int32_t lanes = std::min<int32_t>(4, count - first);
    uint8_t red[4] = {}, green[4] = {}, blue[4] = {};
    for (int32_t i = 0; i < lanes; ++i) {
      const uint8_t* source = row.source + size_t(first + i) * row.sourceStep;
      red[i] = source[1];
      green[i] = source[2];
      blue[i] = source[3];
    }
    // Always four entries, since the stores write a full register even for a short group.
    int32_t r[4], g[4], b[4];
    hueTurnedBytes<Type>(red, green, blue, sixths, amount, r, g, b);
    for (int32_t i = 0; i < lanes; ++i) {
      const uint8_t alpha = row.source[size_t(first + i) * row.sourceStep];
      uint8_t* target = row.target + size_t(first + i) * row.targetStep;
      target[0] = alpha;
      // A pixel with alpha 0 is written as all zeros, whatever colour its source bytes held.
      target[1] = alpha == 0 ? 0 : uint8_t(r[i]);
      target[2] = alpha == 0 ? 0 : uint8_t(g[i]);
      target[3] = alpha == 0 ? 0 : uint8_t(b[i]);
    }
  }
}

#else

template <int Type> void renderHueRow(const GridRow& row, float amount) {
  const double* sixths = byteDifferenceSixths();
  renderPixelBytesRow(row, [amount, sixths](const uint8_t* source, uint8_t* target) {
    // The same mix as hueTurned, but with the HSL taken straight from the bytes and the turn fixed
    // at compile time.
    const pixel_t p = pixelOfBytes(source);
    const pixel_t hsl = RGBToHSLOfBytes(source[1], source[2], source[3], sixths);
    const pixel_t n = HSLToRGB({turnedHueOf<Type>(hsl.r), hsl.g, hsl.b});
    storeColourBytes(target, {p.r + (n.r - p.r) * amount, p.g + (n.g - p.g) * amount,
                              p.b + (n.b - p.b) * amount});
  });
}

#endif

} // namespace

void PP_Hue::renderGridRow(const GridRow& row) {
  const float amount = float(m_amount);
  // The AVX2 code receives the runtime type itself; the other path resolves the type once per row,
  // which keeps that choice out of the pixel loop.
  if (avx2_lanes::enabled()) return hue_avx2::renderRow(row, m_type, amount);
  withHueType(m_type, [&](auto hueType) { renderHueRow<decltype(hueType)::value>(row, amount); });
}
