/*
 * Checks an image object that wraps a bitmap or starts blank at a given size, hands out a drawing
 * context through lockFocus, and draws itself into other contexts. Rectangles are y-up while
 * pixel4 counts rows from the top, so the row numbers in the checks look upside down beside the
 * rectangles. What is drawn between lockFocus and unlockFocus is read back through CGImage. The
 * quadrant picture gives each corner its own colour, so a flipped or misplaced source part shows
 * at once.
 */
#include "graphics/GraphicsFixtures.h"

#include "platform/graphics/NSImage.h"

#include <gtest/gtest.h>

using namespace graphics;
using namespace graphicstest;

namespace {

using Bytes4 = std::array<uint8_t, 4>;

// Four 2×2 quadrants (y-up): bottom-left red, bottom-right green, top-left blue, top-right
// white, as R,G,B,A.
ImageRef quadrants() {
  return makeImage(4, 4, PixelLayout::RGBA8, [](int x, int y, int i) {
    const bool top = y < 2, right = x >= 2;
    const Bytes4 colour = top ? (right ? Bytes4{255, 255, 255, 255} : Bytes4{0, 0, 255, 255})
                              : (right ? Bytes4{0, 255, 0, 255} : Bytes4{255, 0, 0, 255});
    return colour[i];
  });
}

} // namespace

TEST(NSImage, SizesAndBitmaps) {
  const ImageRef bitmap = quadrants();
  auto image = NSImage::imageWithCGImage(bitmap);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), (Size{4, 4}));
  EXPECT_EQ(image->CGImage(), bitmap);
  // The size in drawing units is separate from the pixels: going from 4×4 to 2×8 must leave the
  // same bitmap object in place.
  image->setSize(Size{2, 8});
  EXPECT_EQ(image->CGImage(), bitmap);

  EXPECT_FALSE(NSImage::imageWithCGImage(nullptr));
  EXPECT_FALSE(NSImage::imageWithSize(Size{-1, 2}));
  // A zero size is accepted, unlike a negative one, but it has no pixels: the bitmap and the
  // drawing context both come back null, so callers must check them.
  auto empty = NSImage::imageWithSize(Size{0, 0});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->CGImage(), nullptr);
  EXPECT_EQ(empty->lockFocus(), nullptr);
}

TEST(NSImage, LockFocusDrawsOnWhatIsThere) {
  auto image = NSImage::imageWithCGImage(quadrants());
  BitmapContext* focus = image->lockFocus();
  ASSERT_TRUE(focus);
  // A second lockFocus before the unlock gives back the context already open.
  EXPECT_EQ(image->lockFocus(), focus);
  focus->setFillColor(Color::black());
  focus->fillRect(Rect(0, 0, 1, 1));
  image->unlockFocus();

  const ImageRef drawn = image->CGImage();
  ASSERT_TRUE(drawn);
  EXPECT_EQ(image->representations().size(), 1u);
  EXPECT_EQ(pixel4(*drawn, 0, 3), (Bytes4{0, 0, 0, 255}));   // the new black pixel
  EXPECT_EQ(pixel4(*drawn, 1, 3), (Bytes4{255, 0, 0, 255})); // the old red around it
  EXPECT_EQ(pixel4(*drawn, 3, 0), (Bytes4{255, 255, 255, 255}));

  // A fractional width rounds up to whole pixels: 2.5 becomes 3.
  auto blank = NSImage::imageWithSize(Size{2.5, 1});
  ASSERT_TRUE(blank->lockFocus());
  EXPECT_EQ(blank->focusContext()->width(), 3);
  blank->unlockFocus();
  EXPECT_EQ(blank->CGImage()->width(), 3);
}

TEST(NSImage, DrawInRectFromPartWithOperationAndFraction) {
  auto image = NSImage::imageWithCGImage(quadrants());
  auto c = BitmapContext::create(2, 2, PixelLayout::XRGB8);
  // The top-right quadrant (white) fills the whole destination.
  image->drawInRect(*c, Rect(0, 0, 2, 2), Rect(2, 2, 2, 2), CompositingOperation::SourceOver, 1.0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      EXPECT_EQ(pixel4(*c, x, y), (Bytes4{255, 255, 255, 255}));

  // The bottom-left quadrant (red) at half strength over white, on one pixel only.
  image->drawInRect(*c, Rect(1, 1, 1, 1), Rect(0, 0, 2, 2), CompositingOperation::SourceOver, 0.5);
  // Bytes are X,R,G,B with 255 in the unused first one. Half red over white keeps red at 255 and
  // leaves 255 × 0.5 = 127.5, rounded to 128, in green and blue. The y-up square (1, 1) lies in
  // the top row, hence row 0.
  EXPECT_EQ(pixel4(*c, 1, 0), (Bytes4{255, 255, 128, 128}));
  EXPECT_EQ(pixel4(*c, 0, 0), (Bytes4{255, 255, 255, 255}));

  // Copy of a transparent picture replaces what was there.
  auto clear = NSImage::imageWithCGImage(
      makeImage(1, 1, PixelLayout::RGBA8, [](int, int, int) { return uint8_t(0); }));
  auto layer = BitmapContext::create(2, 1, PixelLayout::RGBA8);
  layer->setFillColor(Color::white());
  layer->fillRect(layer->bounds());
  // An empty source rectangle stands for the whole picture. The copy touches just its one-pixel
  // destination, so the white neighbour stays.
  clear->drawInRect(*layer, Rect(0, 0, 1, 1), Rect(), CompositingOperation::Copy, 1.0);
  EXPECT_EQ(pixel4(*layer, 0, 0), (Bytes4{0, 0, 0, 0}));
  EXPECT_EQ(pixel4(*layer, 1, 0), (Bytes4{255, 255, 255, 255}));
  // Stretched too.
  clear->drawInRect(*layer, Rect(0, 0, 2, 1), Rect(), CompositingOperation::Copy, 1.0);
  EXPECT_EQ(pixel4(*layer, 1, 0), (Bytes4{0, 0, 0, 0}));
}

TEST(NSImage, CoverDrawingCentresAndClipsToTheBox) {
  // A 4×2 picture covering a 2×2 box (centred: origin (-1, 0)) shows its middle columns.
  const ImageRef wide = makeImage(4, 2, PixelLayout::XRGB8,
                                  [](int x, int, int i) { return uint8_t(i == 0 ? 255 : x * 60); });
  auto box = NSImage::imageWithSize(Size{2, 2});
  BitmapContext* focus = box->lockFocus();
  focus->clipToRect(Rect(0, 0, 2, 2));
  // The picture starts at -1, so box column x shows picture column x + 1: column 0 gets 1 × 60 =
  // 60 and column 1 gets 2 × 60 = 120.
  NSImage::imageWithCGImage(wide)->drawInRect(*focus, Rect(-1, 0, 4, 2), Rect(),
                                              CompositingOperation::SourceOver, 1.0);
  box->unlockFocus();
  const ImageRef result = box->CGImage();
  EXPECT_EQ(pixel4(*result, 0, 0), (Bytes4{60, 60, 60, 255}));
  EXPECT_EQ(pixel4(*result, 1, 1), (Bytes4{120, 120, 120, 255}));
}
