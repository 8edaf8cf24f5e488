/*
 * Works out where a picture goes on the canvas and how large: scales, frames, zoom limits,
 * rotation matrices and the pan range. The functions keep no state, so a result rests on the
 * arguments alone. To fit a turned picture, fitInArea measures its bounding box, gets a scale from
 * fitScale and centres the unturned size; compareLayout places two pictures side by side in a
 * similar way. Fitting stops at scale 1.0 so that small pictures are not enlarged, except for a
 * compare preview.
 */
#include "canvas/CanvasGeometry.h"

#include <algorithm>
#include <cmath>

namespace CanvasGeometry {

namespace {

constexpr double kPi = 3.1415927;

double roundedPoint(double value) {
  return std::round(float(value));
}

// Divides in single precision, so a ratio carries about seven digits. The length must not be zero;
// callers check that first.
double singleRatio(double available, double length) {
  return double(float(available) / float(length));
}

} // namespace

Rect extraVisibleRect(const Rect& visible, double rightMargin, double bottomMargin,
                      bool compareMode, double bottomPanelHeight) {
  Rect area = visible;
  area.size.width -= rightMargin;
  // With y up, raising the origin by what the height loses keeps the top edge still: 800 high with
  // a margin of 50 becomes 750 from y 50.
  area.size.height -= bottomMargin;
  area.origin.y += bottomMargin;
  if (compareMode) area.size.height -= bottomPanelHeight;
  return area;
}

double fitScale(Size area, Size picture) {
  if (picture.width <= 0 || picture.height <= 0) return 1;
  double rx = singleRatio(area.width - kFitInset, picture.width);
  double ry = singleRatio(area.height - kFitInset, picture.height);
  if (rx > 1.0 && ry > 1.0) return 1.0;
  return std::min(rx, ry);
}

Rect centredFrame(Point centre, Size displayed) {
  // The size stays unrounded, so the frame can sit up to half a point off centre: centre 500 and
  // width 301 give 349.5, rounded to 350.
  return Rect(roundedPoint(centre.x - displayed.width / 2),
              roundedPoint(centre.y - displayed.height / 2), displayed.width, displayed.height);
}

Size rotatedBoundingSize(Size size, double radians) {
  // Degrees and back, as the angle field shows them; a true bounding box so that a free
  // rotation never yields a zero side (and a fit that divides by it).
  double degrees = radians / kPi * 180;
  double angle = degrees * M_PI / 180;
  double c = std::abs(std::cos(angle));
  double s = std::abs(std::sin(angle));
  // Quarter turns must swap sides exactly.
  if (c < 1e-9) c = 0;
  if (s < 1e-9) s = 0;
  // A turn of kPi / 2 comes out as 90 degrees, c drops to 0 and 4000 × 3000 becomes 3000 × 4000.
  return {size.width * c + size.height * s, size.width * s + size.height * c};
}

Fit fitInArea(const Rect& area, Size pixels, double radians) {
  Fit fit;
  if (pixels.width <= 0 || pixels.height <= 0) return fit;
  // The turned box decides the scale, yet the frame keeps the unturned sides: 4000 × 3000 on a
  // quarter turn in an 840 × 840 area scales by 800 / 4000 = 0.2, giving an 800 × 600 frame.
  fit.scale = fitScale(area.size, rotatedBoundingSize(pixels, radians));
  Size displayed{pixels.width * fit.scale, pixels.height * fit.scale};
  fit.frame = centredFrame({area.midX(), area.midY()}, displayed);
  return fit;
}

double zoomedInScale(double scale, double factor) {
  return std::min(1.0, scale * factor);
}

double zoomedOutScale(double scale, double factor) {
  return scale * factor;
}

bool canZoomIn(double scale, Size layerFrameSize) {
  return scale < 1.0 && std::max(layerFrameSize.width, layerFrameSize.height) <= kMaxZoomInSide;
}

bool canZoomOut(Size pixels, double scale) {
  // One side above the limit is enough, and the test precedes the step, so a step may still end
  // below it.
  return pixels.width * scale > kMinZoomOutSide || pixels.height * scale > kMinZoomOutSide;
}

bool canZoomToActualSize(double scale, bool hasPreview) {
  return scale != 1.0 && !hasPreview;
}

bool canZoomToFit(const ZoomToFitQuery& q) {
  double aw = q.visibleSize.width - kFitInset;
  double ah = q.visibleSize.height - kFitInset;
  double w = q.imageSize.width;
  double h = q.imageSize.height;
  bool notFits = aw < w || ah < h;
  if (q.hasPreview || !notFits) return notFits;
  if (!q.autoCenterEnabled || q.rotationAngle != 0) return true;
  // Space left beside the picture at the current scale. It is at fit when one axis is within a
  // point of full and the other has room: 1600 × 1000 at 0.5 in 800 × 600 leaves 0 and 100, so the
  // answer is false.
  float dw = float(aw - w * q.scale);
  float dh = float(ah - h * q.scale);
  bool widthAtFit = std::abs(dw) < 1.0f;
  bool heightAtFit = std::abs(dh) < 1.0f;
  if (dw > 0 && heightAtFit) return false;
  if (dh > 0 && widthAtFit) return false;
  return !(widthAtFit && heightAtFit);
}

double validatedRotationDegree(double d) {
  if (d >= 360)
    d -= 360;
  else if (d <= -360)
    d += 360;
  int turns = 0;
  if (d >= 0) {
    // An exact 90 stays as the remainder and goes through the 15-degree test: 90 gives -90, 100
    // leaves 10 and gives -90, 106 leaves 16 and gives -180.
    while (d > 90) {
      d -= 90;
      ++turns;
    }
    return -(turns + (d > 15 ? 1 : 0)) * 90.0;
  }
  while (d < -90) {
    d += 90;
    ++turns;
  }
  return (turns + (d < -15 ? 1 : 0)) * 90.0;
}

double wrappedFreeRotation(double radians) {
  constexpr double kFullTurn = 6.2831854820251465;
  double degrees = radians / kPi * 180;
  if (degrees > 360) return radians - kFullTurn;
  if (degrees < -360) return radians + kFullTurn;
  return radians;
}

double rotationAngleDegrees(double radians) {
  return -(radians / kPi * 180);
}

AffineTransform rotationRenderTransform(double width, double height, double degrees) {
  // A quarter turn swaps the output's sides, so the centre goes to (height / 2, width / 2). The
  // comparison is exact, so pass whole quarter turns without rounding noise.
  bool quarterTurn = degrees == 90 || degrees == -90 || degrees == 270 || degrees == -270;
  AffineTransform t = quarterTurn ? AffineTransform::makeTranslation(height / 2, width / 2)
                                  : AffineTransform::makeTranslation(width / 2, height / 2);
  t = t.rotated(degrees * M_PI / 180).translated(-width / 2, -height / 2);
  // Quarter turns must move whole pixels exactly: drop the rounding noise of sin and cos.
  for (double* value : {&t.a, &t.b, &t.c, &t.d, &t.tx, &t.ty}) {
    // Halves are kept because odd sizes have their centres at .5; a value such as 0.7071 is too
    // far from a half to be touched.
    double nearest = std::round(*value * 2) / 2;
    if (std::abs(*value - nearest) < 1e-9) *value = nearest;
  }
  return t;
}

AffineTransform freeRotationTransform(double radians, bool flippedVertically,
                                      bool flippedHorizontally) {
  AffineTransform t = AffineTransform::identity().rotated(radians);
  if (flippedVertically) t = t.scaled(1, -1);
  if (flippedHorizontally) t = t.scaled(-1, 1);
  return t;
}

namespace {

Size compareAvailable(const Rect& area) {
  return {area.origin.x + area.size.width * 0.5, area.origin.y + area.size.height};
}

} // namespace

double comparePhotoScale(const Rect& area, Size photo) {
  if (photo.width <= 0 || photo.height <= 0) return 1;
  Size available = compareAvailable(area);
  double rx = singleRatio(available.width - kFitInset, photo.width);
  double ry = singleRatio(available.height - kFitInset, photo.height);
  if (rx >= 1.0 && ry >= 1.0) return 1.0;
  return std::min(rx, ry);
}

// Can exceed 1, unlike comparePhotoScale: a 250 × 200 preview with room to spare gets 4 beside a
// 1000 × 800 photo.
double comparePreviewScale(const Rect& area, Size photo, Size preview) {
  if (preview.width <= 0 || preview.height <= 0) return 1;
  Size available = compareAvailable(area);
  double rx = singleRatio(available.width - kFitInset, preview.width);
  double ry = singleRatio(available.height - kFitInset, preview.height);
  if (rx >= 1.0 && ry >= 1.0) {
    // Room to spare: show the preview at the photo's actual size.
    rx = singleRatio(photo.width, preview.width);
    ry = singleRatio(photo.height, preview.height);
  }
  return double(std::min(float(rx), float(ry)));
}

Rect compareFrame(const Rect& area, bool rightHalf, Size displayed) {
  // The same space the scales are fitted to; on a 1000-wide area at x 0 the two centres fall at
  // 250 and 750.
  Size available = compareAvailable(area);
  Point anchor{area.origin.x + (rightHalf ? area.size.width * 0.5 : 0), area.origin.y};
  return centredFrame({anchor.x + available.width / 2, anchor.y + available.height / 2}, displayed);
}

CompareLayout compareLayout(const Rect& area, Size photo, Size preview) {
  CompareLayout layout;
  layout.photoScale = comparePhotoScale(area, photo);
  layout.photoFrame = compareFrame(
      area, false, {photo.width * layout.photoScale, photo.height * layout.photoScale});
  layout.previewScale = comparePreviewScale(area, photo, preview);
  layout.previewFrame = compareFrame(
      area, true, {preview.width * layout.previewScale, preview.height * layout.previewScale});
  return layout;
}

Point pannedOrigin(const Rect& frame, double deltaX, double deltaY, bool invertedFromDevice,
                   const Rect& viewFrame, double bottomPanelHeight) {
  double sign = invertedFromDevice ? 1 : -1;
  double x = frame.origin.x + deltaX * kPanSpeed * sign;
  double y = frame.origin.y - deltaY * kPanSpeed * sign;
  double w = frame.size.width;
  double h = frame.size.height;
  double keep = kPanKeepVisible;
  if (viewFrame.origin.x > x + w - keep) x = viewFrame.origin.x + keep - w;
  if (viewFrame.origin.y + bottomPanelHeight > y + h - keep)
    y = viewFrame.origin.y + keep - h + bottomPanelHeight;
  // The upper limits come last, so they win when the canvas is too small to meet both.
  if (x > viewFrame.size.width - keep) x = viewFrame.size.width - keep;
  if (y > viewFrame.size.height - keep) y = viewFrame.size.height - keep;
  return {x, y};
}

double largestCropSide(double width, double height) {
  return std::round(std::sqrt(float(width * width + height * height)));
}

} // namespace CanvasGeometry
