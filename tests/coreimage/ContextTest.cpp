/*
 * Checks how CIContext turns lazy images into bytes: rounding and channel order in each layout,
 * clamping, the caller's row padding, refused requests, and splitting the work into tiles. Most
 * expectations are bytes worked out by hand or taken from the source bitmap. The tiling tests
 * instead compare renders of one image at several tile sizes, and measure how large a region the
 * sources are asked for. The box blur kernel has to be registered before its source string is
 * looked up.
 */
#include "CoreImageFixtures.h"

#include "platform/coreimage/CIFilter.h"
#include "platform/coreimage/CIImageAccumulator.h"
#include "platform/coreimage/CIKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>

using namespace coreimage;
using namespace coreimage_test;
using graphics::AffineTransform;
using graphics::Rect;

namespace {

// Copying avoids reading a byte buffer through a float pointer. Trailing bytes too few for a float
// are dropped by the division.
std::vector<float> floatsOf(const std::vector<uint8_t>& bytes) {
  std::vector<float> floats(bytes.size() / sizeof(float));
  std::memcpy(floats.data(), bytes.data(), floats.size() * sizeof(float));
  return floats;
}

// The values are copied in the machine's own byte order, which is how the expected 16-bit
// components are laid out.
std::vector<uint8_t> u16Bytes(std::initializer_list<uint16_t> values) {
  std::vector<uint8_t> bytes(values.size() * 2);
  std::memcpy(bytes.data(), std::data(values), bytes.size());
  return bytes;
}

} // namespace

TEST(Context, WritesEveryLayoutRoundingToNearest) {
  // Straight (0.25, 0.5, 1.0) at alpha 0.8: premultiplied (0.2, 0.4, 0.8, 0.8).
  const auto colour = CIImage::imageWithColor({0.25, 0.5, 1.0, 0.8});
  const Rect one(5, 5, 1, 1);
  struct Case {
    PixelLayout layout;
    std::vector<uint8_t> expected;
  };
  // Grey is the luma of the premultiplied colour: 0.299 × 0.2 + 0.587 × 0.4 + 0.114 × 0.8 = 0.386,
  // times 255 is 98.4, stored as 98. For 16 bits, 0.2 × 65535 = 13107.
  const std::vector<Case> cases = {
      {PixelLayout::XRGB8, {255, 51, 102, 204}}, // over black, skip byte 255
      {PixelLayout::ARGB8, {204, 51, 102, 204}},
      {PixelLayout::RGBX8, {51, 102, 204, 255}},
      {PixelLayout::BGRX8, {204, 102, 51, 255}},
      {PixelLayout::RGBA8, {51, 102, 204, 204}},
      {PixelLayout::Gray8, {98}},
      {PixelLayout::RGBA16, u16Bytes({13107, 26214, 52428, 52428})},
  };
  for (const Case& c : cases)
    EXPECT_EQ(renderBytes(colour, one, c.layout), c.expected) << layoutName(c.layout);
  const auto floats = floatsOf(renderBytes(colour, one, PixelLayout::RGBAFloat));
  // The size is asserted because the next lines index four floats.
  ASSERT_EQ(floats.size(), 4u);
  EXPECT_FLOAT_EQ(floats[0], 0.2f);
  EXPECT_FLOAT_EQ(floats[1], 0.4f);
  EXPECT_FLOAT_EQ(floats[2], 0.8f);
  EXPECT_FLOAT_EQ(floats[3], 0.8f);
}

TEST(Context, BitmapsRoundTripExactlyInTheirOwnLayout) {
  for (PixelLayout layout :
       {PixelLayout::XRGB8, PixelLayout::ARGB8, PixelLayout::RGBX8, PixelLayout::BGRX8,
        PixelLayout::RGBA8, PixelLayout::Gray8, PixelLayout::RGBA16}) {
    const auto source = noise(29, 17, layout, 51);
    EXPECT_EQ(renderBytes(CIImage::imageWithCGImage(source), Rect(0, 0, 29, 17), layout),
              bytesOf(source))
        << layoutName(layout);
  }
}

TEST(Context, FloatKeepsValuesBeyondOneThatIntegersClamp) {
  auto filter = CIFilter::filterWithName("CIColorMatrix");
  filter->setValue("inputImage", CIImage::imageWithColor(graphics::Color::white()));
  // White plus the bias makes red 1.5. The float bitmap keeps it, and the 8-bit one stops at 255.
  filter->setValue("inputBiasVector", CIVector{0.5, 0, 0, 0});
  const Rect one(0, 0, 1, 1);
  EXPECT_FLOAT_EQ(floatsOf(renderBytes(filter->outputImage(), one, PixelLayout::RGBAFloat))[0],
                  1.5f);
  EXPECT_EQ(renderBytes(filter->outputImage(), one, PixelLayout::RGBA8)[0], 255);
}

TEST(Context, RenderWritesOnlyTheBoundsIntoTheCallersRows) {
  const auto source = noise(6, 4, PixelLayout::RGBA8, 61);
  const auto image = CIImage::imageWithCGImage(source);
  const size_t rowBytes = 3 * 4 + 5; // padded rows
  // The filler byte makes stray writes visible. Each row is 17 bytes: three pixels of four bytes,
  // then five of padding.
  std::vector<uint8_t> bitmap(rowBytes * 2, 0xEE);
  ASSERT_TRUE(
      CIContext().render(image, bitmap.data(), rowBytes, Rect(2, 1, 3, 2), PixelLayout::RGBA8));
  const auto original = bytesOf(source);
  for (int row = 0; row < 2; ++row) {
    // Bitmap row 0 is image y = 2, which is memory row 1 of the 4-row source.
    const uint8_t* expected = original.data() + size_t(1 + row) * 6 * 4 + 2 * 4;
    EXPECT_TRUE(std::equal(expected, expected + 12, bitmap.data() + row * rowBytes));
    EXPECT_EQ(bitmap[row * rowBytes + 12], 0xEE); // padding untouched
  }
  CIContext context;
  EXPECT_FALSE(
      context.render(nullptr, bitmap.data(), rowBytes, Rect(0, 0, 3, 2), PixelLayout::RGBA8));
  // Three RGBA pixels need 12 bytes a row, so a row of 4 is refused rather than letting rows
  // overlap.
  EXPECT_FALSE(context.render(image, bitmap.data(), 4, Rect(0, 0, 3, 2), PixelLayout::RGBA8));
  // An empty rectangle is refused too, and createCGImage below gives null for infinite bounds and
  // for a width of 200000.
  EXPECT_FALSE(context.render(image, bitmap.data(), rowBytes, Rect(), PixelLayout::RGBA8));
  EXPECT_FALSE(context.createCGImage(image, infiniteRect()));
  EXPECT_FALSE(context.createCGImage(image, Rect(0, 0, 2e5, 1)));
}

namespace {

// A 3 × 3 box blur: a kernel that reads around the pixel it makes.
void registerBoxBlur() {
  // The function is registered under a name, and a kernel source string that declares this name
  // then finds it.
  CIKernel::registerKernel(
      "contextTestBoxBlur",
      [](int x, int y, const CIKernelArguments& args) {
        Pixel sum;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const Pixel p = args.sampler(0)->pixel(x + dx, y + dy);
            // Dividing each of the nine samples as it is added makes the sum the mean. A flat area
            // keeps its value, apart from float rounding.
            sum.r += p.r / 9, sum.g += p.g / 9, sum.b += p.b / 9, sum.a += p.a / 9;
          }
        return sum;
      },
      1);
}

} // namespace

TEST(Context, TiledRenderEqualsUntiledRender) {
  registerBoxBlur();
  // The declared function name must match the registered one; the string has no body, so the
  // registered function does the work.
  const auto kernels = CIKernel::kernelsWithString("kernel vec4 contextTestBoxBlur(sampler s)");
  ASSERT_EQ(kernels.size(), 1u);
  const auto photo = CIImage::imageWithCGImage(noise(301, 203, PixelLayout::XRGB8, 71));
  const auto blurred = kernels[0]->applyWithExtent(photo->extent(), {photo});
  // Resampling a kernel's output goes through source regions rather than single pixels.
  const auto turned = blurred->imageByApplyingTransform(
      AffineTransform::makeTranslation(40, -20).rotated(0.3).scaled(0.7, 0.8));
  auto mask =
      CIImageAccumulator::imageAccumulatorWithExtent(Rect(0, 0, 301, 203), PixelLayout::RGBA16);
  // The accumulator is filled before its image is taken as the mask below.
  mask->setImage(CIImage::imageWithCGImage(noise(301, 203, PixelLayout::RGBA16, 72)));
  auto filter = CIFilter::filterWithName("CIBlendWithMask");
  filter->setValue("inputImage", photo);
  filter->setValue("inputBackgroundImage", turned);
  filter->setValue("inputMaskImage", mask->image());
  const CIImageRef out = filter->outputImage();
  // The bounds reach past the photo on every side, so tiles in the empty margin are compared as
  // well.
  const Rect bounds(-3, -2, 310, 210);
  // Float output is compared too because rounding to 8 bits could hide small differences between
  // tilings.
  for (PixelLayout layout : {PixelLayout::ARGB8, PixelLayout::RGBAFloat}) {
    const auto whole = renderBytes(out, bounds, layout, 4096);
    // A failed render gives no bytes, and two empty results would compare as equal.
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(renderBytes(out, bounds, layout, 512), whole);
    // At 4096 and 512 the 310 × 210 bounds fit in one tile. A side of 37 does not divide them
    // evenly and leaves short tiles at the edges, and a side of 1 renders every pixel alone, so
    // the blur and the turned image must read beyond their tile.
    EXPECT_EQ(renderBytes(out, bounds, layout, 37), whole);
    EXPECT_EQ(renderBytes(out, bounds, layout, 1), whole);
  }
}

TEST(Context, LargeBlendAsksItsSourcesForOneTileAtATime) {
  // Atomic, so that the count stays right if tiles are rendered on several threads.
  std::atomic<int64_t> largest = 0;
  // Wraps an image so that each request notes its area before being passed on. The image is
  // captured by value and stays alive with the wrapper, but the counter is captured by reference
  // and must outlive rendering.
  auto recorded = [&largest](const CIImageRef& image) {
    return CIImage::imageWithExtent(
        image->extent(), [image, &largest](const PixelRect& r, float* rgba) {
          int64_t seen = largest.load();
          // Raises the maximum without a lock. When another thread gets in first, the failed
          // exchange reloads seen, and the loop ends once the stored value is at least this area.
          while (r.area() > seen && !largest.compare_exchange_weak(seen, r.area())) {
          }
          image->render(r, rgba);
        });
  };
  // Both sides exceed 512. Asked for in one piece, a source would see 1,650,000 pixels, far above
  // the 262,144 allowed below.
  const Rect extent(0, 0, 1500, 1100);
  auto filter = CIFilter::filterWithName("CIBlendWithMask");
  filter->setValue(
      "inputImage",
      recorded(CIImage::imageWithColor(graphics::Color::white())->imageByCroppingToRect(extent)));
  filter->setValue("inputBackgroundImage",
                   recorded(CIImage::imageWithColor(graphics::Color::black())));
  filter->setValue("inputMaskImage", recorded(CIImage::imageWithColor({0.5, 0.5, 0.5, 1})));
  // The background and mask are infinite, so the bounds are passed explicitly instead of using the
  // output's extent.
  const auto image = CIContext().createCGImage(filter->outputImage(), extent);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 1500);
  // The three sources share one counter, so this limit holds for each of them.
  EXPECT_LE(largest.load(), 512 * 512);
}
