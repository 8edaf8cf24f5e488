/*
 * Shapes, limits and places the crop frame, and turns it into photo pixels, in functions that keep
 * no state. In a corner drag, hitCorner names the handle, frameForMovedCorner builds a frame from
 * the opposite corner, and draggedFrameWithinLimits and frameKeptOnPhoto trim such a frame while
 * that opposite corner stays put. The corner passed to them must be the dragged one throughout.
 * Scale is canvas points per image pixel, so dividing by it gives pixels and it must not be zero.
 */
#include "canvas/CropGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace CropGeometry {

namespace {

constexpr double kSinglePi = 3.1415927410125732;

struct Preset {
  const char* text;
  double width, height;
};
// The position in the table is the preset index used throughout. The first and last entries hold
// zeros because proportionPreset takes their aspect from its arguments.
constexpr Preset kPresets[] = {{"?:?", 0, 0},   {"1:1", 1, 1},   {"2:3", 2, 3},
                               {"3:2", 3, 2},   {"3:4", 3, 4},   {"4:3", 4, 3},
                               {"9:16", 9, 16}, {"16:9", 16, 9}, {"Image Size", 0, 0}};
// Also the upper bound for a valid index, so it must stay the table's last position.
constexpr int kImageSizePreset = 8;

Rect centredOn(Point centre, Size size) {
  return Rect(centre.x - size.width / 2, centre.y - size.height / 2, size.width, size.height);
}

// True when the dragged corner lies on the frame's low-x edge, so that a change of width has to
// move origin.x to keep the opposite edge still.
bool holdsX(Corner corner) {
  return corner == lt || corner == lb;
}

// The same for y: lt and rt are the corners at origin.y, as cornerPositions lays them out.
bool holdsY(Corner corner) {
  return corner == lt || corner == rt;
}

// A free preset or an unset aspect means the sides are independent; the check also keeps divisions
// by an aspect side from meeting zero.
bool holdsAspect(int index, Size aspect) {
  return index != 0 && aspect.width > 0 && aspect.height > 0;
}

// The longest side a crop may have in pixels: the photo's diagonal, never below the
// shortest side (a tiny photo would otherwise have no size that meets both limits).
// None without a photo.
double longestCropSide(double largestCropSide) {
  // A 20 × 20 photo has a diagonal of 28, which is raised to 40. A result of 0 tells callers to
  // apply no upper limit.
  return largestCropSide > 0 ? std::max(largestCropSide, kMinCropSide) : 0;
}

// The larger side set to `longest`, the other following the aspect (or capped by it).
Size cappedSize(Size size, double longest, int index, Size aspect) {
  // With a limit of 500, a 600 × 300 frame becomes 500 × 250 at aspect 2:1, or 500 × 300 when
  // free. Equal sides give a square.
  const bool proportional = holdsAspect(index, aspect);
  if (size.height > size.width)
    return {proportional ? longest * aspect.width / aspect.height : std::min(longest, size.width),
            longest};
  if (size.width > size.height)
    return {longest,
            proportional ? longest * aspect.height / aspect.width : std::min(longest, size.height)};
  return {longest, longest};
}

} // namespace

Corners cornerPositions(const Rect& frame) {
  const double x = frame.origin.x, y = frame.origin.y;
  const double w = frame.size.width, h = frame.size.height;
  // The order must match the Corner enum, because corners are looked up by its values and
  // oppositeCorner steps two places round.
  return {Point{x, y}, Point{x + w, y}, Point{x + w, y + h}, Point{x, y + h}};
}

Rect cornerRect(Point corner) {
  return centredOn(corner, {kCornerHitSide, kCornerHitSide});
}

int hitCorner(const Corners& corners, Point point) {
  // On a small frame the hit squares overlap, and the lowest index wins.
  for (int i = 0; i < 4; ++i)
    if (cornerRect(corners[size_t(i)]).contains(point)) return i;
  return -1;
}

bool proportionPreset(int index, Size photoPixels, Size currentAspect, Proportion& out) {
  if (index < 0 || index > kImageSizePreset) return false;
  out.text = kPresets[index].text;
  if (index == 0)
    out.aspect = currentAspect;
  else if (index == kImageSizePreset)
    out.aspect = photoPixels;
  else
    out.aspect = {kPresets[index].width, kPresets[index].height};
  return true;
}

Rect frameForProportion(const Rect& frame, int index, Size aspect, Size photoPixels, double scale) {
  Point centre{frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
  if (index == 0) return frame;
  if (index == kImageSizePreset)
    return centredOn(centre, {photoPixels.width * scale, photoPixels.height * scale});
  if (aspect.width <= 0 || aspect.height <= 0) return frame;
  const double area = frame.size.width * frame.size.height;
  const double ratio = aspect.width / aspect.height;
  // Follows from area = ratio × height². A 400 × 100 frame at 1:1 has area 40000 and becomes 200 ×
  // 200. A frame without area is returned below, before the division by height.
  const double height = std::sqrt(area / ratio);
  if (height <= 0) return frame;
  return centredOn(centre, {area / height, height});
}

Size constrainedSize(Size size, int index, Size aspect) {
  if (!holdsAspect(index, aspect)) return size;
  // The side that decides ignores the other: 300 × 100 becomes 300 × 200 at 3:2, but about 67 ×
  // 100 at 2:3.
  const double ratio = aspect.width / double(float(aspect.height));
  if (ratio >= 1) return {size.width, size.width / ratio};
  return {ratio * size.height, size.height};
}

Rect frameForMovedCorner(const Corners& corners, Corner corner, Point point, int index,
                         Size aspect) {
  // Sides are measured from this corner towards the dragged one and are signed, so a point pulled
  // past it gives a negative side.
  const Point fixed = corners[size_t(oppositeCorner(corner))];
  Size size;
  switch (corner) {
  case lt:
    size = {fixed.x - point.x, fixed.y - point.y};
    break;
  case rt:
    size = {point.x - fixed.x, fixed.y - point.y};
    break;
  case rb:
    size = {point.x - fixed.x, point.y - fixed.y};
    break;
  case lb:
    size = {fixed.x - point.x, point.y - fixed.y};
    break;
  }
  size = constrainedSize(size, index, aspect);
  const double x = holdsX(corner) ? fixed.x - size.width : fixed.x;
  const double y = holdsY(corner) ? fixed.y - size.height : fixed.y;
  return Rect(x, y, size.width, size.height);
}

Rect draggedFrameWithinLimits(const Rect& frame, Corner corner, double scale,
                              double largestCropSide, int index, Size aspect) {
  const double smallest = kMinCropSide * scale;
  Rect r = frame;
  // Shifts the origin by the change in size where the dragged corner sits on that edge. Dragging
  // lt with x 100 and width 50 raised to 80 moves x to 70, and the far edge stays at 150.
  auto resize = [&](Size size) {
    if (holdsX(corner)) r.origin.x += r.size.width - size.width;
    if (holdsY(corner)) r.origin.y += r.size.height - size.height;
    r.size = size;
  };
  if (r.size.height < smallest) resize({r.size.width, smallest});
  const double longest = double(float(longestCropSide(largestCropSide) * scale));
  if (longest > 0 && (r.size.width >= longest || r.size.height >= longest))
    resize(cappedSize(r.size, longest, index, aspect));
  // Comes last because capping to a narrow aspect can take the width below the minimum.
  if (r.size.width < smallest) resize({smallest, r.size.height});
  return r;
}

Rect drawnFrameWithinLimits(const Rect& frame, double scale, double largestCropSide, int index,
                            Size aspect) {
  const Point centre{frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
  // Limits are tested in whole pixels, so tiny shortfalls pass: 19.8 points at scale 0.5 are 39.6
  // pixels, which round to 40 and leave the side alone.
  const double wp = pixelLength(frame.size.width, scale);
  const double hp = pixelLength(frame.size.height, scale);
  const double max = longestCropSide(largestCropSide);
  const bool proportional = holdsAspect(index, aspect);
  Size size = frame.size;
  if (hp < kMinCropSide) {
    size.height = kMinCropSide * scale;
  } else if (max > 0 && (hp >= max || wp >= max)) {
    const double longest = double(float(max * scale));
    if (hp > wp)
      size = {proportional ? longest * aspect.width / aspect.height
                           : (wp > max ? longest : size.width),
              longest};
    else if (wp > hp)
      size = {longest, proportional ? longest * aspect.height / aspect.width
                                    : (hp > max ? longest : size.height)};
    else
      size = {longest, longest};
  }
  if (wp < kMinCropSide) size.width = kMinCropSide * scale;
  // An unchanged frame skips the recentring, which could add rounding noise to its origin.
  if (size == frame.size) return frame;
  return centredOn(centre, size);
}

Rect frameKeptOnPhoto(const Rect& frame, Corner corner, const Rect& photoFrame, int index,
                      Size aspect) {
  const Point held = cornerPositions(frame)[size_t(oppositeCorner(corner))];
  if (held.x < photoFrame.minX() || held.x > photoFrame.maxX() || held.y < photoFrame.minY() ||
      held.y > photoFrame.maxY())
    return frame;
  // Room runs from the held corner to the photo's edge on the side of the dragged corner.
  const double roomX = holdsX(corner) ? held.x - photoFrame.minX() : photoFrame.maxX() - held.x;
  const double roomY = holdsY(corner) ? held.y - photoFrame.minY() : photoFrame.maxY() - held.y;
  Size size = frame.size;
  if (holdsAspect(index, aspect)) {
    // One factor for both sides keeps the aspect, and the 1.0 prevents growth: 300 × 200 with room
    // 150 × 180 takes 0.5 and becomes 150 × 100.
    const double factor = std::min({1.0, roomX / size.width, roomY / size.height});
    size = {size.width * factor, size.height * factor};
  } else {
    size = {std::min(size.width, roomX), std::min(size.height, roomY)};
  }
  if (size == frame.size) return frame;
  return Rect(holdsX(corner) ? held.x - size.width : held.x,
              holdsY(corner) ? held.y - size.height : held.y, size.width, size.height);
}

Point originKeptOnPhoto(Point origin, Size size, const Rect& photoFrame) {
  // The size test is also a precondition of std::clamp, whose behaviour is undefined when the
  // lower bound exceeds the upper, as it would for a frame wider than the photo.
  if (size.width <= photoFrame.size.width)
    origin.x = std::clamp(origin.x, photoFrame.minX(), photoFrame.maxX() - size.width);
  if (size.height <= photoFrame.size.height)
    origin.y = std::clamp(origin.y, photoFrame.minY(), photoFrame.maxY() - size.height);
  return origin;
}

Point clampedCornerPoint(Point q, const Rect& viewFrame, double bottomPanelHeight) {
  const double margin = kFrameKeepVisible;
  if (q.x - margin < viewFrame.origin.x) q.x = margin;
  if (bottomPanelHeight + viewFrame.origin.y > q.y - margin) q.y = bottomPanelHeight + margin;
  // The upper limits run after the lower ones and so win on a canvas too small for both.
  if (q.x > viewFrame.size.width - margin) q.x = viewFrame.size.width - margin;
  if (q.y > viewFrame.size.height - margin) q.y = viewFrame.size.height - margin;
  return q;
}

Point clampedOrigin(Point o, Size size, const Rect& viewFrame, double bottomPanelHeight,
                    double keepVisible) {
  // Compares the far edge, not the origin: with the canvas at 0, width 300 and 5 points to keep, x
  // -400 is brought back to -295.
  if (viewFrame.origin.x > o.x + size.width - keepVisible) o.x = keepVisible - size.width;
  if (bottomPanelHeight + viewFrame.origin.y > o.y + size.height - keepVisible)
    o.y = keepVisible - size.height + bottomPanelHeight;
  if (o.x > viewFrame.size.width - keepVisible) o.x = viewFrame.size.width - keepVisible;
  if (o.y > viewFrame.size.height - keepVisible) o.y = viewFrame.size.height - keepVisible;
  return o;
}

CropButtonState cropButtonState(double rotationDegrees, bool flipPending, bool haveChanges,
                                const Rect& cropFrame, const Rect& photoFrame) {
  // The fraction is dropped, so a turn of less than one degree counts as none.
  const int32_t degrees = int32_t(rotationDegrees);
  const bool covers = cropFrame.contains(photoFrame);
  CropButtonState state{false, haveChanges};
  if (degrees % 360 != 0 || flipPending) {
    // A pending turn or flip is worth applying even when the frame covers the whole photo and cuts
    // nothing off.
    state.enabled = haveChanges || !covers;
  } else {
    // With no turn or flip, applying is useful just when something is cut off, and the changes
    // flag is cleared.
    state.enabled = !covers;
    state.haveChanges = false;
  }
  if (!covers && !cropFrame.intersects(photoFrame)) state.enabled = false;
  return state;
}

bool isTooLargeToCrop(const Rect& cropFrame, const Rect& photoFrame, double scale) {
  const Rect common = cropFrame.intersection(photoFrame);
  // Deliberately the width halved and the height not scaled: the limit callers rely on.
  return common.size.width / (2 * scale) * common.size.height > kMaxPixels;
}

unsigned pixelLength(double points, double scale) {
  const double pixels = std::round(points / scale);
  // Written as a negation so that NaN gives 0 along with zero and negative lengths. Large values
  // stop at UINT32_MAX because converting an out-of-range double to unsigned is undefined.
  if (!(pixels > 0)) return 0;
  return pixels < double(UINT32_MAX) ? unsigned(pixels) : UINT32_MAX;
}

Rect pixelCropRectangle(const Rect& cropFrame, double scale) {
  const float s = float(scale);
  // Origins are rounded but sizes are cut down: at scale 0.5, x 10.3 gives 20.6 and becomes 21,
  // while width 100.4 gives 200.8 and becomes 200.
  return Rect(
      std::roundf(float(cropFrame.origin.x) / s), std::roundf(float(cropFrame.origin.y) / s),
      std::floor(float(cropFrame.size.width) / s), std::floor(float(cropFrame.size.height) / s));
}

Rect photoPixelCut(const Rect& cropFrame, const Rect& photoFrame, double scale, Size photoPixels) {
  // Converts a canvas coordinate to a pixel edge counted from the photo's own start and held
  // within it. With the photo at 100 and scale 0.5, a crop from 110 to 160 gives edges 20 and 120,
  // so 100 pixels.
  auto edge = [scale](double point, double photoStart, double pixels) {
    return std::clamp(std::round((point - photoStart) / scale), 0.0, pixels);
  };
  const double x0 = edge(cropFrame.minX(), photoFrame.minX(), photoPixels.width);
  const double x1 = edge(cropFrame.maxX(), photoFrame.minX(), photoPixels.width);
  const double y0 = edge(cropFrame.minY(), photoFrame.minY(), photoPixels.height);
  const double y1 = edge(cropFrame.maxY(), photoFrame.minY(), photoPixels.height);
  // A frame wholly beside the photo has both edges clamped to the same end, which leaves no width
  // or height.
  if (!(x1 > x0 && y1 > y0)) return Rect();
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

Point photoOriginCoveringFrame(Point origin, Size size, const Rect& cropFrame) {
  // The reverse of originKeptOnPhoto, with the same need for ordered bounds: a photo 500 wide
  // under a frame from 100 to 300 may start anywhere from -200 to 100.
  if (size.width >= cropFrame.size.width)
    origin.x = std::clamp(origin.x, cropFrame.maxX() - size.width, cropFrame.minX());
  if (size.height >= cropFrame.size.height)
    origin.y = std::clamp(origin.y, cropFrame.maxY() - size.height, cropFrame.minY());
  return origin;
}

AffineTransform placementTransform(const Rect& photoFrame, double scale, double width,
                                   double height, double radians) {
  // The frame's origin is divided into pixels, and half the size is added to reach the photo's
  // centre, the point the turn leaves in place.
  return AffineTransform::makeTranslation(photoFrame.origin.x / scale + width / 2,
                                          photoFrame.origin.y / scale + height / 2)
      .rotated(radians)
      .translated(-width / 2, -height / 2);
}

double rotationRadians(double degrees) {
  return degrees / 180 * -kSinglePi;
}

Rect bottomPanelStrip(double bottomPanelHeight) {
  return Rect(0, 0, 2048, bottomPanelHeight);
}

Rect openHandRect(const Rect& photoFrame, const Rect& visible, bool cropOn,
                  double bottomPanelHeight) {
  Rect r = photoFrame;
  if (cropOn) {
    r.origin.y += bottomPanelHeight;
    r.size.height -= bottomPanelHeight;
  } else if (r.size.height > visible.size.height) {
    r = visible;
  }
  // Cuts off what still lies under the panel while the top edge stays: with a panel of 100, y 40
  // and height 500 become y 100 and height 440.
  if (r.intersects(bottomPanelStrip(bottomPanelHeight)) && r.origin.y < bottomPanelHeight) {
    r.size.height -= bottomPanelHeight - r.origin.y;
    r.origin.y = bottomPanelHeight;
  }
  return r;
}

} // namespace CropGeometry
