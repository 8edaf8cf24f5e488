/*
 * Paints its bounds black at an opacity held between 0 and 1; changing the opacity asks for a
 * redraw.
 */
#include "platform/appkit/DimmingView.h"

#include "platform/appkit/GraphicsContext.h"

#include <algorithm>

namespace appkit {

DimmingView::DimmingView(const Rect& frame, double darkness)
    : View(frame), darkness_(std::clamp(darkness, 0.0, 1.0)) {}

void DimmingView::setDarkness(double darkness) {
  // Out-of-range values are pulled in: 2.5 becomes 1.
  darkness_ = std::clamp(darkness, 0.0, 1.0);
  setNeedsDisplay();
}

void DimmingView::drawRect(const Rect&, GraphicsContext& context) {
  context.setFillColor({0, 0, 0, darkness_});
  context.fillRect(bounds());
}

} // namespace appkit
