/*
 * Turns mouse drags into limited thumb positions and tells the delegate about them. A press picks
 * a thumb, each drag event derives a new x from the press point, and setValue() limits, stores and
 * shows it. A mouse-up raises a flag that makes the next setValue() also report the value as
 * changed, so a drag gives many move calls but one final report. Positions are kept in single
 * precision, apart from the views' frames.
 */
#include "app/DSSUISlider.h"

#include "platform/appkit/Event.h"
#include "platform/appkit/GraphicsContext.h"

#include <algorithm>

namespace app {

using appkit::Point;
using appkit::Rect;

DSSUISlider::DSSUISlider(const Rect& frame, std::uint64_t numButtons, appkit::Size buttonSize,
                         double rangeMin, double rangeMax, double xPosMin, double xPosMax)
    : appkit::View(frame), rangeMin_(rangeMin), rangeMax_(rangeMax), xPosMin_(xPosMin),
      xPosMax_(xPosMax) {
  setWantsLayer(true);
  for (std::uint64_t i = 0; i < numButtons; ++i) {
    auto* thumb = new appkit::ImageView(Rect(appkit::Point(0, 0), buttonSize));
    thumb->setImageScaling(appkit::ImageScaling::None);
    addSubview(thumb);
    buttons_.emplace_back(thumb);
  }
  // One more value than thumb views, because the gamma thumb's view is supplied from outside: two
  // buttons give indices 0, 1 and 2.
  positions_.assign(numButtons + 1, float(rangeMin - 1));
}

std::vector<appkit::View*> DSSUISlider::buttons() const {
  std::vector<appkit::View*> views;
  for (const auto& thumb : buttons_)
    views.push_back(thumb.data());
  return views;
}

double DSSUISlider::positionOf(std::uint64_t index) const {
  return index < positions_.size() ? double(positions_[index]) : double(float(rangeMin_ - 1));
}

void DSSUISlider::storePosition(std::uint64_t index, double position) {
  if (index < positions_.size()) positions_[index] = float(position);
}

double DSSUISlider::valueForButtonWithIndex(std::uint64_t index) const {
  return double(float(positionOf(index)) * kValueScale);
}

// Limits first, then the gaps to the other thumbs win.
double DSSUISlider::constrainedPosition(double value, std::uint64_t index) const {
  // The limits read the other thumbs' stored positions, so the order of first placement matters.
  // With rangeMin 0 and thumb 1 still at its initial -1, asking for thumb 0 at 50 gives -41;
  // placing thumb 1 first avoids that.
  const double low = positionOf(0);
  const double high = positionOf(1);
  double x = value;
  switch (index) {
  case 0:
    x = std::clamp(value, kLowMin, kLowMax);
    if (x > high - kBoundsGap) x = high - kBoundsGap;
    break;
  case 1:
    // With thumb 0 at its highest, 254, the gap of 40 puts this thumb at 294, just its own
    // maximum.
    x = std::clamp(value, kHighMin, kHighMax);
    if (low + kBoundsGap > x) x = low + kBoundsGap;
    break;
  case 2:
    // No fixed limits here, only the neighbours. The two gaps add up to kBoundsGap, so bounds at
    // 100 and 140 leave exactly one place, 130.
    if (x > high - kGammaGapFromHigh) x = high - kGammaGapFromHigh;
    if (low + kGammaGapFromLow > x) x = low + kGammaGapFromLow;
    break;
  default:
    break;
  }
  return x;
}

void DSSUISlider::setValue(double value, std::uint64_t index, bool /*animated*/) {
  // kNoButton moves nothing but still lets a pending report go out.
  if (index != kNoButton) {
    const double x = constrainedPosition(value, index);
    storePosition(index, x);
    moveThumb(index, x);
  }
  if (readyToSendEvent_) {
    // Lowered before the call, so a delegate that calls setValue() from its handler does not
    // trigger a second report.
    readyToSendEvent_ = false;
    reportValueDidChange(index);
  }
}

void DSSUISlider::moveThumb(std::uint64_t index, double x) {
  // Only x changes: the view lies in another superview and keeps its own y there.
  if (index == 2) {
    if (thirdSlider_) thirdSlider_->setFrameOrigin(Point(x, thirdSlider_->frame().origin.y));
    return;
  }
  if (index < buttons_.size() && buttons_[index]) buttons_[index]->setFrameOrigin(Point(x, 0));
  if (delegate_) delegate_->dssUISlider(*this, index);
}

void DSSUISlider::reportValueDidChange(std::uint64_t index) {
  if (delegate_) delegate_->dssuisliderValueDidChangedForButtonWithIndex(*this, index);
}

void DSSUISlider::setBackground_image(std::shared_ptr<graphics::NSImage> image) {
  if (image == backgroundImage_) return;
  backgroundImage_ = std::move(image);
  setNeedsDisplay();
}

void DSSUISlider::setButton_image(std::shared_ptr<graphics::NSImage> image) {
  buttonImage_ = std::move(image);
  for (const auto& thumb : buttons_)
    if (thumb) thumb->setImage(buttonImage_);
}

void DSSUISlider::drawRect(const Rect& /*dirtyRect*/, appkit::GraphicsContext& context) {
  if (backgroundImage_) context.drawImage(*backgroundImage_, bounds());
}

// The gamma thumb lives in another view: test the point in that view's superview.
bool DSSUISlider::thirdSliderContains(Point pointInSlider) const {
  if (!thirdSlider_) return false;
  const appkit::View* container = thirdSlider_->superview();
  const Point point = container ? convertPointToView(pointInSlider, container) : pointInSlider;
  return thirdSlider_->frame().contains(point);
}

void DSSUISlider::mouseDown(const appkit::Event& event) {
  mouseDragged_ = false;
  draggedButtonIndex_ = kNoButton;
  previousTouchedPosition_ = event.locationInView(*this);
  // Where thumbs overlap the lowest index wins, and the gamma thumb is tried last.
  for (std::uint64_t i = 0; i < std::min<std::size_t>(2, buttons_.size()); ++i)
    if (buttons_[i] && buttons_[i]->frame().contains(previousTouchedPosition_)) {
      draggedButtonIndex_ = i;
      startOrigin_ = buttons_[i]->frame().origin;
      return;
    }
  if (thirdSliderContains(previousTouchedPosition_)) {
    draggedButtonIndex_ = 2;
    startOrigin_ = thirdSlider_->frame().origin;
  }
}

void DSSUISlider::mouseDragged(const appkit::Event& event) {
  if (draggedButtonIndex_ == kNoButton) return;
  mouseDragged_ = true;
  const Point pointer = event.locationInView(*this);
  // The press point stays fixed during a drag, so the thumb keeps its offset under the pointer: a
  // thumb at 100 pressed at 110 and dragged to 150 goes to 140.
  touchedPosition_ = Point(startOrigin_.x + (pointer.x - previousTouchedPosition_.x),
                           startOrigin_.y + (pointer.y - previousTouchedPosition_.y));
  touchedPosition_.x = std::clamp(touchedPosition_.x, kDragMin, kDragMax);
  setValue(touchedPosition_.x, draggedButtonIndex_, false);
}

void DSSUISlider::mouseUp(const appkit::Event& /*event*/) {
  // Must come before setValue(), which sends the report; repeating the last position serves only
  // that purpose.
  readyToSendEvent_ = true;
  if (draggedButtonIndex_ != kNoButton && mouseDragged_)
    setValue(touchedPosition_.x, draggedButtonIndex_, false);
  draggedButtonIndex_ = kNoButton;
}

void DSSUISlider::drag_end() {
  if (draggedButtonIndex_ == kNoButton) return;
  const std::uint64_t index = draggedButtonIndex_;
  // Cleared before the delegate is told, so it sees no drag in progress, and later drag events are
  // ignored until the next press.
  draggedButtonIndex_ = kNoButton;
  if (delegate_) delegate_->dssuisliderDragDidEndForButtonWithIndex(*this, index);
}

} // namespace app
