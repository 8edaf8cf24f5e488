#include "FramePainter.h"

#include <algorithm>
#include <cmath>

namespace {

// Towards the light (upper left, in front) and the half-way vector for highlights.
struct Light {
  double x, y, z;
};
Light normalised(double x, double y, double z) {
  const double n = std::sqrt(x * x + y * y + z * z);
  return {x / n, y / n, z / n};
}
const Light kLight = normalised(-0.5, -0.6, 0.62);
const Light kHalfway = normalised(kLight.x, kLight.y, kLight.z + 1);

Appearance blend(const Appearance& a, const Appearance& b, double t) {
  return {mix(a.colour, b.colour, t), a.alpha + (b.alpha - a.alpha) * t,
          a.specular + (b.specular - a.specular) * t,
          a.shininess + (b.shininess - a.shininess) * t};
}

} // namespace

std::vector<Raster> FramePainter::paintPieces() const {
  std::vector<Raster> pieces;
  for (Piece p : {Piece::UpperLeft, Piece::Top, Piece::UpperRight, Piece::Left, Piece::Right,
                  Piece::LowerLeft, Piece::Bottom, Piece::LowerRight})
    pieces.push_back(paint(p));
  return pieces;
}

bool FramePainter::isCorner(Piece piece) const {
  return piece == Piece::UpperLeft || piece == Piece::UpperRight || piece == Piece::LowerLeft ||
         piece == Piece::LowerRight;
}

FramePainter::Place FramePainter::edgePlace(Piece piece, double x, double y) const {
  const double t = thickness_;
  switch (piece) {
  case Piece::Top:
    return {y, x};
  case Piece::Bottom:
    return {t - y, x};
  case Piece::Left:
    return {x, y};
  default: // Right
    return {t - x, y};
  }
}

void FramePainter::cornerPlaces(Piece piece, double x, double y, Place* horizontal, Place* vertical,
                                double* horizontalWeight) const {
  // `along` continues the neighbouring edge pieces: an edge's first pixel follows the
  // corner before it, and the corner after an edge follows its last pixel.
  const double t = thickness_, end = edgeLength();
  double dh = 0, dv = 0;
  switch (piece) {
  case Piece::UpperLeft:
    *horizontal = {y, x - t};
    *vertical = {x, y - t};
    break;
  case Piece::UpperRight:
    *horizontal = {y, end + x};
    *vertical = {t - x, y - t};
    break;
  case Piece::LowerLeft:
    *horizontal = {t - y, x - t};
    *vertical = {x, end + y};
    break;
  default: // LowerRight
    *horizontal = {t - y, end + x};
    *vertical = {t - x, end + y};
    break;
  }
  dh = horizontal->d;
  dv = vertical->d;
  // The mitre: each point belongs to the side whose outer edge is nearer, softened over
  // about a pixel.
  const double s = std::clamp((dv - dh) / 1.4 + 0.5, 0.0, 1.0);
  *horizontalWeight = s * s * (3 - 2 * s);
}

void FramePainter::cornerOffsets(Piece piece, double x, double y, double* fromVertical,
                                 double* fromHorizontal) const {
  const double t = thickness_;
  const bool right = piece == Piece::UpperRight || piece == Piece::LowerRight;
  const bool lower = piece == Piece::LowerLeft || piece == Piece::LowerRight;
  *fromVertical = right ? t - x : x;
  *fromHorizontal = lower ? t - y : y;
}

double FramePainter::heightAt(Piece piece, double x, double y) const {
  if (!isCorner(piece)) {
    const Place p = edgePlace(piece, x, y);
    return surface_.height(p.d, p.along);
  }
  if (surface_.hasCornerBlocks()) {
    double cx, cy;
    cornerOffsets(piece, x, y, &cx, &cy);
    return surface_.cornerHeight(cx, cy);
  }
  Place h, v;
  double w;
  cornerPlaces(piece, x, y, &h, &v, &w);
  if (w >= 1) return surface_.height(h.d, h.along);
  if (w <= 0) return surface_.height(v.d, v.along);
  return surface_.height(h.d, h.along) * w + surface_.height(v.d, v.along) * (1 - w);
}

Appearance FramePainter::appearanceAt(Piece piece, double x, double y) const {
  if (!isCorner(piece)) {
    const Place p = edgePlace(piece, x, y);
    return surface_.appearance(p.d, p.along);
  }
  if (surface_.hasCornerBlocks()) {
    double cx, cy;
    cornerOffsets(piece, x, y, &cx, &cy);
    return surface_.cornerAppearance(cx, cy);
  }
  Place h, v;
  double w;
  cornerPlaces(piece, x, y, &h, &v, &w);
  if (w >= 1) return surface_.appearance(h.d, h.along);
  if (w <= 0) return surface_.appearance(v.d, v.along);
  return blend(surface_.appearance(v.d, v.along), surface_.appearance(h.d, h.along), w);
}

double FramePainter::overlapCoverage(Piece piece, int x, int y) const {
  constexpr int kFadePixels = 3;
  if (!clearOverlap_) return 1;
  if (piece == Piece::Top || piece == Piece::Bottom) {
    // The effect draws these one pixel to the right, so the earlier tile ends where this
    // one shows its column (overlap - 1); whole a column before that, so that the earlier
    // tile's last, partly covered pixel lies over a whole one.
    const int whole = edgeLength() - period_ - 2;
    return std::clamp(double(x - (whole - kFadePixels - 1)) / (kFadePixels + 1), 0.0, 1.0);
  }
  if (piece == Piece::Left || piece == Piece::Right)
    return std::clamp(double(period_ + 1 + kFadePixels - y) / (kFadePixels + 1), 0.0, 1.0);
  return 1;
}

Raster FramePainter::paint(Piece piece) const {
  const bool horizontal = piece == Piece::Top || piece == Piece::Bottom;
  const bool vertical = piece == Piece::Left || piece == Piece::Right;
  const int w = vertical ? thickness_ : horizontal ? edgeLength() : thickness_;
  const int h = horizontal ? thickness_ : vertical ? edgeLength() : thickness_;
  // The relief at every pixel centre, with a pixel of margin for the slopes at the rim.
  const int gw = w + 2;
  std::vector<double> relief(size_t(gw) * size_t(h + 2));
  for (int y = -1; y <= h; ++y)
    for (int x = -1; x <= w; ++x)
      relief[size_t(y + 1) * size_t(gw) + size_t(x + 1)] = heightAt(piece, x + 0.5, y + 0.5);
  auto heightOf = [&](int x, int y) { return relief[size_t(y + 1) * size_t(gw) + size_t(x + 1)]; };

  Raster raster(w, h);
  raster.fill([&](int x, int y) {
    // Slopes from the neighbouring pixels; y grows downwards.
    const double gx = (heightOf(x + 1, y) - heightOf(x - 1, y)) * 0.5;
    const double gy = (heightOf(x, y + 1) - heightOf(x, y - 1)) * 0.5;
    const double n = std::sqrt(gx * gx + gy * gy + 1);
    const double nx = -gx / n, ny = -gy / n, nz = 1 / n;
    const double diffuse = std::max(0.0, nx * kLight.x + ny * kLight.y + nz * kLight.z) / kLight.z;
    const double facing = std::max(0.0, nx * kHalfway.x + ny * kHalfway.y + nz * kHalfway.z);
    const Appearance a = appearanceAt(piece, x + 0.5, y + 0.5);
    const double shade = 0.3 + 0.7 * diffuse;
    const double highlight = a.specular * std::pow(facing, a.shininess);
    return Rgba{a.colour * shade + Rgb::grey(highlight), a.alpha * overlapCoverage(piece, x, y)};
  });
  return raster;
}
