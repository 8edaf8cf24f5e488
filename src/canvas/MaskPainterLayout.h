#pragma once

#include "platform/graphics/Geometry.h"

#include <optional>

namespace canvas {

// Where the mask painter's picture sits in its superview and what its two scroll bars show,
// in screen points, y up. The superview keeps a strip at the right (drawing toolbar) and one
// at the top (top bar); the picture scrolls within the rest, the available area. The
// painter view itself covers only the visible part of the picture.
class MaskPainterLayout {
public:
  static constexpr double kReservedWidth = 309, kReservedHeight = 49;
  // The picture may leave at most this gap at the left and bottom, and must reach to within
  // it of the available area's right and top edges while it is larger than the view.
  static constexpr double kEdgeMargin = 10;
  // A visible scroll bar's thickness counts as thickness − this.
  static constexpr double kScrollerOverlap = 3;
  // A picture fits along an axis when its length + this ≤ the bar's usable length.
  static constexpr double kFitSlack = 5;
  // Subtracted from the scroll bars' lengths on current systems.
  static constexpr double kModernWidthMargin = 33.0;
  static constexpr double kZoomStep = 1.15;
  // Zooming out stops when the picture's width or height would be this or less.
  static constexpr double kSmallestZoomedSide = 300;
  // Zoom to actual size is capped at this many square points.
  static constexpr double kLargestActualArea = 160000000.0;

  // One scroll bar as the layout sees it.
  struct Bar {
    bool present = false; // the painter was handed one
    bool visible = false; // not hidden
    double length = 0;    // along its axis
    double thickness = 0; // across it
  };
  struct Bars {
    Bar horizontal, vertical;
    double widthMargin = 0;
    // A bar's length less the margin (L).
    double usableLength(const Bar& bar) const { return bar.length - widthMargin; }
  };

  static graphics::Size availableSize(const graphics::Size& superviewSize);
  // Zoom to fit and centring aim here.
  static graphics::Rect fitArea(const graphics::Size& superviewSize);
  // Whether a picture side needs its bar: it does not fit the bar with the slack to spare.
  static bool needsBar(double pictureLength, const Bar& bar, const Bars& bars);
  // The bars as a picture of this size will show them (visibility only).
  static Bars barsForPictureSize(Bars bars, const graphics::Size& pictureSize);

  // Keeps a proposed picture origin within the edges along each axis whose bar is visible;
  // along an axis whose bar is hidden the picture keeps its current coordinate.
  static graphics::Point clampedOrigin(graphics::Point proposed, const graphics::Rect& picture,
                                       const graphics::Size& available, const Bars& bars);

  struct BarState {
    bool visible = false;
    double knobProportion = 0;
    double value = 0; // 0 at the left, or at the top of the vertical bar
  };
  struct Validation {
    graphics::Rect realFrame; // the whole picture, rounded, centred along fitting axes
    graphics::Rect frame;     // its visible part: the painter view's frame
    BarState horizontal, vertical;
    bool squareVisible = false;
  };
  // A bar the painter was not handed is neither shown nor centred on.
  static Validation validateFrame(const graphics::Rect& picture, const Bars& bars,
                                  const graphics::Size& superviewSize);

  // The origin along one axis after zooming to newLength, keeping the picture point under
  // `centre` in place.
  static double zoomedOrigin(double centre, double origin, double oldLength, double newLength);
  // The working size at this scale, rounded in single precision.
  static graphics::Size zoomedSize(const graphics::Size& workingSize, double scale);
  // 1.0 when the picture fits the target at 1.0, else the smaller ratio (single precision).
  static double fitScale(const graphics::Size& target, const graphics::Size& workingSize);

  struct Zoom {
    graphics::Size size;
    double scale = 1.0;
  };
  // One full-size pixel per point, capped at kLargestActualArea with the photo's proportions.
  static Zoom actualSize(const graphics::Size& workingSize, double scaleFactorFromOriginal,
                         const graphics::Size& photoSize);

  enum class ScrollPart { DecrementPage, Knob, IncrementPage, Other };
  // The new picture x for a horizontal scroll-bar action; none for parts that do nothing.
  static std::optional<double> horizontalScroll(ScrollPart part, double value,
                                                const graphics::Rect& picture,
                                                const graphics::Size& available, const Bars& bars);
  // The new picture y for a vertical scroll-bar action.
  static std::optional<double> verticalScroll(ScrollPart part, double value,
                                              const graphics::Rect& picture,
                                              const graphics::Size& available, const Bars& bars);

private:
  // The thickness a visible bar takes from the picture area.
  static double overlap(const Bar& bar) { return bar.thickness - kScrollerOverlap; }
  static double topLimit(const Bars& bars);
};

} // namespace canvas
