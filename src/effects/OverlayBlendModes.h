#pragma once

// The colour arithmetic of the overlay-image looks, one function per blend mode, the mode a
// template argument so that a row loop compiles to the arithmetic of its mode alone.
//
// Modes 1..28 mix a source colour with an overlay colour (blendPixel). Modes 29..41 are tone
// curves of the source alone, split in two: toneStage works on each channel by itself (so a
// run may tabulate it over the 256 contrasted channel values) and toneMix combines the
// channels; a mode whose whole curve is per channel has an identity toneMix.

#include "kernels/ColorBlend.h"
#include "kernels/FloatMathLanes.h"
#include "kernels/Neighbourhood.h"
#include "kernels/Pixel.h"
#include "kernels/WorkingImage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <emmintrin.h>

namespace overlay_blend {

inline constexpr int kFirstMode = 1;
inline constexpr int kFirstToneCurveMode = 29;
inline constexpr int kLastMode = 41;

// A run's parameters as the arithmetic reads them.
struct Parameters {
  float p1 = 0.0f;
  float p2 = 0.0f;
  double p1d = 0.0;
};

inline constexpr double kPi = 3.14159265358979323846;

inline float lerp(float a, float b, float t) {
  return (b - a) * t + a;
}

inline pixel_t lerp(pixel_t a, pixel_t b, float t) {
  return {lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t)};
}

inline pixel_t grey(float v) {
  return {v, v, v};
}

// Every channel of the overlay sample above `limit`.
inline bool nearWhite(pixel_t ov, double limit) {
  return double(ov.r) > limit && double(ov.g) > limit && double(ov.b) > limit;
}

// Mean of the three colour bytes of the source pixel, 0 outside the image.
inline float sourceGrey(const WorkingImage& image, int x, int y) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height || image.data == nullptr) return 0.0f;
  const uint8_t* p = image.data + (size_t(image.width) * size_t(y) + size_t(x)) *
                                      size_t(WorkingImage::bytesPerPixel);
  const int sum = int(p[1]) + int(p[2]) + int(p[3]);
  return float(sum) * (1.0f / 255.0f) * (1.0f / 3.0f);
}

inline float clampUnit(float v) {
  return std::min(std::max(v, 0.0f), 1.0f);
}

// 0..1 in double; NaN passes through.
inline double clampUnitDouble(double v) {
  if (v < 0.0) return 0.0;
  if (v > 1.0) return 1.0;
  return v;
}

inline float clampCurveOutput(float v) {
  return v < 0.0f ? 0.0f : std::min(v, 1.0f);
}

inline float bell(float x, float k) {
  const float d = (x - 1.0f) * (x - 1.0f);
  return std::exp(-k * d) * (1.0f - d);
}

// 0.5 × cos(X × π − π) + 0.5: the weight of a gentle S-curve at level X.
inline float sCurveWeight(float x) {
  return 0.5f * std::cos(float(double(x) * kPi - kPi)) + 0.5f;
}

// float(double(x) × π − π) of two floats, in double lanes.
inline __m128 sCurveAngles(__m128 x) {
  auto angles = [](__m128d v) {
    return _mm_cvtpd_ps(_mm_sub_pd(_mm_mul_pd(v, _mm_set1_pd(kPi)), _mm_set1_pd(kPi)));
  };
  return _mm_movelh_ps(angles(_mm_cvtps_pd(x)), angles(_mm_cvtps_pd(_mm_movehl_ps(x, x))));
}

// sCurveWeight of count levels at once, four at a time; weight may be x.
inline void sCurveWeights(const float* x, float* weight, size_t count) {
  const size_t quads = count / 4 * 4;
  for (size_t i = 0; i < quads; i += 4)
    _mm_storeu_ps(weight + i, sCurveAngles(_mm_loadu_ps(x + i)));
  for (size_t i = quads; i < count; ++i)
    weight[i] = float(double(x[i]) * kPi - kPi);
  float_math_lanes::cosines(weight, weight, count);
  const __m128 half = _mm_set1_ps(0.5f);
  for (size_t i = 0; i < quads; i += 4)
    _mm_storeu_ps(weight + i, _mm_add_ps(_mm_mul_ps(half, _mm_loadu_ps(weight + i)), half));
  for (size_t i = quads; i < count; ++i)
    weight[i] = 0.5f * weight[i] + 0.5f;
}

// The luma and chroma of (R, G, B).
inline float lumaOf(float r, float g, float b) {
  return 0.299f * r + 0.587f * g + 0.114f * b;
}
inline float blueChromaOf(float r, float g, float b) {
  return -0.1687f * r - 0.3313f * g + 0.5f * b;
}
inline float redChromaOf(float r, float g, float b) {
  return 0.5f * r - 0.4187f * g - 0.0813f * b;
}
// The luma Y pulled towards its S-curve weight w by strength s.
inline float curvedLuma(float Y, float w, float s) {
  return (Y - w) * s + w;
}
inline float redFromLuma(float Y2, float Cb, float Cr) {
  return clampUnit(Y2 + 1.402f * Cr);
}
inline float greenFromLuma(float Y2, float Cb, float Cr) {
  return clampUnit(Y2 - 0.34414f * Cb - 0.71414f * Cr);
}
inline float blueFromLuma(float Y2, float Cb, float Cr) {
  return clampUnit(Y2 + 1.772f * Cb);
}

// Pushes the luma of (R, G, B) along an S-curve of strength s, keeping the chroma.
inline pixel_t ycbcrPass(pixel_t c, float s) {
  const float Y = lumaOf(c.r, c.g, c.b);
  const float Cb = blueChromaOf(c.r, c.g, c.b);
  const float Cr = redChromaOf(c.r, c.g, c.b);
  const float Y2 = curvedLuma(Y, sCurveWeight(Y), s);
  return {redFromLuma(Y2, Cb, Cr), greenFromLuma(Y2, Cb, Cr), blueFromLuma(Y2, Cb, Cr)};
}

inline pixel_t crossMix(pixel_t c) {
  return {clampUnit(0.52f * c.r + 1.24f * c.g - 0.76f * c.b),
          clampUnit(1.46f * c.g - 0.52f * c.r + 0.02f * c.b),
          clampUnit(1.4f * c.g - 1.52f * c.r - 0.64f * c.b)};
}

inline pixel_t mode30Curve(pixel_t c) {
  return {bell(c.r, 1.0f) + 0.1f, 1.1f * bell(c.g, 3.0f) + 0.1f, 0.7f * c.b + 0.15f};
}

// keep × channel + the pixel's mean × meanWeight, for each channel.
inline pixel_t towardsMean(pixel_t c, float keep, float meanWeight) {
  const float m = (c.r + c.g + c.b) * (1.0f / 3.0f) * meanWeight;
  return {keep * c.r + m, keep * c.g + m, keep * c.b + m};
}

// Modes 5 and 11 return the overlay itself where all its channels are above this.
inline constexpr double kNearWhite = 0.96;

// Mode 4 on one channel: the source pixel's grey, times the first parameter, moved the
// second parameter of the way to its product with the overlay channel.
inline float tintedGreyChannel(const Parameters& k, float grey, float o) {
  const float v = float(double(grey) * k.p1d);
  return lerp(v, v * o, k.p2);
}

// Mode 5 on one channel, where the overlay is not near white.
inline float scaledProductChannel(const Parameters& k, float s, float o) {
  return float(double(s * o) * k.p1d);
}

// Mode 11 on one channel, where the overlay is not near white.
inline float vintageChannel(const Parameters& k, float s, float o) {
  const float t = lerp(s, s * o, k.p2);
  return float(double(t) * k.p1d);
}

// Modes 12..14 on the two channels they do not saturate.
inline float dimmedChannel(const Parameters& k, float s, float o) {
  return lerp(s, float(0.8 * double(s)) * o, k.p2);
}

// Whether blendPixel<mode> computes each channel from the same channel of source and
// overlay alone, by one formula for all three: its results are then a function of two bytes.
constexpr bool blendIsPerChannel(int mode) {
  switch (mode) {
  case 1:
  case 2:
  case 3:
  case 8:
  case 10:
  case 16:
  case 17:
  case 18:
  case 19:
  case 20:
  case 21:
  case 23:
  case 24:
  case 25:
  case 28:
    return true;
  default:
    return false;
  }
}

// Modes 1..28: source colour `src` over the overlay colour `ov` (alpha `ovAlpha`) at (x, y).
template <int Mode>
inline pixel_t blendPixel(const WorkingImage& image, const Parameters& k, pixel_t src, pixel_t ov,
                          float ovAlpha, int x, int y) {
  const float p1 = k.p1;
  const float p2 = k.p2;
  const double p1d = k.p1d;
  auto perChannel = [&](auto f) -> pixel_t {
    return {f(src.r, ov.r), f(src.g, ov.g), f(src.b, ov.b)};
  };

  if constexpr (Mode == 1 || Mode == 2) {
    const double gain = Mode == 1 ? 1.1 : 0.9;
    const pixel_t t = perChannel([&](float s, float o) { return float(double(s) * gain) * o; });
    return lerp(src, t, p1);
  } else if constexpr (Mode == 3) {
    return perChannel([](float s, float o) { return float((double(o) + 0.04) * s * 1.6); });
  } else if constexpr (Mode == 4) {
    const float g = sourceGrey(image, x, y);
    return {tintedGreyChannel(k, g, ov.r), tintedGreyChannel(k, g, ov.g),
            tintedGreyChannel(k, g, ov.b)};
  } else if constexpr (Mode == 5) {
    if (nearWhite(ov, kNearWhite)) return ov;
    return perChannel([&](float s, float o) { return scaledProductChannel(k, s, o); });
  } else if constexpr (Mode == 6) {
    return nearWhite(ov, 0.9) ? src : ov;
  } else if constexpr (Mode == 7) {
    const int d = (ov.r + ov.g + ov.b) / 3.0f > 0.5f ? 6 : -6;
    const float v = float(double(sourceGrey(image, x + d, y + d)) * p1d);
    return {v * ov.r, v * ov.g, v * ov.b};
  } else if constexpr (Mode == 8) {
    return perChannel([](float s, float o) { return std::max(s - o, 0.0f); });
  } else if constexpr (Mode == 9) {
    const double a = double(1.0f - ov.r);
    return perChannel([&](float s, float o) { return float(o * (1.0 - a) + s * a); });
  } else if constexpr (Mode == 10) {
    const float keep = 0.6f;
    const float take = 1.0f - keep;
    return perChannel([&](float s, float o) { return float(double(s) * keep + double(o) * take); });
  } else if constexpr (Mode == 11) {
    if (nearWhite(ov, kNearWhite)) return ov;
    return perChannel([&](float s, float o) { return vintageChannel(k, s, o); });
  } else if constexpr (Mode == 12 || Mode == 13 || Mode == 14) {
    const pixel_t S = do_saturation(src, p1);
    pixel_t result = perChannel([&](float s, float o) { return dimmedChannel(k, s, o); });
    if constexpr (Mode == 12) result.r = lerp(src.r, S.r * ov.r, p2);
    if constexpr (Mode == 13) result.g = lerp(src.g, S.g * ov.g, p2);
    if constexpr (Mode == 14) result.b = lerp(src.b, S.b * ov.b, p2);
    return result;
  } else if constexpr (Mode == 15) {
    const float v = ((ov.r + ov.g + ov.b) / 3.0f) * ((src.r + src.g + src.b) / 3.0f);
    return grey((v - 0.5f) * p1 + 0.5f);
  } else if constexpr (Mode == 16) {
    return lerp(src, blend_overlay(src, ov), p1);
  } else if constexpr (Mode == 17) {
    return blend_overlay(ov, src);
  } else if constexpr (Mode == 18) {
    return lerp(src, blend_screen(src, ov), p1);
  } else if constexpr (Mode == 19) {
    return lerp(src, blend_soft_light(src, ov), p1);
  } else if constexpr (Mode == 20) {
    return lerp(src, blend_hard_light(src, ov), p1);
  } else if constexpr (Mode == 22) {
    const double a = double(1.0f - ovAlpha);
    const pixel_t m = perChannel([&](float s, float o) { return float(o * (1.0 - a) + s * a); });
    return lerp(src, m, p1);
  } else if constexpr (Mode == 23) {
    return lerp(src, blend_hard_mix(src, ov), p1);
  } else if constexpr (Mode == 24) {
    return perChannel([](float s, float o) { return float(double(s) + (1.0 - 0.5 * o)); });
  } else if constexpr (Mode == 25) {
    return lerp(src, perChannel([](float s, float o) { return std::max(o, s); }), p1);
  } else if constexpr (Mode == 26) {
    return lerp(src, blend_overlay(do_saturation(ov, 0.6f), src), p1);
  } else if constexpr (Mode == 27) {
    const float m = (ov.r + ov.g + ov.b) / 3.0f * 0.5f;
    pixel_t w = {(src.r - 0.5f) * 0.5f + 0.5f, (src.g - 0.5f) * 0.5f + 0.5f,
                 (src.b - 0.5f) * 0.5f + 0.5f};
    w.r = float(double(w.r) * 252.0 / 255.0);
    w.b = float(double(w.b) * 57.0 / 255.0);
    return lerp(w, blend_soft_light(w, grey(m)), p1);
  } else if constexpr (Mode == 28) {
    const pixel_t w = {(src.r - 0.5f) * 1.5f + 0.5f, (src.g - 0.5f) * 1.5f + 0.5f,
                       (src.b - 0.5f) * 1.5f + 0.5f};
    return lerp(w, blend_overlay(w, ov), p1);
  } else { // 21
    return src;
  }
}

// Whether a tone curve is per channel through and through (its toneMix is the identity).
constexpr bool toneIsPerChannel(int mode) {
  return mode == 32 || mode == 33 || mode == 34;
}

// The per-channel part of tone curve `Mode` over the contrasted source `c`.
template <int Mode> inline pixel_t toneStage(pixel_t c) {
  if constexpr (Mode == 29) {
    return {1.1f * bell(c.r, 3.0f) + 0.1f, bell(c.g, 1.0f) + 0.1f, 0.7f * c.b + 0.15f};
  } else if constexpr (Mode == 30) {
    return mode30Curve(c);
  } else if constexpr (Mode == 31) {
    const float angle = float(double(0.64f * c.r - 0.64f) * kPi);
    return {0.7f * std::cos(angle) + 0.3f + 0.1f, 0.85f * c.g + 0.1f, c.b * c.b / 1.5f};
  } else if constexpr (Mode == 32) {
    pixel_t curve = {std::pow(float(clampUnitDouble(
                                  double(c.r) * (215.0 / 255.0) / (192.0 / 255.0) + 40.0 / 255.0)),
                              0.7f),
                     std::pow(std::pow(c.g, 0.8f), 0.7f), std::pow(c.b, 0.7f)};
    return {curve.r * 1.1f, curve.g * 1.1f, curve.b * 1.1f};
  } else if constexpr (Mode == 33) {
    pixel_t curve = {float(clampUnitDouble(std::pow(c.r, 0.8f))),
                     float(clampUnitDouble(1.7 * std::log10(double(c.g)) + 1.0)),
                     float(clampUnitDouble(double(c.b) * 210.0 / 255.0))};
    return {curve.r * 1.1f, curve.g * 1.1f, curve.b * 1.1f};
  } else if constexpr (Mode == 34) {
    const pixel_t x0 = {float(clampUnitDouble((double(c.r) - 33.0 / 255.0) / (222.0 / 255.0))),
                        float(clampUnitDouble(double(c.g) / (219.0 / 255.0))),
                        float(clampUnitDouble((double(c.b) - 33.0 / 255.0) / (222.0 / 255.0)))};
    auto soften = [](float x) {
      const float w = sCurveWeight(x);
      return (x - w) * 0.5f + w;
    };
    return {soften(x0.r) * 1.1f, soften(x0.g) * 1.1f, soften(x0.b) * 1.1f};
  } else if constexpr (Mode == 37) {
    const pixel_t b = mode30Curve(c);
    return {clampUnit(b.r), clampUnit(b.g), clampUnit(b.b)};
  } else {
    return c;
  }
}

// Whether tone curve `Mode` ends in ycbcrPass(ycbcrInput<Mode>(...), ycbcrStrength<Mode>).
constexpr bool toneEndsInLumaCurve(int mode) {
  return mode == 29 || mode == 30 || mode == 31 || mode == 35 || mode == 36 || mode == 37;
}

template <int Mode> inline constexpr float ycbcrStrength = Mode <= 31 ? 0.5f : 0.1f;

// What those curves push along the luma S-curve, from the per-channel `stage` and the
// contrasted source `c`.
template <int Mode> inline pixel_t ycbcrInput(pixel_t stage, pixel_t c) {
  if constexpr (Mode == 35) {
    const pixel_t t = towardsMean(c, 0.25f, 0.75f);
    return {bell(t.r, 1.0f), bell(t.g, 1.0f), 0.35f * t.b + 0.39f};
  } else if constexpr (Mode == 36) {
    const pixel_t t = towardsMean(c, 0.25f, 0.75f);
    return {0.5f * t.r + 0.25f, 0.9f * t.g, t.b * t.b};
  } else if constexpr (Mode == 37) {
    return towardsMean(stage, 0.3f, 0.7f);
  } else { // 29..31
    return stage;
  }
}

// The curve of tone curve `Mode` from its per-channel `stage`, the contrasted source `c` and
// the source `src`; not yet clamped.
template <int Mode> inline pixel_t toneMix(pixel_t stage, pixel_t c, pixel_t src) {
  if constexpr (toneEndsInLumaCurve(Mode)) {
    return ycbcrPass(ycbcrInput<Mode>(stage, c), ycbcrStrength<Mode>);
  } else if constexpr (Mode == 38) {
    return blend_overlay(c, crossMix(c));
  } else if constexpr (Mode == 39) {
    return blend_overlay(crossMix(c), c);
  } else if constexpr (Mode == 40) {
    const pixel_t hsl = RGBToHSL(src);
    const pixel_t tint = HSLToRGB({0.08611111f, 0.73f, hsl.b});
    const pixel_t x = blend_overlay(c, tint);
    return {0.19f * c.r + 0.81f * x.r, 0.19f * c.g + 0.81f * x.g, 0.19f * c.b + 0.81f * x.b};
  } else if constexpr (Mode == 41) {
    const float m = clampUnit(0.49f * c.r + 0.38f * c.g - 0.19f * c.b);
    const pixel_t x = blend_overlay(grey(m), c);
    return {0.5f * c.r + 0.5f * x.r, 0.5f * c.g + 0.5f * x.g, 0.5f * c.b + 0.5f * x.b};
  } else { // 32..34
    return stage;
  }
}

// One channel of a tone-curve result: the source moved Amount of the way to the clamped curve.
inline float toneResult(float src, float curve, float amount) {
  return src * (1.0f - amount) + clampCurveOutput(curve) * amount;
}

// The contrasted channel the curves start from: (v − 0.5) × q + 0.5, clamped to 0..1.
inline float contrasted(float v, float q) {
  return clampUnit((v - 0.5f) * q + 0.5f);
}

// Calls f.template operator()<M>() for the mode M == mode within First..Last.
template <int First, int Last, class F> inline void withMode(int mode, F&& f) {
  if constexpr (First <= Last) {
    if (mode == First) {
      f.template operator()<First>();
      return;
    }
    withMode<First + 1, Last>(mode, f);
  }
}

} // namespace overlay_blend
