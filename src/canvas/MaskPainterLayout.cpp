/*
 * Works out where the picture lies, which scroll bars it needs and what they show, from sizes
 * passed in and with no state kept. Zooming and scrolling produce a new size or coordinate;
 * validateFrame turns the resulting rectangle into bar states and a clipped frame. Its bar values
 * and the knob branches of the scroll methods are inverses and must change together.
 */
#include "canvas/MaskPainterLayout.h"

#include <algorithm>
#include <cmath>

namespace canvas {

using graphics::Point;
using graphics::Rect;
using graphics::Size;

namespace {

// Narrows to float before rounding, so a double just below a half can round up.
double roundSingle(double value) {
  return std::round(float(value));
}

} // namespace

Size MaskPainterLayout::availableSize(const Size& superviewSize) {
  return {superviewSize.width - kReservedWidth, superviewSize.height - kReservedHeight};
}

// The available area inset by 15 on each side: 339 is 309 + 30 and 79 is 49 + 30.
Rect MaskPainterLayout::fitArea(const Size& superviewSize) {
  return {15, 15, superviewSize.width - 339, superviewSize.height - 79};
}

// With a usable length of 600, a picture of 595 fits and one of 596 needs the bar.
bool MaskPainterLayout::needsBar(double pictureLength, const Bar& bar, const Bars& bars) {
  return pictureLength + kFitSlack > bars.usableLength(bar);
}

MaskPainterLayout::Bars MaskPainterLayout::barsForPictureSize(Bars bars, const Size& pictureSize) {
  bars.horizontal.visible =
      bars.horizontal.present && needsBar(pictureSize.width, bars.horizontal, bars);
  bars.vertical.visible =
      bars.vertical.present && needsBar(pictureSize.height, bars.vertical, bars);
  return bars;
}

double MaskPainterLayout::topLimit(const Bars& bars) {
  const Bar& h = bars.horizontal;
  return (h.present && h.visible ? overlap(h) : 0) + kEdgeMargin;
}

Point MaskPainterLayout::clampedOrigin(Point proposed, const Rect& picture, const Size& available,
                                       const Bars& bars) {
  const Bar& h = bars.horizontal;
  const Bar& v = bars.vertical;
  Point origin = picture.origin;
  if (h.present && h.visible) {
    const double right = available.width - kEdgeMargin - (v.present && v.visible ? overlap(v) : 0);
    origin.x = std::min(proposed.x, kEdgeMargin);
    // Applied after the left limit, so the right edge wins if both cannot hold. With right = 990
    // and a width of 1500, a proposed -600 would end at 900 and becomes -510.
    if (origin.x + picture.size.width < right) origin.x = right - picture.size.width;
  }
  if (v.present && v.visible) {
    const double top = available.height - kEdgeMargin;
    // y points up, so this caps the gap under the picture, counted from the horizontal bar if that
    // is visible.
    origin.y = std::min(proposed.y, topLimit(bars));
    if (origin.y + picture.size.height < top) origin.y = top - picture.size.height;
  }
  return origin;
}

MaskPainterLayout::Validation
MaskPainterLayout::validateFrame(const Rect& picture, const Bars& bars, const Size& superviewSize) {
  Rect r{roundSingle(picture.origin.x), roundSingle(picture.origin.y),
         roundSingle(picture.size.width), roundSingle(picture.size.height)};
  const Bar& h = bars.horizontal;
  const Bar& v = bars.vertical;
  const Rect fit = fitArea(superviewSize);
  // Decided afresh from the rounded size; the visible flags passed in are not read here.
  const bool hShown = h.present && needsBar(r.size.width, h, bars);
  const bool vShown = v.present && needsBar(r.size.height, v, bars);
  const double vPrime = vShown ? overlap(v) : 0;
  const double hPrime = hShown ? overlap(h) : 0;

  Validation out;
  if (h.present && !hShown) {
    r.origin.x = roundSingle(fit.origin.x + fit.size.width / 2 - r.size.width / 2);
  } else if (hShown) {
    const double L = bars.usableLength(h);
    // The slack lets a bar be needed while travel is zero or less, hence the test before dividing.
    // With width 1000, L = 600 and vPrime = 12, travel is 412 and x = -196 gives the value 0.5.
    const double travel = (vPrime + r.size.width) - L;
    out.horizontal = {true, L / (r.size.width + vPrime),
                      travel > 0 ? (r.origin.x - kEdgeMargin) / -travel : 0};
  }
  if (v.present && !vShown) {
    r.origin.y = roundSingle(fit.origin.y + fit.size.height / 2 - r.size.height / 2);
  } else if (vShown) {
    const double L = bars.usableLength(v);
    // The value runs against the bar's height: at y = 10 + hPrime the picture's bottom shows and
    // the value is 1; lowering y by travel brings it to 0.
    const double travel = (r.size.height + hPrime) - L;
    out.vertical = {true, L / (r.size.height + hPrime),
                    travel > 0 ? (r.origin.y - kEdgeMargin - hPrime) / travel + 1.0 : 0};
  }
  out.squareVisible = hShown && vShown;
  out.realFrame = r;

  Rect f = r;
  // Cutting at the left or bottom moves the origin and shortens the side by the same amount, so
  // the far edge stays put. This must precede the right and top limits, which are measured from
  // the new origin.
  if (f.origin.x < 0) f.size.width += f.origin.x, f.origin.x = 0;
  if (f.origin.y < hPrime) f.size.height -= hPrime - f.origin.y, f.origin.y = hPrime;
  const double maxX = superviewSize.width - (kReservedWidth + vPrime);
  const double maxY = superviewSize.height - kReservedHeight;
  f.size.width = std::max(0.0, std::min(f.size.width, maxX - f.origin.x));
  f.size.height = std::max(0.0, std::min(f.size.height, maxY - f.origin.y));
  out.frame = f;
  return out;
}

double MaskPainterLayout::zoomedOrigin(double centre, double origin, double oldLength,
                                       double newLength) {
  const double start = roundSingle(centre - newLength / 2);
  if (oldLength <= 0) return start;
  // The point under centre keeps its fraction of the length. With centre 200, origin 100 and a
  // length going from 400 to 800, start is -200 and the result 0; a quarter of 800 is again 200.
  return start + newLength / 2 - newLength * (centre - origin) / oldLength;
}

Size MaskPainterLayout::zoomedSize(const Size& workingSize, double scale) {
  return {roundSingle(workingSize.width * scale), roundSingle(workingSize.height * scale)};
}

double MaskPainterLayout::fitScale(const Size& target, const Size& workingSize) {
  if (workingSize.width <= 0 || workingSize.height <= 0) return 1.0;
  if (workingSize.width <= target.width && workingSize.height <= target.height) return 1.0;
  return std::min(float(target.width / workingSize.width),
                  float(target.height / workingSize.height));
}

MaskPainterLayout::Zoom MaskPainterLayout::actualSize(const Size& workingSize,
                                                      double scaleFactorFromOriginal,
                                                      const Size& photoSize) {
  Zoom zoom{zoomedSize(workingSize, scaleFactorFromOriginal), scaleFactorFromOriginal};
  if (zoom.size.width * zoom.size.height < kLargestActualArea) return zoom;
  const double longSide = std::max(photoSize.width, photoSize.height);
  const double shortSide = std::min(photoSize.width, photoSize.height);
  if (shortSide <= 0 || workingSize.width <= 0) return zoom;
  const double q = longSide / shortSide;
  // The two sides multiply to the cap and their ratio is q. A 4 : 1 photo gives 6324.6 and 25298.2
  // before rounding.
  const double smaller = std::sqrt(kLargestActualArea / q);
  const double larger = q * smaller;
  const bool landscape = photoSize.width >= photoSize.height;
  // Rounded before the scale is taken, so that the scale matches the picture drawn.
  zoom.size = {roundSingle(landscape ? larger : smaller),
               roundSingle(landscape ? smaller : larger)};
  zoom.scale = zoom.size.width / workingSize.width;
  return zoom;
}

std::optional<double> MaskPainterLayout::horizontalScroll(ScrollPart part, double value,
                                                          const Rect& picture,
                                                          const Size& available, const Bars& bars) {
  const Bar& v = bars.vertical;
  const double L = bars.usableLength(bars.horizontal);
  const double W = picture.size.width;
  switch (part) {
  case ScrollPart::IncrementPage: {
    const double right = available.width - kEdgeMargin - (v.present && v.visible ? overlap(v) : 0);
    // Paging forward moves the picture left by one usable length, stopping where its right edge
    // meets the area's.
    const double x = picture.origin.x - L;
    return x + W < right ? right - W : x;
  }
  case ScrollPart::Knob: {
    // Asks needsBar as validateFrame does, so a knob value maps back to the same x: 0.5 in the
    // example there gives -196.
    const double vPrime = v.present && needsBar(picture.size.height, v, bars) ? overlap(v) : 0;
    return kEdgeMargin - value * (W + vPrime - L);
  }
  case ScrollPart::DecrementPage:
    return std::min(kEdgeMargin, picture.origin.x + L);
  case ScrollPart::Other:
    break;
  }
  return std::nullopt;
}

std::optional<double> MaskPainterLayout::verticalScroll(ScrollPart part, double value,
                                                        const Rect& picture, const Size& available,
                                                        const Bars& bars) {
  const Bar& h = bars.horizontal;
  const double L = bars.usableLength(bars.vertical);
  const double H = picture.size.height;
  switch (part) {
  case ScrollPart::IncrementPage:
    // Paging down raises the picture, as y points up.
    return std::min(topLimit(bars), picture.origin.y + L);
  case ScrollPart::Knob: {
    const double hPrime = h.present && needsBar(picture.size.width, h, bars) ? overlap(h) : 0;
    return kEdgeMargin + hPrime - (1 - value) * (H + hPrime - L);
  }
  case ScrollPart::DecrementPage: {
    const double top = available.height - kEdgeMargin;
    const double y = picture.origin.y - L;
    return y + H < top ? top - H : y;
  }
  case ScrollPart::Other:
    break;
  }
  return std::nullopt;
}

} // namespace canvas
