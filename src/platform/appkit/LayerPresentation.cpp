/*
 * Holds the geometry of a layer and gives access to its values by key path. Reading yields a
 * variant of the property's own kind; writing picks the branch by the kind held and then by the
 * name, so both must match for anything to change.
 */
#include "platform/appkit/LayerPresentation.h"

namespace appkit {

// Moves the anchor point to the origin, applies the transform there, then moves the origin to the
// position, so rotation and scale pivot on the anchor. With bounds (0, 0, 100, 50), anchor (0.5,
// 0.5), position (200, 100) and no transform, the corner (0, 0) goes to (-50, -25) and then (150,
// 75).
AffineTransform LayerPresentation::toSuperlayer() const {
  const double ax = bounds.origin.x + anchorPoint.x * bounds.size.width;
  const double ay = bounds.origin.y + anchorPoint.y * bounds.size.height;
  return AffineTransform::makeTranslation(-ax, -ay).concatenated(transform).concatenated(
      AffineTransform::makeTranslation(position.x, position.y));
}

Rect LayerPresentation::frame() const {
  return toSuperlayer().apply(bounds);
}

AnimationValue LayerPresentation::valueForKeyPath(const std::string& keyPath) const {
  if (keyPath == "opacity") return opacity;
  if (keyPath == "position") return position;
  if (keyPath == "position.x") return position.x;
  if (keyPath == "position.y") return position.y;
  if (keyPath == "bounds") return bounds;
  if (keyPath == "bounds.origin") return bounds.origin;
  if (keyPath == "anchorPoint") return anchorPoint;
  if (keyPath == "transform") return transform;
  if (keyPath == "transform.rotation" || keyPath == "transform.rotation.z")
    return rotationOf(transform);
  // An unset colour reads as clear, giving an animation a colour to start from.
  if (keyPath == "backgroundColor") return backgroundColor.value_or(Color::clear());
  if (keyPath == "cornerRadius") return cornerRadius;
  if (keyPath == "zPosition") return zPosition;
  return {};
}

void LayerPresentation::setValueForKeyPath(const std::string& keyPath,
                                           const AnimationValue& value) {
  if (const double* number = std::get_if<double>(&value)) {
    if (keyPath == "opacity")
      opacity = *number;
    else if (keyPath == "position.x")
      position.x = *number;
    else if (keyPath == "position.y")
      position.y = *number;
    else if (keyPath == "transform.rotation" || keyPath == "transform.rotation.z")
      transform = withRotation(transform, *number);
    else if (keyPath == "cornerRadius")
      cornerRadius = *number;
    else if (keyPath == "zPosition")
      zPosition = *number;
  } else if (const Point* point = std::get_if<Point>(&value)) {
    if (keyPath == "position")
      position = *point;
    else if (keyPath == "bounds.origin")
      bounds.origin = *point;
    else if (keyPath == "anchorPoint")
      anchorPoint = *point;
  } else if (const Rect* rect = std::get_if<Rect>(&value)) {
    if (keyPath == "bounds") bounds = *rect;
  } else if (const AffineTransform* matrix = std::get_if<AffineTransform>(&value)) {
    if (keyPath == "transform") transform = *matrix;
  } else if (const Color* color = std::get_if<Color>(&value)) {
    // Writing makes the optional set, even when the colour is clear.
    if (keyPath == "backgroundColor") backgroundColor = *color;
  }
}

} // namespace appkit
