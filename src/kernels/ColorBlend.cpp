/*
 * Blends two RGB pixels with the usual layer modes. Most modes hand a one-channel formula to a
 * shared helper that works in double and narrows to float. The luminosity mode instead quantises
 * both pixels to bytes, mixes their hue, lightness and saturation, and converts back. Results are
 * clamped only where a formula does so itself, so a sum can exceed 1.
 */
#include "kernels/ColorBlend.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

template <typename Channel> pixel_t perChannel(pixel_t A, pixel_t B, Channel channel) {
  return {static_cast<float>(channel(double(A.r), double(B.r))),
          static_cast<float>(channel(double(A.g), double(B.g))),
          static_cast<float>(channel(double(A.b), double(B.b)))};
}

// B selects the branch: below 0.5 it burns A, otherwise it dodges it. With a = 0.25 and b = 0.75,
// t is 0.5 and the result 0.25 / 0.5 = 0.5. The tests on t keep the divisors from being zero.
double vividLight(double a, double b) {
  if (b < 0.5) {
    const double t = 2.0 * b;
    return t == 0.0 ? 0.0 : std::max(0.0, 1.0 - (1.0 - a) / t);
  }
  const double t = 2.0 * (b - 0.5);
  return t == 1.0 ? 1.0 : std::min(1.0, a / (1.0 - t));
}

// Blend inputs may lie outside 0..1; the integer conversions take them as 0..255.
unsigned toByteChannel(float v) {
  const double scaled = double(v) * 255.0;
  // Written as a negation so that NaN also becomes 0 instead of reaching the cast.
  if (!(scaled > 0.0)) return 0;
  return scaled >= 255.0 ? 255u : static_cast<unsigned>(scaled);
}

unsigned truncatedByte(float v) {
  return v > 0.0f ? static_cast<unsigned>(static_cast<int>(v)) : 0u;
}

// One turn is enough: callers pass a hue in 0..1 shifted by at most a third.
float wrapHueOnce(float h) {
  if (h < 0.0f) return h + 1.0f;
  if (h > 1.0f) return h - 1.0f;
  return h;
}

} // namespace

double smoothstep(double e0, double e1, double x) {
  // With e0 == e1 these two tests catch every ordered x, so the division below never sees a zero
  // width.
  if (x < e0) return 0.0;
  if (x >= e1) return 1.0;
  const double t = (x - e0) / (e1 - e0);
  return t * t * (3.0 - 2.0 * t);
}

pixel_t blend_darken(pixel_t A, pixel_t B) {
  return perChannel(A, B, [](double a, double b) { return std::min(a, b); });
}

pixel_t blend_lighten(pixel_t A, pixel_t B) {
  return perChannel(A, B, [](double a, double b) { return std::max(a, b); });
}

pixel_t blend_difference(pixel_t A, pixel_t B) {
  return perChannel(A, B, [](double a, double b) { return std::fabs(a - b); });
}

pixel_t blend_add(pixel_t A, pixel_t B) {
  return {A.r + B.r, A.g + B.g, A.b + B.b};
}

pixel_t blend_color_burn(pixel_t A, pixel_t B) {
  // A zero b gives 0 even where a is 1.
  return perChannel(
      A, B, [](double a, double b) { return b == 0.0 ? 0.0 : std::max(0.0, 1.0 - (1.0 - a) / b); });
}

pixel_t blend_vivid_light(pixel_t A, pixel_t B) {
  return perChannel(A, B, vividLight);
}

pixel_t blend_screen(pixel_t A, pixel_t B) {
  return perChannel(A, B, [](double a, double b) { return 1.0 - (1.0 - a) * (1.0 - b); });
}

pixel_t blend_soft_light(pixel_t A, pixel_t B) {
  return perChannel(A, B, [](double a, double b) {
    // Both branches give a at b = 0.5, so the curve has no jump there.
    return b < 0.5 ? (1.0 - 2.0 * b) * a * a + 2.0 * a * b
                   : 2.0 * a * (1.0 - b) + (2.0 * b - 1.0) * std::sqrt(a);
  });
}

pixel_t blend_hard_light2(pixel_t A, pixel_t B) {
  return perChannel(A, B, [](double a, double b) {
    return b > 0.5 ? 1.0 - (1.0 - 2.0 * (b - 0.5)) * (1.0 - a) : 2.0 * a * b;
  });
}

pixel_t blend_hard_mix(pixel_t A, pixel_t B) {
  return perChannel(A, B, [](double a, double b) {
    const float v = static_cast<float>(vividLight(a, b));
    // Exactly 0.5 goes to 1, as with a = 0.25 and b = 0.75.
    return v < 0.5f ? 0.0 : 1.0;
  });
}

pixel_t blend_luminocity(pixel_t A, pixel_t B) {
  float hA, lA, sA, hB, lB, sB;
  // Blue first, as the conversion pair was written for B, G, R buffers; the swap
  // in and the swap out cancel.
  Color_RgbToHls(toByteChannel(A.b), toByteChannel(A.g), toByteChannel(A.r), hA, lA, sA);
  Color_RgbToHls(toByteChannel(B.b), toByteChannel(B.g), toByteChannel(B.r), hB, lB, sB);
  unsigned r = 0, g = 0, b = 0;
  // A supplies hue and saturation, B only lightness; a grey A therefore yields a grey.
  Color_HlsToRgb(b, g, r, hA, lB, sA);
  return {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f};
}

// Entry high * 256 + low holds the difference of the two bytes, scaled to 0..1, over six; it is
// negative where low exceeds high. The table is built on the first call and lives until exit, so
// the pointer stays valid.
const double* byteDifferenceSixths() {
  static const std::vector<double> sixths = [] {
    std::vector<double> table(256 * 256);
    for (int high = 0; high < 256; ++high) {
      const float M = float(high) * (1.0f / 255.0f);
      for (int low = 0; low < 256; ++low)
        table[size_t(high) * 256 + size_t(low)] = (double(M) - float(low) * (1.0f / 255.0f)) / 6.0;
    }
    return table;
  }();
  return sixths.data();
}

bool Color_RgbToHls(unsigned r, unsigned g, unsigned b, float& h, float& l, float& s) {
  const float rf = float(r) / 255.0f, gf = float(g) / 255.0f, bf = float(b) / 255.0f;
  const float M = std::max({rf, gf, bf});
  const float m = std::min({rf, gf, bf});
  l = (M + m) / 2.0f;
  // Greys leave here, which keeps d and both saturation divisors below from being zero.
  if (M == m) {
    h = s = 0.0f;
    return true;
  }
  const float d = M - m;
  s = l < 0.5f ? static_cast<float>(double(d) / (double(M) + m))
               : static_cast<float>(double(d) / (2.0 - M - m));
  if (rf == M)
    h = (gf - bf) / d;
  else if (gf != M)
    h = (rf - gf) / d + 4.0f;
  else
    h = (bf - rf) / d + 2.0f;
  h /= 6.0f;
  // Only a red maximum with blue above green gets here negative: bytes 255, 0, 51 give -0.2 / 6,
  // which wraps to about 0.967.
  if (h < 0.0f) h += 1.0f;
  return true;
}

bool Color_HueToRgb(float& out, float p, float q, float h) {
  h = wrapHueOnce(h);
  // Over one turn the channel climbs from p to q, holds q until one half, falls until two thirds,
  // then stays at p.
  if (6.0f * h < 1.0f)
    out = p + (q - p) * 6.0f * h;
  else if (2.0f * h < 1.0f)
    out = q;
  else if (3.0f * h < 2.0f)
    out = p + (q - p) * (0.6666667f - h) * 6.0f;
  else
    out = p;
  return true;
}

bool Color_HlsToRgb(unsigned& r, unsigned& g, unsigned& b, float h, float l, float s) {
  if (s == 0.0f) {
    r = g = b = truncatedByte(l * 255.0f);
    return true;
  }
  // q is the largest channel and p the smallest: l = 0.5 and s = 0.5 give 0.75 and 0.25. The three
  // channels read one curve a third of a turn apart.
  const float q = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
  const float p = 2.0f * l - q;
  float rf, gf, bf;
  Color_HueToRgb(rf, p, q, h + 1.0f / 3.0f);
  Color_HueToRgb(gf, p, q, h);
  Color_HueToRgb(bf, p, q, h - 1.0f / 3.0f);
  r = truncatedByte(rf * 255.0f);
  g = truncatedByte(gf * 255.0f);
  b = truncatedByte(bf * 255.0f);
  return true;
}
