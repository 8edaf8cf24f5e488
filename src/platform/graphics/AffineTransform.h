#pragma once

#include "platform/graphics/Geometry.h"

namespace graphics {

// A 2-D affine map  x' = a·x + c·y + tx,  y' = b·x + d·y + ty.
//
// Building order follows the drawing model: `t.translated(x, y)`, `t.scaled(...)` and
// `t.rotated(...)` put the new step *before* t, so it acts first in user space. A context's
// transform built with translate then rotate therefore rotates a shape about the origin and
// then moves it.
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  bool operator==(const AffineTransform&) const = default;

  static AffineTransform identity() { return {}; }
  static AffineTransform makeTranslation(double tx, double ty);
  static AffineTransform makeScale(double sx, double sy);
  // Counter-clockwise by `radians` in a y-up space.
  static AffineTransform makeRotation(double radians);

  bool isIdentity() const { return *this == AffineTransform{}; }

  AffineTransform translated(double tx, double ty) const;
  AffineTransform scaled(double sx, double sy) const;
  AffineTransform rotated(double radians) const;
  // This map followed by `then`.
  AffineTransform concatenated(const AffineTransform& then) const;
  // `first` followed by `then`.
  static AffineTransform concat(const AffineTransform& first, const AffineTransform& then) {
    return first.concatenated(then);
  }

  bool isInvertible() const;
  // The inverse map; this one unchanged when it has none.
  AffineTransform inverted() const;

  Point apply(Point p) const;
  // Sizes carry no position: the translation does not apply.
  Size apply(Size s) const;
  // The bounding box of the transformed corners.
  Rect apply(const Rect& r) const;
};

} // namespace graphics
