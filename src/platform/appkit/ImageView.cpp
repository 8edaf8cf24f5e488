/*
 * Places a picture in the view's bounds and draws it there. Setters store the value and ask for a
 * redraw; the rectangle is worked out anew on each call, so it follows changes of bounds.
 */
#include "platform/appkit/ImageView.h"

#include "platform/appkit/GraphicsContext.h"

#include <algorithm>

namespace appkit {

ImageView::ImageView(const Rect& frame) : Control(frame) {}

void ImageView::setImage(std::shared_ptr<graphics::NSImage> image) {
  image_ = std::move(image);
  setNeedsDisplay();
}

void ImageView::setImageScaling(ImageScaling scaling) {
  scaling_ = scaling;
  setNeedsDisplay();
}

Rect ImageView::imageRect() const {
  if (!image_) return Rect();
  const Rect area = bounds();
  Size size = image_->size();
  // Keeps the divisions below away from zero.
  if (size.width <= 0 || size.height <= 0) return Rect();
  switch (scaling_) {
  case ImageScaling::AxesIndependently:
    return area;
  case ImageScaling::None:
    break;
  case ImageScaling::ProportionallyDown:
  case ImageScaling::ProportionallyUpOrDown: {
    // The tighter side decides: a 200 by 200 picture in 100 by 50 gets min(0.5, 0.25) = 0.25 and
    // is drawn 50 by 50 at x = 25.
    double factor = std::min(area.width() / size.width, area.height() / size.height);
    if (scaling_ == ImageScaling::ProportionallyDown) factor = std::min(factor, 1.0);
    size = {size.width * factor, size.height * factor};
    break;
  }
  }
  // At natural size a larger picture sticks out evenly on both sides.
  return Rect(area.midX() - size.width / 2, area.midY() - size.height / 2, size.width, size.height);
}

void ImageView::drawRect(const Rect&, GraphicsContext& context) {
  if (!image_) return;
  context.drawImage(*image_, imageRect(), Rect(), CompositingOperation::SourceOver, 1.0, true);
}

} // namespace appkit
