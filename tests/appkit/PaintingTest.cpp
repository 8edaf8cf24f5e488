#include "AppKitTestSupport.h"

#include "platform/appkit/BezierPath.h"
#include "platform/appkit/Gradient.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/LayerHostView.h"
#include "platform/appkit/PartImages.h"
#include "platform/appkit/QtBridge.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace appkit {
namespace {

using testing::pixelYUp;

const Color kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1};

// Draws into a transparent y-up surface and hands back its pixels (straight alpha).
QImage draw(int width, int height, const std::function<void(GraphicsContext&)>& fn,
            bool flipped = false) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    GraphicsContext context(painter, height, flipped);
    context.setShouldAntialias(false);
    fn(context);
  }
  return image.convertToFormat(QImage::Format_ARGB32);
}

QImage grabbed(QWidget& widget) {
  return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

bool is(const QColor& pixel, const Color& color) {
  return std::abs(pixel.redF() - color.r) < 0.02 && std::abs(pixel.greenF() - color.g) < 0.02 &&
         std::abs(pixel.blueF() - color.b) < 0.02 && std::abs(pixel.alphaF() - color.a) < 0.02;
}

ImagePtr swatch(double width, double height, const Color& color) {
  return imageWithColor({width, height}, color);
}

// A swatch whose top half is `top` and bottom half `bottom`: shows which way up it landed.
ImagePtr twoTone(const Color& top, const Color& bottom) {
  return imageWithSize({4, 4}, false, [&](GraphicsContext& context) {
    context.setFillColor(bottom);
    context.fillRect(Rect(0, 0, 4, 2));
    context.setFillColor(top);
    context.fillRect(Rect(0, 2, 4, 2));
  });
}

TEST(Painting, ThreePartImagesPlaceCapsAndFill) {
  const ImagePtr left = swatch(4, 6, kRed), middle = swatch(1, 6, kGreen),
                 right = swatch(3, 6, kBlue);
  QImage horizontal = draw(40, 10, [&](GraphicsContext& context) {
    drawThreePartImage(context, Rect(0, 2, 40, 6), left, middle, right, false,
                       CompositingOperation::SourceOver, 1.0, false);
  });
  EXPECT_TRUE(is(pixelYUp(horizontal, 0, 4), kRed));
  EXPECT_TRUE(is(pixelYUp(horizontal, 3, 4), kRed));
  EXPECT_TRUE(is(pixelYUp(horizontal, 4, 4), kGreen));
  EXPECT_TRUE(is(pixelYUp(horizontal, 36, 4), kGreen));
  EXPECT_TRUE(is(pixelYUp(horizontal, 37, 4), kBlue));
  EXPECT_EQ(pixelYUp(horizontal, 20, 1).alpha(), 0); // below the frame

  const ImagePtr top = swatch(6, 4, kRed), bottom = swatch(6, 3, kBlue);
  QImage vertical = draw(6, 30, [&](GraphicsContext& context) {
    drawThreePartImage(context, Rect(0, 0, 6, 30), top, swatch(6, 1, kGreen), bottom, true,
                       CompositingOperation::SourceOver, 1.0, false);
  });
  EXPECT_TRUE(is(pixelYUp(vertical, 2, 29), kRed)); // the start cap is the top in y-up space
  EXPECT_TRUE(is(pixelYUp(vertical, 2, 26), kRed));
  EXPECT_TRUE(is(pixelYUp(vertical, 2, 25), kGreen));
  EXPECT_TRUE(is(pixelYUp(vertical, 2, 3), kGreen));
  EXPECT_TRUE(is(pixelYUp(vertical, 2, 2), kBlue));

  // "Flipped" pieces are mirrored: a two-tone cap drawn flipped shows its top at the bottom.
  QImage mirrored = draw(4, 4, [&](GraphicsContext& context) {
    drawThreePartImage(context, Rect(0, 0, 4, 4), twoTone(kRed, kBlue), nullptr, nullptr, false,
                       CompositingOperation::SourceOver, 1.0, true);
  });
  EXPECT_TRUE(is(pixelYUp(mirrored, 1, 0), kRed));
  EXPECT_TRUE(is(pixelYUp(mirrored, 1, 3), kBlue));
}

TEST(Painting, NinePartImagesPlaceCornersEdgesAndCentre) {
  const Color colors[9] = {{1, 0, 0, 1},   {0, 1, 0, 1},   {0, 0, 1, 1},
                           {1, 1, 0, 1},   {0, 1, 1, 1},   {1, 0, 1, 1},
                           {0.5, 0, 0, 1}, {0, 0.5, 0, 1}, {0, 0, 0.5, 1}};
  NinePartImages parts{swatch(3, 2, colors[0]), swatch(1, 2, colors[1]), swatch(4, 2, colors[2]),
                       swatch(3, 1, colors[3]), swatch(1, 1, colors[4]), swatch(4, 1, colors[5]),
                       swatch(3, 5, colors[6]), swatch(1, 5, colors[7]), swatch(4, 5, colors[8])};
  QImage image = draw(20, 20, [&](GraphicsContext& context) {
    drawNinePartImage(context, Rect(0, 0, 20, 20), parts, CompositingOperation::SourceOver, 1.0,
                      false);
  });
  // Columns: left 0..2, middle 3..15, right 16..19. Rows (y-up): bottom 0..4, middle 5..17,
  // top 18..19.
  const int xs[3] = {1, 9, 18};
  const int ys[3] = {19, 11, 2}; // top, middle, bottom rows
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      EXPECT_TRUE(is(pixelYUp(image, xs[column], ys[row]), colors[row * 3 + column]))
          << "row " << row << " column " << column;
  EXPECT_TRUE(is(pixelYUp(image, 3, 17), colors[4]));
  EXPECT_TRUE(is(pixelYUp(image, 2, 18), colors[0]));
  EXPECT_TRUE(is(pixelYUp(image, 16, 4), colors[8]));
}

TEST(Painting, DashesClearingArcsAndGradients) {
  QImage dashed = draw(40, 5, [](GraphicsContext& context) {
    BezierPath line = BezierPath::line({0, 2.5}, {40, 2.5});
    line.setLineWidth(3);
    line.setLineDash({6}, 10); // 6 on, 6 off, starting 10 into the pattern
    context.setStrokeColor(kRed);
    line.stroke(context);
  });
  // The phase puts us 4 units into the first gap: off 0..1, on 2..7, off 8..13, on 14..19.
  EXPECT_EQ(pixelYUp(dashed, 0, 2).alpha(), 0);
  EXPECT_TRUE(is(pixelYUp(dashed, 4, 2), kRed));
  EXPECT_EQ(pixelYUp(dashed, 10, 2).alpha(), 0);
  EXPECT_TRUE(is(pixelYUp(dashed, 16, 2), kRed));

  QImage holed = draw(20, 20, [](GraphicsContext& context) {
    context.setFillColor({0, 0, 0, 0.5});
    context.fillRect(Rect(0, 0, 20, 20));
    context.setCompositingOperation(CompositingOperation::Clear);
    context.fillRect(Rect(5, 5, 10, 10));
  });
  EXPECT_EQ(pixelYUp(holed, 10, 10).alpha(), 0);
  EXPECT_EQ(pixelYUp(holed, 2, 2).alpha(), 128);

  QImage arc = draw(20, 20, [](GraphicsContext& context) {
    BezierPath wedge;
    wedge.moveTo({10, 10});
    wedge.appendArc({10, 10}, 9, 0, 90); // counter-clockwise: the upper-right quarter
    wedge.closePath();
    context.setFillColor(kGreen);
    wedge.fill(context);
  });
  EXPECT_TRUE(is(pixelYUp(arc, 14, 14), kGreen));
  EXPECT_EQ(pixelYUp(arc, 14, 6).alpha(), 0);
  EXPECT_EQ(pixelYUp(arc, 6, 14).alpha(), 0);

  QImage ramp = draw(10, 100, [](GraphicsContext& context) {
    Gradient(kRed, kBlue).drawInRect(context, Rect(0, 0, 10, 100), 90);
  });
  EXPECT_GT(pixelYUp(ramp, 5, 2).red(), 240);
  EXPECT_GT(pixelYUp(ramp, 5, 97).blue(), 240);
}

TEST(Painting, ImagesStayUprightWhereAsked) {
  const ImagePtr picture = twoTone(kRed, kBlue);
  QImage plain =
      draw(4, 4, [&](GraphicsContext& context) { context.drawImage(*picture, Rect(0, 0, 4, 4)); });
  EXPECT_TRUE(is(pixelYUp(plain, 1, 3), kRed));
  // In a flipped context the picture shows upside down unless it respects the flip.
  QImage flipped = draw(
      4, 4, [&](GraphicsContext& context) { context.drawImage(*picture, Rect(0, 0, 4, 4)); }, true);
  EXPECT_TRUE(is(pixelYUp(flipped, 1, 3), kBlue));
  QImage respected = draw(
      4, 4,
      [&](GraphicsContext& context) {
        context.drawImage(*picture, Rect(0, 0, 4, 4), {}, CompositingOperation::SourceOver, 1.0,
                          true);
      },
      true);
  EXPECT_TRUE(is(pixelYUp(respected, 1, 3), kRed));
}

TEST(Painting, SourceOutFractionsPatternsAndShadows) {
  // Source-out keeps the drawn picture only where the surface was empty.
  const ImagePtr red = swatch(10, 10, kRed);
  QImage out = draw(20, 10, [&](GraphicsContext& context) {
    context.setFillColor(kBlue);
    context.fillRect(Rect(0, 0, 10, 10));
    context.drawImage(*red, Rect(0, 0, 20, 10), {}, CompositingOperation::SourceOut, 1.0);
  });
  EXPECT_EQ(pixelYUp(out, 5, 5).alpha(), 0);
  EXPECT_TRUE(is(pixelYUp(out, 15, 5), kRed));

  // A part of a picture drawn into a rectangle at a fraction of its opacity.
  const ImagePtr halves = twoTone(kRed, kBlue);
  QImage part = draw(8, 8, [&](GraphicsContext& context) {
    context.drawImage(*halves, Rect(0, 0, 8, 8), Rect(0, 0, 4, 2), CompositingOperation::SourceOver,
                      0.5);
  });
  EXPECT_TRUE(is(pixelYUp(part, 4, 7), Color{0, 0, 1, 0.5})); // the bottom (blue) half only

  // One tile of a pattern starts at the phase, upright.
  QImage tiled = draw(8, 8, [&](GraphicsContext& context) {
    context.fillRectWithPattern(Rect(0, 0, 8, 8), *halves, {0, 0});
  });
  EXPECT_TRUE(is(pixelYUp(tiled, 1, 0), kBlue));
  EXPECT_TRUE(is(pixelYUp(tiled, 1, 3), kRed));
  EXPECT_TRUE(is(pixelYUp(tiled, 5, 4), kBlue));

  // A shadow offset (5, -5) falls right and down in y-up space, whatever the transform.
  QImage shadowed = draw(40, 40, [&](GraphicsContext& context) {
    context.translate(10, 10);
    context.scale(2, 2);
    context.setShadow(Shadow{Color{0, 0, 0, 1}, {5, -5}, 0});
    context.setFillColor(kGreen);
    context.fillRect(Rect(0, 5, 5, 5)); // 10..20 × 20..30 on the surface
  });
  EXPECT_TRUE(is(pixelYUp(shadowed, 15, 25), kGreen));
  EXPECT_TRUE(is(pixelYUp(shadowed, 22, 17), Color{0, 0, 0, 1}));
  EXPECT_EQ(pixelYUp(shadowed, 12, 12).alpha(), 0);
  EXPECT_EQ(pixelYUp(shadowed, 22, 27).alpha(), 0);
}

class FilledView : public View {
public:
  FilledView(const Rect& frame, Color color) : View(frame), color_(color) {}
  void drawRect(const Rect&, GraphicsContext& context) override {
    context.setFillColor(color_);
    context.fillRect(bounds());
  }

private:
  Color color_;
};

TEST(Painting, ViewsAndLayersPaintInZOrder) {
  View root(Rect(0, 0, 40, 20));
  auto* red = new FilledView(Rect(0, 0, 30, 20), kRed);
  auto* green = new FilledView(Rect(10, 0, 30, 20), kGreen);
  root.addSubview(red);
  root.addSubview(green);
  EXPECT_TRUE(is(pixelYUp(grabbed(root), 20, 10), kGreen));
  root.addSubview(green, View::Ordering::Below, red);
  EXPECT_TRUE(is(pixelYUp(grabbed(root), 20, 10), kRed));

  LayerHostView host(Rect(0, 0, 40, 40));
  auto below = Layer::layer();
  below->setFrame(Rect(0, 0, 30, 30));
  below->setBackgroundColor(kRed);
  auto above = Layer::layer();
  above->setFrame(Rect(10, 10, 30, 30));
  above->setBackgroundColor(kBlue);
  host.layer()->addSublayer(below);
  host.layer()->addSublayer(above);
  QImage before = grabbed(host);
  EXPECT_TRUE(is(pixelYUp(before, 20, 20), kBlue));
  EXPECT_TRUE(is(pixelYUp(before, 5, 5), kRed)); // y-up: the red layer sits at the bottom
  below->setZPosition(1);
  EXPECT_TRUE(is(pixelYUp(grabbed(host), 20, 20), kRed));
}

class ShadowedView : public View {
public:
  using View::View;
  void drawRect(const Rect&, GraphicsContext& context) override {
    context.setShadow(Shadow{Color{0, 0, 0, 1}, {5, -5}, 0});
    context.setFillColor(kGreen);
    context.fillRect(Rect(10, 10, 20, 20));
  }
};

TEST(Painting, ShadowsOfSubviewsLandBesideTheirShapes) {
  View root(Rect(0, 0, 100, 100));
  auto* holder = new View(Rect(10, 10, 80, 80));
  root.addSubview(holder);
  holder->addSubview(new ShadowedView(Rect(20, 20, 40, 40)));
  QImage image = grabbed(root);
  // The shape covers 40..60 in the root; its shadow 45..65 × 35..55.
  EXPECT_TRUE(is(pixelYUp(image, 50, 50), kGreen));
  EXPECT_TRUE(is(pixelYUp(image, 62, 38), Color{0, 0, 0, 1}));
  const QColor beside = pixelYUp(image, 42, 37);
  EXPECT_GT(beside.red() + beside.green() + beside.blue(), 200) << beside.name().toStdString();
}

// Each photo the canvas shows is converted once and kept while the photo lives; a photo
// that is gone must not keep its converted copy (as large as the photo) past the next one.
TEST(Painting, AConvertedPictureGoesOnceItsImageIsGone) {
  auto picture = [](uint8_t shade) {
    return graphics::Image::create(8, 8, graphics::PixelLayout::RGBA8, 32,
                                   std::vector<uint8_t>(8 * 32, shade));
  };
  graphics::ImageRef first = picture(40);
  const graphics::ImageRef next = picture(90); // made first: never at the same address
  const QImage shown = toQImage(*first);
  EXPECT_EQ(toQImage(*first).constBits(), shown.constBits()); // converted once
  EXPECT_FALSE(shown.isDetached());

  first.reset();
  toQImage(*next);
  EXPECT_TRUE(shown.isDetached()) << "the converted copy outlived its image";
}

} // namespace
} // namespace appkit
