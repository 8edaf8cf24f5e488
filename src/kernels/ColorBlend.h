#pragma once

#include "kernels/Pixel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

// Two-layer blend modes, a smooth step and RGB <-> hue/saturation/lightness
// conversions. Each blend applies one formula to r, g and b independently, A first
// and B second, in double precision with the result stored as float; nothing is
// clamped unless the formula says so.

double smoothstep(double e0, double e1, double x);

pixel_t blend_darken(pixel_t A, pixel_t B);
pixel_t blend_lighten(pixel_t A, pixel_t B);
pixel_t blend_difference(pixel_t A, pixel_t B);
pixel_t blend_add(pixel_t A, pixel_t B);
pixel_t blend_color_burn(pixel_t A, pixel_t B);
pixel_t blend_vivid_light(pixel_t A, pixel_t B);

// One channel of the blends below, for row loops that work channel by channel.
inline double linearLightChannel(double a, double b) {
  return b < 0.5 ? std::max(0.0, a + 2.0 * b - 1.0) : std::min(1.0, a + 2.0 * (b - 0.5));
}
inline double hardLightChannel(double a, double b) {
  return a < 0.5 ? (1.0 - 2.0 * a) * b * b + 2.0 * a * b
                 : 2.0 * b * (1.0 - a) + (2.0 * a - 1.0) * std::sqrt(b);
}
inline double colorDodgeChannel(double a, double b) {
  return b == 1.0 ? 1.0 : std::min(1.0, a / (1.0 - b));
}
inline double alphaChannel(double a, double b, double k) {
  return a * k + b * (1.0 - k);
}

// Inline, as looks call them once or more per pixel.
inline pixel_t blend_linear_light(pixel_t A, pixel_t B) {
  return {static_cast<float>(linearLightChannel(A.r, B.r)),
          static_cast<float>(linearLightChannel(A.g, B.g)),
          static_cast<float>(linearLightChannel(A.b, B.b))};
}
inline pixel_t blend_alpha(pixel_t A, pixel_t B, float alpha) {
  const double k = alpha;
  return {static_cast<float>(alphaChannel(A.r, B.r, k)),
          static_cast<float>(alphaChannel(A.g, B.g, k)),
          static_cast<float>(alphaChannel(A.b, B.b, k))};
}
// Inline, as looks call it once or more per pixel.
inline pixel_t blend_overlay(pixel_t A, pixel_t B) {
  auto overlay = [](double a, double b) {
    return a < 0.5 ? 2.0 * a * b : 1.0 - 2.0 * (1.0 - a) * (1.0 - b);
  };
  return {static_cast<float>(overlay(double(A.r), double(B.r))),
          static_cast<float>(overlay(double(A.g), double(B.g))),
          static_cast<float>(overlay(double(A.b), double(B.b)))};
}
pixel_t blend_screen(pixel_t A, pixel_t B);
pixel_t blend_soft_light(pixel_t A, pixel_t B);
inline pixel_t blend_hard_light(pixel_t A, pixel_t B) {
  return {static_cast<float>(hardLightChannel(A.r, B.r)),
          static_cast<float>(hardLightChannel(A.g, B.g)),
          static_cast<float>(hardLightChannel(A.b, B.b))};
}
pixel_t blend_hard_light2(pixel_t A, pixel_t B);
pixel_t blend_hard_mix(pixel_t A, pixel_t B);
inline pixel_t blend_color_dodge(pixel_t A, pixel_t B) {
  return {static_cast<float>(colorDodgeChannel(A.r, B.r)),
          static_cast<float>(colorDodgeChannel(A.g, B.g)),
          static_cast<float>(colorDodgeChannel(A.b, B.b))};
}
// Hue and saturation of A with the lightness of B, through 0..255 integers.
pixel_t blend_luminocity(pixel_t A, pixel_t B);

// The hue from the channel distances delta(c) of the largest channel: red when r is the
// largest, else green when g is, else blue. Each branch takes only the two distances it
// needs: the divisions are the cost.
template <typename Channel, typename Delta>
[[gnu::always_inline]] inline float hueOfDistances(Channel r, Channel g, Channel b, Channel max,
                                                   Delta delta) {
  float h;
  if (r == max) {
    h = delta(b) - delta(g);
  } else if (g == max) {
    const float dR = delta(r), dB = delta(b);
    h = static_cast<float>(1.0 / 3.0 + dR - dB);
  } else {
    const float dG = delta(g), dR = delta(r);
    h = static_cast<float>(2.0 / 3.0 + dG - dR);
  }
  if (h < 0.0f) h += 1.0f;
  if (h > 1.0f) h -= 1.0f;
  return h;
}

// Float family: (r, g, b) <-> (h, s, l), all 0..1, lightness split at l < 0.5.
// Inline, as looks call them once per pixel.
[[gnu::always_inline]] inline pixel_t RGBToHSL(pixel_t rgb) {
  const float r = rgb.r, g = rgb.g, b = rgb.b;
  const float M = std::max({r, g, b});
  const float m = std::min({r, g, b});
  const float d = M - m;
  const float l = (M + m) / 2.0f;
  if (d == 0.0f) return {0.0f, 0.0f, l};
  const float s = l < 0.5f ? d / (M + m) : d / (2.0f - M - m);
  auto delta = [M, d](float channel) {
    return static_cast<float>(((double(M) - channel) / 6.0 + double(d) / 2.0) / double(d));
  };
  return {hueOfDistances(r, g, b, M, delta), s, l};
}

// (M - c) / 6 in double for the channel values M = byte m / 255 and c = byte c / 255, at
// m x 256 + c: the sixths RGBToHSL divides out per pixel.
const double* byteDifferenceSixths();

// RGBToHSL of the bytes r, g, b scaled by 1/255 as float, to the bit: the sixths come from
// byteDifferenceSixths() (passed in as `sixths`) and the saturation takes one division.
[[gnu::always_inline]] inline pixel_t RGBToHSLOfBytes(uint8_t r, uint8_t g, uint8_t b,
                                                      const double* sixths) {
  constexpr float k = 1.0f / 255.0f;
  const uint8_t maxByte = std::max({r, g, b}), minByte = std::min({r, g, b});
  const float M = float(maxByte) * k, m = float(minByte) * k;
  const float d = M - m;
  const float l = (M + m) / 2.0f;
  if (d == 0.0f) return {0.0f, 0.0f, l};
  const float s = d / (l < 0.5f ? M + m : 2.0f - M - m);
  const double* sixthsFromMax = sixths + size_t(maxByte) * 256;
  auto delta = [sixthsFromMax, d](uint8_t channel) {
    return static_cast<float>((sixthsFromMax[channel] + double(d) / 2.0) / double(d));
  };
  return {hueOfDistances(r, g, b, maxByte, delta), s, l};
}

#if defined(__SSE2__)
struct HslLanes {
  __m128 h, s, l;
};

// RGBToHSLOfBytes for four colours at once: the same floats lane by lane, each lane's
// branch taken by masks.
[[gnu::always_inline]] inline HslLanes RGBToHSLOfBytes4(const uint8_t (&red)[4],
                                                        const uint8_t (&green)[4],
                                                        const uint8_t (&blue)[4],
                                                        const double* sixths) {
  auto select = [](__m128 mask, __m128 whereSet, __m128 otherwise) {
    return _mm_or_ps(_mm_and_ps(mask, whereSet), _mm_andnot_ps(mask, otherwise));
  };
  auto scaled = [](const uint8_t(&bytes)[4]) {
    const __m128 v = _mm_set_ps(float(bytes[3]), float(bytes[2]), float(bytes[1]), float(bytes[0]));
    return _mm_mul_ps(v, _mm_set1_ps(1.0f / 255.0f));
  };
  const __m128 r = scaled(red), g = scaled(green), b = scaled(blue);
  const __m128 M = _mm_max_ps(_mm_max_ps(r, g), b), m = _mm_min_ps(_mm_min_ps(r, g), b);
  const __m128 d = _mm_sub_ps(M, m);
  const __m128 sum = _mm_add_ps(M, m);
  const __m128 l = _mm_div_ps(sum, _mm_set1_ps(2.0f));
  const __m128 s = _mm_div_ps(d, select(_mm_cmplt_ps(l, _mm_set1_ps(0.5f)), sum,
                                        _mm_sub_ps(_mm_sub_ps(_mm_set1_ps(2.0f), M), m)));
  // Per lane the two channels whose distances make the hue and its offset: blue and green
  // from 0 where red is largest, red and blue from 1/3 where green is, else green and red
  // from 2/3. With offset 0 the double sum rounds to the float difference dB - dG.
  uint8_t maxBytes[4], first[4], second[4];
  alignas(16) double offsets[4];
  // Chosen by index rather than by branches, which mispredict on photos.
  constexpr int kFirst[3] = {2, 0, 1}, kSecond[3] = {1, 2, 0};
  constexpr double kOffsets[3] = {0.0, 1.0 / 3.0, 2.0 / 3.0};
  for (int i = 0; i < 4; ++i) {
    const uint8_t channels[3] = {red[i], green[i], blue[i]};
    maxBytes[i] = std::max({red[i], green[i], blue[i]});
    const int largest = int(red[i] != maxBytes[i]) * (1 + int(green[i] != maxBytes[i]));
    first[i] = channels[kFirst[largest]];
    second[i] = channels[kSecond[largest]];
    offsets[i] = kOffsets[largest];
  }
  const __m128d dLow = _mm_cvtps_pd(d), dHigh = _mm_cvtps_pd(_mm_movehl_ps(d, d));
  const __m128d halfLow = _mm_div_pd(dLow, _mm_set1_pd(2.0)),
                halfHigh = _mm_div_pd(dHigh, _mm_set1_pd(2.0));
  // Each distance rounds to float before the hue takes it.
  auto delta = [&](const uint8_t(&channel)[4], int half) {
    auto sixth = [&](int i) { return sixths[size_t(maxBytes[i]) * 256 + channel[i]]; };
    const __m128d six = half == 0 ? _mm_set_pd(sixth(1), sixth(0)) : _mm_set_pd(sixth(3), sixth(2));
    const __m128d quotient = half == 0 ? _mm_div_pd(_mm_add_pd(six, halfLow), dLow)
                                       : _mm_div_pd(_mm_add_pd(six, halfHigh), dHigh);
    return _mm_cvtps_pd(_mm_cvtpd_ps(quotient));
  };
  auto hueHalf = [&](int half) {
    const __m128d offset = _mm_load_pd(offsets + 2 * half);
    return _mm_cvtpd_ps(_mm_sub_pd(_mm_add_pd(offset, delta(first, half)), delta(second, half)));
  };
  __m128 h = _mm_movelh_ps(hueHalf(0), hueHalf(1));
  const __m128 one = _mm_set1_ps(1.0f);
  h = select(_mm_cmplt_ps(h, _mm_setzero_ps()), _mm_add_ps(h, one), h);
  h = select(_mm_cmpgt_ps(h, one), _mm_sub_ps(h, one), h);
  const __m128 grey = _mm_cmpeq_ps(d, _mm_setzero_ps());
  return {_mm_andnot_ps(grey, h), _mm_andnot_ps(grey, s), l};
}
#endif

[[gnu::always_inline]] inline float HueToRGB(float p, float q, float h) {
  if (h < 0.0f)
    h += 1.0f;
  else if (h > 1.0f)
    h -= 1.0f;
  if (6.0f * h < 1.0f) return p + (q - p) * 6.0f * h;
  if (2.0f * h < 1.0f) return q;
  if (3.0f * h < 2.0f) return static_cast<float>(p + (q - p) * (2.0 / 3.0 - h) * 6.0);
  return p;
}

[[gnu::always_inline]] inline pixel_t HSLToRGB(pixel_t hsl) {
  const float h = hsl.r, s = hsl.g, l = hsl.b;
  if (s == 0.0f) return {l, l, l};
  const float q = l < 0.5f ? l * (1.0f + s) : l + s - s * l;
  const float p = 2.0f * l - q;
  return {HueToRGB(p, q, static_cast<float>(h + 1.0 / 3.0)), HueToRGB(p, q, h),
          HueToRGB(p, q, static_cast<float>(h - 1.0 / 3.0))};
}

// Integer family: 0..255 channels, results truncated, lightness split at l <= 0.5.
// Each answers true.
bool Color_RgbToHls(unsigned r, unsigned g, unsigned b, float& h, float& l, float& s);
bool Color_HueToRgb(float& out, float p, float q, float h);
bool Color_HlsToRgb(unsigned& r, unsigned& g, unsigned& b, float h, float l, float s);
