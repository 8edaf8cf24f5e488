#include "BrushArt.h"

#include "ArtMath.h"
#include "Noise.h"

namespace {

struct BrushShape {
  int width, height;
  double angle;   // direction of the bristles, radians
  double length;  // half-length of the stroke along the bristles, in pixels
  double breadth; // half-breadth across them
  double taper;   // how much the ends narrow (0: an ellipse)
  double blotchy; // 0: smooth outline; more: an irregular dab
  uint32_t seed;
};

BrushShape shapeFor(int number) {
  switch (number) {
  case 1:
    return {128, 128, 0.0, 52, 46, 0.0, 0.25, 401};
  case 2:
    return {160, 96, 0.0, 74, 30, 0.6, 0.1, 402};
  case 3:
    return {128, 128, kPi / 4, 60, 22, 0.5, 0.1, 403};
  default:
    return {112, 112, 0.3, 46, 40, 0.2, 0.6, 404};
  }
}

} // namespace

Raster BrushArt::brush(int number) {
  const BrushShape b = shapeFor(number);
  const Noise bristles(b.seed), outline(b.seed + 7);
  const double c = std::cos(b.angle), s = std::sin(b.angle);
  Raster raster(b.width, b.height);
  raster.fillOpaque([&](int x, int y) {
    const double dx = x + 0.5 - b.width / 2.0, dy = y + 0.5 - b.height / 2.0;
    const double along = dx * c + dy * s, across = -dx * s + dy * c;
    const double t = along / b.length;
    const double halfBreadth = b.breadth * (1 - b.taper * t * t);
    const double wobble = 1 + b.blotchy * (outline.fbm(x / 24.0, y / 24.0, 3) - 0.5);
    const double r = std::hypot(t, across / std::max(halfBreadth, 1.0)) / wobble;
    const double body = smoothstep(1.0, 0.8, r);
    // Streaks along the bristles: the noise is stretched along the stroke.
    const double streak = bristles.fbm(along / 40.0, across / 2.5, 3);
    const double paint = body * (0.75 + 0.35 * streak);
    return Rgb::grey(clamp01(1 - paint));
  });
  return raster;
}
