/*
 * Hands mouse events on to the window and offers the image's size as the view's own. A new image
 * or a changed sizing flag calls updateGeometry(), so that a layout asks for the size again.
 */
#include "kit/QVUIImageView.h"

#include "platform/appkit/Window.h"

namespace kit {

QVUIImageView::QVUIImageView(const appkit::Rect& frame) : appkit::ImageView(frame) {}

void QVUIImageView::setImageResizesView(bool value) {
  // Setting the same value again must not trigger a needless layout pass.
  if (value == imageResizesView_) return;
  imageResizesView_ = value;
  updateGeometry();
}

void QVUIImageView::setImage(std::shared_ptr<graphics::NSImage> image) {
  appkit::ImageView::setImage(std::move(image));
  updateGeometry();
}

std::optional<appkit::Size> QVUIImageView::intrinsicContentSize() const {
  // Answers no size rather than a zero one, which would ask for an empty view.
  if (!imageResizesView_ || !image()) return std::nullopt;
  return image()->size();
}

// The view itself does nothing with the mouse; the window moves when allowed.
void QVUIImageView::mouseDown(const appkit::Event& event) {
  // The window is null while the view is in none.
  if (appkit::Window* w = window(); w && mouseDownCanMoveWindow()) w->mouseDown(event);
}

void QVUIImageView::mouseDragged(const appkit::Event& event) {
  if (appkit::Window* w = window(); w && mouseDownCanMoveWindow()) w->mouseDragged(event);
}

void QVUIImageView::mouseUp(const appkit::Event& event) {
  if (appkit::Window* w = window(); w && mouseDownCanMoveWindow()) w->mouseUp(event);
}

} // namespace kit
