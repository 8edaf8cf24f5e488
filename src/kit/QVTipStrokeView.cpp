#include "kit/QVTipStrokeView.h"

#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageLibrary.h"

#include <cmath>

namespace kit {

using appkit::Rect;
using appkit::Size;

Rect QVTipStrokeView::dotRect(const Rect& bounds, Size dotSize) {
  return Rect(0, std::floor(bounds.midY() - dotSize.height / 2), dotSize.width, dotSize.height);
}

Rect QVTipStrokeView::strokeRect(const Rect& bounds, Size dotSize, Size strokeSize,
                                 double backingScaleFactor) {
  const Rect dot = dotRect(bounds, dotSize);
  const double x = dot.maxX() + 5;
  double y = dot.midY() - strokeSize.height / 2;
  if (backingScaleFactor > 1) y += 0.5;
  return Rect(x, y, bounds.maxX() - x, strokeSize.height);
}

void QVTipStrokeView::drawRect(const Rect&, appkit::GraphicsContext& context) {
  const auto dot = appkit::imageNamed(kDotImage);
  const auto stroke = appkit::imageNamed(kStrokeImage);
  if (!dot) return;
  context.drawImage(*dot, dotRect(bounds(), dot->size()));
  if (!stroke) return;
  // The half-point nudge lands on a whole device pixel of the screen the view is on.
  const Rect line = strokeRect(bounds(), dot->size(), stroke->size(), devicePixelRatioF());
  if (line.width() <= 0) return;
  // Mirrored left to right so that the tiling starts at the right end.
  context.saveGState();
  context.translate(line.minX() + line.maxX(), 0);
  context.scale(-1, 1);
  context.fillRectWithPattern(line, *stroke, line.origin);
  context.restoreGState();
}

} // namespace kit
