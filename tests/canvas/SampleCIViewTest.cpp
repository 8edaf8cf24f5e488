/*
 * Builds views, paints them off screen with Qt's grab(), and checks what SampleCIView reports and
 * what pixels come out. The source-rectangle tests call a static function and need no view. The
 * drawing tests set state, grab to force a paint, then read lastDraw() or the shot, so an
 * assertion on drawing has to follow a grab. The clone cursor test also goes through the library
 * of named images, where it registers an image first and takes it out at the end.
 */
#include "canvas/SampleCIView.h"

#include "platform/appkit/ImageLibrary.h"
#include "platform/graphics/BitmapContext.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using appkit::Rect;
using canvas::SampleCIView;

// An image of `width` × `height` pixels: blue in its bottom half, green in its top half.
coreimage::CIImageRef twoBandImage(double width, double height) {
  const double half = height / 2;
  // The lambda takes half by value because it can run long after this function has returned.
  return coreimage::CIImage::imageWithExtent(
      Rect(0, 0, width, height), [half](const coreimage::PixelRect& region, float* rgba) {
        for (int row = 0; row < region.height; ++row)
          for (int col = 0; col < region.width; ++col) {
            float* p = rgba + (size_t(row) * region.width + col) * 4;
            // The row is placed in image coordinates, with y going up, so the bands stay put when
            // only part of the image is asked for. At height 30, half is 15: rows 0 to 14 are blue
            // and 15 to 29 green.
            const bool top = region.y + row >= half;
            p[0] = 0;
            p[1] = top ? 1.f : 0.f;
            p[2] = top ? 0.f : 1.f;
            p[3] = 1;
          }
      });
}

class CountingView : public SampleCIView {
public:
  using SampleCIView::SampleCIView;
  // Counting separately from storing the rectangle exposes a repeated report of the same bounds,
  // which lastReported alone would hide.
  void viewBoundsDidChange(const Rect& bounds) override {
    ++boundsChanges;
    lastReported = bounds;
  }
  int boundsChanges = 0;
  Rect lastReported;
};

TEST(SampleCIViewSourceRect, PicksTheVisiblePartInImagePixelsAndTrimsOverhangs) {
  struct Case {
    const char* what;
    Rect extent, frame, realFrame, visible, expected;
  };
  // The larger-picture case: 400 × 320 points show 200 × 160 pixels, two points per pixel. The
  // view's corner (50, 30) lies 30 and 20 points inside the picture at (20, 10), hence pixel (15,
  // 10), and 100 × 60 points become 50 × 30 pixels. In the last case the origin 0.6 becomes 1, so
  // the width must stop at 99 to end at the image's edge, 100.
  const Case cases[] = {
      {"whole image at one pixel per point", Rect(0, 0, 100, 80), Rect(0, 0, 100, 80),
       Rect(0, 0, 100, 80), Rect(0, 0, 100, 80), Rect(0, 0, 100, 80)},
      {"two points per pixel", Rect(0, 0, 100, 80), Rect(0, 0, 200, 160), Rect(0, 0, 200, 160),
       Rect(10, 10, 50, 50), Rect(5, 5, 25, 25)},
      {"view showing part of a larger picture", Rect(0, 0, 200, 160), Rect(50, 30, 100, 60),
       Rect(20, 10, 400, 320), Rect(0, 0, 100, 60), Rect(15, 10, 50, 30)},
      {"rounding past the right and top edges is trimmed", Rect(0, 0, 100, 80), Rect(0, 0, 100, 80),
       Rect(0, 0, 100, 80), Rect(0.6, 0.6, 99.6, 79.6), Rect(1, 1, 99, 79)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SampleCIView::sourceRectForImage(c.extent, c.frame, c.realFrame, c.visible),
              c.expected)
        << c.what;
}

TEST(SampleCIViewSourceRect, DegenerateGeometryGivesAnEmptyRectangle) {
  EXPECT_TRUE(SampleCIView::sourceRectForImage(Rect(0, 0, 0, 0), Rect(0, 0, 10, 10),
                                               Rect(0, 0, 10, 10), Rect(0, 0, 10, 10))
                  .isEmpty());
  // Here the image has pixels but the real frame has no width, so there is no scale from points to
  // pixels.
  EXPECT_TRUE(SampleCIView::sourceRectForImage(Rect(0, 0, 10, 10), Rect(0, 0, 10, 10),
                                               Rect(0, 0, 0, 10), Rect(0, 0, 10, 10))
                  .isEmpty());
}

TEST(SampleCIView, SameImageAgainDoesNotRedisplay) {
  SampleCIView view(Rect(0, 0, 40, 30));
  const auto image = twoBandImage(40, 30);
  view.setImage(image);
  // Painting clears the flag that the first setImage raised; without it the check after the second
  // call could not tell the calls apart.
  view.grab();
  ASSERT_FALSE(view.needsDisplay());
  view.setImage(image);
  EXPECT_FALSE(view.needsDisplay());
  // These pixels are equal but belong to another image object, and the view is marked.
  view.setImageDirtyRect(twoBandImage(40, 30), Rect(0, 0, 5, 5));
  EXPECT_TRUE(view.needsDisplay());
}

TEST(SampleCIView, DrawsTheImageUprightAndLeavesTheBackgroundAloneWithoutOne) {
  QWidget parent;
  parent.resize(40, 30);
  // The parent fills itself red beneath the child, so anything the view cleared would show as a
  // different colour.
  parent.setAutoFillBackground(true);
  QPalette palette;
  palette.setColor(QPalette::Window, Qt::red);
  parent.setPalette(palette);
  auto* view = new SampleCIView(Rect(0, 0, 40, 30));
  // The parent now owns the view and deletes it.
  view->setParent(&parent);

  QImage shot = parent.grab().toImage();
  EXPECT_EQ(shot.pixelColor(20, 15), QColor(Qt::red)) << "no image: nothing cleared";
  EXPECT_TRUE(view->lastDraw().clipped);
  EXPECT_FALSE(view->lastDraw().cleared);
  EXPECT_FALSE(view->lastDraw().drewImage);

  view->setImage(twoBandImage(40, 30));
  shot = parent.grab().toImage();
  // Rows of a QImage run downwards while the image's y runs up: row 25 falls in the blue band
  // below y = 15, and row 4 in the green one.
  EXPECT_EQ(shot.pixelColor(20, 25), QColor(Qt::blue)) << "bottom band at the bottom";
  EXPECT_EQ(shot.pixelColor(20, 4), QColor(Qt::green)) << "top band at the top";
  EXPECT_EQ(view->lastDraw().sourceRect, Rect(0, 0, 40, 30));
}

TEST(SampleCIView, FastDrawUsesTheSmallImageOnlyWhenAsked) {
  SampleCIView view(Rect(0, 0, 40, 30));
  view.setImage(twoBandImage(40, 30));
  view.setAdditionalSmallImage(twoBandImage(20, 15));
  view.grab();
  EXPECT_EQ(view.lastDraw().sourceRect, Rect(0, 0, 40, 30));
  view.setNeedFastDraw(true);
  view.grab();
  // The whole 20 × 15 image is the source although the view is 40 × 30, so the rectangle is in
  // pixels of the image drawn.
  EXPECT_EQ(view.lastDraw().sourceRect, Rect(0, 0, 20, 15));
}

TEST(SampleCIView, ContextUsesTheSharedDefaultPixelFormatUnlessGivenOne) {
  SampleCIView plain(Rect(0, 0, 10, 10));
  EXPECT_EQ(plain.context(), nullptr) << "built lazily";
  plain.grab();
  ASSERT_NE(plain.context(), nullptr);
  EXPECT_EQ(plain.contextPixelFormat(), SampleCIView::defaultPixelFormat());

  SampleCIView own(Rect(0, 0, 10, 10));
  auto format = std::make_shared<canvas::SampleCIPixelFormat>();
  format->layout = graphics::PixelLayout::RGBA8;
  // The format is set before the first grab because that paint builds the context.
  own.setPixelFormat(format);
  own.grab();
  EXPECT_EQ(own.contextPixelFormat(), format);
}

TEST(SampleCIView, ReportsEachBoundsChangeOnce) {
  CountingView view(Rect(0, 0, 30, 20));
  view.grab();
  view.grab();
  // The first paint counts as a change; the second finds the same bounds and adds nothing.
  EXPECT_EQ(view.boundsChanges, 1);
  EXPECT_EQ(view.lastReported, Rect(0, 0, 30, 20));
  view.setFrameSize({50, 20});
  view.grab();
  EXPECT_EQ(view.boundsChanges, 2);
  EXPECT_EQ(view.lastBounds(), Rect(0, 0, 50, 20));
}

TEST(SampleCIView, CloneCursorIsCentredOnThePointAndHides) {
  appkit::setImageForName(SampleCIView::kCloneTargetCursor,
                          appkit::imageWithColor({11, 11}, graphics::Color{1, 1, 1, 1}));
  SampleCIView view(Rect(0, 0, 100, 100));
  view.hideCloneCursor(); // nothing held: no effect
  EXPECT_FALSE(view.isCloneCursorShown());
  view.showCloneCursorAtPoint({50, 40});
  EXPECT_TRUE(view.isCloneCursorShown());
  // Half of 11 is 5.5, so the corner is at (44.5, 34.5), and roundf takes halves away from zero,
  // giving (45, 35).
  EXPECT_EQ(view.cloneCursorRect(), Rect(std::roundf(44.5f), std::roundf(34.5f), 11, 11));
  view.hideCloneCursor();
  EXPECT_FALSE(view.isCloneCursorShown());
  // The name is shared beyond this view, so the entry is removed before other tests run.
  appkit::setImageForName(SampleCIView::kCloneTargetCursor, nullptr);
}

TEST(SampleCIView, ScaledImageKeepsTheImageAtOneAndScalesOtherwise) {
  SampleCIView view;
  const auto image = twoBandImage(40, 30);
  // At scale 1 the very same image object comes back, not merely an equal one.
  EXPECT_EQ(view.scaledImageFromImage(image, 1.0), image);
  EXPECT_EQ(view.scaledImageFromImage(image, 2.0)->extent(), Rect(0, 0, 80, 60));
  const auto same = view.identityFromImage(image);
  EXPECT_EQ(same->extent(), image->extent());
  EXPECT_EQ(view.scaledImageFromImage(nullptr, 2.0), nullptr);
}

} // namespace
