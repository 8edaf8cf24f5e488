/*
 * Runs the CIBlendWithMask filter on small images and compares the rendered bytes with its inputs.
 * The blend() helper wires up the three inputs, and renderBytes() turns the lazy result into bytes
 * of a chosen layout. Masks of one and zero must return an input exactly, a half mask may differ
 * from the mean by one, and a mask held in a 16-bit accumulator must still give exact bytes. The
 * last tests cover how a coloured mask is weighed, where it ends, and what extent results.
 */
#include "CoreImageFixtures.h"

#include "platform/coreimage/CIFilter.h"
#include "platform/coreimage/CIImageAccumulator.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace coreimage;
using namespace coreimage_test;
using graphics::AffineTransform;
using graphics::Rect;

namespace {

CIImageRef greyImage(int width, int height, uint8_t value) {
  return CIImage::imageWithCGImage(bitmap(width, height, PixelLayout::Gray8,
                                          std::vector<uint8_t>(size_t(width) * height, value)));
}

// All three inputs have to be set before outputImage(), which gives null while one is missing.
CIImageRef blend(const CIImageRef& foreground, const CIImageRef& background,
                 const CIImageRef& mask) {
  auto filter = CIFilter::filterWithName("CIBlendWithMask");
  filter->setValue("inputImage", foreground);
  filter->setValue("inputBackgroundImage", background);
  filter->setValue("inputMaskImage", mask);
  return filter->outputImage();
}

// Carries no state; it only lets the test below run once for each pixel layout.
class BlendIdentity : public ::testing::TestWithParam<PixelLayout> {};

} // namespace

TEST_P(BlendIdentity, MaskOfOneOrZeroGivesAnInputsBytesExactly) {
  const PixelLayout layout = GetParam();
  // Different seeds make the two bitmaps differ, so returning the wrong input fails. Rendering in
  // the bitmaps' own layout leaves no conversion loss to allow for.
  const auto fg = noise(37, 23, layout, 1), bg = noise(37, 23, layout, 2);
  const auto fgImage = CIImage::imageWithCGImage(fg), bgImage = CIImage::imageWithCGImage(bg);
  const Rect all(0, 0, 37, 23);
  EXPECT_EQ(renderBytes(blend(fgImage, bgImage, greyImage(37, 23, 255)), all, layout), bytesOf(fg));
  EXPECT_EQ(renderBytes(blend(fgImage, bgImage, greyImage(37, 23, 0)), all, layout), bytesOf(bg));
}

INSTANTIATE_TEST_SUITE_P(Layouts, BlendIdentity,
                         ::testing::Values(PixelLayout::XRGB8, PixelLayout::ARGB8,
                                           PixelLayout::RGBX8, PixelLayout::BGRX8,
                                           PixelLayout::RGBA8, PixelLayout::Gray8,
                                           PixelLayout::RGBA16),
                         [](const auto& info) { return layoutName(info.param); });

TEST(BlendWithMask, HalfMaskGivesTheMeanWithinOne) {
  const auto fg = noise(16, 9, PixelLayout::XRGB8, 3), bg = noise(16, 9, PixelLayout::XRGB8, 4);
  const auto out = renderBytes(
      blend(CIImage::imageWithCGImage(fg), CIImage::imageWithCGImage(bg), greyImage(16, 9, 128)),
      Rect(0, 0, 16, 9), PixelLayout::XRGB8);
  const auto a = bytesOf(fg), b = bytesOf(bg);
  ASSERT_EQ(out.size(), a.size());
  // A mask of 128 is 128/255, slightly over half, so the result can lean towards the foreground.
  // Doubling avoids a fractional mean: for 255 over 0 the output is 128, and 2 × 128 − 255 = 1,
  // within the limit of 2.
  for (size_t i = 0; i < out.size(); ++i)
    EXPECT_LE(std::abs(2 * int(out[i]) - (int(a[i]) + int(b[i]))), 2) << "byte " << i;
}

// The mask blend as the effect manager runs it: the mask lives in a 16-bit accumulator at
// full size and is scaled to the result by the width ratio; the blend goes through a
// 16-bit accumulator and comes out as 8-bit ARGB.
TEST(BlendWithMask, ScaledAccumulatorMaskThroughSixteenBitsKeepsBytes) {
  const auto fg = noise(8, 6, PixelLayout::XRGB8, 5), bg = noise(8, 6, PixelLayout::XRGB8, 6);
  // Full-size mask 16 × 12: white on the left half, black on the right.
  auto maskStore =
      CIImageAccumulator::imageAccumulatorWithExtent(Rect(0, 0, 16, 12), PixelLayout::RGBA16);
  ASSERT_TRUE(maskStore);
  maskStore->setImage(CIImage::imageWithColor(graphics::Color::black()));
  // Only the left 8 columns are replaced, so the black fill has to come first or it would wipe
  // them out.
  maskStore->setImage(CIImage::imageWithColor(graphics::Color::white()), Rect(0, 0, 8, 12));
  // The ratio is 8 / 16 = 0.5, which also brings the height from 12 to 6. The white edge moves
  // from x = 8 to x = 4, a pixel boundary: the centre of result pixel 3 reads the mask at x = 7
  // and that of pixel 4 at x = 9, so neither mixes white with black.
  const double ratio = 8.0 / maskStore->image()->extent().width();
  const CIImageRef mask =
      maskStore->image()->imageByApplyingTransform(AffineTransform::makeScale(ratio, ratio));

  const CIImageRef out = blend(CIImage::imageWithCGImage(fg), CIImage::imageWithCGImage(bg), mask);
  // Sixteen bits hold each 8-bit value v exactly as 257 × v, so this detour need not change a
  // byte.
  auto result = CIImageAccumulator::imageAccumulatorWithExtent(out->extent(), PixelLayout::RGBA16);
  result->setImage(out);
  const auto bytes = renderBytes(result->image(), Rect(0, 0, 8, 6), PixelLayout::ARGB8);

  const auto a = bytesOf(fg), b = bytesOf(bg);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      const size_t i = (size_t(y) * 8 + x) * 4;
      const auto& expected = x < 4 ? a : b;
      // Byte 0 is alpha here but the skip byte in the XRGB sources, so it is checked against 255
      // and the comparison with the inputs starts at byte 1.
      EXPECT_EQ(bytes[i], 255) << x << "," << y;
      for (int c = 1; c < 4; ++c)
        EXPECT_EQ(bytes[i + c], expected[i + c]) << x << "," << y;
    }
  }
}

TEST(BlendWithMask, MaskIsLumaAndBackgroundShowsOutsideTheMask) {
  const auto white = CIImage::imageWithColor(graphics::Color::white());
  const auto black = CIImage::imageWithColor(graphics::Color::black());
  // The crop leaves the mask transparent from x = 1 on, while white and black are infinite; the
  // second pixel therefore tests the mask's edge alone. In the first, 0.299 × 255 = 76.2, stored
  // as 76.
  const auto red = CIImage::imageWithColor({1, 0, 0, 1})->imageByCroppingToRect(Rect(0, 0, 1, 1));
  const auto out = renderBytes(blend(white, black, red), Rect(0, 0, 2, 1), PixelLayout::Gray8);
  EXPECT_EQ(out, (std::vector<uint8_t>{76, 0})); // 0.299 of white, then no mask: background
}

TEST(BlendWithMask, MissingInputGivesNoOutputAndExtentIsTheUnion) {
  auto filter = CIFilter::filterWithName("CIBlendWithMask");
  filter->setValue("inputImage", greyImage(2, 2, 9));
  EXPECT_EQ(filter->outputImage(), nullptr);
  // The background covers x 3 to 5 and y 1 to 3, the foreground 0 to 2 both ways, so the union is
  // 5 × 3. The 1 × 1 mask does not shrink it.
  filter->setValue("inputBackgroundImage", greyImage(2, 2, 9)->imageByApplyingTransform(
                                               AffineTransform::makeTranslation(3, 1)));
  filter->setValue("inputMaskImage", greyImage(1, 1, 255));
  ASSERT_NE(filter->outputImage(), nullptr);
  EXPECT_EQ(filter->outputImage()->extent(), Rect(0, 0, 5, 3));
}
