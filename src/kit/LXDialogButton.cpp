/*
 * Draws a push button from three images and turns mouse presses into the control's action. An
 * accepted press starts tracking, drags then only update the highlight, and the release decides
 * whether the action is sent. The setters store their value and request a redraw, and drawRect
 * works out the look from the current state.
 */
#include "kit/LXDialogButton.h"

#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/PartImages.h"

namespace kit {

namespace {

const appkit::Color kTitleColor = appkit::Color::white();
constexpr double kTitleBaselineOffset = 2.0;
constexpr double kTitleFontSize = 13;

} // namespace

LXDialogButton::LXDialogButton(const appkit::Rect& frame) : appkit::Control(frame) {}

void LXDialogButton::setButtonSizeType(int type) {
  buttonSizeType_ = type;
  setNeedsDisplay();
}

double LXDialogButton::skinHeight() const {
  return buttonSizeType_ == 0 ? kNormalHeight : kBigHeight;
}

void LXDialogButton::setTitle(const std::string& title) {
  title_ = title;
  setNeedsDisplay();
}

bool LXDialogButton::performKeyEquivalent(const std::string& characters) {
  // The empty test comes first so that a button without a key equivalent does not fire on empty
  // characters.
  if (keyEquivalent_.empty() || characters != keyEquivalent_) return false;
  if (!isEnabled() || isHiddenOrHasHiddenAncestor() || !superview()) return false;
  performClick();
  return true;
}

void LXDialogButton::drawRect(const appkit::Rect&, appkit::GraphicsContext& context) {
  const std::string suffix = buttonSizeType_ == 0 ? "" : kBigSuffix;
  const double height = skinHeight();
  // The skin's height follows the size type, not the view: in a view 60 high, type 0 still draws a
  // bar 31 high.
  const appkit::Rect skin(0, 0, bounds().size.width, height);
  const double opacity = isHighlighted() ? kPressedOpacity : 1.0;
  context.saveGState();
  if (!isEnabled()) context.setAlpha(0.5);
  appkit::drawThreePartImage(context, skin, appkit::imageNamed(kLeftImage + suffix),
                             appkit::imageNamed(kCenterImage + suffix),
                             appkit::imageNamed(kRightImage + suffix), false,
                             appkit::CompositingOperation::SourceOver, opacity, false);
  if (!title_.empty()) {
    const appkit::Font font = appkit::Font::systemFontOfSize(kTitleFontSize);
    const double lineHeight = kTitleFontSize * 1.25;
    // Centres the line in the skin, then shifts it by the offset: (31 - 16.25) / 2 + 2 = 9.375 for
    // the normal size, 16.375 for the big one.
    const double y = (height - lineHeight) / 2 + kTitleBaselineOffset;
    context.drawString(title_, appkit::Rect(0, y, skin.size.width, lineHeight), font, kTitleColor,
                       appkit::TextAlignment::Center, false);
  }
  context.restoreGState();
}

bool LXDialogButton::containsEvent(const appkit::Event& event) const {
  const appkit::Point point = convertPointFromView(event.locationInWindow(), nullptr);
  return bounds().contains(point);
}

void LXDialogButton::mouseDown(const appkit::Event& event) {
  if (!isEnabled()) return;
  tracking_ = true;
  setHighlighted(containsEvent(event));
  setNeedsDisplay();
}

void LXDialogButton::mouseDragged(const appkit::Event& event) {
  if (!tracking_) return;
  setHighlighted(containsEvent(event));
  setNeedsDisplay();
}

void LXDialogButton::mouseUp(const appkit::Event& event) {
  if (!tracking_) return;
  tracking_ = false;
  const bool inside = containsEvent(event);
  setHighlighted(false);
  setNeedsDisplay();
  // Enabled is tested again because the button may have been disabled since the press. The action
  // goes out last, when tracking and highlight are already reset.
  if (inside && isEnabled()) sendAction();
}

} // namespace kit
