/*
 * Draws the effect panel's small pictures in code, for when the image library has none under their
 * names. The fixed pictures go through named(), which looks the name up first and draws only on a
 * miss. The collapse arrow is made afresh at each call, because its angle varies. Coordinates lie
 * within each picture's own size, with y growing upward.
 */
#include "app/FilterToolbarIcons.h"

#include "platform/appkit/BezierPath.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageLibrary.h"

#include <cmath>
#include <functional>
#include <numbers>
#include <string>

namespace app {

using appkit::GraphicsContext;
using appkit::Point;
using appkit::Rect;
using appkit::Size;

namespace {

const appkit::Color kInk{0.86, 0.86, 0.88, 1.0};
const appkit::Color kAccent{0.98, 0.76, 0.22, 1.0};

std::shared_ptr<graphics::NSImage> named(const char* name, Size size,
                                         const std::function<void(GraphicsContext&)>& draw) {
  if (auto image = appkit::imageNamed(name)) return image;
  appkit::setImageForName(name, appkit::imageWithSize(size, false, draw));
  // Asks the library again after registering, so the first caller receives what the library now
  // holds under that name.
  return appkit::imageNamed(name);
}

void drawBrush(GraphicsContext& context) {
  context.setStrokeColor(kInk);
  context.setLineWidth(2.5);
  context.strokeLine({7, 7}, {17, 17});
  context.setFillColor(kInk);
  context.fillEllipse(Rect(3, 3, 6, 6));
}

// The two lids run between x 3 and 19 on the line y 11, pulled up to 17 and down to 5 by their
// control points. The pupil spans 8.5 to 13.5 both ways, so it is centred on 11, 11.
void drawEye(GraphicsContext& context, bool crossed) {
  appkit::BezierPath eye;
  eye.moveTo({3, 11});
  eye.curveTo({19, 11}, {7, 17}, {15, 17});
  eye.curveTo({3, 11}, {15, 5}, {7, 5});
  eye.setLineWidth(1.5);
  context.setStrokeColor(crossed ? kAccent : kInk);
  context.strokePath(eye);
  context.setFillColor(crossed ? kAccent : kInk);
  context.fillEllipse(Rect(8.5, 8.5, 5, 5));
  if (crossed) {
    context.setLineWidth(2);
    context.strokeLine({4, 4}, {18, 18});
  }
}

} // namespace

std::shared_ptr<graphics::NSImage> FilterToolbarIcons::apply() {
  return named(kApply, Size(74, 26), [](GraphicsContext& context) {
    context.setFillColor(kAccent);
    context.fillPath(appkit::BezierPath::roundedRect(Rect(1, 1, 72, 24), 5, 5));
    context.drawString("Apply", Rect(0, 5, 74, 17), appkit::Font::boldSystemFontOfSize(12),
                       {0.12, 0.12, 0.12, 1}, appkit::TextAlignment::Center, false);
  });
}

std::shared_ptr<graphics::NSImage> FilterToolbarIcons::crosshair() {
  return named(kCrosshair, Size(20, 20), [](GraphicsContext& context) {
    context.setStrokeColor(kInk);
    context.setLineWidth(1.5);
    context.strokeEllipse(Rect(4, 4, 12, 12));
    // The hairs stop at 7 and start again at 13, which leaves a gap of 6 around the centre at 10.
    // Each one crosses the ring, which spans 4 to 16.
    context.strokeLine({10, 0}, {10, 7});
    context.strokeLine({10, 13}, {10, 20});
    context.strokeLine({0, 10}, {7, 10});
    context.strokeLine({13, 10}, {20, 10});
  });
}

std::shared_ptr<graphics::NSImage> FilterToolbarIcons::drawMask() {
  return named(kDrawMask, Size(22, 22), drawBrush);
}

std::shared_ptr<graphics::NSImage> FilterToolbarIcons::hideMask(bool on) {
  // Each state has its own name; under a shared one, the picture registered first would be
  // returned for both.
  return named(on ? kHideMaskOn : kHideMask, Size(22, 22),
               [on](GraphicsContext& context) { drawEye(context, on); });
}

std::shared_ptr<graphics::NSImage> FilterToolbarIcons::removeFrame() {
  return named(kRemoveFrame, Size(120, 26), [](GraphicsContext& context) {
    context.setStrokeColor(kInk);
    context.setLineWidth(1);
    // The inset of 0.5 keeps the line of width 1 wholly inside the picture: it covers 0 to 1 at
    // the left and 119 to 120 at the right.
    context.strokePath(appkit::BezierPath::roundedRect(Rect(0.5, 0.5, 119, 25), 5, 5));
    context.drawString("Remove Frame", Rect(0, 5, 120, 17), appkit::Font::systemFontOfSize(12),
                       kInk, appkit::TextAlignment::Center, false);
  });
}

std::shared_ptr<graphics::NSImage> FilterToolbarIcons::smallSizeArrow(double degrees) {
  return appkit::imageWithSize(Size(14, 14), false, [degrees](GraphicsContext& context) {
    // The origin moves to the middle of the picture before the turn, so the arrow rotates in
    // place. Degrees become radians: 180 gives pi, and the arrow points down.
    context.translate(7, 7);
    context.rotate(degrees * std::numbers::pi / 180.0);
    appkit::BezierPath arrow;
    arrow.moveTo({-4, -2});
    arrow.lineTo({0, 2.5});
    arrow.lineTo({4, -2});
    arrow.setLineWidth(1.8);
    context.setStrokeColor(kInk);
    context.strokePath(arrow);
  });
}

} // namespace app
