/*
 * Draws a track over the full width and, on top of it, a fill whose width is worked out from the
 * value and its limits at each redraw.
 */
#include "kit/LXProgressBar.h"

#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/PartImages.h"

#include <cmath>

namespace kit {

using appkit::Rect;

LXProgressBar::LXProgressBar(const Rect& frame) : View(frame) {}

void LXProgressBar::setDoubleValue(double value) {
  doubleValue_ = value;
  setNeedsDisplay();
}

double LXProgressBar::fillWidth(double value, double minValue, double maxValue, double width) {
  const double v = value - minValue;
  // Written as a negation so that NaN ends here too, along with values at or below the minimum.
  if (!(v > 0)) return 0;
  const double range = maxValue - minValue;
  // A value past the maximum fills the bar; below this line the divisor is positive.
  if (!(range >= v)) return width;
  const double fill = std::roundf(float(v * width / range));
  // For 0 to 100 on a bar 200 wide, 50 gives 100, while 5 gives 10 and is raised to 23.
  return fill < kMinimumFillWidth ? kMinimumFillWidth : fill;
}

void LXProgressBar::drawRect(const Rect&, appkit::GraphicsContext& context) {
  const double W = frame().size.width, H = frame().size.height;
  const auto op = appkit::CompositingOperation::SourceOver;
  appkit::drawThreePartImage(context, Rect(0, 0, W, H), appkit::imageNamed(kTrackLeft),
                             appkit::imageNamed(kTrackCenter), appkit::imageNamed(kTrackRight),
                             false, op, 1.0, isFlipped());
  const double fill = fillWidth(doubleValue_, minValue_, maxValue_, W);
  if (fill <= 0) return;
  appkit::drawThreePartImage(context, Rect(0, 0, fill, H), appkit::imageNamed(kFillLeft),
                             appkit::imageNamed(kFillCenter), appkit::imageNamed(kFillRight), false,
                             op, 1.0, isFlipped());
}

} // namespace kit
