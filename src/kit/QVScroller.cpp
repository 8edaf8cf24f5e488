/*
 * Draws and tracks a scroll bar whose geometry follows from its bounds, its value and its knob
 * proportion. rectForPart derives the part rectangles from these, and both drawing and hit-testing
 * use them, so what is seen and what is clicked stay in step. mouseDown either starts a knob drag
 * or reports a page click; a drag changes the value itself, while a page click leaves the value to
 * the receiver of the action, which reads hitPart.
 */
#include "kit/QVScroller.h"

#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/PartImages.h"
#include "platform/services/VAZozuvadAzazi.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace kit {

using appkit::Point;
using appkit::Rect;

namespace {

// A knob never gets shorter than this, so that it stays easy to grab.
constexpr double kMinimumKnobLength = 20;

// "10.7.0" gives {10, 7, 0}. A piece that does not start with a number counts as 0, and an empty
// string gives an empty list.
std::vector<long> versionComponents(const std::string& version) {
  std::vector<long> parts;
  std::stringstream stream(version);
  std::string part;
  while (std::getline(stream, part, '.'))
    parts.push_back(std::strtol(part.c_str(), nullptr, 10));
  return parts;
}

} // namespace

int currentVersionCompare(const std::string& version) {
  const std::vector<long> system = versionComponents(services::VAZozuvadAzazi::systemVersion());
  const std::vector<long> other = versionComponents(version);
  for (size_t i = 0; i < std::max(system.size(), other.size()); ++i) {
    // The shorter version is padded with zeros, so "10.7" equals "10.7.0". Components compare as
    // numbers, which puts 10.12 after 10.7.
    const long a = i < system.size() ? system[i] : 0;
    const long b = i < other.size() ? other[i] : 0;
    if (a != b) return a > b ? 1 : -1;
  }
  return 0;
}

QVScroller::QVScroller(const Rect& frame) : Control(frame) {}

void QVScroller::awakeFromNib() {
  Rect frame = this->frame();
  if (isVertical())
    frame.size.width = kThickness;
  else
    frame.size.height = kThickness;
  setFrame(frame);

  auto* back = new appkit::ImageView(bounds());
  back->setImage(appkit::imageNamed(kBackImage));
  back->setImageScaling(appkit::ImageScaling::AxesIndependently);
  back->setAutoresizingMask(appkit::ViewWidthSizable | appkit::ViewHeightSizable);
  addSubview(back);
  backSubview_ = back;
  refreshBackSubview();
}

bool QVScroller::isVertical() const {
  // A square bar counts as vertical.
  return bounds().width() <= bounds().height();
}

void QVScroller::setDoubleValue(double value) {
  Control::setDoubleValue(std::clamp(value, 0.0, 1.0));
  setNeedsDisplay();
}

void QVScroller::setKnobProportion(double proportion) {
  knobProportion_ = std::clamp(proportion, 0.0, 1.0);
  setNeedsDisplay();
}

double QVScroller::slotLength() const {
  return isVertical() ? bounds().height() : bounds().width();
}

// Between the minimum and the whole slot: a slot of 200 with proportion 0.05 would give 10 and is
// raised to 20, while a slot of 15 gives a knob of 15.
double QVScroller::knobLength() const {
  const double length = slotLength();
  return std::min(length, std::max(kMinimumKnobLength, length * knobProportion_));
}

double QVScroller::along(Point point) const {
  return isVertical() ? point.y - bounds().minY() : point.x - bounds().minX();
}

Rect QVScroller::rectForPart(Part part) const {
  const Rect slot = bounds();
  const double length = slotLength();
  const double knob = knobLength();
  // The value is spread over the free length, not the whole slot. With a slot of 200, a knob of 50
  // and value 0.5 the knob starts at 75, leaving pages of 0 to 75 and 125 to 200.
  const double start = doubleValue() * (length - knob);
  auto span = [&](double from, double size) {
    return isVertical() ? Rect(slot.minX(), slot.minY() + from, slot.width(), size)
                        : Rect(slot.minX() + from, slot.minY(), size, slot.height());
  };
  switch (part) {
  case Part::KnobSlot:
    return slot;
  case Part::Knob:
    return span(start, knob);
  case Part::DecrementPage:
    return span(0, start);
  case Part::IncrementPage:
    return span(start + knob, length - start - knob);
  default:
    return Rect();
  }
}

QVScroller::Part QVScroller::testPart(Point point) const {
  if (!bounds().contains(point)) return Part::NoPart;
  for (Part part : {Part::Knob, Part::DecrementPage, Part::IncrementPage})
    if (rectForPart(part).contains(point)) return part;
  // Inside the bounds, but claimed by none of the three parts.
  return Part::KnobSlot;
}

void QVScroller::setEnabled(bool enabled) {
  Control::setEnabled(enabled);
  checkSpaceForParts();
  setNeedsDisplay();
}

void QVScroller::checkSpaceForParts() {
  refreshBackSubview();
}

void QVScroller::refreshBackSubview() {
  // There is no back view until awakeFromNib has run.
  if (backSubview_) backSubview_->setHidden(isEnabled());
}

void QVScroller::drawParts(appkit::GraphicsContext& context, const Rect& rect,
                           const std::string& start, const std::string& center,
                           const std::string& end) {
  // A vertical bar uses its own images, such as "scroll_bar_left_vert" for "scroll_bar_left".
  const std::string suffix = isVertical() ? "_vert" : "";
  appkit::drawThreePartImage(context, rect, appkit::imageNamed(start + suffix),
                             appkit::imageNamed(center + suffix), appkit::imageNamed(end + suffix),
                             isVertical(), appkit::CompositingOperation::SourceOver, 1.0, true);
}

void QVScroller::drawKnobSlotInRect(const Rect& slotRect, bool, appkit::GraphicsContext& context) {
  const std::string prefix = kSlotPrefix;
  drawParts(context, slotRect, prefix + "left", prefix + "center", prefix + "right");
  refreshBackSubview();
}

void QVScroller::drawKnob(appkit::GraphicsContext& context) {
  const Rect knob = rectForPart(Part::Knob);
  // Only the drawing is thinner; testPart still takes the full thickness of the knob.
  const Rect thinner = isVertical() ? knob.inset(1, 0) : knob.inset(0, 1);
  const std::string prefix = kKnobPrefix;
  drawParts(context, thinner, prefix + "left", prefix + "center", prefix + "right");
}

void QVScroller::drawRect(const Rect&, appkit::GraphicsContext& context) {
  const Rect slot = rectForPart(Part::KnobSlot);
  if (currentVersionCompare("10.7.0") == 1)
    drawParts(context, slot, kBackImage, kBackImage, kBackImage);
  else
    drawKnobSlotInRect(slot, false, context);
  // At proportion 1 there is nothing to scroll, so no knob is drawn; mouseDown ignores clicks
  // under the same condition.
  if (isEnabled() && knobProportion_ < 1) drawKnob(context);
}

void QVScroller::mouseDown(const appkit::Event& event) {
  if (!isEnabled() || knobProportion_ >= 1) return;
  const Point point = event.locationInView(*this);
  hitPart_ = testPart(point);
  tracking_ = hitPart_ == Part::Knob;
  if (tracking_) {
    // Remembering where the knob was gripped keeps it from jumping to the pointer on the first
    // drag.
    dragOffset_ = along(point) - along(rectForPart(Part::Knob).origin);
    return;
  }
  if (hitPart_ == Part::DecrementPage || hitPart_ == Part::IncrementPage) sendAction();
}

void QVScroller::mouseDragged(const appkit::Event& event) {
  if (!tracking_) return;
  // With a slot of 200 and a knob of 50 the travel is 150; a pointer at 95 that gripped the knob
  // at 20 puts its start at 75, which is value 0.5. A knob that fills the slot has no travel, and
  // the check below avoids dividing by zero. Positions past either end are clamped by
  // setDoubleValue.
  const double travel = slotLength() - knobLength();
  if (travel <= 0) return;
  const double knobStart = along(event.locationInView(*this)) - dragOffset_;
  setDoubleValue(knobStart / travel);
  hitPart_ = Part::Knob;
  sendAction();
}

void QVScroller::mouseUp(const appkit::Event&) {
  tracking_ = false;
}

} // namespace kit
