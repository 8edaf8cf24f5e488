/*
 * Paints the gallery's sample images in code. The single-image functions hand imageWithSize a size
 * and a drawing block; panelParts does so for several tiles and gathers them in a NinePartImages.
 * Coordinates run upwards from the lower left. Cap and corner pieces show part of a larger round
 * shape, so their sizes must agree with the centre and edge pieces they are joined to.
 */
#include "GalleryArt.h"

#include "platform/appkit/BezierPath.h"
#include "platform/appkit/Gradient.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageLibrary.h"

#include <cmath>

using namespace appkit;

namespace gallery {
namespace {

const Color kOrange{0.96, 0.55, 0.12, 1};
const Color kCream{1.0, 0.93, 0.78, 1};

ImagePtr solid(Size size, Color color) {
  return imageWithColor(size, color);
}

} // namespace

ImagePtr barLeft() {
  return imageWithSize({12, 24}, false, [](GraphicsContext& c) {
    c.setFillColor(kOrange);
    // A 24-point square with radius 12 is a circle; the 12-point-wide image keeps its left half.
    BezierPath::roundedRect(Rect(0, 0, 24, 24), 12, 12).fill(c);
  });
}

ImagePtr barRight() {
  return imageWithSize({12, 24}, false, [](GraphicsContext& c) {
    c.setFillColor({0.75, 0.35, 0.05, 1});
    // The same circle moved 12 points left, so its right half falls inside the image.
    BezierPath::roundedRect(Rect(-12, 0, 24, 24), 12, 12).fill(c);
  });
}

ImagePtr barCenter() {
  return imageWithSize({6, 24}, false, [](GraphicsContext& c) {
    c.setFillColor(kCream);
    // Cream covers the whole tile, then orange its left 3 points: repeated, this gives stripes
    // with a period of 6.
    c.fillRect(Rect(0, 0, 6, 24));
    c.setFillColor(kOrange);
    c.fillRect(Rect(0, 0, 3, 24));
  });
}

ImagePtr columnTop() {
  return imageWithSize({24, 12}, false, [](GraphicsContext& c) {
    c.setFillColor({0.1, 0.6, 0.6, 1});
    // Starts 12 points below the image, which leaves the upper half of the circle in view.
    BezierPath::roundedRect(Rect(0, -12, 24, 24), 12, 12).fill(c);
  });
}

ImagePtr columnCenter() {
  return imageWithSize({24, 6}, false, [](GraphicsContext& c) {
    c.setFillColor({0.85, 0.95, 0.95, 1});
    c.fillRect(Rect(0, 0, 24, 6));
    c.setFillColor({0.1, 0.6, 0.6, 1});
    c.fillRect(Rect(0, 0, 24, 2));
  });
}

ImagePtr columnBottom() {
  return imageWithSize({24, 12}, false, [](GraphicsContext& c) {
    c.setFillColor({0.45, 0.2, 0.6, 1});
    BezierPath::roundedRect(Rect(0, 0, 24, 24), 12, 12).fill(c);
  });
}

NinePartImages panelParts() {
  auto corner = [](bool top, bool left) {
    return imageWithSize({14, 14}, false, [=](GraphicsContext& c) {
      c.setFillColor({0.2, 0.25, 0.35, 1});
      // The arc's centre lies in the tile corner that faces the panel's middle. For the top left
      // tile that is (14, 0) with the arc from 90° to 180°; for the bottom right one (0, 14) with
      // 270° to 360°.
      const double cx = left ? 14 : 0, cy = top ? 0 : 14;
      BezierPath quarter;
      quarter.moveTo({cx, cy});
      const double start = left ? (top ? 90 : 180) : (top ? 0 : 270);
      quarter.appendArc({cx, cy}, 14, start, start + 90);
      quarter.closePath();
      quarter.fill(c);
    });
  };
  NinePartImages parts;
  parts.topLeft = corner(true, true);
  parts.topRight = corner(true, false);
  parts.bottomLeft = corner(false, true);
  parts.bottomRight = corner(false, false);
  // Edges are 1 point long in the direction they fill and 14 across, to match the corners.
  parts.topEdge = solid({1, 14}, {0.85, 0.3, 0.3, 1});
  parts.bottomEdge = solid({1, 14}, {0.3, 0.65, 0.3, 1});
  parts.leftEdge = solid({14, 1}, {0.3, 0.4, 0.85, 1});
  parts.rightEdge = solid({14, 1}, {0.85, 0.7, 0.2, 1});
  parts.center = imageWithSize({8, 8}, false, [](GraphicsContext& c) {
    c.setFillColor({0.95, 0.95, 0.92, 1});
    c.fillRect(Rect(0, 0, 8, 8));
    c.setFillColor({0.88, 0.88, 0.84, 1});
    c.fillRect(Rect(0, 0, 4, 4));
    c.fillRect(Rect(4, 4, 4, 4));
  });
  return parts;
}

ImagePtr checkerTile() {
  return imageWithSize({16, 16}, false, [](GraphicsContext& c) {
    c.setFillColor({0.8, 0.8, 0.8, 1});
    c.fillRect(Rect(0, 0, 16, 16));
    c.setFillColor({0.55, 0.55, 0.55, 1});
    // Two squares on one diagonal are enough: repeated every 16 points, the tile joins into an
    // unbroken chequerboard.
    c.fillRect(Rect(0, 0, 8, 8));
    c.fillRect(Rect(8, 8, 8, 8));
  });
}

ImagePtr samplePicture() {
  return imageWithSize({120, 80}, false, [](GraphicsContext& c) {
    Gradient({0.98, 0.8, 0.55, 1}, {0.35, 0.6, 0.95, 1}).drawInRect(c, Rect(0, 0, 120, 80), 90);
    c.setFillColor({1, 0.95, 0.5, 1});
    c.fillEllipse(Rect(78, 46, 22, 22));
    BezierPath hills;
    hills.moveTo({0, 0});
    hills.lineTo({0, 30});
    hills.curveTo({60, 22}, {20, 48}, {40, 40});
    hills.curveTo({120, 34}, {85, 5}, {100, 40});
    hills.lineTo({120, 0});
    hills.closePath();
    c.setFillColor({0.2, 0.5, 0.25, 1});
    hills.fill(c);
  });
}

ImagePtr brushCursorImage(double diameter) {
  const double size = std::round(diameter);
  return imageWithSize({size, size}, false, [size](GraphicsContext& c) {
    // Inset by 1 so that the 1.5-wide stroke, which reaches 0.75 outwards, is not cut off at the
    // image edge.
    BezierPath outer = BezierPath::oval(Rect(1, 1, size - 2, size - 2));
    outer.setLineWidth(1.5);
    c.setFillColor({1, 1, 1, 0.15});
    outer.fill(c);
    c.setStrokeColor({1, 1, 1, 0.7});
    outer.stroke(c);
    BezierPath inner = BezierPath::oval(Rect(2, 2, size - 4, size - 4));
    inner.setLineWidth(1.5);
    c.setStrokeColor({0, 0, 0, 0.7});
    inner.stroke(c);
    // For size 40, m is 20: the white bars start at 19 and 17, the black ones at 20 and 18, which
    // leaves a one-point white rim around a black cross 5 points long.
    const double m = std::floor(size / 2);
    c.setFillColor({1, 1, 1, 0.7});
    c.fillRect(Rect(m - 1, m - 3, 3, 7));
    c.fillRect(Rect(m - 3, m - 1, 7, 3));
    c.setFillColor({0, 0, 0, 0.7});
    c.fillRect(Rect(m, m - 2, 1, 5));
    c.fillRect(Rect(m - 2, m, 5, 1));
    // A yellow ring at three quarters of the size: 30 for a 40-point brush, drawn as an oval 28
    // wide starting at 6.
    const double hard = size * 0.75;
    BezierPath core =
        BezierPath::oval(Rect((size - hard) / 2 + 1, (size - hard) / 2 + 1, hard - 2, hard - 2));
    c.setStrokeColor({1, 1, 0, 0.5});
    core.stroke(c);
  });
}

ImagePtr targetCursorImage() {
  return imageWithSize({38, 38}, false, [](GraphicsContext& c) {
    // The wide white ring goes first; the 1.5-wide red one over it leaves 0.75 of white on both
    // sides. The four lines stop 5 points short of the centre (19, 19) and keep it open.
    c.setStrokeColor({1, 1, 1, 0.9});
    c.setLineWidth(3);
    c.strokeEllipse(Rect(7, 7, 24, 24));
    c.setStrokeColor({0.9, 0.1, 0.1, 1});
    c.setLineWidth(1.5);
    c.strokeEllipse(Rect(7, 7, 24, 24));
    c.strokeLine({19, 2}, {19, 14});
    c.strokeLine({19, 24}, {19, 36});
    c.strokeLine({2, 19}, {14, 19});
    c.strokeLine({24, 19}, {36, 19});
  });
}

ImagePtr cropCursorImage(bool left) {
  return imageWithSize({17, 17}, false, [left](GraphicsContext& c) {
    BezierPath arrow;
    // A plain diagonal: `left` runs from (2, 15) down to (15, 2), otherwise it rises from (2, 2)
    // to (15, 15). Ends 2 points from the edge let the round caps of the 4-wide white stroke just
    // fit into 17.
    arrow.moveTo({2.0, left ? 15.0 : 2.0});
    arrow.lineTo({15.0, left ? 2.0 : 15.0});
    arrow.setLineWidth(4);
    arrow.setLineCap(LineCap::Round);
    c.setStrokeColor(Color::white());
    arrow.stroke(c);
    arrow.setLineWidth(2);
    c.setStrokeColor(Color::black());
    arrow.stroke(c);
  });
}

} // namespace gallery
