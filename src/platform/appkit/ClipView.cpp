/*
 * Scrolls by moving the bounds origin over a document view held as a subview. Scroll requests and
 * document swaps both pass through constrainBoundsOrigin, which works from the document's frame
 * and the present bounds size.
 */
#include "platform/appkit/ClipView.h"

#include "platform/appkit/GraphicsContext.h"

#include <algorithm>

namespace appkit {

ClipView::ClipView(const Rect& frame) : View(frame) {}

void ClipView::setDocumentView(View* view) {
  if (view == documentView_) return;
  View* old = documentView_;
  // Replaced before the old view goes, so whatever asks during its removal already gets the new
  // document.
  documentView_ = view;
  if (old) {
    old->removeFromSuperview();
    delete old;
  }
  if (view) {
    addSubview(view);
  }
  // The new document may be smaller or lie elsewhere, so the old scroll position is clamped again.
  setBoundsOrigin(constrainBoundsOrigin(bounds().origin));
  setNeedsDisplay();
}

bool ClipView::isFlipped() const {
  return documentView_ && documentView_->isFlipped();
}

void ClipView::setBackgroundColor(const Color& color) {
  backgroundColor_ = color;
  setNeedsDisplay();
}

void ClipView::setDrawsBackground(bool draws) {
  drawsBackground_ = draws;
  setNeedsDisplay();
}

Rect ClipView::documentRect() const {
  return documentView_ ? documentView_->frame() : Rect();
}

Rect ClipView::documentVisibleRect() const {
  return bounds().intersection(documentRect());
}

Point ClipView::constrainBoundsOrigin(Point origin) const {
  const Rect document = documentRect();
  const Size size = bounds().size;
  auto clampAxis = [](double value, double low, double length, double span) {
    // A document of length 500 from 0 under a span of 200 allows origins 0 to 300. One shorter
    // than the span leaves high equal to low, which pins it to its start and keeps the bounds
    // valid for std::clamp.
    const double high = low + std::max(0.0, length - span);
    return std::clamp(value, low, high);
  };
  return {clampAxis(origin.x, document.minX(), document.width(), size.width),
          clampAxis(origin.y, document.minY(), document.height(), size.height)};
}

void ClipView::scrollToPoint(Point origin) {
  setBoundsOrigin(constrainBoundsOrigin(origin));
}

void ClipView::drawRect(const Rect& dirtyRect, GraphicsContext& context) {
  if (!drawsBackground_) return;
  context.setFillColor(backgroundColor_);
  context.fillRect(dirtyRect);
}

} // namespace appkit
