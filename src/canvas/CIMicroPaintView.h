#pragma once

#include "canvas/MicroPaintMaskSurface.h"
#include "canvas/SampleCIView.h"
#include "platform/appkit/Cursor.h"
#include "platform/graphics/Image.h"

#include <functional>
#include <memory>

namespace kit {
class QVScroller;
}

namespace canvas {

// The mask painter's canvas: the processed photo (front) over the unprocessed one
// (background) through a grey mask the user paints with a soft round brush. Large photos
// are painted on a reduced copy; originalSizeMask hands the mask back at full size.
class CIMicroPaintView : public SampleCIView {
public:
  CIMicroPaintView(const appkit::Rect& frame, const graphics::ImageRef& frontImage,
                   const graphics::ImageRef& backgroundImage);
  ~CIMicroPaintView() override;

  // ---- owner hooks -----------------------------------------------------------------------
  // Undo steps call this with the mask to restore (the owner passes it back to applyMask).
  void setOwnerApplyMask(std::function<void(coreimage::CIImageRef)> apply);
  // The drawing toolbar's setBrushSize, which comes back through setBrushSize.
  void setToolbarBrushSize(std::function<void(double)> setBrushSize) {
    toolbarBrushSize_ = std::move(setBrushSize);
  }
  void setUndoManager(foundation::UndoManager* manager) { surface_->setUndoManager(manager); }
  foundation::UndoManager* undoManager() const { return surface_->undoManager(); }

  // ---- brush and modes -------------------------------------------------------------------
  double brushSize() const { return brushSize_; }
  void setBrushSize(double size);
  double storedBrushSize() const { return storedBrushSize_; }
  double brushSoftness() const { return brushSoftness_; }
  void setBrushSoftness(double value) { brushSoftness_ = value; }
  double brushOpacity() const { return brushOpacity_; }
  void setBrushOpacity(double value) { brushOpacity_ = value; }
  bool isEraseMask() const { return eraseMask_; }
  void setEraseMask(bool value) { eraseMask_ = value; }
  bool isShowMask() const { return showMask_; }
  void setShowMask(bool value);
  bool isMoveImage() const { return moveImage_; }
  void setMoveImage(bool value) { moveImage_ = value; }
  bool isMoveImageUsingSpace() const { return moveImageUsingSpace_; }
  void setMoveImageUsingSpace(bool value) { moveImageUsingSpace_ = value; }

  // ---- mask ------------------------------------------------------------------------------
  void applyMask(const coreimage::CIImageRef& mask) { surface_->applyMask(mask), validateMask(); }
  void clearMask() { surface_->clearMask(), validateMask(); }
  void invertMask() { surface_->invertMask(), validateMask(); }
  void restoreStartMask() { surface_->restoreStartMask(), validateMask(); }
  // Applies a mask waiting from before the painter opened, without an undo step.
  void applyInitialMask(const coreimage::CIImageRef& mask);
  bool isMaskCleared() const { return surface_->isMaskCleared(); }
  coreimage::CIImageRef originalSizeMask() const;
  // The front over the background through the full-size mask; null without a mask.
  coreimage::CIImageRef resultImage() const;
  const coreimage::CIImageRef& mask() const { return surface_->mask(); }
  void validateMask();
  double scaleFactorFromOriginal() const { return scaleFactorFromOriginal_; }
  graphics::Size workingSize() const { return workingSize_; }

  // ---- zoom and pan ----------------------------------------------------------------------
  void setControlScrollers(kit::QVScroller* vertical, kit::QVScroller* horizontal,
                           appkit::View* square);
  void zoomIn();
  void zoomOut();
  // The zero rectangle fits into the superview's fit area.
  void zoomToFitRect(const appkit::Rect& rect);
  appkit::Rect realFrame() const override;
  appkit::Rect validateFrame(const appkit::Rect& pictureRect);

  // ---- events ----------------------------------------------------------------------------
  void mouseDown(const appkit::Event& event) override;
  void mouseDragged(const appkit::Event& event) override;
  void mouseUp(const appkit::Event& event) override;
  void scrollWheel(const appkit::Event& event) override;
  void magnifyWithEvent(const appkit::Event& event) override;
  void mouseEntered(const appkit::Event& event) override;
  void mouseExited(const appkit::Event& event) override;
  void keyDown(const appkit::Event&) override {}
  void keyUp(const appkit::Event&) override {}

  // ---- cursors ---------------------------------------------------------------------------
  void resetCursorRects() override;
  // The idle brush (or a hand in hand mode).
  appkit::Cursor::Ref currentBrushCursor() const;
  // The cursor shown during a stroke; 0 means the brush size.
  appkit::Cursor::Ref additionalDrawingCursorWithDiametr(double diameter);
  // The brush outline: white and black rings, a plus (paint) or minus (erase) above 20
  // points, and the hard core in yellow. Alphas for white/black and for yellow.
  static std::shared_ptr<graphics::NSImage>
  brushCursorImage(double size, double softness, bool erase, double ringAlpha, double coreAlpha);

  static constexpr double kZoomStep = 1.15;
  static constexpr double kSmallestZoomedSide = 300;

private:
  coreimage::CIImageRef displayedImage() const;
  appkit::Point imagePoint(appkit::Point viewPoint) const;
  void pan(appkit::Point viewPoint);
  void setPictureRect(const appkit::Rect& rect);
  void requestBrushSize(double size);

  std::unique_ptr<MicroPaintMaskSurface> surface_;
  std::unique_ptr<coreimage::CIFilter> pixelizeFilter_;
  coreimage::CIImageRef originA_, originB_, imageA_, imageB_;
  graphics::Size workingSize_;
  double scaleFactorFromOriginal_ = 1.0;
  double brushSize_ = 40, storedBrushSize_ = 0, brushSoftness_ = 100, brushOpacity_ = 1.0;
  bool eraseMask_ = false, showMask_ = false, moveImage_ = false, moveImageUsingSpace_ = false;
  bool dragged_ = false, isZoom_ = false, isMouseEntered_ = false;
  appkit::Cursor::Ref drawingCursor_;
  double lastDiametr_ = 0, insideLastDiametr_ = 0, lastBrushOpacity_ = -1;
  bool lastCursorErase_ = false;
  appkit::Point startPoint_;
  appkit::Rect realFrame_;
  kit::QVScroller* vScroller_ = nullptr;
  kit::QVScroller* hScroller_ = nullptr;
  appkit::View* scrollerSquare_ = nullptr;
  std::function<void(double)> toolbarBrushSize_;
};

} // namespace canvas
