/*
 * Draws a skinned push button or a check box and turns mouse events into an action. Pressing sets
 * the highlight, dragging keeps it in step with whether the pointer is inside, and releasing
 * clears it and may send the action. The class does not change pushed_ on a click; that is left to
 * callers of setPushed().
 */
#include "kit/QVAbstractButton.h"

#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/PartImages.h"

namespace kit {

using appkit::Color;
using appkit::Rect;

QVAbstractButton::QVAbstractButton(const Rect& frame, std::string title) : Control(frame) {
  setStringValue(title);
  setFont(appkit::Font::boldSystemFontOfSize(12));
}

void QVAbstractButton::setPushed(bool pushed) {
  pushed_ = pushed;
  setNeedsDisplay();
}

void QVAbstractButton::setDefaultTextOffset(double offset) {
  textOffset_ = offset;
  setNeedsDisplay();
}

void QVAbstractButton::setSkinPrefix(std::string prefix) {
  skinPrefix_ = std::move(prefix);
  setNeedsDisplay();
}

void QVAbstractButton::setCheckbox(bool checkbox) {
  checkbox_ = checkbox;
  setNeedsDisplay();
}

void QVAbstractButton::setEnabled(bool enabled) {
  Control::setEnabled(enabled);
  setNeedsDisplay();
}

void QVAbstractButton::drawRect(const Rect&, appkit::GraphicsContext& context) {
  const Rect area = bounds();
  const double opacity = isEnabled() ? 1.0 : 0.45;
  const Color text{0.93, 0.93, 0.93, opacity};
  if (checkbox_) {
    // The 16-point box is centred vertically: in a button 24 high it runs from y = 4 to y = 20.
    const Rect box(0, area.midY() - 8, 16, 16);
    if (auto image = appkit::imageNamed(kCheckboxImage))
      context.drawImage(*image, box, {}, appkit::CompositingOperation::SourceOver, opacity);
    if (auto tick = appkit::imageNamed(kTickImage); tick && pushed_)
      context.drawImage(*tick, box, {}, appkit::CompositingOperation::SourceOver, opacity);
    // The label's height makes it end level with the box: at height 24 it is 24 - 4 = 20.
    const Rect label(22, area.minY(), area.width() - 22, area.height() - (area.height() - 16) / 2);
    context.drawString(title(), label, font(), text, appkit::TextAlignment::Left, false);
    return;
  }
  appkit::drawThreePartImage(
      context, area, appkit::imageNamed(skinPrefix_ + "left"),
      appkit::imageNamed(skinPrefix_ + "center"), appkit::imageNamed(skinPrefix_ + "right"), false,
      appkit::CompositingOperation::SourceOver, isHighlighted() ? 0.75 * opacity : opacity, false);
  const double lineHeight = font().pointSize * 1.25;
  const Rect label(textOffset_, area.midY() - lineHeight / 2, area.width(), lineHeight);
  context.drawString(title(), label, font(), text, appkit::TextAlignment::Center, false);
}

void QVAbstractButton::mouseDown(const appkit::Event& event) {
  if (!isEnabled()) return;
  setHighlighted(true);
  setNeedsDisplay();
}

void QVAbstractButton::mouseDragged(const appkit::Event& event) {
  if (!isEnabled()) return;
  setHighlighted(bounds().contains(event.locationInView(*this)));
  setNeedsDisplay();
}

void QVAbstractButton::mouseUp(const appkit::Event& event) {
  // A press that was dragged outside has already lost its highlight, so its release ends here.
  if (!isHighlighted()) return;
  setHighlighted(false);
  setNeedsDisplay();
  // The enabled state is checked again because it may change between press and release. The action
  // goes last, after the button's own state is settled.
  if (isEnabled() && bounds().contains(event.locationInView(*this))) sendAction();
}

} // namespace kit
