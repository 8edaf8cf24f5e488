/*
 * Blends two animation values of the same kind, component by component. Transforms are first split
 * into translation, angle and scales, blended in that form and rebuilt, so a turning object keeps
 * its size instead of shrinking midway. The rotation helpers use the same split and rebuild.
 */
#include "platform/appkit/AnimationValue.h"

#include <cmath>

namespace appkit {
namespace {

// `t` is not clamped: a timing curve that overshoots 1 carries the value past `b`.
double lerp(double a, double b, double t) {
  return a + (b - a) * t;
}

// These five parts have no place for shear, so a sheared matrix does not survive the round trip
// through `compose`.
struct Decomposed {
  double tx, ty, angle, sx, sy;
};

// M = translate · rotate · scale, with a negative determinant put into the y scale.
Decomposed decompose(const AffineTransform& m) {
  const double sx = std::hypot(m.a, m.b);
  const double angle = std::atan2(m.b, m.a);
  // For a=2, b=0, c=0, d=-3 the determinant is -6 and `sx` is 2, giving `sy` = -3: the mirroring
  // ends up in y.
  const double determinant = m.a * m.d - m.b * m.c;
  const double sy = sx != 0 ? determinant / sx : std::hypot(m.c, m.d);
  return {m.tx, m.ty, angle, sx, sy};
}

AffineTransform compose(const Decomposed& d) {
  return AffineTransform::makeScale(d.sx, d.sy)
      .concatenated(AffineTransform::makeRotation(d.angle))
      .concatenated(AffineTransform::makeTranslation(d.tx, d.ty));
}

} // namespace

AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, double t) {
  if (from.index() != to.index()) return to;
  if (auto* a = std::get_if<double>(&from)) return lerp(*a, std::get<double>(to), t);
  if (auto* a = std::get_if<Point>(&from)) {
    const Point& b = std::get<Point>(to);
    return Point{lerp(a->x, b.x, t), lerp(a->y, b.y, t)};
  }
  if (auto* a = std::get_if<Rect>(&from)) {
    const Rect& b = std::get<Rect>(to);
    return Rect(lerp(a->origin.x, b.origin.x, t), lerp(a->origin.y, b.origin.y, t),
                lerp(a->size.width, b.size.width, t), lerp(a->size.height, b.size.height, t));
  }
  if (auto* a = std::get_if<Color>(&from)) {
    const Color& b = std::get<Color>(to);
    return Color{lerp(a->r, b.r, t), lerp(a->g, b.g, t), lerp(a->b, b.b, t), lerp(a->a, b.a, t)};
  }
  if (auto* a = std::get_if<AffineTransform>(&from)) {
    const Decomposed p = decompose(*a);
    const Decomposed q = decompose(std::get<AffineTransform>(to));
    // Takes the shorter way round. From 170 to -170 degrees the difference is -340, which becomes
    // a turn of 20. Both angles come from atan2, so one correction is enough.
    double turn = q.angle - p.angle;
    if (turn > M_PI) turn -= 2 * M_PI;
    if (turn < -M_PI) turn += 2 * M_PI;
    return compose({lerp(p.tx, q.tx, t), lerp(p.ty, q.ty, t), p.angle + turn * t,
                    lerp(p.sx, q.sx, t), lerp(p.sy, q.sy, t)});
  }
  // Reached when both values are empty.
  return to;
}

double rotationOf(const AffineTransform& transform) {
  return decompose(transform).angle;
}

AffineTransform withRotation(const AffineTransform& transform, double radians) {
  Decomposed d = decompose(transform);
  d.angle = radians;
  return compose(d);
}

} // namespace appkit
