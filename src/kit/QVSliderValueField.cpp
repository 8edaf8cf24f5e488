/*
 * Draws a well from three image pieces, lays an editable text field over it and passes the typed
 * text on as integers. An edit is reported at once, as typed, and marks the field as edited. The
 * end of editing then clamps the number, writes it back into the field and reports it as finished.
 * The delegate is asked for its range and display mode at that moment, so changes there need no
 * call to this view.
 */
#include "kit/QVSliderValueField.h"

#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/TextField.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>

namespace kit {

using appkit::Rect;

namespace {

appkit::ImageView* addSkinPiece(appkit::View& parent, const char* name, Rect frame) {
  auto* piece = new appkit::ImageView(frame);
  piece->setImage(appkit::imageNamed(name));
  piece->setImageScaling(appkit::ImageScaling::AxesIndependently);
  piece->setAttribute(Qt::WA_TransparentForMouseEvents);
  parent.addSubview(piece);
  return piece;
}

// A missing image counts as zero wide, so the centre piece takes over its room.
double imageWidth(const char* name) {
  auto image = appkit::imageNamed(name);
  return image ? image->size().width : 0;
}

double imageHeight(const char* name, double fallback) {
  auto image = appkit::imageNamed(name);
  return image ? image->size().height : fallback;
}

} // namespace

QVSliderValueField::QVSliderValueField(const Rect& frame) : View(frame) {
  const double w = frame.size.width, h = frame.size.height;
  const double ih = imageHeight(kInputCenterImage, h);
  // Rounded to a whole coordinate: a 15 high image in a 20 high frame gives 2.5, so 3. The end
  // pieces use the same y.
  const double y = std::round((h - ih) / 2);
  const double leftWidth = imageWidth(kInputLeftImage);
  const double rightWidth = imageWidth(kInputRightImage);
  addSkinPiece(*this, kInputLeftImage, Rect(0, y, leftWidth, imageHeight(kInputLeftImage, h)));
  addSkinPiece(*this, kInputRightImage,
               Rect(w - rightWidth, y, rightWidth, imageHeight(kInputRightImage, h)));
  // The centre stretches over what the ends leave; the lower limit keeps the width from going
  // negative in a very narrow frame.
  addSkinPiece(*this, kInputCenterImage,
               Rect(leftWidth, y, std::max(0.0, w - leftWidth - rightWidth), ih));

  valueTextField_ = new appkit::TextField(Rect(-3, std::round((h - 12) / 2), w + 6, 14));
  valueTextField_->setEditable(true);
  valueTextField_->setFont(appkit::Font::fontWithName("Helvetica", 12));
  valueTextField_->setDrawsBackground(false);
  valueTextField_->setBordered(false);
  valueTextField_->setTextColor(appkit::Color{0.682, 0.682, 0.682, 1.0});
  valueTextField_->setAlignment(appkit::TextAlignment::Center);
  valueTextField_->setTextDidChangeHandler(
      [this](appkit::TextField&) { textDidChangeInTextView(); });
  valueTextField_->setTextDidEndEditingHandler([this](appkit::TextField&) { editingDidEnd(); });
  addSubview(valueTextField_);

  // Bound to this text field as the sender, so the same notification from another slider's field
  // is ignored. This route skips the edited flag and the clamping.
  editingEndedObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
      kEditingEndedNotification, valueTextField_,
      [this](const foundation::Notification&) { sendFinishedValue(); });
}

std::string QVSliderValueField::stringValue() const {
  return valueTextField_->stringValue();
}

void QVSliderValueField::setStringValue(const std::string& value) {
  valueTextField_->setStringValue(value);
}

QVSliderValueField::TypingBounds QVSliderValueField::getParamsDictionaryForSlider() const {
  if (!delegate_) return {};
  const double range = double(delegate_->maxValueRange());
  const bool negative = delegate_->isShowNegativeValue();
  // Real display types the model's own numbers, whichever sign display is chosen.
  if (delegate_->isShowRealValue()) return {delegate_->minValue(), delegate_->maxValue(), negative};
  // A range of 100 gives -50 to 50; an odd range of 25 gives -12.5 to 12.5.
  if (negative) return {-range / 2, range / 2, true};
  return {0, range, false};
}

void QVSliderValueField::textDidChangeInTextView() {
  editedSinceLastEnd_ = true;
  if (delegate_) delegate_->textFieldValueWasChangedTo(integerValueOfText(stringValue()));
}

void QVSliderValueField::editingDidEnd() {
  // Leaving the field without typing is no new value.
  if (!editedSinceLastEnd_) return;
  // Cleared here, so ending again without typing reports nothing.
  editedSinceLastEnd_ = false;
  const TypingBounds bounds = getParamsDictionaryForSlider();
  long long value = integerValueOfText(stringValue());
  if (!bounds.showNegativeValue) value = std::max(value, 0LL);
  // Rounds the bounds inward so that the integer stays within fractional ones: -12.5 to 12.5
  // admits -12 to 12.
  value = std::clamp(value, (long long)std::ceil(bounds.minValue),
                     (long long)std::floor(bounds.maxValue));
  setStringValue(std::to_string(value));
  sendFinishedValue();
}

void QVSliderValueField::sendFinishedValue() {
  if (delegate_) delegate_->textFieldValueChangingWasFinished(integerValueOfText(stringValue()));
}

// Reading stops at the first character that is no digit, so "12.7" gives 12 and " -5x" gives -5.
long long QVSliderValueField::integerValueOfText(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    const int digit = text[i] - '0';
    // Tested before multiplying, because signed overflow is undefined. After 922337203685477580 a
    // 7 still fits, while an 8 saturates.
    if (value > (LLONG_MAX - digit) / 10) return negative ? LLONG_MIN : LLONG_MAX;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

} // namespace kit
