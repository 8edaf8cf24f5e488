/*
 * Draws a picture centred in its bounds and turns a press and release on it into an action. The
 * mouse handlers change the state and the highlight together: the state tells whether a press is
 * under way, and drawing follows the highlight. Release and exit share one path that ends the
 * press.
 */
#include "kit/LXButton.h"

#include "platform/appkit/GraphicsContext.h"

namespace kit {

using appkit::Event;
using appkit::Rect;

namespace {

constexpr double kPressedFraction = 0.7;
constexpr double kDisabledAlpha = 0.5;

} // namespace

LXButton::LXButton(const Rect& frame) : Control(frame) {}

void LXButton::awakeFromNib() {
  // Waking a second time replaces the tracking rectangle instead of adding another; -1 means none
  // yet.
  if (trackingTag_ >= 0) removeTrackingRect(trackingTag_);
  trackingTag_ = addTrackingRect(bounds(), this, nullptr, false);
}

void LXButton::setImage(std::shared_ptr<graphics::NSImage> image) {
  image_ = std::move(image);
  setNeedsDisplay();
}

void LXButton::setAlternateImage(std::shared_ptr<graphics::NSImage> image) {
  alternateImage_ = std::move(image);
  setNeedsDisplay();
}

void LXButton::setState(int state) {
  if (state == state_) return;
  state_ = state;
  setNeedsDisplay();
}

void LXButton::drawRect(const Rect&, appkit::GraphicsContext& context) {
  if (!isEnabled()) context.setAlpha(kDisabledAlpha);
  const bool pressed = isHighlighted();
  const auto& picture = pressed && alternateImage_ ? alternateImage_ : image_;
  if (!picture) return;
  const appkit::Size size = picture->size();
  const Rect b = bounds();
  // The picture keeps its own size: 24 wide in bounds 40 wide, it starts 8 from the left edge.
  const Rect where(b.origin.x + (b.size.width - size.width) / 2,
                   b.origin.y + (b.size.height - size.height) / 2, size.width, size.height);
  // Only the normal picture is faded when pressed; an alternate picture already shows the press.
  const double fraction = pressed && !alternateImage_ ? kPressedFraction : 1.0;
  context.drawImage(*picture, where, {}, appkit::CompositingOperation::SourceOver, fraction);
}

void LXButton::mouseDown(const Event&) {
  if (!isEnabled()) return;
  setState(1);
  setHighlighted(true);
}

void LXButton::mouseUp(const Event& event) {
  release(event, true);
}

void LXButton::mouseExited(const Event& event) {
  // Leaving the button lets it go without a click.
  release(event, false);
}

void LXButton::release(const Event& event, bool mayClick) {
  // Once an exit has cleared the state, the later mouse up stops here and sends no action, even if
  // the pointer has come back.
  if (!isEnabled() || state_ == 0) return;
  setState(0);
  setHighlighted(false);
  const appkit::Point p = event.locationInView(*this);
  const Rect b = bounds();
  const bool inside = p.x >= b.origin.x && p.y >= b.origin.y && p.x <= b.origin.x + b.size.width &&
                      p.y <= b.origin.y + b.size.height;
  // The action goes out last, after the button has returned to its released look.
  if (mayClick && inside) sendAction();
}

} // namespace kit
