/*
 * Renders a Core Image picture through a painter: the image setters only store a picture and mark
 * an area, and drawRect does the rest. It builds the context when missing, refreshes lastBounds_,
 * maps the visible rectangle back to image pixels and draws the bitmap cut from there, with the
 * target cursor on top. A subclass may replace the picture and cursor step, but the clipping and
 * saved graphics state around it stay here. Window notifications queue a context rebuild followed
 * by a redraw.
 */
#include "canvas/SampleCIView.h"

#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/Window.h"
#include "platform/coreimage/CIFilter.h"
#include "platform/coreimage/PixelRect.h"

#include <cmath>

namespace canvas {

namespace {

coreimage::CIImageRef affineTransformed(const coreimage::CIImageRef& image,
                                        const graphics::AffineTransform& transform) {
  if (!image) return nullptr;
  auto filter = coreimage::CIFilter::filterWithName("CIAffineTransform");
  if (!filter) return image->imageByApplyingTransform(transform);
  filter->setValue("inputImage", image);
  filter->setValue("inputTransform", transform);
  return filter->outputImage();
}

appkit::Rect scaledRect(const appkit::Rect& r, double factor) {
  return {r.origin.x * factor, r.origin.y * factor, r.size.width * factor, r.size.height * factor};
}

} // namespace

SampleCIView::SampleCIView(const appkit::Rect& frame) : appkit::View(frame) {}

SampleCIView::~SampleCIView() = default;

std::shared_ptr<const SampleCIPixelFormat> SampleCIView::defaultPixelFormat() {
  static const auto format = std::make_shared<const SampleCIPixelFormat>();
  return format;
}

void SampleCIView::setPixelFormat(std::shared_ptr<const SampleCIPixelFormat> format) {
  ownPixelFormat_ = std::move(format);
}

void SampleCIView::prepareOpenGL() {
  prevTransform_ = graphics::AffineTransform::identity();
}

void SampleCIView::displayProfileChanged() {
  // The format is chosen at the first build and kept over rebuilds, so setPixelFormat has to come
  // before the first draw to count. Pointers handed out by context() end with the old context.
  if (!pf_) pf_ = ownPixelFormat_ ? ownPixelFormat_ : defaultPixelFormat();
  context_ = std::make_unique<coreimage::CIContext>();
}

void SampleCIView::displayProfileChangedNotification() {
  appkit::performAfter(*this, "displayProfileChanged", 0, [this] {
    displayProfileChanged();
    setNeedsDisplay();
  });
}

void SampleCIView::viewDidMoveToWindow() {
  observeWindow();
}

void SampleCIView::observeWindow() {
  windowObservers_.clear();
  appkit::Window* win = window();
  if (!win) return;
  auto& center = foundation::NotificationCenter::defaultCenter();
  for (const char* name :
       {appkit::kWindowDidChangeScreenNotification, appkit::kWindowDidMoveNotification}) {
    windowObservers_.push_back(
        center.addObserver(name, win, [this](const foundation::Notification&) {
          displayProfileChangedNotification();
        }));
  }
}

// ---- image ---------------------------------------------------------------------------------

void SampleCIView::setImage(const coreimage::CIImageRef& image) {
  setImageDirtyRect(image, coreimage::infiniteRect());
}

void SampleCIView::setImageDirtyRect(const coreimage::CIImageRef& image,
                                     const appkit::Rect& dirtyRect) {
  // Compares references, not content: the same object set again causes no redraw.
  if (image == image_) return;
  image_ = image;
  if (coreimage::isInfinite(dirtyRect))
    setNeedsDisplay();
  else
    setNeedsDisplayInRect(dirtyRect);
}

coreimage::CIImageRef SampleCIView::identityFromImage(const coreimage::CIImageRef& image) const {
  return affineTransformed(image, graphics::AffineTransform::identity());
}

coreimage::CIImageRef SampleCIView::scaledImageFromImage(const coreimage::CIImageRef& image,
                                                         double scale) const {
  if (scale == 1.0) return image;
  return affineTransformed(image, graphics::AffineTransform::makeScale(scale, scale));
}

// ---- geometry ------------------------------------------------------------------------------

double SampleCIView::backingScaleFactor() const {
  return devicePixelRatioF();
}

// Keeps lastBounds_ in device pixels: 400 × 300 points at factor 2 become 800 × 600. A change of
// the factor alone therefore counts as a bounds change too. The new value is stored before the
// hook runs, so an override sees it in lastBounds().
void SampleCIView::updateMatrices() {
  appkit::Rect b = bounds();
  const double factor = backingScaleFactor();
  if (factor > 1.0) b = scaledRect(b, factor);
  if (b == lastBounds_) return;
  // The painter maps the bounds to the surface itself; only the bookkeeping remains.
  lastBounds_ = b;
  viewBoundsDidChange(b);
}

// Maps the visible rectangle back to image pixels. For a 4000 × 3000 extent shown in a real frame
// of 1000 × 750 with the same origin as the view, s is 0.25, and visible (100, 50, 400, 300) gives
// (400, 200, 1600, 1200). A visible x of 800 with width 201 gives 3200 and 804, and the right edge
// of 4004 is trimmed to 4000.
appkit::Rect SampleCIView::sourceRectForImage(const appkit::Rect& imageExtent,
                                              const appkit::Rect& frame,
                                              const appkit::Rect& realFrame,
                                              const appkit::Rect& visible) {
  // Taken from the widths alone and used for both axes, so the real frame must keep the extent's
  // proportions.
  const float s = float(realFrame.size.width / imageExtent.size.width);
  appkit::Rect source(
      std::roundf(float(frame.origin.x - realFrame.origin.x + visible.origin.x) / s),
      std::roundf(float(frame.origin.y - realFrame.origin.y + visible.origin.y) / s),
      std::roundf(float(visible.size.width) / s), std::roundf(float(visible.size.height) / s));
  // Testing after the divisions is enough, as floating-point division by zero does not trap here;
  // the unusable result is discarded and drawRect then draws no picture.
  if (!std::isfinite(s) || s <= 0) return {};
  while (source.size.width > 0 && source.maxX() > imageExtent.maxX())
    source.size.width -= 1.0;
  while (source.size.height > 0 && source.maxY() > imageExtent.maxY())
    source.size.height -= 1.0;
  return source;
}

// ---- drawing -------------------------------------------------------------------------------

void SampleCIView::drawRect(const appkit::Rect& dirtyRect, appkit::GraphicsContext& graphics) {
  lastDraw_ = {};
  if (!context_) displayProfileChanged();
  const appkit::Rect r = dirtyRect.integral();
  updateMatrices();
  const double factor = backingScaleFactor();
  const appkit::Rect boundsInPoints =
      factor > 1.0 ? scaledRect(lastBounds_, 1 / factor) : lastBounds_;
  const appkit::Rect clip = r.inset(-1, -1).intersection(boundsInPoints);

  graphics.saveGState();
  graphics.clipToRect(appkit::Rect(std::trunc(r.origin.x), std::trunc(r.origin.y),
                                   std::trunc(r.size.width), std::trunc(r.size.height)));
  lastDraw_.clipped = true;

  coreimage::CIImageRef img = image_;
  // The small picture lands on the same target, because the source rectangle is worked out from
  // the extent of whichever picture is used.
  if (needFastDraw_ && additionalSmallImage_) img = additionalSmallImage_;

  if (respondsToDrawRectInCIContext()) {
    drawRectInCIContext(clip, *context_, graphics);
  } else if (img && !img->isInfinite() && !img->extent().isEmpty()) {
    const appkit::Rect visible = visibleRect();
    lastDraw_.sourceRect = sourceRectForImage(img->extent(), frame(), realFrame(), visible);
    lastDraw_.targetRect = visible;
    // Cleared before the bitmap is made, so old content goes even when the source is empty or no
    // bitmap results.
    graphics.clearRect(visible);
    lastDraw_.cleared = true;
    if (!lastDraw_.sourceRect.isEmpty()) {
      const auto layout = pf_ ? pf_->layout : graphics::PixelLayout::ARGB8;
      if (auto bitmap = context_->createCGImage(img, lastDraw_.sourceRect, layout)) {
        graphics.setImageInterpolation(true);
        graphics.drawImage(*bitmap, visible);
        lastDraw_.drewImage = true;
      }
    }
    // Drawn last to lie on top, and only in this branch, so without a drawable picture there is no
    // cursor.
    if (cloneCursor_) {
      if (auto cursor = context_->createCGImage(cloneCursor_, cloneCursor_->extent()))
        graphics.drawImage(*cursor, cloneCursorRect_);
    }
  }
  graphics.restoreGState();
}

// ---- target cursor -------------------------------------------------------------------------

coreimage::CIImageRef SampleCIView::loadCloneCursor() const {
  auto picture = appkit::imageNamed(kCloneTargetCursor);
  return picture ? coreimage::CIImage::imageWithCGImage(picture->CGImage()) : nullptr;
}

void SampleCIView::showCloneCursorAtPoint(appkit::Point point) {
  if (!cloneCursor_) cloneCursor_ = loadCloneCursor();
  if (!cloneCursor_) return;
  // The old place is marked before cloneCursorRect_ is overwritten, or the cursor could stay
  // visible there. A 32 × 32 cursor at (100, 80) gets the rectangle (84, 64, 32, 32).
  setNeedsDisplayInRect(cloneCursorRect_);
  const appkit::Size size = cloneCursor_->extent().size;
  // Drawing is in points here (the painter scales to the device), so no backing conversion.
  cloneCursorRect_ =
      appkit::Rect(std::roundf(float(point.x - size.width / 2)),
                   std::roundf(float(point.y - size.height / 2)), size.width, size.height);
  setNeedsDisplayInRect(cloneCursorRect_);
}

void SampleCIView::hideCloneCursor() {
  if (!cloneCursor_) return;
  // The rectangle is kept to redraw the spot just vacated; the picture is loaded anew at the next
  // showing.
  cloneCursor_.reset();
  setNeedsDisplayInRect(cloneCursorRect_);
}

} // namespace canvas
