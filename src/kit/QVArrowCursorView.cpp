/*
 * Keeps the arrow cursor by registering it as the cursor rectangle for the whole view and having
 * the window recompute those rectangles whenever the pointer enters, moves or leaves.
 * updateTrackingAreas() supplies these mouse events and must run again when the bounds change,
 * since the area is built from them.
 */
#include "kit/QVArrowCursorView.h"

#include "platform/appkit/TrackingArea.h"
#include "platform/appkit/Window.h"

namespace kit {

QVArrowCursorView::QVArrowCursorView(const appkit::Rect& frame) : appkit::View(frame) {}

void QVArrowCursorView::updateTrackingAreas() {
  // The old area goes first; otherwise both would report the same mouse events.
  if (trackingArea_) removeTrackingArea(trackingArea_.get());
  trackingArea_ = std::make_shared<appkit::TrackingArea>(
      bounds(),
      appkit::TrackingArea::MouseEnteredAndExited | appkit::TrackingArea::MouseMoved |
          appkit::TrackingArea::ActiveInActiveApp,
      this);
  addTrackingArea(trackingArea_);
  if (appkit::Window* w = window()) {
    const appkit::Point mouse =
        convertPointFromView(w->mouseLocationOutsideOfEventStream(), nullptr);
    // The pointer may already be inside or outside when the area is replaced, so the matching
    // event is simulated to bring the cursor up to date.
    if (bounds().contains(mouse))
      mouseEntered(appkit::Event());
    else
      mouseExited(appkit::Event());
  }
  appkit::View::updateTrackingAreas();
}

void QVArrowCursorView::resetCursorRects() {
  addCursorRect(bounds(), appkit::Cursor::arrowCursor());
}

void QVArrowCursorView::invalidateCursorRects(appkit::View* view) {
  if (appkit::Window* w = window(); w && view) w->invalidateCursorRectsForView(view);
}

void QVArrowCursorView::mouseMoved(const appkit::Event& event) {
  appkit::View::mouseMoved(event);
  invalidateCursorRects(this);
}

void QVArrowCursorView::mouseEntered(const appkit::Event& event) {
  appkit::View::mouseEntered(event);
  invalidateCursorRects(this);
}

void QVArrowCursorView::mouseExited(const appkit::Event& event) {
  appkit::View::mouseExited(event);
  // Once the pointer has left, the cursor is the parent's concern; the helper ignores a missing
  // parent.
  invalidateCursorRects(superview());
}

} // namespace kit
