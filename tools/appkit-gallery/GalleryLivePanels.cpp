/*
 * Builds the gallery panels whose samples are live objects: a layer tree, cursors, image views,
 * and text with a dimming overlay. Each function fills a panel from makePanel and returns it. The
 * layer, alpha and text colour samples start 1-second animations while the panel is being built,
 * and their captions describe the state at 0.5 s, so durations, timing and captions must be
 * changed together.
 */
#include "GalleryArt.h"
#include "GalleryPanel.h"
#include "GalleryPanels.h"
#include "SketchView.h"

#include "platform/appkit/AnimationContext.h"
#include "platform/appkit/AnimationGroup.h"
#include "platform/appkit/BasicAnimation.h"
#include "platform/appkit/Cursor.h"
#include "platform/appkit/DimmingView.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/LayerHostView.h"
#include "platform/appkit/QtBridge.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/Transaction.h"
#include "platform/appkit/ViewAnimator.h"

#include <cmath>
#include <cstdio>

using namespace appkit;

namespace gallery {
namespace {

// With linear timing, half the time is exactly half the change. The captions that say "half way"
// or "45°" depend on it.
const TimingFunction kLinear(TimingFunction::Name::Linear);

// An empty `fill` leaves the layer without a background, as the outlines and the picture layer
// need.
std::shared_ptr<Layer> boxLayer(const Rect& frame, std::optional<Color> fill, double radius = 0) {
  auto layer = Layer::layer();
  layer->setFrame(frame);
  layer->setBackgroundColor(fill);
  layer->setCornerRadius(radius);
  return layer;
}

std::shared_ptr<Layer> ghost(const Rect& frame) {
  auto layer = boxLayer(frame, std::nullopt, 4);
  layer->setBorderWidth(1);
  layer->setBorderColor({0.6, 0.65, 0.8, 1});
  return layer;
}

// A view showing a cursor's picture twice its size with the hot spot marked.
class CursorSwatch : public View {
public:
  CursorSwatch(const Rect& frame, Cursor::Ref cursor) : View(frame), cursor_(std::move(cursor)) {}

  void drawRect(const Rect&, GraphicsContext& c) override {
    const Rect b = bounds();
    c.setFillColor({0.55, 0.6, 0.7, 1});
    c.fillRect(b);
    const auto& image = cursor_->image();
    // Without a picture only the plain background is shown.
    if (!image) return;
    const Size size = image->size();
    // The picture is doubled, so half of its drawn size is the original size, and subtracting that
    // from the middle centres it. A 17-point crop cursor is drawn 34 wide, and its hot spot (8, 8)
    // lands 16 points right of the left edge and 16 below the top.
    const Rect drawn(b.midX() - size.width, b.midY() - size.height, size.width * 2,
                     size.height * 2);
    // Smoothing is off so that the doubled pixels stay sharp.
    c.setImageInterpolation(false);
    c.drawImage(*image, drawn);
    // The hot spot is measured from the picture's top-left corner.
    const Point hot{drawn.minX() + cursor_->hotSpot().x * 2,
                    drawn.maxY() - cursor_->hotSpot().y * 2};
    c.setStrokeColor({1, 0.1, 0.1, 1});
    c.setLineWidth(1);
    c.strokeLine({hot.x - 5, hot.y}, {hot.x + 5, hot.y});
    c.strokeLine({hot.x, hot.y - 5}, {hot.x, hot.y + 5});
  }

  // Hovering the swatch shows the cursor itself.
  void resetCursorRects() override { addCursorRect(bounds(), cursor_); }

private:
  Cursor::Ref cursor_;
};

} // namespace

View* layersPanel(const Rect& frame) {
  View* panel = makePanel(frame, "Layer tree at 0.5 s of a 1 s animation");
  const Rect area = contentArea(*panel).inset(10, 8);
  auto* host = new LayerHostView(area);
  panel->addSubview(host);
  const std::shared_ptr<Layer>& root = host->layer();
  root->setBackgroundColor(Color{0.14, 0.16, 0.22, 1});
  root->setCornerRadius(10);
  root->setBorderWidth(2);
  root->setBorderColor({0.4, 0.45, 0.6, 1});
  // Cuts sublayers off at the root's own edge.
  root->setMasksToBounds(true);

  // Start and end places of the moving square, as outlines.
  root->addSublayer(ghost(Rect(20, 90, 44, 44)));
  root->addSublayer(ghost(Rect(area.size.width - 64, 90, 44, 44)));
  auto mover = boxLayer(Rect(20, 90, 44, 44), Color{0.96, 0.55, 0.12, 1}, 6);
  mover->setBorderWidth(2);
  mover->setBorderColor(Color::white());
  root->addSublayer(mover);

  auto fader = boxLayer(Rect(20, 16, 90, 60), std::nullopt, 0);
  fader->setContents(samplePicture()->CGImage());
  fader->setBorderWidth(1);
  fader->setBorderColor(Color::white());
  root->addSublayer(fader);

  auto back = boxLayer(Rect(140, 20, 50, 50), Color{0.3, 0.6, 0.95, 1}, 8);
  // A radius of 25 on a 50-point square makes a circle.
  auto front = boxLayer(Rect(165, 35, 50, 50), Color{0.3, 0.8, 0.45, 1}, 25);
  front->setShadowOpacity(0.8);
  front->setShadowOffset({3, -3});
  front->setShadowRadius(3);
  back->setZPosition(1); // added first, drawn on top
  root->addSublayer(back);
  root->addSublayer(front);

  // Duration and timing apply to the changes made up to commit(); the set-up above stays outside.
  Transaction::begin();
  Transaction::setAnimationDuration(1.0);
  Transaction::setAnimationTimingFunction(kLinear);
  auto move = BasicAnimation::animationWithKeyPath("position");
  // Positions are centres: the square starts at (42, 112), which is 20 + 22 and 90 + 22, and ends
  // over the second outline, whose centre is 22 right of width - 64.
  move->setToValue(Point{area.size.width - 42, 112});
  auto spin = BasicAnimation::animationWithKeyPath("transform.rotation");
  spin->setFromValue(0.0);
  // A quarter turn in radians, hence 45° at half time.
  spin->setToValue(M_PI / 2);
  // Neither the group nor its two parts set a duration; they rely on the transaction's 1 s.
  AnimationGroup group;
  group.setAnimations({move, spin});
  // Gives the layer itself the same end point as the movement, so the two agree when the animation
  // is over. The rotation exists only in the group.
  mover->setPosition({area.size.width - 42, 112});
  mover->addAnimation(group, "frame");
  fader->setOpacity(0.0); // implicit: animates from what is shown
  Transaction::commit();

  addCaption(*host, Rect(20, 148, 150, 14), "moved half way, turned 45°", 10, {0.85, 0.88, 1, 1});
  addCaption(*host, Rect(112, 2, 170, 14), "fade at 0.5     blue (z 1) over green", 10,
             {0.85, 0.88, 1, 1});
  return panel;
}

View* cursorsPanel(const Rect& frame) {
  View* panel = makePanel(frame, "Cursors from images (red cross: hot spot)");
  const Rect area = contentArea(*panel);
  struct Sample {
    Cursor::Ref cursor;
    const char* caption;
  };
  // Each hot spot is the middle of its picture: 20 of 40, 19 of 38, and 8 in the 17-point crop
  // cursors. A change of picture size needs a new hot spot.
  const Sample samples[] = {
      {Cursor::create(brushCursorImage(40), {20, 20}), "brush 40 pt (20, 20)"},
      {Cursor::create(targetCursorImage(), {19, 19}), "target (19, 19)"},
      {Cursor::create(cropCursorImage(true), {8, 8}), "crop left (8, 8)"},
      {Cursor::create(cropCursorImage(false), {8, 8}), "crop right (8, 8)"},
  };
  const double width = (area.size.width - 20) / 2;
  // Fills two columns, upper row first: i = 3 gives the right column and y 8. The limit must match
  // the number of samples.
  for (int i = 0; i < 4; ++i) {
    const double x = 10 + (i % 2) * width;
    const double y = i < 2 ? area.size.height - 92 : 8;
    panel->addSubview(new CursorSwatch(Rect(x + 4, y + 16, width - 8, 66), samples[i].cursor));
    addCaption(*panel, Rect(x + 4, y, width - 8, 14), samples[i].caption);
  }
  return panel;
}

View* imageViewsPanel(const Rect& frame) {
  View* panel = makePanel(frame, "Image views and alpha");
  const Rect area = contentArea(*panel);
  const auto picture = samplePicture();
  struct Mode {
    ImageScaling scaling;
    const char* caption;
  };
  const Mode modes[] = {{ImageScaling::ProportionallyDown, "proportionally down"},
                        {ImageScaling::AxesIndependently, "axes independently"},
                        {ImageScaling::None, "none (clipped)"}};
  for (int i = 0; i < 3; ++i) {
    const Rect box(10 + i * 92, area.size.height - 88, 86, 70);
    panel->addSubview(new SketchView(box, [](GraphicsContext& c, const Rect& b) {
      c.setFillColor({0.9, 0.9, 0.93, 1});
      c.fillRect(b);
    }));
    // The inset leaves 80 × 64 for a 120 × 80 picture. Scaled down in proportion it becomes 80 ×
    // 53.3; with independent axes it fills the view and is distorted; unscaled it is larger than
    // the view and gets clipped.
    auto* view = new ImageView(box.inset(3, 3));
    view->setImage(picture);
    view->setImageScaling(modes[i].scaling);
    panel->addSubview(view);
    addCaption(*panel, Rect(box.minX(), box.maxY() + 1, 90, 14), modes[i].caption, 9);
  }
  const double alphas[] = {1.0, 0.6, 0.3};
  for (int i = 0; i < 3; ++i) {
    auto* swatch =
        new SketchView(Rect(10 + i * 56, 22, 50, 50), [](GraphicsContext& c, const Rect& b) {
          c.setFillColor({0.2, 0.45, 0.85, 1});
          c.fillRect(b);
        });
    // The block paints an opaque blue; the transparency comes from the view.
    swatch->setAlphaValue(alphas[i]);
    panel->addSubview(swatch);
    char caption[32];
    std::snprintf(caption, sizeof caption, "alpha %.1f", alphas[i]);
    addCaption(*panel, Rect(10 + i * 56, 6, 56, 14), caption, 9);
  }
  auto* fading = new SketchView(Rect(190, 22, 96, 50), [](GraphicsContext& c, const Rect& b) {
    c.setFillColor({0.85, 0.3, 0.3, 1});
    c.fillRect(b);
  });
  panel->addSubview(fading);
  AnimationContext::runAnimationGroup([&](AnimationContext& context) {
    context.setDuration(1.0);
    context.setTimingFunction(kLinear);
    // Going through animator() makes the change run over the context's duration; set directly on
    // the view, the alpha would be 0 at once.
    fading->animator().setAlphaValue(0.0);
  });
  addCaption(*panel, Rect(190, 6, 100, 14), "animator 1 → 0 at 0.5 s", 9);
  return panel;
}

View* textPanel(const Rect& frame) {
  View* panel = makePanel(frame, "Text, animated colour, dimming");
  const Rect area = contentArea(*panel);
  const double top = area.size.height;
  TextField* big = addCaption(*panel, Rect(10, top - 30, 270, 24), "Helvetica 16, left", 16,
                              {0.1, 0.1, 0.15, 1});
  // Replaces the caption's font with a named one at the same size of 16.
  big->setFont(Font::fontWithName("Helvetica", 16));
  TextField* centred =
      addCaption(*panel, Rect(10, top - 54, 270, 18), "centred, grey", 12, {0.5, 0.5, 0.5, 1});
  centred->setAlignment(TextAlignment::Center);
  TextField* wrapped =
      addCaption(*panel, Rect(10, top - 96, 160, 40),
                 "A label wraps at its width and is laid out from its top edge.", 10);
  // The background makes the field's frame visible, so that wrapping and the start at the top edge
  // can be judged.
  wrapped->setDrawsBackground(true);
  wrapped->setBackgroundColor({1, 0.97, 0.85, 1});
  TextField* colour = addCaption(*panel, Rect(180, top - 96, 110, 40),
                                 "text colour black → orange, half way", 11, Color::black());
  AnimationContext::runAnimationGroup([&](AnimationContext& context) {
    context.setDuration(1.0);
    context.setTimingFunction(kLinear);
    // Half way from black this is about (0.5, 0.25, 0).
    colour->animator().setTextColor({1, 0.5, 0, 1});
  });

  auto* field = new TextField(Rect(10, 46, 170, 22));
  field->setEditable(true);
  field->setBordered(true);
  field->setDrawsBackground(true);
  field->setStringValue("editable field");
  panel->addSubview(field);

  auto* under = new SketchView(Rect(190, 10, 96, 58), [](GraphicsContext& c, const Rect& b) {
    c.setFillColor({0.3, 0.7, 0.4, 1});
    c.fillRect(b);
  });
  panel->addSubview(under);
  addCaption(*under, Rect(4, 30, 90, 24), "under the overlay", 10, Color::white());
  // Shares the green view's origin but covers only 60 of its 96 points, so the right part stays
  // undimmed for comparison. It is added after that view in order to lie over it.
  auto* dim = new DimmingView(Rect(190, 10, 60, 58), 0.5);
  panel->addSubview(dim);
  addCaption(*panel, Rect(10, 10, 170, 28), "left part dimmed by a DimmingView (swallows clicks)",
             9);
  return panel;
}

} // namespace gallery
