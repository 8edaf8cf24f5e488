/*
 * Builds the gallery panels that show drawing: view geometry, three-part and nine-part images,
 * paths, and fills. Each panel function gets a titled panel from makePanel, places SketchViews in
 * its contentArea, adds captions and returns the panel. The painting sits in blocks that can run
 * after the function has returned, so they capture by value. Since y grows upwards, rows are often
 * placed by subtracting from the height, and captions repeat those offsets: move a sample and its
 * caption together.
 */
#include "GalleryArt.h"
#include "GalleryPanel.h"
#include "GalleryPanels.h"
#include "SketchView.h"

#include "platform/appkit/BezierPath.h"
#include "platform/appkit/Gradient.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/TextField.h"

#include <cstdio>
#include <vector>

using namespace appkit;

namespace gallery {
namespace {

const Color kInk{0.25, 0.25, 0.3, 1};

std::string pointText(const char* prefix, Point p) {
  // %g drops trailing zeros, so the point {40, 20} with an empty prefix reads "(40, 20)". Longer
  // text is cut to fit the buffer.
  char text[64];
  std::snprintf(text, sizeof text, "%s(%g, %g)", prefix, p.x, p.y);
  return text;
}

// A tinted box with its frame origin written inside.
View* originBox(const Rect& frame, Color fill, const std::string& text) {
  // `fill` is copied into the block because the box is drawn after this function has returned.
  auto* box = new SketchView(frame, [fill](GraphicsContext& c, const Rect& bounds) {
    c.setFillColor(fill);
    c.fillRect(bounds);
  });
  addCaption(*box, Rect(4, 0, frame.size.width - 6, frame.size.height - 4), text, 10, kInk);
  return box;
}

// Marks the frame origin of each view (a point in its superview), converted through the
// window coordinates into its own.
class OriginMarks : public View {
public:
  OriginMarks(const Rect& frame, std::vector<View*> views)
      : View(frame), views_(std::move(views)) {}

  void drawRect(const Rect&, GraphicsContext& c) override {
    c.setFillColor({0.9, 0.1, 0.1, 1});
    for (View* view : views_) {
      // A frame origin is in the superview's coordinates, so the conversion starts there and each
      // view must already have a superview; nullptr means the window. The box at (5, 5) in the
      // flipped view gets its dot near that view's top left: with a stage of height H, at (185, H
      // - 15).
      const Point inWindow = view->superview()->convertPointToView(view->frame().origin, nullptr);
      const Point here = convertPointFromView(inWindow, nullptr);
      c.fillEllipse(Rect(here.x - 3, here.y - 3, 6, 6));
    }
  }

private:
  // Borrowed pointers, read again at every draw: the views must live as long as the marks.
  std::vector<View*> views_;
};

} // namespace

View* geometryPanel(const Rect& frame) {
  View* panel = makePanel(frame, "Views in y-up space (red dot: frame origin)");
  const Rect area = contentArea(*panel).inset(10, 8);
  auto* stage = new SketchView(area, [](GraphicsContext& c, const Rect& bounds) {
    c.setFillColor({0.96, 0.97, 1, 1});
    c.fillRect(bounds);
    c.setStrokeColor({0.75, 0.78, 0.9, 1});
    // Grid lines every 20 points let positions be checked by eye: box A at (40, 20) starts two
    // cells across and one up, box B at (80, 100) four across and five up.
    for (double x = 0; x <= bounds.width(); x += 20)
      c.strokeLine({x, 0}, {x, bounds.height()});
    for (double y = 0; y <= bounds.height(); y += 20)
      c.strokeLine({0, y}, {bounds.width(), y});
    c.setStrokeColor({0.2, 0.3, 0.7, 1});
    c.setLineWidth(2);
    c.strokeLine({0, 0}, {40, 0});
    c.strokeLine({0, 0}, {0, 40});
  });
  panel->addSubview(stage);
  addCaption(*stage, Rect(3, 42, 34, 14), "y up", 9, {0.2, 0.3, 0.7, 1});
  addCaption(*stage, Rect(4, 2, 34, 14), "x →", 9, {0.2, 0.3, 0.7, 1});
  const Point a{40, 20}, b{80, 100};
  View* boxA = originBox(Rect(a, Size{80, 40}), {0.75, 0.88, 1, 1}, pointText("", a));
  View* boxB = originBox(Rect(b, Size{80, 40}), {0.8, 0.95, 0.8, 1}, pointText("", b));
  stage->addSubview(boxA);
  stage->addSubview(boxB);

  // Leaves 20 points below and 10 above in the stage. Its width of 90 holds the 80-wide box with 5
  // on either side. The final `true` makes it flipped.
  auto* flipped = new SketchView(
      Rect(180, 20, 90, area.size.height - 30),
      [](GraphicsContext& c, const Rect& bounds) {
        c.setFillColor({1, 0.95, 0.85, 1});
        c.fillRect(bounds);
      },
      true);
  stage->addSubview(flipped);
  View* boxC = originBox(Rect(5, 5, 80, 40), {1, 0.85, 0.6, 1}, "(5, 5) in flipped");
  flipped->addSubview(boxC);
  addCaption(*flipped, Rect(4, 60, 84, 40), "flipped view: y grows downwards", 9, kInk);
  // Added last so that the dots lie over the boxes, and as large as the stage so that no dot falls
  // outside it. The boxes are in their superviews by now, as drawRect requires.
  stage->addSubview(new OriginMarks(stage->bounds(), {boxA, boxB, flipped, boxC}));
  return panel;
}

View* threePartPanel(const Rect& frame) {
  View* panel = makePanel(frame, "Three-part images");
  const Rect area = contentArea(*panel);
  auto* sketch = new SketchView(area, [](GraphicsContext& c, const Rect& bounds) {
    const ImagePtr left = barLeft(), middle = barCenter(), right = barRight();
    const double top = bounds.height();
    // Two caps of 12 leave 196 points for the centre here, 96 in the 120-wide bar and 36 in the
    // 60-wide one, which is six whole stripes. Rows are 48 apart.
    drawThreePartImage(c, Rect(12, top - 44, 220, 24), left, middle, right, false,
                       CompositingOperation::SourceOver, 1.0, false);
    drawThreePartImage(c, Rect(12, top - 92, 120, 24), left, middle, right, false,
                       CompositingOperation::SourceOver, 0.4, false);
    drawThreePartImage(c, Rect(12, top - 140, 60, 24), left, middle, right, false,
                       CompositingOperation::SourceOver, 1.0, false);
    // The `true` makes the run vertical, with the first picture as the top cap; the 24-point width
    // is that of the column pictures.
    drawThreePartImage(c, Rect(bounds.width() - 44, 12, 24, top - 24), columnTop(), columnCenter(),
                       columnBottom(), true, CompositingOperation::SourceOver, 1.0, false);
  });
  panel->addSubview(sketch);
  // The same height the drawing block reads from its bounds. The first bar's upper edge is at top
  // - 20, so its caption at top - 18 sits 2 points above it.
  const double top = area.size.height;
  addCaption(*sketch, Rect(12, top - 18, 230, 14), "220 wide: caps at their size, centre repeated");
  addCaption(*sketch, Rect(12, top - 66, 230, 14), "120 wide at fraction 0.4");
  addCaption(*sketch, Rect(12, top - 114, 230, 14), "60 wide");
  addCaption(*sketch, Rect(frame.size.width - 112, 20, 64, 28), "vertical: start cap on top");
  return panel;
}

View* ninePartPanel(const Rect& frame) {
  View* panel = makePanel(frame, "Nine-part image");
  const Rect area = contentArea(*panel);
  auto* sketch = new SketchView(area, [](GraphicsContext& c, const Rect& bounds) {
    const NinePartImages parts = panelParts();
    // Keeps a margin of 14 on the left, top and bottom, and ends 14 points before the second panel
    // begins.
    drawNinePartImage(c, Rect(14, 14, bounds.width() - 110, bounds.height() - 28), parts,
                      CompositingOperation::SourceOver, 1.0, false);
    // With 14-point corners, 68 × 90 leaves a centre of 40 × 62: five 8-point tiles across, but
    // not a whole number upwards.
    drawNinePartImage(c, Rect(bounds.width() - 82, 40, 68, 90), parts,
                      CompositingOperation::SourceOver, 1.0, false);
  });
  panel->addSubview(sketch);
  addCaption(*sketch, Rect(34, area.size.height / 2 - 20, 150, 44),
             "corners fixed; top red, bottom green, left blue, right yellow; centre tiled", 10);
  addCaption(*sketch, Rect(frame.size.width - 82, 14, 72, 22), "68 × 90", 10);
  return panel;
}

View* pathsPanel(const Rect& frame) {
  View* panel = makePanel(frame, "Dashes, round caps, arcs, clear blending");
  const Rect area = contentArea(*panel);
  // The crop overlay as the canvas draws it: dimmed outside, a cleared hole, a dashed
  // rule-of-thirds grid with a one-point shadow, round handles.
  const Size overlaySize{170, area.size.height - 30};
  // Painted into an image of its own because Clear erases whatever lies beneath it. Done directly
  // in the sketch, it would cut through the picture and the chequerboard too.
  const auto overlay = imageWithSize(overlaySize, false, [overlaySize](GraphicsContext& c) {
    const Rect crop(30, 22, overlaySize.width - 60, overlaySize.height - 44);
    c.setFillColor({0, 0, 0, 0.55});
    c.fillRect(Rect(0, 0, overlaySize.width, overlaySize.height));
    c.setCompositingOperation(CompositingOperation::Clear);
    c.fillRect(crop);
    // Back to normal blending before the lines and handles, which would otherwise erase as well.
    c.setCompositingOperation(CompositingOperation::SourceOver);
    // White first, then black one point to the right and down. Saving and restoring the state
    // keeps that shift from adding to what is drawn later.
    for (int pass = 0; pass < 2; ++pass) {
      c.saveGState();
      if (pass == 1) c.translate(1, -1);
      c.setStrokeColor(pass == 0 ? Color::white() : Color::black());
      c.strokeRect(crop);
      BezierPath grid;
      for (int i = 1; i <= 2; ++i) {
        // For the 110-wide crop starting at x 30, the vertical lines fall at about 66.7 and 103.3.
        // The width is multiplied before the division, so `i / 3` is never cut to a whole number.
        grid.moveTo({crop.minX() + crop.width() * i / 3, crop.minY()});
        grid.lineTo({crop.minX() + crop.width() * i / 3, crop.maxY()});
        grid.moveTo({crop.minX(), crop.minY() + crop.height() * i / 3});
        grid.lineTo({crop.maxX(), crop.minY() + crop.height() * i / 3});
      }
      // One length serves for both dash and gap, a period of 12. Phase 10 starts inside the gap,
      // so 2 points stay blank before the first dash.
      grid.setLineDash({6}, 10);
      grid.stroke(c);
      c.restoreGState();
    }
    c.setFillColor({1, 0, 0, 1});
    c.fillEllipse(Rect(crop.midX() - 6, crop.midY() - 6, 12, 12));
    // Set after the red centre dot, which stays opaque; the corner handles get half alpha.
    c.setAlpha(0.5);
    c.setFillColor({0, 1, 0, 1});
    c.setStrokeColor(Color::white());
    c.setLineWidth(2);
    for (Point p : {crop.origin, Point{crop.maxX(), crop.minY()}, Point{crop.maxX(), crop.maxY()},
                    Point{crop.minX(), crop.maxY()}}) {
      c.fillEllipse(Rect(p.x - 6, p.y - 6, 12, 12));
      c.strokeEllipse(Rect(p.x - 6, p.y - 6, 12, 12));
    }
  });
  auto* sketch =
      new SketchView(area, [overlay, overlaySize](GraphicsContext& c, const Rect& bounds) {
        const Rect photo(10, 22, overlaySize.width, overlaySize.height);
        // Anchoring the pattern at the photo's origin starts a whole tile in its corner. The inset
        // picture leaves a border of tiles visible.
        c.fillRectWithPattern(photo, *checkerTile(), photo.origin);
        c.drawImage(*samplePicture(), photo.inset(20, 14));
        c.drawImage(*overlay, photo);

        // 10 + 170 + 16 gives 196, the x at which the captions for this column are placed.
        const double x0 = photo.maxX() + 16;
        c.setStrokeColor({0.1, 0.4, 0.8, 1});
        BezierPath caps;
        caps.setLineWidth(8);
        caps.setLineCap(LineCap::Round);
        caps.moveTo({x0, bounds.height() - 26});
        caps.lineTo({bounds.width() - 16, bounds.height() - 26});
        caps.stroke(c);
        BezierPath dotted = BezierPath::line({x0, bounds.height() - 48},
                                             {bounds.width() - 16, bounds.height() - 48});
        dotted.setLineWidth(4);
        dotted.setLineCap(LineCap::Round);
        // Dashes of almost no length are drawn as little more than their round caps: dots about 4
        // points wide, 9 apart.
        dotted.setLineDash({0.01, 9}, 0);
        dotted.stroke(c);
        BezierPath pie;
        const Point centre{x0 + 36, 58};
        pie.moveTo(centre);
        // Starting from the centre makes this a pie: the path runs out to the arc, and closePath
        // brings it back. The quarter from 270° to 360°, at the lower right, stays empty.
        pie.appendArc(centre, 30, 0, 270);
        pie.closePath();
        c.setFillColor({0.96, 0.6, 0.15, 1});
        pie.fill(c);
        c.setStrokeColor({0.5, 0.25, 0, 1});
        pie.setLineWidth(1.5);
        pie.stroke(c);
      });
  panel->addSubview(sketch);
  addCaption(*sketch, Rect(10, 4, 180, 14), "clear-blended hole, dash phase 10");
  addCaption(*sketch, Rect(196, area.size.height - 72, 90, 14), "round caps, dots");
  addCaption(*sketch, Rect(196, 12, 90, 14), "arc 0° → 270° ccw");
  return panel;
}

View* fillsPanel(const Rect& frame) {
  View* panel = makePanel(frame, "Gradients, patterns, shadows, images");
  const Rect area = contentArea(*panel);
  auto* sketch = new SketchView(area, [](GraphicsContext& c, const Rect& bounds) {
    const double top = bounds.height();
    const Gradient warm({0.98, 0.85, 0.3, 1}, {0.85, 0.2, 0.25, 1});
    warm.drawInRect(c, Rect(12, top - 70, 80, 50), 0);
    warm.drawInRect(c, Rect(104, top - 70, 80, 50), 90);
    const Gradient three({{0.2, 0.4, 0.9, 1}, {0.95, 0.95, 1, 1}, {0.2, 0.7, 0.4, 1}});
    three.drawInBezierPath(c, BezierPath::oval(Rect(196, top - 70, 80, 50)), 45);

    // The origin equals the rectangle's corner, so tiles start whole there: five across the 80
    // points, three and three quarters up the 60.
    c.fillRectWithPattern(Rect(12, 18, 80, 60), *checkerTile(), {12, 18});
    // The saved state confines the shadow to the rounded rectangle; without it the picture drawn
    // next would cast one too.
    c.saveGState();
    c.setShadow(Shadow{{0, 0, 0, 0.8}, {5, -5}, 3});
    c.setFillColor({0.3, 0.6, 0.95, 1});
    BezierPath::roundedRect(Rect(108, 24, 70, 50), 8, 8).fill(c);
    c.restoreGState();
    // Part of a picture, from a rectangle into a rectangle, at 70 %.
    c.drawImage(*samplePicture(), Rect(196, 18, 80, 60), Rect(60, 20, 60, 45),
                CompositingOperation::SourceOver, 0.7);
  });
  panel->addSubview(sketch);
  const double top = area.size.height;
  addCaption(*sketch, Rect(12, top - 18, 90, 14), "angle 0°");
  addCaption(*sketch, Rect(104, top - 18, 90, 14), "angle 90°");
  addCaption(*sketch, Rect(196, top - 18, 90, 14), "3 stops in an oval");
  addCaption(*sketch, Rect(12, 2, 90, 14), "pattern");
  addCaption(*sketch, Rect(104, 2, 90, 14), "shadow (5, −5) blur 3");
  addCaption(*sketch, Rect(196, 2, 90, 14), "part at fraction 0.7");
  return panel;
}

} // namespace gallery
