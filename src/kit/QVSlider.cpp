/*
 * Assembles a slider from image views (track, knob, minus and plus buttons, and an optional value
 * field) and hit-tests the images itself. Pointer moves, button steps and changed typed values all
 * end in validateKnobPositionAnimated, which clamps the stored value, places the knob and
 * refreshes the field. What mouseDown sets in knobSelected_ and heldStepper_, together with the
 * hover flag sliderSelected_, decides how mouseDragged and mouseUp act. Delayed calls repeat the
 * steps and arm the knob, and mouseUp cancels them. The part pointers are null until buildParts
 * has run, so most code checks them first.
 */
#include "kit/QVSlider.h"

#include "kit/QVSliderValueField.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/ViewAnimator.h"
#include "platform/appkit/Window.h"

#include <cmath>
#include <cstdio>

namespace kit {

using appkit::Event;
using appkit::ImageView;
using appkit::Point;
using appkit::Rect;

namespace {

// Names of the pending delayed calls: a call is cancelled by the key it was scheduled under, so
// both places must use the same one.
constexpr const char* kArmKnobKey = "QVSlider.setKnobSelected";
constexpr const char* kIncreaseKey = "QVSlider.increaseButtonClick";
constexpr const char* kDecreaseKey = "QVSlider.decreaseButtonClick";

const appkit::Color kCaptionHovered = appkit::Color::white();
const appkit::Color kCaptionIdle{0.5, 0.5, 0.5, 1.0};

appkit::Size imageSize(const char* name) {
  auto image = appkit::imageNamed(name);
  // A missing image counts as having no size, so its tile takes up no room.
  return image ? image->size() : appkit::Size{};
}

ImageView* decorativeImageView(const Rect& frame, const std::string& imageName) {
  auto* view = new ImageView(frame);
  view->setImage(appkit::imageNamed(imageName));
  // The slider hit-tests its pieces itself.
  view->setAttribute(Qt::WA_TransparentForMouseEvents);
  return view;
}

// All four edges count as inside, so a point on the border shared by two parts goes to the one
// tested first.
bool contains(const Rect& rect, Point p) {
  return p.x >= rect.origin.x && p.y >= rect.origin.y && p.x <= rect.origin.x + rect.size.width &&
         p.y <= rect.origin.y + rect.size.height;
}

std::string formatDouble(const std::string& format, double value) {
  char buffer[64];
  // The format must take exactly one double, which is why whole percentages are converted before
  // they come here. Longer results are cut to 63 characters.
  std::snprintf(buffer, sizeof buffer, format.c_str(), value);
  return buffer;
}

} // namespace

QVSlider::QVSlider(const Rect& frame) : Control(frame) {
  setContinuous(true);
}

// ---- building ---------------------------------------------------------------------------

void QVSlider::validateSlider() {
  // Calling this again throws away any range, default and value set since, and builds a new value
  // field.
  maxValueRange_ = 100;
  minValue_ = 0;
  maxValue_ = 1;
  defaultValue_ = kNoDefaultValue;
  setDoubleValue(0.5);
  buildParts();
  validateKnobPositionAnimated(true);
}

void QVSlider::resizeSubviewsWithOldSize(appkit::Size oldSize) {
  appkit::Control::resizeSubviewsWithOldSize(oldSize);
  // The parts were placed for the old width: the knob could sit past the new end. The value
  // field only moves: it may hold the keyboard focus or a value being typed, and a new one
  // would take the focus from the window.
  if (!knob_ || frame().size.width == oldSize.width) return;
  buildParts(KeepValueField::Yes);
  // Not animated, so that the knob keeps up with the resize.
  validateKnobPositionAnimated(false);
}

// Lays the parts out from left to right as track, minus, value field, plus. With W = 200, H = 20
// and w = 40 the track takes 0 to 120, minus 120 to 140, the field 140 to 180 and plus 180 to 200.
// The knob's position here is provisional: the caller must follow with
// validateKnobPositionAnimated.
void QVSlider::buildParts(KeepValueField keep) {
  const bool moveField = keep == KeepValueField::Yes && valueLabel_;
  removeBuiltSubviews(moveField ? KeepValueField::Yes : KeepValueField::No);
  const double W = frame().size.width, H = frame().size.height;
  const double w = valueFieldWidth_.value_or(0);
  if (moveField)
    valueLabel_->setFrame(Rect(W - w - H, 0, w, H));
  else if (valueFieldWidth_)
    buildValueField(w);
  decreaseButton_ = buildButton(Rect(W - 2 * H - w, 0, H, H), decreaseImage_, decreaseImageOn_,
                                kMinus, kMinusPressed);
  increaseButton_ =
      buildButton(Rect(W - H, 0, H, H), increaseImage_, increaseImageOn_, kPlus, kPlusPressed);
  buildTrack(W - w - 2 * H);

  // Added after the track so that it lies on top of it.
  knob_ = decorativeImageView(Rect(H, 0, H, H), kKnob);
  addSubview(knob_);
}

void QVSlider::removeBuiltSubviews(KeepValueField keep) {
  // The tag belongs to this particular bar, so it has to be given back before the bar goes.
  if (trackingTag_ >= 0 && sliderBar_) sliderBar_->removeTrackingRect(trackingTag_);
  trackingTag_ = -1;
  // A null entry is skipped by the loop, which is how the field survives.
  QPointer<appkit::View> field(keep == KeepValueField::Yes ? nullptr : valueLabel_.data());
  for (QPointer<appkit::View> view :
       {field, QPointer<appkit::View>(decreaseButton_), QPointer<appkit::View>(increaseButton_),
        QPointer<appkit::View>(sliderBar_), QPointer<appkit::View>(knob_)})
    if (view) {
      view->removeFromSuperview();
      // The views leave the screen at once but are deleted later from the event loop, so code
      // still running further up the call stack can finish with them.
      view->deleteLater();
    }
  // New tiles and knobs start with their idle images, so the flags must start idle too.
  sliderSelected_ = false;
  knobSelected_ = false;
}

void QVSlider::buildValueField(double width) {
  const double W = frame().size.width, H = frame().size.height;
  valueLabel_ = new QVSliderValueField(Rect(W - width - H, 0, width, H));
  valueLabel_->setDelegate(this);
  addSubview(valueLabel_);
}

// `name` and `selected` are the slider's own fields: the defaults are written back so that
// showButtonImage finds them later. A custom image without a pressed one serves for both states,
// and a pressed image without a normal one is replaced by the default pair.
ImageView* QVSlider::buildButton(const Rect& frame, std::string& name, std::string& selected,
                                 const char* defaultName, const char* defaultSelected) {
  if (name.empty()) {
    name = defaultName;
    selected = defaultSelected;
  } else if (selected.empty()) {
    selected = name;
  }
  ImageView* button = decorativeImageView(frame, name);
  addSubview(button);
  return button;
}

// The end tiles keep their natural size and the centre takes the rest: a track of 120 with ends of
// 6 has a centre of 108. On a track narrower than both ends the centre shrinks to 0 instead of
// going negative.
void QVSlider::buildTrack(double width) {
  const double H = frame().size.height;
  sliderBar_ = new appkit::View(Rect(0, 0, width, H));
  sliderBar_->setAttribute(Qt::WA_TransparentForMouseEvents);
  const appkit::Size left = imageSize(kTrackLeft), right = imageSize(kTrackRight),
                     center = imageSize(kTrackCenter);
  leftTile_ = decorativeImageView(
      Rect(0, std::round((H - left.height) / 2), left.width, left.height), kTrackLeft);
  rightTile_ = decorativeImageView(
      Rect(width - right.width, std::round((H - right.height) / 2), right.width, right.height),
      kTrackRight);
  centerTile_ =
      decorativeImageView(Rect(left.width, std::round((H - center.height) / 2),
                               std::max(0.0, width - left.width - right.width), center.height),
                          kTrackCenter);
  for (ImageView* tile : {leftTile_.data(), centerTile_.data(), rightTile_.data()}) {
    tile->setImageScaling(appkit::ImageScaling::AxesIndependently);
    sliderBar_->addSubview(tile);
  }
  if (!overlayImage_.empty()) {
    const double h = imageSize(overlayImage_.c_str()).height;
    ImageView* overlay = decorativeImageView(
        Rect(4, std::floor((H - h) / 2), std::max(0.0, width - 8), h), overlayImage_);
    overlay->setImageScaling(appkit::ImageScaling::AxesIndependently);
    sliderBar_->addSubview(overlay);
  }
  sliderBar_->setHidden(hiddenBackground_);
  addSubview(sliderBar_);
  // The rectangle covers the bar as it is now; a change of width gets a new one because buildParts
  // replaces the bar.
  trackingTag_ = sliderBar_->addTrackingRect(sliderBar_->bounds(), this, nullptr, false);
}

// ---- model ------------------------------------------------------------------------------

void QVSlider::setDoubleValue(double value) {
  // An unchanged value touches neither the knob nor the field's text; a caller that needs the text
  // rewritten has to call validateValueLabel.
  if (value == doubleValue()) return;
  storeValue(validateDoubleValue(value));
  validateKnobPositionAnimated(true);
}

void QVSlider::storeValue(double value) {
  // Goes past this class's own setDoubleValue, which would place the knob again.
  // validateKnobPositionAnimated relies on this to store the clamped value without calling itself.
  Control::setDoubleValue(value);
}

double QVSlider::validateDoubleValue(double value) const {
  if (value < minValue_) return minValue_;
  if (value > maxValue_) return maxValue_;
  return value;
}

long QVSlider::getValueInPerscentsFromValue(double value) const {
  const double span = maxValue_ - minValue_;
  // Written this way round so that a NaN span is caught along with an empty or reversed one.
  if (!(span > 0)) return 0;
  return long(std::roundf(float((value - minValue_) / span * double(maxValueRange_))));
}

// Turns what the field shows back into a value. In signed mode the number counts from the middle:
// with a range of 100 and values 0 to 1, -20 becomes (50 - 20) / 100 = 0.3. Nothing is clamped
// here; setDoubleValue does that.
double QVSlider::getValueFromPerscent(double percent) const {
  const double range = double(maxValueRange_);
  const double span = maxValue_ - minValue_;
  if (showNegativeValue_) return minValue_ + span * (std::floor(range / 2) + percent) / range;
  return minValue_ + span * percent / range;
}

std::string QVSlider::displayText() const {
  if (showRealValue_) return formatDouble(valueTextFieldFormat_, doubleValue());
  long d = getValueInPerscentsFromValue(doubleValue());
  if (!showNegativeValue_) return formatDouble(valueTextFieldFormat_, double(d));
  // Signed mode puts zero in the middle: 70 of 100 shows as "+20" and 30 as "-20". Zero is handled
  // apart because the format below would print "+0".
  d -= long(std::floor(double(maxValueRange_) / 2));
  if (d == 0) return "0";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%+ld", d);
  return buffer;
}

// Puts the knob's centre under the pointer, so the usable stretch begins half a knob inside each
// end. With a track of 0 to 120, a knob of 20 and values 0 to 1 it runs from 10 to 110, and x = 60
// gives 0.5. A track no wider than the knob gives the minimum.
double QVSlider::valueForXPosition(double x) const {
  if (!sliderBar_ || !knob_) return minValue_;
  const Rect track = sliderBar_->frame();
  const double k = knob_->frame().size.width;
  const double left = track.origin.x + k / 2;
  const double right = track.origin.x + track.size.width - k / 2;
  if (x < left || track.size.width <= k) return minValue_;
  if (x > right) return maxValue_;
  return minValue_ + (x - left) * (maxValue_ - minValue_) / (track.size.width - k);
}

void QVSlider::validateKnobPositionAnimated(bool animated) {
  // The flag is lowered just while the clamped value is stored and is back in place for the check
  // at the end, which leaves the field alone while the user types.
  const bool keepTypedText = isNeedSetDoubleValueWithoutValidation_;
  isNeedSetDoubleValueWithoutValidation_ = false;
  storeValue(validateDoubleValue(doubleValue()));
  isNeedSetDoubleValueWithoutValidation_ = keepTypedText;
  if (knob_ && sliderBar_) {
    const double travel = sliderBar_->frame().size.width - knob_->frame().size.width;
    const double fraction = (doubleValue() - minValue_) / (maxValue_ - minValue_);
    const double x = std::roundf(float(fraction * travel));
    // When minimum and maximum are equal the fraction is 0 / 0, and the knob then goes to the left
    // end.
    const Point origin(std::isfinite(x) ? x : 0, knob_->frame().origin.y);
    if (animated)
      knob_->animator().setFrameOrigin(origin);
    else
      knob_->setFrameOrigin(origin);
  }
  if (!isNeedSetDoubleValueWithoutValidation_) validateValueLabel();
}

void QVSlider::validateValueLabel() {
  if (valueLabel_) valueLabel_->setStringValue(displayText());
}

// ---- display state ----------------------------------------------------------------------

void QVSlider::setShowRealValue(bool value) {
  if (value == showRealValue_) return;
  showRealValue_ = value;
  // Leaving real values resets the slider to the range 0 to 1, value 0.5 and no default.
  if (!value) validateSlider();
}

void QVSlider::setHiddenBackground(bool hidden) {
  hiddenBackground_ = hidden;
  if (sliderBar_) sliderBar_->setHidden(hidden);
}

void QVSlider::setSliderBarSelected(bool selected) {
  if (selected == sliderSelected_) return;
  sliderSelected_ = selected;
  validateSliderTiles();
}

void QVSlider::setKnobSelected() {
  knobSelected_ = true;
  validateTumbImage();
}

void QVSlider::validateTumbImage() {
  if (knob_) knob_->setImage(appkit::imageNamed(knobSelected_ ? kKnobHeld : kKnob));
}

void QVSlider::validateSliderTiles() {
  if (leftTile_)
    leftTile_->setImage(appkit::imageNamed(sliderSelected_ ? kTrackLeftHovered : kTrackLeft));
  if (centerTile_)
    centerTile_->setImage(appkit::imageNamed(sliderSelected_ ? kTrackCenterHovered : kTrackCenter));
  if (rightTile_)
    rightTile_->setImage(appkit::imageNamed(sliderSelected_ ? kTrackRightHovered : kTrackRight));
}

bool QVSlider::isChangingContinue() const {
  // Stays true while a held button is paused because the pointer has left it.
  return knobSelected_ || heldStepper_ != Stepper::None;
}

// ---- steps ------------------------------------------------------------------------------

void QVSlider::increase() {
  step(Stepper::Increase);
}

void QVSlider::decrease() {
  step(Stepper::Decrease);
}

// Moves by a thirtieth of the range and schedules the next step. The scheduled call goes through
// stepperClick, which steps again only while that button is still held, so a direct call to
// increase or decrease makes a single step. No action is sent here; mouseUp sends one for the
// whole press.
void QVSlider::step(Stepper stepper) {
  const double span = maxValue_ - minValue_;
  double value = doubleValue() + (stepper == Stepper::Increase ? span / 30 : span / -30);
  value = stepper == Stepper::Increase ? std::min(value, maxValue_) : std::max(value, minValue_);
  storeValue(value);
  validateKnobPositionAnimated(true);
  const bool up = stepper == Stepper::Increase;
  appkit::performAfter(*this, up ? kIncreaseKey : kDecreaseKey, kRepeatInterval,
                       [this, up] { up ? increaseButtonClick() : decreaseButtonClick(); });
}

void QVSlider::increaseButtonClick() {
  stepperClick(Stepper::Increase);
}

void QVSlider::decreaseButtonClick() {
  stepperClick(Stepper::Decrease);
}

void QVSlider::stepperClick(Stepper stepper) {
  if (heldStepper_ == stepper && !pausedIncreasing_) step(stepper);
}

ImageView* QVSlider::buttonFor(Stepper stepper) const {
  return stepper == Stepper::Increase ? increaseButton_.data() : decreaseButton_.data();
}

const std::string& QVSlider::buttonImage(Stepper stepper, bool pressed) const {
  if (stepper == Stepper::Increase) return pressed ? increaseImageOn_ : increaseImage_;
  return pressed ? decreaseImageOn_ : decreaseImage_;
}

void QVSlider::showButtonImage(Stepper stepper, bool pressed) {
  if (ImageView* button = buttonFor(stepper))
    button->setImage(appkit::imageNamed(buttonImage(stepper, pressed)));
}

// ---- typed values -----------------------------------------------------------------------

void QVSlider::applyValue(long long typed) {
  const double value = showRealValue_ ? double(typed) : getValueFromPerscent(double(typed));
  // Out-of-range input is clamped here: 150 typed in a range of 100 ends at the maximum.
  setDoubleValue(value);
}

void QVSlider::textFieldValueWasChangedTo(long long value) {
  // The knob follows the typing; the text being typed stays as it is.
  isNeedSetDoubleValueWithoutValidation_ = true;
  applyValue(value);
  // Left raised, the flag would stop later changes from reaching the field's text.
  isNeedSetDoubleValueWithoutValidation_ = false;
  sendAction();
}

void QVSlider::textFieldValueChangingWasFinished(long long value) {
  applyValue(value);
  // The typed text may differ from the normalised one even when the value did not move.
  validateValueLabel();
  sendAction();
}

// ---- mouse ------------------------------------------------------------------------------

void QVSlider::setValueFromPointer(const Event& event, bool animated) {
  // Stored directly, not through setDoubleValue, so the knob is placed even if the value is the
  // same. Sending the action is left to the callers.
  storeValue(valueForXPosition(event.locationInView(*this).x));
  validateKnobPositionAnimated(animated);
}

void QVSlider::armKnobAfterDelay() {
  appkit::performAfter(*this, kArmKnobKey, kTrackPressDelay, [this] { setKnobSelected(); });
}

void QVSlider::mouseDown(const Event& event) {
  const Point p = event.locationInView(*this);
  for (Stepper stepper : {Stepper::Increase, Stepper::Decrease}) {
    ImageView* button = buttonFor(stepper);
    if (button && contains(button->frame(), p)) {
      showButtonImage(stepper, true);
      // Must be set before stepperClick, which ignores a button that is not held.
      heldStepper_ = stepper;
      pausedIncreasing_ = false;
      stepperClick(stepper);
      return;
    }
  }
  // The knob lies over the track, so it has to be tested first.
  if (knob_ && contains(knob_->frame(), p)) {
    setKnobSelected();
    setValueFromPointer(event, false);
  } else if (sliderBar_ && contains(sliderBar_->frame(), p)) {
    // A press on the track moves the knob there with an animation; it becomes a knob drag only
    // once the delay has passed.
    armKnobAfterDelay();
    setValueFromPointer(event, true);
  }
}

void QVSlider::mouseDragged(const Event& event) {
  if (knobSelected_) {
    setValueFromPointer(event, false);
    if (isContinuous()) sendAction();
    if (selectionCursor_) {
      // Keeps the window from replacing the cursor during the drag; releaseSelectionCursor turns
      // its cursor rectangles on again.
      if (appkit::Window* w = window()) w->disableCursorRects();
      selectionCursor_->set();
    }
  } else if (sliderSelected_ && heldStepper_ == Stepper::None) {
    // Each move starts the delay afresh, so the knob is armed only after the pointer has rested
    // for kTrackPressDelay. Until then no action is sent.
    appkit::cancelPrevious(*this, kArmKnobKey);
    armKnobAfterDelay();
    setValueFromPointer(event, true);
  } else if (heldStepper_ != Stepper::None) {
    ImageView* button = buttonFor(heldStepper_);
    const bool inside = button && contains(button->frame(), event.locationInView(*this));
    // Sliding off a held button stops the repeat without ending the press; sliding back steps at
    // once and starts the repeat again.
    if (!inside && !pausedIncreasing_) {
      appkit::cancelPrevious(*this,
                             heldStepper_ == Stepper::Increase ? kIncreaseKey : kDecreaseKey);
      pausedIncreasing_ = true;
      showButtonImage(heldStepper_, false);
    } else if (inside && pausedIncreasing_) {
      pausedIncreasing_ = false;
      showButtonImage(heldStepper_, true);
      stepperClick(heldStepper_);
    }
  }
}

void QVSlider::releaseSelectionCursor() {
  if (!selectionCursor_) return;
  if (appkit::Window* w = window()) w->enableCursorRects();
  selectionCursor_.reset();
  appkit::Cursor::arrowCursor()->set();
}

void QVSlider::mouseUp(const Event& event) {
  // Otherwise a quick click on the track would arm the knob after the button is already up.
  appkit::cancelPrevious(*this, kArmKnobKey);
  if (knobSelected_ || (sliderSelected_ && heldStepper_ == Stepper::None)) {
    releaseSelectionCursor();
    // A double click on the knob restores the default, before the action is sent so that its
    // receiver reads the restored value.
    if (knobSelected_ && event.clickCount() == 2 && defaultValue_ != kNoDefaultValue)
      setDoubleValue(defaultValue_);
    knobSelected_ = false;
    sendAction();
    validateTumbImage();
  } else if (heldStepper_ != Stepper::None) {
    // Copied because heldStepper_ is cleared before the action goes out, so that
    // isChangingContinue is already false for the receiver, while the button's image is still to
    // be restored.
    const Stepper released = heldStepper_;
    appkit::cancelPrevious(*this, released == Stepper::Increase ? kIncreaseKey : kDecreaseKey);
    heldStepper_ = Stepper::None;
    pausedIncreasing_ = false;
    sendAction();
    showButtonImage(released, false);
  }
}

void QVSlider::mouseEntered(const Event& event) {
  // The pointer's position decides, not the event alone: entering counts only over the bar, and
  // mouseExited likewise ignores an exit while the pointer is still over it.
  if (!sliderBar_ || !contains(sliderBar_->frame(), event.locationInView(*this))) return;
  setSliderBarSelected(true);
  if (caption_) caption_->setTextColor(kCaptionHovered);
}

void QVSlider::mouseExited(const Event& event) {
  if (sliderBar_ && contains(sliderBar_->frame(), event.locationInView(*this))) return;
  setSliderBarSelected(false);
  if (caption_) caption_->setTextColor(kCaptionIdle);
}

} // namespace kit
