#pragma once

#include "platform/appkit/AppKitTypes.h"

#include <optional>
#include <variant>

namespace appkit {

// A value an animation moves between: a number, point, rectangle, transform or colour.
using AnimationValue = std::variant<std::monostate, double, Point, Rect, AffineTransform, Color>;

// The value a fraction `t` of the way from `from` to `to` (both of one kind; `to` otherwise).
// Transforms are taken apart into translation, rotation and scale and put back together.
AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, double t);

// The rotation of a transform (counter-clockwise, radians) and the transform with its
// rotation replaced, its scale and translation kept.
double rotationOf(const AffineTransform& transform);
AffineTransform withRotation(const AffineTransform& transform, double radians);

} // namespace appkit
