#pragma once

#include "platform/graphics/Geometry.h"

#include <string>

class QVImageView;

// The canvas's owner (the main window controller).
class QVImageViewDelegate {
public:
  virtual ~QVImageViewDelegate() = default;
  virtual void showCropErrorWithMessage(const std::string& message,
                                        const std::string& infoString) = 0;
  virtual void setStateForCropButton(bool enabled) = 0;
  virtual void finalizeRotationGesture() {}
  virtual void cropResolutionWidth(unsigned width, unsigned height, QVImageView* view) {}
  virtual void imageScaleDidChange(double scale, QVImageView* view) {}
  virtual long currentMainTool() { return 0; }
  virtual void showBackgroundPopUpFromPoint(graphics::Point point, QVImageView* view) {}
  virtual void compareModeIsReady(bool ready) {}
};
