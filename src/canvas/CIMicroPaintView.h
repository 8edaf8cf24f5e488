#pragma once

#include "canvas/MaskPainterLayout.h"
#include "canvas/MicroPaintMaskSurface.h"
#include "canvas/SampleCIView.h"
#include "kit/QVScroller.h"
#include "platform/appkit/Cursor.h"
#include "platform/graphics/Image.h"

#include <QPointer>

#include <functional>
#include <memory>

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
  void setMoveImage(bool value);
  bool isMoveImageUsingSpace() const { return moveImageUsingSpace_; }
  // Space held: a temporary hand, whatever the mode.
  void setMoveImageUsingSpace(bool value);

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

  // ---- zoom, pan and scroll bars ---------------------------------------------------------
  // Takes the window's two scroll bars and the corner square (none of them owned: they
  // belong to the superview), hides them and makes the painter their target.
  void setControlVerticalScroller(kit::QVScroller* vertical, kit::QVScroller* horizontal,
                                  appkit::View* square);
  kit::QVScroller* verticalScroller() const { return vScroller_.data(); }
  kit::QVScroller* horizontalScroller() const { return hScroller_.data(); }
  // Subtracted from the scroll bars' lengths.
  double widthMargin() const { return widthMargin_; }
  void zoomIn();
  void zoomOut();
  void zoomInWithScaleModifier(double) { zoomIn(); }
  // The zero rectangle fits into the superview's fit area. The flag is not used.
  void zoomToFitRect(const appkit::Rect& rect, bool animated = false);
  // One full-size pixel per point, centred on the view.
  void zoomToActualSize();
  // Scroll-bar actions.
  void horizontalScroll(kit::QVScroller& scroller);
  void verticalScroll(kit::QVScroller& scroller);
  // The whole picture's rectangle in the superview; the frame while none is stored.
  appkit::Rect realFrame() const override;
  // Stores the picture rectangle, updates the scroll bars and answers the frame to use.
  appkit::Rect validateFrame(const appkit::Rect& pictureRect);
  using appkit::View::setFrame;
  void setFrame(const appkit::Rect& frame, bool animated);
  void centerInRect(const appkit::Rect& rect);
  bool isGestureProcessed() const { return isGestureProcessed_; }

  // ---- events ----------------------------------------------------------------------------
  void mouseDown(const appkit::Event& event) override;
  void mouseDragged(const appkit::Event& event) override;
  void mouseUp(const appkit::Event& event) override;
  void scrollWheel(const appkit::Event& event) override;
  // Pans by the event's scrolling deltas.
  void scrollFromEvent(const appkit::Event& event);
  void magnifyWithEvent(const appkit::Event& event) override;
  void beginGestureWithEvent(const appkit::Event&) override { isGestureProcessed_ = true; }
  void endGestureWithEvent(const appkit::Event&) override { isGestureProcessed_ = false; }
  void mouseEntered(const appkit::Event& event) override;
  void mouseExited(const appkit::Event& event) override;
  // The main window handles keys (Space included) and passes the modifier changes on.
  void keyDown(const appkit::Event&) override {}
  void keyUp(const appkit::Event&) override {}
  // The cursor follows the hand modes.
  void flagsChanged(const appkit::Event& event) override;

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

private:
  coreimage::CIImageRef displayedImage() const;
  appkit::Point imagePoint(appkit::Point viewPoint) const;
  // A point in view coordinates in the superview's.
  appkit::Point superviewPoint(appkit::Point viewPoint) const;
  void startPan(appkit::Point viewPoint);
  void pan(appkit::Point viewPoint);
  void requestBrushSize(double size);
  // Grows the brush to cover a working pixel at `newScale`; false when it cannot.
  bool growBrushForScale(double newScale);
  // Zooms the picture to `size` about the view's centre, kept within the edges.
  void zoomPictureTo(const graphics::Size& size);

  // ---- layout --------------------------------------------------------------------------
  MaskPainterLayout::Bars bars() const;
  graphics::Size superviewSize() const;
  // Moves the picture to `proposed`, kept within the edges that `bars` make.
  void clampPictureOrigin(appkit::Point proposed, const graphics::Size& size,
                          const MaskPainterLayout::Bars& bars);
  void setPictureRect(const appkit::Rect& rect);
  static void showBar(kit::QVScroller* scroller, const MaskPainterLayout::BarState& state);

  std::unique_ptr<MicroPaintMaskSurface> surface_;
  std::unique_ptr<coreimage::CIFilter> pixelizeFilter_;
  coreimage::CIImageRef originA_, originB_, imageA_, imageB_;
  graphics::Size workingSize_, photoSize_;
  double scaleFactorFromOriginal_ = 1.0;
  double brushSize_ = 40, storedBrushSize_ = 0, brushSoftness_ = 100, brushOpacity_ = 1.0;
  bool eraseMask_ = false, showMask_ = false, moveImage_ = false, moveImageUsingSpace_ = false;
  bool dragged_ = false, isZoom_ = false, isMouseEntered_ = false;
  appkit::Cursor::Ref drawingCursor_;
  // The cursor the view's cursor rectangle shows while nothing is pressed.
  appkit::Cursor::Ref idleCursor_;
  double lastDiametr_ = 0, insideLastDiametr_ = 0, lastBrushOpacity_ = -1;
  bool lastCursorErase_ = false;
  appkit::Point startPoint_;
  appkit::Rect realFrame_;
  QPointer<kit::QVScroller> vScroller_, hScroller_;
  QPointer<appkit::View> scrollerSquare_;
  double widthMargin_ = 0;
  bool isGestureProcessed_ = false;
  std::function<void(double)> toolbarBrushSize_;
};

} // namespace canvas
