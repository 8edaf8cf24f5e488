#pragma once

#include "platform/graphics/Geometry.h"

#include <string>

class QMimeData;
class QVImageView;

// The canvas's owner (the main window controller).
class QVImageViewDelegate {
public:
  virtual ~QVImageViewDelegate() = default;
  virtual void showCropErrorWithMessage(const std::string& message,
                                        const std::string& infoString) = 0;
  virtual void setStateForCropButton(bool enabled) = 0;
  virtual void finalizeRotationGesture() {}
  // Pixel size of the crop frame whenever it changes.
  virtual void cropResolutionWidth(unsigned width, unsigned height, QVImageView* view) {}
  virtual void imageScaleDidChange(double scale, QVImageView* view) {}
  // The main window's open tool: 0 none, 1 rotate, 2 crop, 4 preview, 5 painter, 6 adjust.
  virtual long currentMainTool() { return 0; }
  // Drops onto the canvas: accepted only when the owner can read the dragged data.
  virtual bool canReadDataFromPasteboard(const QMimeData& pasteboard) { return false; }
  virtual bool respondsToReadDataFromPasteboard() const { return false; }
  virtual void readDataFromPasteboard(const QMimeData& pasteboard) {}
  virtual void readDataFromPasteboardWithDraggingLocation(const QMimeData& pasteboard,
                                                          graphics::Point location) {}
  // A right click beside the photo, in the canvas's coordinates.
  virtual void showBackgroundPopUpFromPoint(graphics::Point point, QVImageView* view) {}
  virtual void compareModeIsReady(bool ready) {}
};
