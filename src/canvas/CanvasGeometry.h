#pragma once

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Geometry.h"

// The arithmetic of the photo canvas: fitting, zoom steps, rotation and flips, the
// side-by-side compare layout and panning limits. All y-up, in points unless told.
namespace CanvasGeometry {

using graphics::AffineTransform;
using graphics::Point;
using graphics::Rect;
using graphics::Size;

// Free space kept around a fitted picture, both sides together.
constexpr double kFitInset = 40;
constexpr double kZoomInStep = 1.414214;
constexpr double kZoomOutStep = 0.7071068;
constexpr double kPinchStep = 1.03;
constexpr double kMaxZoomInSide = 10000;
constexpr double kMinZoomOutSide = 300;
constexpr double kPanKeepVisible = 100;
constexpr double kPanSpeed = 2.5;

// The area pictures are fitted into: the visible rectangle less the side and bottom
// panels (and, in compare mode, the bottom content panel).
Rect extraVisibleRect(const Rect& visible, double rightMargin, double bottomMargin,
                      bool compareMode, double bottomPanelHeight);

// Scale that fits `picture` into `area` less the inset; never above 1.0 unless the
// picture fits on both sides, in which case it is exactly 1.0.
double fitScale(Size area, Size picture);
// `displayed` centred on `centre`, its origin rounded to whole points.
Rect centredFrame(Point centre, Size displayed);
// Size of the box a picture of `size` occupies once turned by `radians`.
Size rotatedBoundingSize(Size size, double radians);

// Zoom to fit: the frame of a picture of `pixels` turned by `radians`, and its scale.
struct Fit {
  double scale = 1;
  Rect frame;
};
Fit fitInArea(const Rect& area, Size pixels, double radians);

double zoomedInScale(double scale, double factor);
double zoomedOutScale(double scale, double factor);
bool canZoomIn(double scale, Size layerFrameSize);
bool canZoomOut(Size pixels, double scale);
bool canZoomToActualSize(double scale, bool hasPreview);

struct ZoomToFitQuery {
  Size imageSize;   // the photo object's size
  Size visibleSize; // extraVisibleRect's size
  double scale = 1; // current scale
  bool hasPreview = false;
  bool autoCenterEnabled = false;
  double rotationAngle = 0; // radians
};
bool canZoomToFit(const ZoomToFitQuery& query);

// Committed rotation degrees (counter-clockwise) for a free rotation of `degrees`
// snapped to the nearest quarter turn (beyond 15 degrees rounds up), sign flipped.
double validatedRotationDegree(double degrees);
// A free rotation more than a full turn either way loses one full turn.
double wrappedFreeRotation(double radians);
// The free rotation reported to the user: degrees, opposite sign.
double rotationAngleDegrees(double radians);
// Maps a w × h bitmap turned by `degrees` so that its pixels land at the origin.
AffineTransform rotationRenderTransform(double width, double height, double degrees);
// The transform shown on the photo layer for a free rotation and pending flips.
AffineTransform freeRotationTransform(double radians, bool flippedVertically,
                                      bool flippedHorizontally);

// Side-by-side compare: the photo in the left half, the preview in the right half.
struct CompareLayout {
  double photoScale = 1;
  Rect photoFrame;
  double previewScale = 1;
  Rect previewFrame;
};
double comparePhotoScale(const Rect& area, Size photoPixels);
double comparePreviewScale(const Rect& area, Size photoPixels, Size previewPixels);
Rect compareFrame(const Rect& area, bool rightHalf, Size displayed);
CompareLayout compareLayout(const Rect& area, Size photoPixels, Size previewPixels);

// New origin of a picture frame panned by a scroll of (deltaX, deltaY), kept so that
// at least 100 points of it stay in `viewFrame` (the bottom panel counts as outside).
Point pannedOrigin(const Rect& frame, double deltaX, double deltaY, bool invertedFromDevice,
                   const Rect& viewFrame, double bottomPanelHeight);

// Longest straight line across a photo of w × h pixels (its diagonal), rounded.
double largestCropSide(double width, double height);

} // namespace CanvasGeometry
