#pragma once

#include "Raster.h"

#include <algorithm>
#include <cmath>
#include <functional>

// Anti-aliased coverage of simple shapes at a pixel centre (y down, half a pixel of soft
// edge), for the main window's and the panels' art.
namespace KitShapes {

const Rgb kAccent = Rgb::bytes(232, 164, 62);
const Rgb kAccentDeep = Rgb::bytes(176, 108, 30);

inline Rgba clear() {
  return Rgba{{0, 0, 0}, 0};
}

// Union of two coverages.
inline double unite(double a, double b) {
  return a + b - a * b;
}

inline double disc(double px, double py, double cx, double cy, double radius) {
  return clamp01(radius + 0.5 - std::hypot(px - cx, py - cy));
}

inline double ring(double px, double py, double cx, double cy, double radius, double width) {
  return clamp01(width / 2 + 0.5 - std::abs(std::hypot(px - cx, py - cy) - radius));
}

inline double segment(double px, double py, double ax, double ay, double bx, double by,
                      double width) {
  const double dx = bx - ax, dy = by - ay;
  const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return clamp01(width / 2 + 0.5 - std::hypot(px - ax - t * dx, py - ay - t * dy));
}

// Signed distance (negative inside) to a rounded rectangle at (left, top) of w × h.
inline double roundedDistance(double px, double py, double left, double top, double w, double h,
                              double radius) {
  const double qx = std::abs(px - left - w / 2) - (w / 2 - radius);
  const double qy = std::abs(py - top - h / 2) - (h / 2 - radius);
  return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) -
         radius;
}

// Fraction of pixel (x, y) inside `inside`, from 4 × 4 samples: for shapes without a
// distance of their own (stars, curves).
inline double supersampled(const std::function<bool(double, double)>& inside, int x, int y) {
  int hits = 0;
  for (int sy = 0; sy < 4; ++sy)
    for (int sx = 0; sx < 4; ++sx)
      if (inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4)) ++hits;
  return hits / 16.0;
}

// A five-pointed star with its top tip up, centred on (cx, cy).
inline bool inStar(double x, double y, double cx, double cy, double outer, double inner) {
  constexpr double kSector = 2 * 3.14159265358979323846 / 5;
  const double angle = std::atan2(x - cx, -(y - cy));
  double a = std::fmod(angle + 2 * kSector * 5, kSector);
  if (a > kSector / 2) a = kSector - a;
  const double notchX = inner * std::sin(kSector / 2), notchY = inner * std::cos(kSector / 2);
  const double ex = notchX, ey = notchY - outer;
  const double dirX = std::sin(a), dirY = std::cos(a);
  const double denom = dirX * ey - dirY * ex;
  const double limit = std::abs(denom) < 1e-9 ? outer : (-outer * ex) / denom;
  return std::hypot(x - cx, y - cy) <= limit;
}

// A rounded face of w × h inside a dark outline, its colour `face(v)` from top (v 0) to bottom.
inline Raster roundedFace(int w, int h, double radius, Rgb outline,
                          const std::function<Rgb(double v)>& face) {
  Raster r(w, h);
  r.fill([&](int x, int y) {
    const double px = x + 0.5, py = y + 0.5;
    const double d = roundedDistance(px, py, 0, 0, w, h, radius);
    const double cover = clamp01(0.5 - d);
    if (cover <= 0) return clear();
    return Rgba{mix(outline, face(py / h), clamp01(-d - 0.5)), cover};
  });
  return r;
}

// Paints `colour` over `r` where `ink(px, py)` covers (pixel centres).
inline void stamp(Raster& r, Rgb colour, const std::function<double(double, double)>& ink) {
  for (int y = 0; y < r.height(); ++y)
    for (int x = 0; x < r.width(); ++x) {
      const double c = ink(x + 0.5, y + 0.5);
      if (c <= 0) continue;
      Rgba& p = r.at(x, y);
      const double a = c + p.a * (1 - c);
      p.rgb = a > 0 ? (colour * c + p.rgb * (p.a * (1 - c))) * (1 / a) : colour;
      p.a = a;
    }
}

} // namespace KitShapes
