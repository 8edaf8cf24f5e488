/*
 * Fits a clip view inside an optional border and turns wheel events into moves of the clip view's
 * bounds origin.
 */
#include "platform/appkit/ScrollView.h"

#include "platform/appkit/GraphicsContext.h"

namespace appkit {

ScrollView::ScrollView(const Rect& frame) : View(frame), contentView_(new ClipView) {
  contentView_->setAutoresizingMask(ViewWidthSizable | ViewHeightSizable);
  addSubview(contentView_);
  layoutContentView();
}

void ScrollView::setBorderType(BorderType type) {
  borderType_ = type;
  layoutContentView();
  setNeedsDisplay();
}

void ScrollView::layoutContentView() {
  // Leaves one point free so that the clip view does not cover the border.
  const double inset = borderType_ == BorderType::None ? 0 : 1;
  contentView_->setFrame(bounds().inset(inset, inset));
}

void ScrollView::scrollWheel(const Event& event) {
  // Line deltas are scaled to points: one notch moves 10.
  const double scale = event.hasPreciseScrollingDeltas() ? 1.0 : lineScroll_;
  const double dx = event.scrollingDeltaX() * scale;
  const double dy = event.scrollingDeltaY() * scale;
  if (dx == 0 && dy == 0) return;
  Point origin = contentView_->bounds().origin;
  origin.x -= dx;
  // Scrolling up moves toward the document's top, at low y when flipped and high y otherwise.
  origin.y += contentView_->isFlipped() ? -dy : dy;
  contentView_->scrollToPoint(origin);
}

void ScrollView::drawRect(const Rect&, GraphicsContext& context) {
  if (borderType_ == BorderType::None) return;
  context.setStrokeColor({0.3, 0.3, 0.3, 1});
  context.setLineWidth(1);
  // Half a point in, the line covers exactly the outermost point.
  context.strokeRect(bounds().inset(0.5, 0.5));
}

} // namespace appkit
