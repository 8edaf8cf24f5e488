/*
 * Draws a push button and follows the mouse on it. Set-up runs once, from the call queued by the
 * constructor or earlier through awakeFromNib, and turns the stored properties into an icon view,
 * styled titles and a face. A styled title keeps the colour and indent it had when it was set, so
 * a later change of those shows after the title is set again. The enabled and highlighted looks go
 * through validateState, which picks the face picture, while a press is kept apart in the
 * control's highlight and tracking_.
 */
#include "kit/QVButton.h"

#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/PartImages.h"
#include "platform/services/ServicesBundle.h"

#include <cmath>

namespace kit {

using appkit::Color;
using appkit::Event;
using appkit::GraphicsContext;
using appkit::Point;
using appkit::Rect;

namespace {

constexpr const char* kInitializeKey = "QVButton.initialize";
constexpr double kPressedFaceFraction = 0.78;
constexpr double kDimmedAlpha = 0.5;

appkit::Shadow titleShadow() {
  return appkit::Shadow{Color{0, 0, 0, 0.6}, {0, -1}, 1};
}

} // namespace

QVButton::QVButton(const Rect& frame) : Control(frame) {
  setAlignment(appkit::TextAlignment::Center);
  setFont(appkit::Font::systemFontOfSize(12));
  appkit::performAfter(*this, kInitializeKey, 0, [this] { initialize(); });
}

void QVButton::awakeFromNib() {
  // Set-up runs right here, so the call queued by the constructor is dropped; initialized_ would
  // turn a second run away as well.
  appkit::cancelPrevious(*this, kInitializeKey);
  initialize();
}

Color QVButton::buttonFontColor() const {
  if (!buttonFontColor_) buttonFontColor_ = Color{0.95, 0.95, 0.95, 1.0};
  return *buttonFontColor_;
}

Color QVButton::selectedButtonFontColor() const {
  // Copies the normal colour on the first request and keeps the copy, so a normal colour set after
  // that no longer reaches the alternate title.
  if (!selectedButtonFontColor_) selectedButtonFontColor_ = buttonFontColor();
  return *selectedButtonFontColor_;
}

void QVButton::initialize() {
  if (initialized_) return;
  initialized_ = true;
  setWantsLayer(true);
  // The icon view has to exist before the titles are styled below, because styleTitle reads its
  // size and moves it.
  if (auto icon = iconImageName_.empty() ? nullptr : appkit::imageNamed(iconImageName_)) {
    iconImageView_ = new appkit::ImageView(Rect(0, 0, icon->size().width, icon->size().height));
    iconImageView_->setImage(icon);
    // Presses on the icon go through to the button beneath it.
    iconImageView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    addSubview(iconImageView_);
  }
  setTitle(title_);
  setAlternateTitle(alternateTitle_.empty() ? title_ : alternateTitle_);
  if (dropDown_) addDropDownArrow();
  // defaultImage_ is the face validateState goes back to when the button is enabled without a
  // highlighted look. A picture given before set-up takes that place, and no face is built.
  if (image_)
    defaultImage_ = image_;
  else
    makeDefaultFace();
}

void QVButton::addDropDownArrow() {
  auto arrow = appkit::imageNamed(kDropdownArrow);
  if (!arrow) return;
  const appkit::Size size = arrow->size();
  const double W = frame().size.width, H = frame().size.height;
  // The arrow ends 10 short of the right edge: in a button of 120 by 24 an arrow of 8 by 6 goes to
  // x 102 and y 10.
  auto* view = new appkit::ImageView(Rect(
      W - 10 - size.width, std::ceil(float((H - size.height) * 0.5)) + 1, size.width, size.height));
  view->setImage(arrow);
  view->setAttribute(Qt::WA_TransparentForMouseEvents);
  addSubview(view);
}

void QVButton::makeDefaultFace() {
  const appkit::Size size = frame().size;
  // The three parts are joined once into a picture of the present frame size, which drawRect then
  // paints like any other face.
  image_ = appkit::imageWithSize(size, false, [&](GraphicsContext& context) {
    appkit::drawThreePartImage(context, Rect(0, 0, size.width, size.height),
                               appkit::imageNamed(kFaceLeft), appkit::imageNamed(kFaceCenter),
                               appkit::imageNamed(kFaceRight), false,
                               appkit::CompositingOperation::SourceOver, 1.0, false);
  });
  defaultImage_ = image_;
  setNeedsDisplay();
}

void QVButton::setImage(std::shared_ptr<graphics::NSImage> image) {
  image_ = std::move(image);
  setNeedsDisplay();
}

// ---- title ------------------------------------------------------------------------------

QVButton::StyledTitle QVButton::styleTitle(const std::string& key, const Color& color) {
  StyledTitle styled;
  styled.color = color;
  if (dropDown_) {
    styled.alignment = appkit::TextAlignment::Left;
    styled.indent = kDropDownTitleIndent;
  } else {
    styled.alignment = alignment();
    styled.indent = horizontalOffset_;
  }
  styled.text = services::qvServicesBundle().localizedStringForKey(key, "");
  const bool centred = alignment() == appkit::TextAlignment::Center;
  // Takes effect for a centred button even with a drop-down, replacing the alignment and indent
  // chosen above. With W 100, H 30, a 16 by 16 icon, text 40 wide and no offsets, h is 8, the icon
  // goes to (23, 5) and ends at 39, and the indent is 8 + 30 + 2 = 40, so the text starts just
  // after it.
  if (iconImageView_ && !styled.text.empty() && centred) {
    // Centre icon and text as one group.
    const double W = frame().size.width, H = frame().size.height;
    const Rect icon = iconImageView_->frame();
    const double tw = font().sizeOfString(styled.text).width;
    const double h = std::floor(float(icon.size.width * 0.5));
    const double x = std::ceil(float(horizontalOffset_ + (W * 0.5 - tw * 0.5 - h))) + 1;
    const double y = std::round(float(H * 0.5 - icon.size.height * 0.5 - baselineOffset_)) - 2;
    iconImageView_->setFrameOrigin(Point(x, y));
    styled.alignment = appkit::TextAlignment::Left;
    styled.indent = h + horizontalOffset_ + std::round(float((W - tw) * 0.5)) + 2;
  }
  return styled;
}

void QVButton::setTitle(const std::string& title) {
  title_ = title;
  titleText_ = styleTitle(title, buttonFontColor());
  setNeedsDisplay();
}

void QVButton::setAlternateTitle(const std::string& title) {
  alternateTitle_ = title;
  alternateText_ = styleTitle(title, selectedButtonFontColor());
  setNeedsDisplay();
}

// ---- state ------------------------------------------------------------------------------

void QVButton::setState(int state) {
  state_ = state;
  redrawingHack();
}

void QVButton::setEnabled(bool enabled) {
  if (enabled == enabledInternally_) return;
  // The highlighted look does not outlast a change of the enabled state; validateState then picks
  // the face from the new flags.
  if (highlightedLook_) highlightedLook_ = false;
  enabledInternally_ = enabled;
  validateState();
}

void QVButton::highlightOnMouse(bool value) {
  if (!isEnabled() || value == highlightedLook_) return;
  highlightedLook_ = value;
  validateState();
}

void QVButton::validateState() {
  if (enabledInternally_) {
    if (iconImageView_) iconImageView_->setAlphaValue(1.0);
    superSetEnabled(true);
    setAlphaValue(1.0);
    auto highlighted =
        highlightedImageName_.empty() ? nullptr : appkit::imageNamed(highlightedImageName_);
    // Without a highlighted picture the flag is taken back, so the normal face is used and
    // isHighlightedLook reports false.
    if (highlightedLook_ && !highlighted) highlightedLook_ = false;
    setImage(highlightedLook_ ? highlighted : defaultImage_);
  } else {
    if (iconImageView_) iconImageView_->setAlphaValue(kDimmedAlpha);
    auto disabled = disabledImageName_.empty() ? nullptr : appkit::imageNamed(disabledImageName_);
    // With a disabled picture the underlying control is left enabled, so drawRect does not dim the
    // picture a second time. Without one the control is disabled and drawRect draws the current
    // face at half alpha.
    if (disabled)
      setImage(disabled);
    else
      superSetEnabled(false);
  }
  redrawingHack();
}

void QVButton::redrawingHack() {
  ++redrawCount_;
  setNeedsDisplay();
}

// ---- drawing ----------------------------------------------------------------------------

void QVButton::drawRect(const Rect&, GraphicsContext& context) {
  const Rect b = bounds();
  if (!isControlEnabled()) context.setAlpha(kDimmedAlpha);
  if (image_)
    context.drawImage(*image_, b, {}, appkit::CompositingOperation::SourceOver,
                      isHighlighted() ? kPressedFaceFraction : 1.0);
  drawTitle(state_ != 0 ? alternateText_ : titleText_, context);
}

void QVButton::drawTitle(const StyledTitle& title, GraphicsContext& context) const {
  if (title.text.empty()) return;
  const Rect b = bounds();
  // Caps the line at 15, then centres it: with a height of 24 and a line of 14 the top is 19 and
  // the box runs from 5 to 19, before baselineOffset_ shifts it.
  const double lineHeight =
      std::min(kMaximumLineHeight + 2, font().sizeOfString(title.text).height);
  const double top = std::round((b.size.height + lineHeight) * 0.5) + baselineOffset_;
  Rect box(b.origin.x, top - lineHeight, b.size.width, lineHeight);
  // The indent narrows the box from the left, so a centred title moves by half of it: an indent of
  // 10 shifts the text by 5. A right-aligned title ignores it.
  if (title.alignment != appkit::TextAlignment::Right) {
    box.origin.x += title.indent;
    box.size.width -= title.indent;
  }
  context.saveGState();
  context.setShadow(titleShadow());
  context.drawString(title.text, box, font(), title.color, title.alignment, false);
  context.restoreGState();
}

// ---- pressing ---------------------------------------------------------------------------

bool QVButton::containsPoint(Point p) const {
  const Rect b = bounds();
  return p.x >= b.origin.x && p.y >= b.origin.y && p.x <= b.origin.x + b.size.width &&
         p.y <= b.origin.y + b.size.height;
}

void QVButton::mouseDown(const Event&) {
  if (!isEnabled() || !isControlEnabled()) return;
  // In the momentary style a non-zero state shows the alternate title while the button is held,
  // and mouseUp sets it back to 0. Otherwise the press ends the highlighted look.
  if (momentaryStyle_) {
    state_ = 1;
  } else {
    highlightOnMouse(false);
  }
  setHighlighted(true);
  tracking_ = true;
}

void QVButton::mouseDragged(const Event& event) {
  // Leaving the button with the mouse held lifts the pressed look and coming back restores it;
  // tracking_ stays set, so the release still decides.
  if (tracking_) setHighlighted(containsPoint(event.locationInView(*this)));
}

void QVButton::mouseUp(const Event& event) {
  if (!tracking_) return;
  tracking_ = false;
  if (momentaryStyle_ && state_ != 0) state_ = 0;
  setHighlighted(false);
  // The action goes last, when tracking, state and highlight are already reset, so its receiver
  // sees a button at rest. A button disabled during the press sends nothing.
  if (isEnabled() && containsPoint(event.locationInView(*this))) sendAction();
}

} // namespace kit
