/*
 * Lists the calls by which the toolbar reports to its owner, plus one that works the other way and
 * returns a brush picture for the toolbar to show. Paint, erase and hand modes arrive as two
 * separate flags, moving and erasing, not as a single mode. DrawingToolbarController is only
 * declared here because its own header includes this one.
 */
#pragma once

#include "platform/appkit/AppKitTypes.h"
#include "platform/coreimage/CIImage.h"
#include "platform/graphics/NSImage.h"

#include <memory>

namespace canvas {

class DrawingToolbarController;

// The owner of the drawing toolbar (the main window), which relays every command to the
// mask painter. The toolbar is always the first argument.
class DrawingToolbarControllerDelegate {
public:
  virtual ~DrawingToolbarControllerDelegate() = default;

  virtual void applyButtonDidClick(DrawingToolbarController& toolbar) = 0;
  virtual void cancelButtonDidClick(DrawingToolbarController& toolbar) = 0;
  virtual void invertMaskForDrawingToolbarController(DrawingToolbarController& toolbar) = 0;
  virtual void drawingToolbarControllerShowMask(DrawingToolbarController& toolbar,
                                                bool showMask) = 0;
  virtual void drawingToolbarControllerEraseMask(DrawingToolbarController& toolbar,
                                                 bool eraseMask) = 0;
  // Paint and erase clicks send false here before they send the erase flag; a hand click sends
  // true and leaves the erase flag unreported.
  virtual void drawingToolbarControllerMoveImage(DrawingToolbarController& toolbar,
                                                 bool moveImage) = 0;
  virtual void clearMaskForDrawingToolbarController(DrawingToolbarController& toolbar) = 0;
  virtual void drawingToolbarControllerBrushSizeDidChange(DrawingToolbarController& toolbar,
                                                          double size) = 0;
  virtual void drawingToolbarControllerSoftnessDidChange(DrawingToolbarController& toolbar,
                                                         double softness) = 0;
  // A drag of the opacity slider sends its value squared; a preset sends it unsquared.
  virtual void drawingToolbarControllerOpacityDidChange(DrawingToolbarController& toolbar,
                                                        double opacity) = 0;
  // For preset faces the result may be null: the button then keeps its present picture.
  virtual std::shared_ptr<graphics::NSImage>
  previewImageForDrawingToolbarController(DrawingToolbarController& toolbar, appkit::Size size,
                                          double brushSize, double brushSoftness,
                                          double brushOpacity) = 0;
  virtual void drawingToolbarControllerApplyMask(DrawingToolbarController& toolbar,
                                                 const coreimage::CIImageRef& mask) = 0;
};

} // namespace canvas
