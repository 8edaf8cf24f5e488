/*
 * Keeps the photo's counts and draws the colour channels as curves sharing one vertical scale, so
 * their heights can be compared. The luminance counts are not drawn; their number limits which
 * bins may set the scale, and without them nothing appears. The colour setters request no redraw,
 * so calling setHistogram after them shows the whole new set.
 */
#include "app/HistogramView.h"

#include "platform/appkit/BezierPath.h"
#include "platform/appkit/GraphicsContext.h"

#include <algorithm>

namespace app {

using appkit::Color;
using appkit::Point;

namespace {

const Color kRedCurve{208 / 255.0, 45 / 255.0, 53 / 255.0, 1};
const Color kGreenCurve{0, 146 / 255.0, 123 / 255.0, 1};
const Color kBlueCurve{17 / 255.0, 87 / 255.0, 132 / 255.0, 1};

} // namespace

HistogramView::HistogramView(const appkit::Rect& frame) : appkit::View(frame) {
  setWantsLayer(true);
  setNeedsDisplay();
}

void HistogramView::setHistogram(Counts counts) {
  histogram_ = std::move(counts);
  setNeedsDisplay();
}

void HistogramView::setOverlayForLeftPosition(float left, float right) {
  // Each end is limited on its own, without checking the distance between them: 0 and 300 become 5
  // and 294.
  overlayLeft_ = std::clamp(left, kOverlayLeftMin, kOverlayLeftMax);
  overlayRight_ = std::clamp(right, kOverlayRightMin, kOverlayRightMax);
  setNeedsDisplay();
}

std::uint64_t HistogramView::histogramScale(const Counts& red, const Counts& green,
                                            const Counts& blue, std::size_t binCount) {
  std::uint64_t largest = 0;
  for (const Counts* counts : {&red, &green, &blue})
    for (std::size_t bin = 1; bin < std::min(binCount, counts->size()); ++bin)
      largest = std::max(largest, (*counts)[bin]);
  return largest;
}

// An all-black or empty photo has no scale: nothing is drawn then.
void HistogramView::drawRect(const appkit::Rect& /*dirtyRect*/, appkit::GraphicsContext& context) {
  const double scale = double(histogramScale(red_, green_, blue_, histogram_.size()));
  if (scale <= 0) return;
  context.saveGState();
  context.setShouldAntialias(true);
  // The colours are opaque, so where curves overlap green covers red and blue covers both.
  drawCurve(context, red_, scale, kRedCurve);
  drawCurve(context, green_, scale, kGreenCurve);
  drawCurve(context, blue_, scale, kBlueCurve);
  context.restoreGState();
}

// Needs a scale above zero, which drawRect ensures. With width 246, height 92 and scale 400, a
// count of 100 in bin 51 lands at x 49.2, y 92 - 23 = 69. Bin 0 has no part in the scale, so its
// point can rise above the view's top. The two bottom corners close the shape along the baseline.
void HistogramView::drawCurve(appkit::GraphicsContext& context, const Counts& counts, double scale,
                              const Color& colour) const {
  const double width = frame().size.width;
  const double height = frame().size.height;
  appkit::BezierPath path;
  path.moveTo(Point(0, height));
  for (std::size_t bin = 0; bin < counts.size(); ++bin)
    path.lineTo(Point(double(bin) * width / 255, height - double(counts[bin]) * height / scale));
  path.lineTo(Point(width, height));
  context.setColor(colour);
  context.fillPath(path);
  context.strokePath(path);
}

} // namespace app
