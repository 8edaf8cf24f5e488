/*
 * Paints a landscape at any allowed size from formulas alone: sky with a sun, two ridges, a lake
 * that mirrors them and a meadow with flowers. Each pixel's centre becomes a pair of fractions,
 * the scene picks the band it falls in and computes its colour there, and the result is rounded to
 * bytes. Nothing is random or kept between pixels, so the same size gives the same picture. The
 * height of one pixel is passed along to soften edges.
 */
#include "SamplePhoto.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

struct Rgb {
  double r, g, b;
};

// Clamping t lets callers pass shares that run past either end; the meadow does so where the shore
// rises above kShore.
Rgb mix(Rgb a, Rgb b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb scaled(Rgb c, double k) {
  return {c.r * k, c.g * k, c.b * k};
}

// Eases from 0 at edge0 to 1 at edge1. The edges may be given in falling order, which turns the
// curve round, but must differ or the division is by zero.
double smooth(double edge0, double edge1, double x) {
  const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

// A repeatable value in 0 .. 1 for a lattice point (no shared random stream is touched).
double hash01(int x, int y) {
  // Unsigned arithmetic wraps by definition, so negative or large coordinates are fine here.
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  // Divided by the largest 32-bit value, so exactly 1 can come out; code that picks an index from
  // it has to allow for that.
  return double(h ^ (h >> 16)) / 4294967295.0;
}

// Coordinates below are fractions: u across (0 left .. 1 right), v down (0 top .. 1 bottom).
class Scene {
public:
  static constexpr double kHorizon = 0.62; // the lake's far shore

  Rgb colourAt(double u, double v, double pixel) const {
    if (v < kHorizon) return land(u, v, pixel);
    // The wave moves the shore by at most 0.015, so the lake ends between v = 0.785 and 0.815.
    if (v < kShore + shoreWave(u)) return lake(u, v, pixel);
    return meadow(u, v, pixel);
  }

private:
  static constexpr double kShore = 0.80;

  static double farRidge(double u) {
    return 0.40 + 0.06 * std::sin(u * 7.1 + 0.4) + 0.035 * std::sin(u * 17.3 + 1.3) +
           0.012 * std::sin(u * 41.0);
  }
  static double nearRidge(double u) {
    return 0.52 + 0.05 * std::sin(u * 4.3 + 2.1) + 0.02 * std::sin(u * 13.7 + 0.2) +
           0.008 * std::sin(u * 57.0 + 1.0);
  }
  static double shoreWave(double u) { return 0.015 * std::sin(u * 9.0 + 0.7); }

  Rgb sky(double u, double v) const {
    const Rgb zenith{28, 40, 120}, middle{170, 90, 150}, horizon{255, 170, 90};
    const double t = v / kHorizon;
    // Two gradients meet at t = 0.6, that is v = 0.372, where both give `middle`.
    Rgb c = t < 0.6 ? mix(zenith, middle, t / 0.6) : mix(middle, horizon, (t - 0.6) / 0.4);
    // Widths count 1.5 times, which makes the sun round in a 3:2 picture.
    const double du = (u - kSunU) * 1.5, dv = v - kSunV;
    const double d = std::sqrt(du * du + dv * dv);
    const Rgb sunLight{255, 236, 180};
    if (d < kSunRadius) return sunLight;
    // The glow is 0.8 at the sun's rim and fades outwards: 0.1 further away it is 0.8 * exp(-0.9),
    // about 0.33.
    return mix(c, sunLight, 0.8 * std::exp(-(d - kSunRadius) * 9.0));
  }

  Rgb land(double u, double v, double pixel) const {
    const double near = nearRidge(u), far = farRidge(u);
    // The near hills are tested first, so they cover the far ridge. Past this test v is below
    // `near`, which keeps near - far positive in the next branch.
    if (v >= near) {
      const Rgb hillTop{60, 120, 70}, hillFoot{20, 70, 45};
      return mix(hillTop, hillFoot, (v - near) / (kHorizon - near + 1e-9));
    }
    if (v >= far) {
      const Rgb ridge{110, 90, 150}, haze{200, 140, 150};
      const double edge = smooth(0.0, 2.5 * pixel, v - far); // soft silhouette
      return mix(sky(u, v), mix(ridge, haze, (v - far) / (near - far + 1e-9) * 0.6), edge);
    }
    return sky(u, v);
  }

  Rgb lake(double u, double v, double pixel) const {
    // Reflects v about the horizon: 0.70 in the lake shows the land at 0.54.
    const double mirrored = 2 * kHorizon - v;
    const double ripple = 0.004 * std::sin(v * 420.0 + std::sin(u * 30.0) * 2.0);
    // The ripple may push u past the picture's sides, hence the clamp.
    const Rgb reflection = land(std::clamp(u + ripple, 0.0, 1.0), std::max(0.0, mirrored), pixel);
    const Rgb water{30, 70, 110};
    // The share of plain water grows towards the viewer, from 0.25 at the horizon to 0.52 at v =
    // 0.80.
    return mix(scaled(reflection, 0.85), water, 0.25 + (v - kHorizon) * 1.5);
  }

  Rgb meadow(double u, double v, double pixel) const {
    const Rgb grassFar{120, 170, 60}, grassNear{50, 120, 30};
    Rgb c = mix(grassFar, grassNear, (v - kShore) / (1 - kShore));
    const double stripe = 0.08 * std::sin(u * 300.0 + v * 90.0);
    c = scaled(c, 1.0 + stripe);
    return flowers(c, u, v, pixel);
  }

  // One possible flower per cell of a grid that grows towards the viewer.
  Rgb flowers(Rgb grass, double u, double v, double pixel) const {
    // The cell side is 0.012 at v = 0.80 and 0.022 at the bottom edge. It stays positive for the
    // slightly smaller v the shore wave allows.
    const double cell = 0.012 + (v - kShore) * 0.05;
    const int cx = int(std::floor(u / cell)), cy = int(std::floor(v / cell));
    // Leaves flowers in about 55 of 100 cells. The later calls swap or shift the cell numbers so
    // that place and colour do not follow from this value.
    if (hash01(cx, cy) > 0.55) return grass;
    // The centre keeps between 0.2 and 0.8 of the cell in both directions.
    const double fx = (cx + 0.2 + 0.6 * hash01(cy, cx)) * cell;
    const double fy = (cy + 0.2 + 0.6 * hash01(cx + 7, cy + 3)) * cell;
    const double radius = cell * 0.28;
    const double d = std::hypot((u - fx) * 1.5, v - fy);
    if (d > radius + pixel) return grass;
    static const Rgb petals[] = {
        {230, 40, 60}, {250, 220, 40}, {240, 240, 245}, {200, 60, 200}, {255, 140, 30}};
    // Multiplying by 4.999 instead of 5 keeps the index at 4 even when the hash is exactly 1.
    const Rgb petal = petals[int(hash01(cx + 11, cy + 5) * 4.999)];
    const Rgb heart{250, 200, 40};
    const Rgb flower = d < radius * 0.35 ? heart : petal;
    // The edges are in falling order: full flower at radius - pixel, half at radius, grass at
    // radius + pixel.
    return mix(grass, flower, smooth(radius + pixel, radius - pixel, d));
  }

  static constexpr double kSunU = 0.70;
  static constexpr double kSunV = 0.30;
  static constexpr double kSunRadius = 0.045;
};

// The clamp comes before the cast, as a value outside 0 to 255 would wrap in a byte.
uint8_t toByte(double v) {
  return uint8_t(std::lround(std::clamp(v, 0.0, 255.0)));
}

} // namespace

graphics::ImageRef SamplePhoto::generate(int width, int height) {
  // Sizes are refused before anything is allocated; the caller gets null.
  if (width <= 0 || height <= 0 || width > graphics::kMaxImageSide ||
      height > graphics::kMaxImageSide)
    return nullptr;
  const Scene scene;
  // Widened before multiplying, so the byte counts are not computed in int.
  const size_t bytesPerRow = size_t(width) * 4;
  std::vector<uint8_t> pixels(bytesPerRow * size_t(height));
  const double pixel = 1.0 / height;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = pixels.data() + bytesPerRow * size_t(y);
    for (int x = 0; x < width; ++x) {
      // Samples at pixel centres: a width of 4 gives u = 0.125, 0.375, 0.625 and 0.875.
      const Rgb c = scene.colourAt((x + 0.5) / width, (y + 0.5) / height, pixel);
      row[4 * x + 0] = toByte(c.r);
      row[4 * x + 1] = toByte(c.g);
      row[4 * x + 2] = toByte(c.b);
      row[4 * x + 3] = 255;
    }
  }
  return graphics::Image::create(width, height, graphics::PixelLayout::RGBX8, bytesPerRow,
                                 std::move(pixels));
}
