/*
 * Supplies the tab pictures in an on and an off state. A picture is first looked up by name; if
 * there is none, a small vector drawing in the accent or ink colour is registered under that name,
 * so later requests find it by the same lookup.
 */
#include "app/SuperFilterTabIcons.h"

#include "platform/appkit/BezierPath.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageLibrary.h"

namespace app {

using appkit::GraphicsContext;
using appkit::Rect;
using appkit::Size;

namespace {

const appkit::Color kInk{0.62, 0.62, 0.66, 1.0};
const appkit::Color kAccent{0.98, 0.76, 0.22, 1.0};
constexpr Size kTabSize{40, 28};

// Three slider tracks at y = 7, 14 and 21. The middle knob sits to the right and the other two to
// the left.
void drawAdjusters(GraphicsContext& context) {
  for (int row = 0; row < 3; ++row) {
    const double y = 7 + row * 7;
    context.strokeLine({8, y}, {32, y});
    context.fillEllipse(Rect(row == 1 ? 22 : 11, y - 2.5, 5, 5));
  }
}

void drawLevels(GraphicsContext& context) {
  appkit::BezierPath curve;
  curve.moveTo({7, 5});
  // A hill in steps of 2 points from x = 7 to 33. It climbs to 5 + 6 * 2.6 = 20.6 at i = 6, then
  // falls from 18.2 back to the base line at i = 13.
  for (int i = 0; i <= 13; ++i)
    curve.lineTo({7 + i * 2.0, 5 + (i < 7 ? i * 2.6 : (13 - i) * 2.2)});
  curve.lineTo({33, 5});
  curve.closePath();
  context.fillPath(curve);
}

void drawSharpen(GraphicsContext& context) {
  appkit::BezierPath triangle;
  triangle.moveTo({20, 23});
  triangle.lineTo({30, 5});
  triangle.lineTo({10, 5});
  triangle.closePath();
  triangle.setLineWidth(2);
  context.strokePath(triangle);
}

void drawShadows(GraphicsContext& context) {
  context.setLineWidth(2);
  context.strokeEllipse(Rect(11, 5, 18, 18));
  appkit::BezierPath half;
  half.moveTo({20, 5});
  // The control points at x = 8 take the curve out to (20 + 24 + 24 + 20) / 8 = 11 at mid height,
  // which is the ring's left edge, so the filled half fits the circle.
  half.curveTo({20, 23}, {8, 5}, {8, 23});
  half.closePath();
  context.fillPath(half);
}

} // namespace

const char* SuperFilterTabIcons::imageName(Tab tab, bool on) {
  switch (tab) {
  case Adjust:
    return on ? "adjusters_on" : "adjusters_off";
  case Levels:
    return on ? "levels_on" : "levels_off";
  case Sharpen:
    return on ? "sharpen_on" : "sharpen_off";
  case Shadows:
    return on ? "shadows_on" : "shadows_off";
  }
  return "";
}

std::shared_ptr<graphics::NSImage> SuperFilterTabIcons::image(Tab tab, bool on) {
  const char* name = imageName(tab, on);
  if (auto image = appkit::imageNamed(name)) return image;
  // The drawing block captures tab and on by value, so it doesn't depend on this call still
  // running when it draws. Each state has its own name, which keeps the on and off pictures apart.
  appkit::setImageForName(
      name, appkit::imageWithSize(kTabSize, false, [tab, on](GraphicsContext& context) {
        context.setColor(on ? kAccent : kInk);
        context.setLineWidth(1.5);
        switch (tab) {
        case Adjust:
          drawAdjusters(context);
          break;
        case Levels:
          drawLevels(context);
          break;
        case Sharpen:
          drawSharpen(context);
          break;
        case Shadows:
          drawShadows(context);
          break;
        }
      }));
  return appkit::imageNamed(name);
}

} // namespace app
