/*
 * Draws a spinner whose look depends only on stored state: the value picks which of twelve
 * directions is brightest, and the spinning flag decides whether that value counts at all. Drawing
 * asks for the spokes' geometry afresh each time and strokes them in one colour with fading alpha.
 * Nothing here advances the value.
 */
#include "kit/AMIndeterminateProgressIndicatorCell.h"

#include "platform/appkit/GraphicsContext.h"

#include <algorithm>
#include <cmath>

namespace kit {

using appkit::Point;
using appkit::Rect;

void AMIndeterminateProgressIndicatorCell::setDoubleValue(double value) {
  value_ = std::clamp(value, 0.0, 1.0);
}

// The colour's own alpha has no effect on the drawing, as each spoke brings its own.
void AMIndeterminateProgressIndicatorCell::setColor(const appkit::Color& color) {
  color_ = color;
  red_ = float(color.r);
  green_ = float(color.g);
  blue_ = float(color.b);
}

void AMIndeterminateProgressIndicatorCell::setObjectValue(const foundation::Value& value) {
  // Numbers and texts answer a truth value; other objects do not.
  setSpinning((value.isNumber() || value.isString()) && value.toBool());
}

double AMIndeterminateProgressIndicatorCell::lineWidth(const Rect& frame) const {
  return 0.08 * std::min(frame.width(), frame.height());
}

std::vector<AMIndeterminateProgressIndicatorCell::Spoke>
AMIndeterminateProgressIndicatorCell::spokes(const Rect& frame, bool flipped) const {
  const double size = std::min(frame.width(), frame.height());
  // Centred vertically but kept to the left edge: in a 100 × 20 frame the centre is 10 from the
  // left.
  const Point center{frame.minX() + size / 2, frame.minY() + frame.height() / 2};
  const double inner = size < 32 ? 0.27 * size : 0.23 * size;
  const double outer = size < 32 ? 0.48 * size : 0.38 * size;
  const double direction = flipped ? 1 : -1;
  const double step = std::round(value_ / (1.0 / 12));
  // Value 0.25 gives step 3, so 360 degrees: a quarter turn clockwise from the top, in either kind
  // of view thanks to the sign. Stopped, the brightest spoke stays at the top.
  double degrees = (spinning_ ? step * 30 + 270 : 270) * direction;
  std::vector<Spoke> result;
  for (int i = 0; i < kSpokes; ++i) {
    const double radians = degrees * M_PI / 180;
    const double c = std::cos(radians), s = std::sin(radians);
    result.push_back({Point{center.x + inner * c, center.y + inner * s},
                      Point{center.x + outer * c, center.y + outer * s},
                      1 - 0.25 * std::sqrt(double(i))});
    // Later, fainter spokes trail behind the direction of travel.
    degrees -= 30 * direction;
  }
  return result;
}

void AMIndeterminateProgressIndicatorCell::drawWithFrame(const Rect& frame, bool flipped,
                                                         appkit::GraphicsContext& context) const {
  if (!spinning_ && !displayedWhenStopped_) return;
  context.saveGState();
  context.setLineWidth(lineWidth(frame));
  context.setLineCap(appkit::LineCap::Round);
  for (const Spoke& spoke : spokes(frame, flipped)) {
    context.setStrokeColor(appkit::Color{red_, green_, blue_, std::max(0.0, spoke.alpha)});
    context.strokeLine(spoke.from, spoke.to);
  }
  context.restoreGState();
}

} // namespace kit
