#pragma once

#include "platform/appkit/AnimationValue.h"
#include "platform/appkit/AppKitTypes.h"

#include <optional>
#include <string>

namespace appkit {

// The animatable values of a layer, as set (the model) or as shown now (the
// presentation). Key paths: "opacity", "position", "position.x", "position.y", "bounds",
// "bounds.origin", "anchorPoint", "transform", "transform.rotation" (also
// "transform.rotation.z"), "backgroundColor", "cornerRadius", "zPosition".
struct LayerPresentation {
  Rect bounds;
  Point position;
  Point anchorPoint{0.5, 0.5};
  AffineTransform transform;
  double opacity = 1;
  std::optional<Color> backgroundColor;
  double cornerRadius = 0;
  double zPosition = 0;

  // Maps the layer's own (bounds) coordinates into its superlayer's.
  AffineTransform toSuperlayer() const;
  // The bounding box of the bounds in the superlayer's coordinates.
  Rect frame() const;

  // monostate for an unknown key path.
  AnimationValue valueForKeyPath(const std::string& keyPath) const;
  // Ignores unknown key paths and values of the wrong kind.
  void setValueForKeyPath(const std::string& keyPath, const AnimationValue& value);
};

} // namespace appkit
