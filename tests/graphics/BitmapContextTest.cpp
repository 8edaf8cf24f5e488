/*
 * Draws small images and fills into bitmap contexts and compares the resulting bytes with
 * hand-worked values, with the source's own bytes or with a second drawing. Contexts come from
 * context() or the BitmapContext factories, images from the helpers here and the shared fixtures,
 * and pixel4() reads the memory back. Two coordinate systems meet: drawing uses user space with y
 * growing upwards, while pixel4() counts rows from the top of memory, so user row y of an h-row
 * bitmap is memory row h - 1 - y. Owned buffers start zeroed, so an untouched pixel reads as four
 * zeros, skip byte included.
 */
#include "graphics/GraphicsFixtures.h"

#include "platform/graphics/BitmapContext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <numbers>

using namespace graphics;
using namespace graphicstest;

namespace {

using Bytes4 = std::array<uint8_t, 4>;

// The leading 255 is the skip byte as drawing leaves it, so these constants serve both as source
// pixels and as expected values read back from an XRGB8 context.
const Bytes4 kRed{255, 255, 0, 0}; // XRGB8
const Bytes4 kBlue{255, 0, 0, 255};

// A failed creation is recorded without stopping the test, because gtest's ASSERT macros need a
// function that returns void. The caller then gets the null pointer.
std::unique_ptr<BitmapContext> context(int w, int h, PixelLayout layout = PixelLayout::XRGB8) {
  auto c = BitmapContext::create(w, h, layout);
  EXPECT_TRUE(c);
  return c;
}

// Capturing by reference is sound because makeImage calls the lambda for every byte before it
// returns.
ImageRef solid(int w, int h, Bytes4 xrgb) {
  return makeImage(w, h, PixelLayout::XRGB8, [&](int, int, int i) { return xrgb[i]; });
}

// Black and white squares of one pixel, white at (0, 0).
ImageRef checkerboard(int w, int h) {
  // Both arms of the conditional are int, so the cast gives the lambda the byte type that
  // makeImage expects.
  return makeImage(w, h, PixelLayout::Gray8,
                   [](int x, int y, int) { return uint8_t((x + y) % 2 ? 0 : 255); });
}

// Reads byte 1, which is red in XRGB8. For a grey source the three colour channels are equal, so
// one of them is enough.
uint8_t grey(const BitmapContext& c, int x, int y) {
  return pixel4(c, x, y)[1];
}

} // namespace

TEST(BitmapContextCreate, OwnedBuffersAreZeroedAndBadSizesFail) {
  // The same variable is passed to the failing calls below, so the check for None must come before
  // them.
  BitmapContext::Failure failure{};
  auto c = BitmapContext::create(3, 2, PixelLayout::RGBA16, &failure);
  ASSERT_TRUE(c);
  EXPECT_EQ(failure, BitmapContext::Failure::None);
  EXPECT_TRUE(c->ownsData());
  // Three pixels of four 16-bit components take 3 · 8 = 24 bytes, and the two rows make the 48
  // bytes scanned next.
  EXPECT_EQ(c->bytesPerRow(), 24u);
  EXPECT_TRUE(std::all_of(c->data(), c->data() + 48, [](uint8_t b) { return b == 0; }));

  // The pairs cover a zero side, a negative side, one side over the bound, and two sides that are
  // each below 100001 but multiply to 2.5 billion pixels.
  for (auto [w, h] : {std::pair{0, 5}, {5, -1}, {100001, 1}, {50000, 50000}}) {
    EXPECT_FALSE(BitmapContext::create(w, h, PixelLayout::XRGB8, &failure)) << w << "x" << h;
    EXPECT_EQ(failure, BitmapContext::Failure::InvalidSize);
  }
  uint8_t buffer[16] = {};
  EXPECT_FALSE(BitmapContext::createWithData(nullptr, 2, 2, 8, PixelLayout::XRGB8));
  // Two XRGB8 pixels need 8 bytes per row, so a stride of 7 is one byte short.
  EXPECT_FALSE(BitmapContext::createWithData(buffer, 2, 2, 7, PixelLayout::XRGB8));
  auto over = BitmapContext::createWithData(buffer, 2, 2, 8, PixelLayout::XRGB8);
  ASSERT_TRUE(over);
  EXPECT_FALSE(over->ownsData());
  over->setFillColor(Color::white());
  over->fillRect(Rect(0, 0, 2, 2));
  // Reads the caller's array instead of the context, which shows that drawing goes straight into
  // the supplied memory.
  EXPECT_EQ(pixel4(buffer, 8, 1, 1), (Bytes4{255, 255, 255, 255}));
}

// Draws each 8-bit layout into a context of the same layout and compares memory byte by byte.
// Layouts with alpha also come out unchanged, since source-over onto a zeroed bitmap adds nothing
// to the premultiplied source.
TEST(BitmapContextDraw, OneToOneDrawsAreByteExactAndFillTheSkipByte) {
  for (PixelLayout layout : all8BitLayouts()) {
    const ImageRef source = randomImage8(13, 7, layout, 5);
    auto c = context(13, 7, layout);
    c->drawImage(Rect(0, 0, 13, 7), source);
    const ImageRef expected = source->converted(layout);
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 13 * bytesPerPixel(layout); ++x) {
        const uint8_t got = c->data()[y * c->bytesPerRow() + x];
        uint8_t want = source->row(y)[x];
        const int byte = x % 4;
        // The source's skip bytes are random, but the drawing must store 255 there: byte 0 of a
        // pixel in XRGB8, byte 3 in RGBX8 and BGRX8. Gray8 and the alpha layouts have no such byte
        // and keep the source value.
        if ((layout == PixelLayout::XRGB8 && byte == 0) ||
            ((layout == PixelLayout::RGBX8 || layout == PixelLayout::BGRX8) && byte == 3)) {
          want = 255;
        }
        ASSERT_EQ(got, want) << "layout " << int(layout) << " at " << x << "," << y;
      }
    }
  }
}

TEST(BitmapContextDraw, OpaqueSourcesArriveExactlyInOtherLayouts) {
  const ImageRef source = randomImage8(6, 4, PixelLayout::BGRX8, 9);
  for (PixelLayout layout :
       {PixelLayout::XRGB8, PixelLayout::ARGB8, PixelLayout::RGBX8, PixelLayout::RGBA8}) {
    auto c = context(6, 4, layout);
    // A coloured background goes down first, so any share of it left by the opaque image would
    // show up in the comparison.
    c->setFillColor(Color{0.2, 0.4, 0.6, 1});
    c->fillRect(c->bounds());
    c->drawImage(Rect(0, 0, 6, 4), source);
    const ImageRef expected = source->converted(layout);
    // Whole buffers can be compared because the context's rows must be as tight as those of the
    // converted image. A padded stride on either side would break this line.
    EXPECT_EQ(std::memcmp(c->data(), expected->data(), expected->byteCount()), 0) << int(layout);
  }
}

TEST(BitmapContextDraw, UserSpaceIsYUpFromTheBottomLeftCorner) {
  auto c = context(3, 3);
  c->drawImage(Rect(0, 0, 1, 1), solid(1, 1, kRed));
  EXPECT_EQ(pixel4(*c, 0, 2), kRed);       // bottom row in memory is the last
  EXPECT_EQ(pixel4(*c, 0, 0), (Bytes4{})); // top row untouched

  // A two-row image keeps its first memory row on top.
  const ImageRef twoRows = makeImage(1, 2, PixelLayout::XRGB8,
                                     [](int, int y, int i) { return (y == 0 ? kRed : kBlue)[i]; });
  // The rectangle spans user rows 1 to 3, which are memory rows 0 and 1 in a bitmap three rows
  // high.
  c->drawImage(Rect(2, 1, 1, 2), twoRows);
  EXPECT_EQ(pixel4(*c, 2, 0), kRed);
  EXPECT_EQ(pixel4(*c, 2, 1), kBlue);
}

TEST(BitmapContextDraw, TransformOrderMatters) {
  const double quarter = std::numbers::pi / 2;
  auto moved = context(4, 4);
  moved->translateCTM(3, 0);
  moved->rotateCTM(quarter); // the unit square turns to [-1,0]×[0,1], then moves right by 3
  moved->drawImage(Rect(0, 0, 1, 1), solid(1, 1, kRed));
  // The square ends at [2,3]×[0,1] in user space. Its bottom user row 0 is memory row 4 - 1 - 0 =
  // 3.
  EXPECT_EQ(pixel4(*moved, 2, 3), kRed);

  auto turned = context(4, 4);
  turned->rotateCTM(quarter);
  turned->translateCTM(1, -3); // the square moves to [1,2]×[-3,-2], then turns to [2,3]×[1,2]
  turned->drawImage(Rect(0, 0, 1, 1), solid(1, 1, kRed));
  // User row 1 is memory row 4 - 1 - 1 = 2. The row below must stay zero, which rules out a result
  // that is one row off.
  EXPECT_EQ(pixel4(*turned, 2, 2), kRed);
  EXPECT_EQ(pixel4(*turned, 2, 3), (Bytes4{}));
}

TEST(BitmapContextDraw, QuarterTurnsMovePixelsExactly) {
  // The upright drawing of a camera image turned a quarter clockwise (EXIF orientation 6).
  const int w = 3, h = 2;
  const ImageRef source = randomImage8(w, h, PixelLayout::XRGB8, 21);
  // Width and height are swapped because a quarter turn of a 3×2 image fills a 2×3 bitmap.
  auto c = context(h, w);
  c->translateCTM(0, w);
  // Three quarter turns map (x, y) to (y, -x), and the earlier translation by w lifts the result
  // back into the bitmap. The angle is not exact in a double, so its cosine is a tiny non-zero
  // number. The byte-exact checks require that this residue does not blend neighbouring pixels.
  c->rotateCTM(3 * std::numbers::pi / 2);
  c->drawImage(Rect(0, 0, w, h), source);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      Bytes4 want = pixel4(*source, x, y);
      // The random source has an arbitrary skip byte, while the drawn pixel has 255.
      want[0] = 255;
      // Source pixel (x, y) lands in column h - 1 - y of row x. For example the top left pixel (0,
      // 0) moves to (1, 0), the top right corner.
      EXPECT_EQ(pixel4(*c, h - 1 - y, x), want) << x << "," << y;
    }
  }
}

TEST(BitmapContextDraw, ScaledCheckerboardWithInterpolationQualities) {
  const ImageRef board = checkerboard(2, 2);
  auto up = context(6, 6);
  up->setInterpolationQuality(InterpolationQuality::None);
  up->drawImage(Rect(0, 0, 6, 6), board);
  // Each source square covers 3×3 pixels, so dividing by 3 gives its index. Pixel (4, 1) belongs
  // to square (1, 0), whose index sum is odd, so it is black.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x)
      ASSERT_EQ(grey(*up, x, y), ((x / 3 + y / 3) % 2 ? 0 : 255)) << x << "," << y;

  // Shrinking a fine checkerboard: nearest picks whole squares, smoothing averages them.
  const ImageRef fine = checkerboard(8, 8);
  auto nearest = context(2, 2);
  nearest->setInterpolationQuality(InterpolationQuality::None);
  nearest->drawImage(Rect(0, 0, 2, 2), fine);
  auto smooth = context(2, 2);
  smooth->setInterpolationQuality(InterpolationQuality::High);
  smooth->drawImage(Rect(0, 0, 2, 2), fine);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) {
      // One output pixel covers 4×4 source squares. Nearest sampling takes one of them, so nothing
      // between black and white may appear.
      EXPECT_TRUE(grey(*nearest, x, y) == 0 || grey(*nearest, x, y) == 255);
      // Eight white and eight black squares average 127.5. The tolerance of 2 leaves room for the
      // filter's weights and rounding.
      EXPECT_NEAR(grey(*smooth, x, y), 128, 2);
      EXPECT_EQ(pixel4(*smooth, x, y)[0], 255);
    }
  }
}

TEST(BitmapContextDraw, ScaledDrawsLeaveUntouchedPixelsAlone) {
  // A bitmap primed with 1s: drawn pixels get a 255 skip byte, the rest keep every byte.
  std::vector<uint8_t> buffer(8 * 8 * 4, 1);
  auto c = BitmapContext::createWithData(buffer.data(), 8, 8, 32, PixelLayout::RGBX8);
  c->setInterpolationQuality(InterpolationQuality::Low);
  c->drawImage(Rect(0, 0, 4, 4), solid(2, 2, kBlue));
  // The user square [0,4]×[0,4] covers columns 0 to 3 of memory rows 4 to 7. The next two checks
  // probe the first column to its right and the first row above it.
  EXPECT_EQ(pixel4(*c, 1, 6), (Bytes4{0, 0, 255, 255}));
  EXPECT_EQ(pixel4(*c, 4, 6), (Bytes4{1, 1, 1, 1}));
  EXPECT_EQ(pixel4(*c, 1, 3), (Bytes4{1, 1, 1, 1}));
}

TEST(BitmapContextDraw, SourceOverWithImageAndGlobalAlpha) {
  // Half-covered red over opaque blue: 0.5·255 = 127.5 rounds up.
  const ImageRef halfRed = makeImage(1, 1, PixelLayout::ARGB8, [](int, int, int i) {
    return uint8_t(std::array<int, 4>{128, 128, 0, 0}[i]);
  });
  auto c = context(2, 1);
  c->setFillColor(Color{0, 0, 1, 1});
  c->fillRect(c->bounds());
  c->drawImage(Rect(0, 0, 1, 1), halfRed);
  // Source-over keeps 1 - 128/255 of the backdrop: blue becomes 255 - 128 = 127, while the
  // premultiplied red is added as 128.
  EXPECT_EQ(pixel4(*c, 0, 0), (Bytes4{255, 128, 0, 127}));

  c->setAlpha(0.5);
  c->drawImage(Rect(1, 0, 1, 1), solid(1, 1, kRed));
  // Here the coverage is exactly one half instead of 128/255, so red and blue both come to 127.5
  // and round up to 128.
  EXPECT_EQ(pixel4(*c, 1, 0), (Bytes4{255, 128, 0, 128}));

  // Copy replaces instead of blending; in an opaque bitmap the result shows over black.
  c->setAlpha(1);
  c->setBlendMode(BlendMode::Copy);
  c->drawImage(Rect(0, 0, 1, 1), halfRed);
  EXPECT_EQ(pixel4(*c, 0, 0), (Bytes4{255, 128, 0, 0}));
}

TEST(BitmapContextState, ClipAndStateStack) {
  auto c = context(4, 4);
  c->saveGState();
  c->clipToRect(Rect(1, 1, 2, 2));
  // Moves the coordinate system after clipping. The transform and the fill colour set next must
  // both be undone by the restore.
  c->translateCTM(100, 0);
  c->setFillColor(Color::white());
  c->restoreGState();
  EXPECT_TRUE(c->CTM().isIdentity());
  EXPECT_EQ(c->fillColor(), Color::black());

  c->saveGState();
  c->clipToRect(Rect(1, 1, 2, 2));
  EXPECT_EQ(c->clipBoundingBox(), Rect(1, 1, 2, 2));
  // The clip is symmetrical in a 4×4 bitmap: user rows 1 and 2 are memory rows 2 and 1. The loop
  // below can therefore test memory coordinates without flipping y.
  c->drawImage(c->bounds(), solid(4, 4, kRed));
  c->restoreGState();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 2;
      EXPECT_EQ(pixel4(*c, x, y), inside ? kRed : Bytes4{}) << x << "," << y;
    }

  c->clearRect(Rect(0, 0, 4, 4));
  // Clearing an opaque layout gives opaque black with a 255 skip byte, which differs from the
  // zeroes of a pixel never drawn.
  EXPECT_EQ(pixel4(*c, 1, 1), (Bytes4{255, 0, 0, 0}));
  c->restoreGState(); // nothing saved: harmless
}

TEST(BitmapContextState, MadeImagesAreCopies) {
  auto c = context(2, 2);
  c->setFillColor(Color::white());
  c->fillRect(c->bounds());
  const ImageRef made = c->makeImage();
  // Painting the context black after makeImage() would also change the image if the two shared
  // memory.
  c->setFillColor(Color::black());
  c->fillRect(c->bounds());
  ASSERT_TRUE(made);
  EXPECT_EQ(made->layout(), PixelLayout::XRGB8);
  EXPECT_EQ(pixel4(*made, 1, 1), (Bytes4{255, 255, 255, 255}));
  EXPECT_EQ(pixel4(*c, 1, 1), (Bytes4{255, 0, 0, 0}));
}

TEST(BitmapContextDraw, WideLayoutsDrawAndScale) {
  // Starting from 8-bit premultiplied pixels yields valid 16-bit ones, with no colour above its
  // alpha.
  const ImageRef source = randomImage8(4, 4, PixelLayout::RGBA8, 2)->converted(PixelLayout::RGBA16);
  auto exact = context(4, 4, PixelLayout::RGBA16);
  exact->drawImage(Rect(0, 0, 4, 4), source);
  EXPECT_EQ(std::memcmp(exact->data(), source->data(), source->byteCount()), 0);

  auto real = context(8, 8, PixelLayout::RGBAFloat);
  real->setInterpolationQuality(InterpolationQuality::None);
  real->drawImage(Rect(0, 0, 8, 8), solid(2, 2, kBlue));
  float blue[4];
  // Copies pixel (5, 3) out of the bitmap, at four floats or 16 bytes per pixel. Using memcpy
  // avoids reading floats through a byte pointer.
  std::memcpy(blue, real->data() + 3 * real->bytesPerRow() + 5 * 16, 16);
  EXPECT_FLOAT_EQ(blue[0], 0.0f);
  EXPECT_FLOAT_EQ(blue[2], 1.0f);
  EXPECT_FLOAT_EQ(blue[3], 1.0f);
}

TEST(BitmapContextDraw, DegenerateGeometryDrawsNothingAndBrokenFloatsDrawBlack) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  auto c = context(3, 3);
  const ImageRef red = solid(1, 1, kRed);
  c->drawImage(Rect(nan, 0, 1, 1), red);
  c->drawImage(Rect(0, 0, 0, 2), red);
  c->drawImage(Rect(0, 0, inf, 1), red);
  c->fillRect(Rect(0, nan, 2, 2));
  // Each broken transform is wrapped in its own save and restore. Otherwise the zero scale would
  // also suppress the NaN case, and that case would prove nothing.
  c->saveGState();
  c->scaleCTM(0, 1);
  c->drawImage(Rect(0, 0, 1, 1), red);
  c->restoreGState();
  c->saveGState();
  c->rotateCTM(nan);
  c->fillRect(Rect(0, 0, 1, 1));
  c->restoreGState();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(pixel4(*c, x, y), Bytes4{}) << x << "," << y;

  // On conversion to 8 bits NaN becomes 0, infinity is held at 255 and a negative value at 0.
  const float broken[4] = {float(nan), float(inf), -1.0f, 1.0f};
  const ImageRef floats =
      Image::copy(1, 1, PixelLayout::RGBAFloat, 16, reinterpret_cast<const uint8_t*>(broken));
  EXPECT_EQ(pixel4(*floats->converted(PixelLayout::RGBA8), 0, 0), (Bytes4{0, 255, 0, 255}));
}

namespace {

// Shrinking, stretching, turning, whole-pixel and translucent draws and fills, as one run.
void drawMixedScene(BitmapContext& context, const ImageRef& photo, const ImageRef& tile) {
  context.setFillColor(Color{0.9, 0.8, 0.7, 1.0});
  context.fillRect(Rect(0, 0, 300, 200));
  context.drawImage(Rect(3.5, 2.25, 301, 197.5), photo); // stretched a little
  context.drawImage(Rect(-10, 150, 40.3, 20.7), photo);  // shrunk
  // Tiles are 40 wide but step by 33.5, so neighbours overlap by 6.5 and both blend there.
  for (double x = -7.25; x < 300; x += 33.5)             // translucent tiles
    context.drawImage(Rect(x, 180, 40, 20), tile);
  context.drawImage(Rect(100, 60, tile->width(), tile->height()), tile); // whole pixels
  context.saveGState();
  context.translateCTM(150, 100);
  context.rotateCTM(0.3);
  context.drawImage(Rect(-30, -20, 60, 40), photo);
  context.restoreGState();
  context.setFillColor(Color{0.1, 0.2, 0.9, 0.5});
  context.fillRect(Rect(20.5, 30.5, 80, 50));
}

} // namespace

// A drawing split into bands of rows, each through its own context over the same bitmap,
// must give every byte of the drawing made whole, wherever the bands fall.
TEST(BitmapContextRowBands, BandsDrawTheBytesOfTheWholeDrawing) {
  const ImageRef photo = randomImage8(290, 190, PixelLayout::XRGB8, 3);
  const ImageRef tile = randomImage8(48, 24, PixelLayout::ARGB8, 4);
  auto whole = BitmapContext::create(300, 200, PixelLayout::XRGB8);
  ASSERT_TRUE(whole);
  drawMixedScene(*whole, photo, tile);

  for (int bands : {1, 3, 7, 64}) {
    // Starts at zero like the buffer that create() allocates, so both drawings begin from the same
    // bytes.
    std::vector<uint8_t> pixels(size_t(300) * 200 * 4);
    for (int band = 0; band < bands; ++band) {
      auto context =
          BitmapContext::createWithData(pixels.data(), 300, 200, 300 * 4, PixelLayout::XRGB8);
      ASSERT_TRUE(context);
      // Integer division makes each band end where the next begins, with the last ending at 200.
      // Three bands give 0–66, 66–133 and 133–200, and 64 bands have 3 or 4 rows each.
      context->setRowBand(200 * band / bands, 200 * (band + 1) / bands);
      drawMixedScene(*context, photo, tile);
    }
    EXPECT_EQ(0, std::memcmp(pixels.data(), whole->data(), pixels.size())) << bands << " bands";
  }
}
