/*
 * Colour arithmetic in doubles for painted artwork. The operators and mix never clamp, so a sum
 * may pass 1 midway; clamp01 and smoothstep are what bring a value back into 0..1.
 */
#pragma once

#include <algorithm>
#include <cmath>

// A colour with channels in 0..1 (values outside are clamped when stored).
struct Rgb {
  double r = 0, g = 0, b = 0;

  static Rgb grey(double v) { return {v, v, v}; }
  static Rgb bytes(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

  Rgb operator+(const Rgb& o) const { return {r + o.r, g + o.g, b + o.b}; }
  Rgb operator-(const Rgb& o) const { return {r - o.r, g - o.g, b - o.b}; }
  Rgb operator*(const Rgb& o) const { return {r * o.r, g * o.g, b * o.b}; }
  Rgb operator*(double k) const { return {r * k, g * k, b * k}; }
  double luma() const { return 0.299 * r + 0.587 * g + 0.114 * b; }
};

inline double clamp01(double v) {
  return std::clamp(v, 0.0, 1.0);
}

// The edges may run downwards: smoothstep(1.0, 0.8, 0.9) has t = 0.5 and gives 0.5, and anything
// below 0.8 gives 1. Equal edges would divide by zero.
inline double smoothstep(double edge0, double edge1, double x) {
  const double t = clamp01((x - edge0) / (edge1 - edge0));
  return t * t * (3 - 2 * t);
}

inline Rgb mix(const Rgb& a, const Rgb& b, double t) {
  return a + (b - a) * t;
}

// Hue in turns (0..1), saturation and lightness in 0..1.
inline Rgb hsl(double h, double s, double l) {
  h -= std::floor(h);
  // All three channels read one curve, a third of a turn apart, between p and q: hsl(0, 1, 0.5)
  // has p = 0, q = 1 and gives red.
  auto channel = [&](double t) {
    t -= std::floor(t);
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
  };
  return {channel(h + 1.0 / 3), channel(h), channel(h - 1.0 / 3)};
}

// The colour seen through an opaque-to-transparent coat: straight alpha.
struct Rgba {
  Rgb rgb;
  double a = 1;
};
