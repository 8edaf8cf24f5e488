#pragma once

#include "platform/graphics/Geometry.h"

#include <string>

// Told when the user places an effect centre on the preview (the effect browser).
class QVImageViewPostProcessDelegate {
public:
  virtual ~QVImageViewPostProcessDelegate() = default;
  virtual void previewClickedAtPoint(graphics::Point point, const graphics::Rect& previewFrame) {}
  virtual void previewDoubleClickedWithActionString(const std::string& action) {}
};
