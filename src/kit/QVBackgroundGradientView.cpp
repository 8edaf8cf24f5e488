/*
 * Shades a view from its four edges inward, from quarter-opaque black to clear: in a view 100 wide
 * the left gradient runs from 0 to 70 and the right one from 100 to 30, so the stretch from 30 to
 * 70 gets both.
 */
#include "kit/QVBackgroundGradientView.h"

#include "platform/appkit/Gradient.h"

namespace kit {

using appkit::Point;

QVBackgroundGradientView::QVBackgroundGradientView(const appkit::Rect& frame) : View(frame) {}

void QVBackgroundGradientView::drawRect(const appkit::Rect&, appkit::GraphicsContext& context) {
  const appkit::Rect b = bounds();
  const double x = b.origin.x, y = b.origin.y, w = b.size.width, h = b.size.height;
  const double cx = x + w / 2, cy = y + h / 2;
  const appkit::Gradient edge(appkit::Color{0, 0, 0, 0.25}, appkit::Color::clear());
  edge.drawFromPoint(context, Point(x, cy), Point(cx + 0.2 * w, cy), true, false);
  edge.drawFromPoint(context, Point(x + w, cy), Point(cx - 0.2 * w, cy), false, true);
  edge.drawFromPoint(context, Point(cx, y + h), Point(cx, cy - 0.2 * h), true, false);
  edge.drawFromPoint(context, Point(cx, y), Point(cx, cy + 0.2 * h), false, true);
}

} // namespace kit
