#pragma once

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Geometry.h"

#include <array>
#include <string>

// The crop tool's arithmetic: the frame's corners and their handles, proportions, the
// size limits, clamping drags to the canvas, the crop button state and the pixel
// rectangle cut out of the photo. All y-up, in canvas points unless told.
namespace CropGeometry {

using graphics::AffineTransform;
using graphics::Point;
using graphics::Rect;
using graphics::Size;

// Smallest crop side in image pixels.
constexpr double kMinCropSide = 40;
// A crop whose area goes above this many pixels is refused.
constexpr double kMaxPixels = 40000000;
// Side of the square round a handle that takes clicks.
constexpr double kCornerHitSide = 40;
// The drawn handle is the hit square inset by this on every side (a 12-point circle).
constexpr double kHandleInset = 14;
// How much of the frame a move keeps on the canvas.
constexpr double kFrameKeepVisible = 5;
constexpr double kPhotoKeepVisible = 100;

enum Corner { lt = 0, rt = 1, rb = 2, lb = 3 };
using Corners = std::array<Point, 4>;

// Corner positions of a frame (x, y, w, h): lt (x, y), rt (x + w, y), rb (x + w, y + h),
// lb (x, y + h).
Corners cornerPositions(const Rect& frame);
constexpr Corner oppositeCorner(Corner corner) {
  return Corner((int(corner) + 2) % 4);
}
// The hit square centred on a corner.
Rect cornerRect(Point corner);
// The first corner (lt, rt, rb, lb) whose hit square holds `point`; -1 for none.
int hitCorner(const Corners& corners, Point point);

// A proportion preset: index 0 free ("?:?"), 1 to 7 fixed ratios, 8 the photo's own.
struct Proportion {
  std::string text;
  Size aspect; // width : height
};
// The preset of `index`; false for an index outside the table. For 0 the aspect is
// `currentAspect` (left as it was); for 8 the photo's pixel size.
bool proportionPreset(int index, Size photoPixels, Size currentAspect, Proportion& out);
// The frame a preset gives: 8 the photo's displayed size, any other index the same area
// at the new aspect; both keep the frame's centre.
Rect frameForProportion(const Rect& frame, int index, Size aspect, Size photoPixels, double scale);

// `size` held to the aspect (index 0 leaves it): aspects at least 1 let the width decide.
Size constrainedSize(Size size, int index, Size aspect);
// The frame after `corner` moved to `point`, the opposite corner held fixed.
Rect frameForMovedCorner(const Corners& corners, Corner corner, Point point, int index,
                         Size aspect);

// The limits a corner drag enforces on `frame`: at least 40 pixels high and wide, at most
// the photo's diagonal, the held corner's far edges kept still.
Rect draggedFrameWithinLimits(const Rect& frame, Corner corner, double scale,
                              double largestCropSide, int index, Size aspect);
// The same limits when the frame is drawn, keeping its centre.
Rect drawnFrameWithinLimits(const Rect& frame, double scale, double largestCropSide, int index,
                            Size aspect);

// `frame`, after `corner` was dragged, shrunk towards its held corner so that it lies on
// the photo (`photoFrame`, the turned photo's bounds), keeping the aspect when one is set.
// A frame whose held corner is off the photo is left as it is.
Rect frameKeptOnPhoto(const Rect& frame, Corner corner, const Rect& photoFrame, int index,
                      Size aspect);
// Where a moved frame of `size` may lie so that it stays on the photo; an axis on which
// the frame is larger than the photo is left free.
Point originKeptOnPhoto(Point origin, Size size, const Rect& photoFrame);

// Where a dragged corner may go: 5 points inside the canvas and above the bottom panel.
Point clampedCornerPoint(Point point, const Rect& viewFrame, double bottomPanelHeight);
// Where a moved frame (or the photo, with a 100-point margin) of `size` may lie so that
// `keepVisible` points of it stay on the canvas and above the bottom panel.
Point clampedOrigin(Point origin, Size size, const Rect& viewFrame, double bottomPanelHeight,
                    double keepVisible);

// Whether Crop can be applied, and whether pending changes still count afterwards.
struct CropButtonState {
  bool enabled = false;
  bool haveChanges = false;
};
CropButtonState cropButtonState(double rotationDegrees, bool flipPending, bool haveChanges,
                                const Rect& cropFrame, const Rect& photoFrame);
// True when the crop would be too large to apply.
bool isTooLargeToCrop(const Rect& cropFrame, const Rect& photoFrame, double scale);

// round(side ÷ scale) of the crop frame.
unsigned pixelLength(double points, double scale);
// The rectangle cut out of the photo, in pixels.
Rect pixelCropRectangle(const Rect& cropFrame, double scale);
// The whole source pixels of an unturned photo of `photoPixels` lying at `photoFrame` that
// `cropFrame` covers (y-up, from the photo's lower-left corner); empty when none. Both
// edges are rounded, so the size is the difference of the rounded edges.
Rect photoPixelCut(const Rect& cropFrame, const Rect& photoFrame, double scale, Size photoPixels);
// Where a photo of `size` dragged under the crop frame may lie so that it covers the frame;
// an axis on which the photo is smaller than the frame is left free.
Point photoOriginCoveringFrame(Point origin, Size size, const Rect& cropFrame);
// Places a w × h photo, turned about its centre by `radians`, where its unturned frame
// `photoFrame` lies on the canvas, in pixels.
AffineTransform placementTransform(const Rect& photoFrame, double scale, double width,
                                   double height, double radians);

// The free rotation angle in radians for `degrees` (clockwise positive on screen).
double rotationRadians(double degrees);

// The canvas strip the bottom panel covers.
Rect bottomPanelStrip(double bottomPanelHeight);
// Where the open hand shows over the photo: its frame less the bottom panel.
Rect openHandRect(const Rect& photoFrame, const Rect& visible, bool cropOn,
                  double bottomPanelHeight);

} // namespace CropGeometry
