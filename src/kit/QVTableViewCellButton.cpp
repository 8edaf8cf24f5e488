/*
 * Mouse events set or clear the inherited highlight, drawing picks the picture from it, and the
 * action goes out when the mouse is released over an enabled button.
 */
#include "kit/QVTableViewCellButton.h"

#include "platform/appkit/GraphicsContext.h"

#include <algorithm>

namespace kit {

using appkit::Rect;

QVTableViewCellButton::QVTableViewCellButton(const Rect& frame) : Control(frame) {}

void QVTableViewCellButton::setImage(ImagePtr image) {
  image_ = std::move(image);
  setNeedsDisplay();
}

void QVTableViewCellButton::setAlternateImage(ImagePtr image) {
  alternateImage_ = std::move(image);
  setNeedsDisplay();
}

void QVTableViewCellButton::setImageScaling(appkit::ImageScaling scaling) {
  scaling_ = scaling;
  setNeedsDisplay();
}

const QVTableViewCellButton::ImagePtr& QVTableViewCellButton::shownImage() const {
  // With no alternate image set, a highlighted button keeps its normal image.
  return isHighlighted() && alternateImage_ ? alternateImage_ : image_;
}

void QVTableViewCellButton::performClick() {
  if (isEnabled()) sendAction();
}

bool QVTableViewCellButton::isInside(const appkit::Event& event) const {
  return bounds().contains(event.locationInView(*this));
}

void QVTableViewCellButton::mouseDown(const appkit::Event& event) {
  if (isEnabled()) setHighlighted(isInside(event));
  setNeedsDisplay();
}

void QVTableViewCellButton::mouseDragged(const appkit::Event& event) {
  if (isEnabled()) setHighlighted(isInside(event));
  setNeedsDisplay();
}

void QVTableViewCellButton::mouseUp(const appkit::Event& event) {
  // The click is decided first and sent last, so the action's handler finds the button no longer
  // highlighted, and nothing here touches the button afterwards.
  const bool clicked = isEnabled() && isInside(event);
  setHighlighted(false);
  setNeedsDisplay();
  if (clicked) sendAction();
}

void QVTableViewCellButton::drawRect(const Rect&, appkit::GraphicsContext& context) {
  const ImagePtr& picture = shownImage();
  if (!picture) return;
  const appkit::Size size = picture->size();
  // An empty picture would make the scale below divide by zero.
  if (size.width <= 0 || size.height <= 0) return;
  Rect target = bounds();
  if (scaling_ != appkit::ImageScaling::AxesIndependently) {
    // The smaller ratio keeps the whole picture inside. For 100x50 in a 40x40 button it is
    // min(0.4, 0.8) = 0.4, so 40x20 is drawn, centred with 10 above and below. ProportionallyDown
    // caps the scale at 1, leaving a 20x20 picture at its own size.
    double scale = std::min(bounds().size.width / size.width, bounds().size.height / size.height);
    if (scaling_ == appkit::ImageScaling::ProportionallyDown) scale = std::min(scale, 1.0);
    if (scaling_ == appkit::ImageScaling::None) scale = 1.0;
    const appkit::Size drawn(size.width * scale, size.height * scale);
    target = Rect(bounds().midX() - drawn.width / 2, bounds().midY() - drawn.height / 2,
                  drawn.width, drawn.height);
  }
  context.drawImage(*picture, target);
}

} // namespace kit
