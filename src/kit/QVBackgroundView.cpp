/*
 * Paints a view in layers, back to front: the colour or, without one, the tiled pattern, then the
 * thin frame, then the picture. Painting happens in drawRect, from the stored properties; a
 * picture known just by its name is loaded there on the first draw that needs it and then kept. A
 * press either takes the right-button path or, if allowed, starts moving the window.
 */
#include "kit/QVBackgroundView.h"

#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/Window.h"

#include <QWindow>

#include <algorithm>
#include <cmath>

namespace kit {

using appkit::GraphicsContext;
using appkit::Rect;
using appkit::Size;

QVBackgroundView::QVBackgroundView(const Rect& frame) : View(frame) {}

void QVBackgroundView::setBackgroundColor(std::optional<appkit::Color> color) {
  backgroundColor_ = color;
  setNeedsDisplay();
}

void QVBackgroundView::setBackgroundImage(std::shared_ptr<graphics::NSImage> image) {
  if (image == backgroundImage_) return;
  backgroundImage_ = std::move(image);
  setNeedsDisplay();
}

void QVBackgroundView::setPatternImageName(const std::string& name) {
  if (name == patternImageName_) return;
  patternImageName_ = name;
  setNeedsDisplay();
}

void QVBackgroundView::setContentMode(int mode) {
  if (mode == contentMode_) return;
  contentMode_ = mode;
  // The new mode is already stored here, so the observer can read it from the view.
  if (contentModeObserver_) contentModeObserver_(*this);
  if (backgroundImage_) setNeedsDisplay();
}

Rect QVBackgroundView::backgroundImageRect(Size imageSize, const Rect& bounds, int contentMode) {
  double w = bounds.size.width, h = bounds.size.height;
  const bool fits = contentMode == AspectFit || contentMode == AspectFill;
  // In any other mode, or without a usable picture size, w and h stay those of the bounds, which
  // stretches the picture. A 200 by 100 picture in 100 by 100 bounds has ratios 0.5 and 1:
  // AspectFit takes 0.5 and gives 100 by 50 at y 25, AspectFill takes 1 and gives 200 by 100 at x
  // -50.
  if (fits && imageSize.width > 0 && imageSize.height > 0) {
    const double sx = w / imageSize.width, sy = h / imageSize.height;
    const double scale = contentMode == AspectFit ? std::min(sx, sy) : std::max(sx, sy);
    w = imageSize.width * scale;
    h = imageSize.height * scale;
  }
  return Rect(bounds.origin.x + std::round((bounds.size.width - w) * 0.5),
              bounds.origin.y + std::round((bounds.size.height - h) * 0.5), w, h);
}

void QVBackgroundView::drawPattern(const Rect& dirtyRect, GraphicsContext& context) const {
  auto pattern = appkit::imageNamed(patternImageName_);
  if (!pattern) return;
  const Rect b = bounds();
  context.saveGState();
  // Through an image the whole bounds are tiled, starting at the image's own corner; directly,
  // just the dirty part is filled.
  if (drawPatternToImage_) {
    auto tiled = appkit::imageWithSize(b.size, false, [&](GraphicsContext& inner) {
      inner.fillRectWithPattern(Rect(0, 0, b.size.width, b.size.height), *pattern);
    });
    if (tiled) context.drawImage(*tiled, b);
  } else {
    context.fillRectWithPattern(dirtyRect, *pattern);
  }
  context.restoreGState();
}

void QVBackgroundView::drawRect(const Rect& dirtyRect, GraphicsContext& context) {
  if (!backgroundColor_ && !patternImageName_.empty()) drawPattern(dirtyRect, context);
  if (backgroundColor_) {
    context.setFillColor(*backgroundColor_);
    context.fillRect(dirtyRect);
  }
  const Rect b = bounds();
  // The inset of a half puts the middle of the 1-wide stroke half a unit inside the edge, so the
  // whole line falls within the bounds.
  if (drawsSelectionFrame_) {
    context.setLineWidth(1.0);
    context.setStrokeColor(kSelectionFrameColor);
    context.strokeRect(
        Rect(b.origin.x + 0.5, b.origin.y + 0.5, b.size.width - 1, b.size.height - 1));
  }
  if (!backgroundImage_ && !backgroundImageName_.empty())
    backgroundImage_ = appkit::imageNamed(backgroundImageName_);
  if (backgroundImage_)
    context.drawImage(*backgroundImage_,
                      backgroundImageRect(backgroundImage_->size(), b, contentMode_));
}

void QVBackgroundView::mouseDown(const appkit::Event& event) {
  if (event.modifierFlags() & appkit::ControlKeyMask) {
    rightMouseDown(event);
    return;
  }
  if (!canMoveWindow_) return;
  // QWidget's version is named in full because the view's own window() gives an appkit window, not
  // the widget that holds the native handle.
  QWidget* top = QWidget::window();
  if (QWindow* handle = top ? top->windowHandle() : nullptr; handle && handle->startSystemMove())
    return;
  View::mouseDown(event); // the window drags itself when the system cannot
}

} // namespace kit
