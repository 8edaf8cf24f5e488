#pragma once

#include "platform/appkit/View.h"
#include "platform/coreimage/CIContext.h"
#include "platform/coreimage/CIImage.h"
#include "platform/coreimage/CIImageAccumulator.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/AffineTransform.h"

#include <memory>
#include <optional>
#include <vector>

namespace canvas {

// How the view's pictures are rendered before they reach the screen. One shared default
// serves every view that was given none.
struct SampleCIPixelFormat {
  graphics::PixelLayout layout = graphics::PixelLayout::ARGB8;
  int colorSize = 32;
  bool accelerated = true;
  bool noRecovery = true;
  bool allowOfflineRenderers = true;
};

// Shows one Core Image picture: the part of it under the visible rectangle, rendered by a
// Core Image context that is built on first draw and rebuilt when the window moves or its
// screen changes. Subclasses supply the on-screen geometry (realFrame, scale), may take the
// drawing over (drawRectInCIContext) and learn of bounds changes (viewBoundsDidChange).
// Main thread only.
class SampleCIView : public appkit::View {
public:
  static constexpr const char* kCloneTargetCursor = "clone_target_cursor";

  explicit SampleCIView(const appkit::Rect& frame = {});
  ~SampleCIView() override;

  static std::shared_ptr<const SampleCIPixelFormat> defaultPixelFormat();
  // Null: the shared default.
  void setPixelFormat(std::shared_ptr<const SampleCIPixelFormat> format);
  // The format the current context was built with (null before the first build).
  std::shared_ptr<const SampleCIPixelFormat> contextPixelFormat() const { return pf_; }

  // Resets the drawing state (transform) as a fresh drawing surface does.
  void prepareOpenGL();
  // Builds the Core Image context again.
  void displayProfileChanged();
  // A window move or screen change: rebuilds the context on the next pass, then redraws.
  void displayProfileChangedNotification();
  bool displaysWhenScreenProfileChanges() const { return true; }
  const coreimage::CIContext* context() const { return context_.get(); }

  // ---- image -------------------------------------------------------------------------
  const coreimage::CIImageRef& image() const { return image_; }
  void setImage(const coreimage::CIImageRef& image);
  // Takes a different image and redisplays `dirtyRect` (the whole view when infinite).
  virtual void setImageDirtyRect(const coreimage::CIImageRef& image, const appkit::Rect& dirtyRect);
  coreimage::CIImageRef identityFromImage(const coreimage::CIImageRef& image) const;
  coreimage::CIImageRef scaledImageFromImage(const coreimage::CIImageRef& image,
                                             double scale) const;

  const coreimage::CIImageRef& additionalSmallImage() const { return additionalSmallImage_; }
  void setAdditionalSmallImage(coreimage::CIImageRef image) {
    additionalSmallImage_ = std::move(image);
  }
  bool needFastDraw() const { return needFastDraw_; }
  void setNeedFastDraw(bool value) { needFastDraw_ = value; }

  // ---- geometry ----------------------------------------------------------------------
  // The on-screen rectangle of the whole picture in the superview; the frame here.
  virtual appkit::Rect realFrame() const { return frame(); }
  double scale() const { return scale_; }
  void setScale(double scale) { scale_ = scale; }
  // The drawable bounds (in device pixels) the last projection was set for.
  const appkit::Rect& lastBounds() const { return lastBounds_; }
  double backingScaleFactor() const;
  // Sets the projection for the current bounds; sends viewBoundsDidChange when they changed.
  void updateMatrices();
  virtual void viewBoundsDidChange(const appkit::Rect& bounds) {}

  // The part of `imageExtent` (image pixels) shown in `visible`: offsets and sizes rounded in
  // single precision, then trimmed in whole pixels so that it never reaches past the
  // extent's right or top edge.
  static appkit::Rect sourceRectForImage(const appkit::Rect& imageExtent, const appkit::Rect& frame,
                                         const appkit::Rect& realFrame,
                                         const appkit::Rect& visible);

  // ---- subclass drawing --------------------------------------------------------------
  virtual bool respondsToDrawRectInCIContext() const { return false; }
  // Draws `clip` itself when respondsToDrawRectInCIContext() answers true.
  virtual void drawRectInCIContext(const appkit::Rect& clip, const coreimage::CIContext& context,
                                   appkit::GraphicsContext& graphics) {}

  // ---- target cursor -----------------------------------------------------------------
  void showCloneCursorAtPoint(appkit::Point point);
  void hideCloneCursor();
  bool isCloneCursorShown() const { return bool(cloneCursor_); }
  const appkit::Rect& cloneCursorRect() const { return cloneCursorRect_; }

  // ---- drawing -----------------------------------------------------------------------
  void drawRect(const appkit::Rect& dirtyRect, appkit::GraphicsContext& context) override;
  // What the last drawRect did, for diagnostics: whether it cleared and drew a picture, and
  // from which source rectangle into which target.
  struct DrawRecord {
    bool clipped = false;
    bool cleared = false;
    bool drewImage = false;
    appkit::Rect sourceRect;
    appkit::Rect targetRect;
  };
  const DrawRecord& lastDraw() const { return lastDraw_; }

  void viewDidMoveToWindow() override;

protected:
  coreimage::CIImageAccumulator* accumulator() const { return accum_.get(); }

private:
  void observeWindow();
  coreimage::CIImageRef loadCloneCursor() const;

  std::unique_ptr<coreimage::CIContext> context_;
  coreimage::CIImageRef image_;
  appkit::Rect lastBounds_;
  std::shared_ptr<const SampleCIPixelFormat> pf_;
  std::shared_ptr<const SampleCIPixelFormat> ownPixelFormat_;
  double scale_ = 1.0;
  graphics::AffineTransform prevTransform_;
  coreimage::CIImageRef cloneCursor_;
  appkit::Rect cloneCursorRect_;
  std::unique_ptr<coreimage::CIImageAccumulator> accum_;
  coreimage::CIImageRef additionalSmallImage_;
  bool needFastDraw_ = false;
  std::vector<foundation::ObserverToken> windowObservers_;
  DrawRecord lastDraw_;
};

} // namespace canvas
