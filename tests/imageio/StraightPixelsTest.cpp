/*
 * Checks the conversion of stored pixels to straight samples, where colour is no longer multiplied
 * by alpha. Patterned images in eight layouts go through StraightPixels at 8 and 16 bits, and each
 * sampled pixel is compared with a slower calculation made from storedPixel16. Two further tests
 * look at JPEG files: equal pixels must give equal bytes whatever their layout, and an opened RGB
 * file must read as opaque.
 */
#include "ImageIOTestSupport.h"
#include "support/TempDir.h"

#include "platform/imageio/StraightPixels.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace imageio_test;
using graphics::PixelLayout;

namespace {

// Every sample value and alpha level shows up somewhere, alpha 0 included.
graphics::ImageRef patterned(PixelLayout layout, int width, int height) {
  // Rows are packed without padding, so the stride is width times bpp. The byte pattern ignores
  // premultiplication, which means a colour may exceed its alpha.
  const int bpp = graphics::bytesPerPixel(layout);
  std::vector<uint8_t> bytes(size_t(width) * height * bpp);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = uint8_t(i * 37 + i / 7);
  if (layout == PixelLayout::RGBAFloat) {
    for (size_t i = 0; i < bytes.size() / 4; ++i) {
      // The remainder is cast to int before 2 is subtracted, as an unsigned value would wrap. The
      // results run from -2/19 to 20/19, about -0.11 to 1.05.
      const float v = float(int(i % 23) - 2) / 19.0f; // below 0 and above 1 too
      std::memcpy(bytes.data() + i * 4, &v, 4);
    }
  }
  return graphics::Image::create(width, height, layout, size_t(width) * bpp, std::move(bytes));
}

// The straight samples of one pixel worked out from its 16-bit stored value.
std::vector<uint32_t> expectedStraight(const graphics::Image& image, int x, int y, int bits) {
  // 8-bit samples arrive widened by 257 and are worked out at their own depth, because the
  // rounding differs. Colour 100 at alpha 200 gives 128, widened to 32896, while the same division
  // in 16 bits would give 32768.
  const imageio::Sample16 s = imageio::storedPixel16(image, x, y);
  const bool eightBit = image.bitsPerComponent() == 8;
  const uint32_t maxValue = eightBit ? 255 : 65535;
  const uint32_t a = eightBit ? s.a / 257 : s.a;
  // Divides by alpha, rounding to nearest. Alpha 0 gives 0 and avoids the division; a colour above
  // its alpha is capped, so 200 at alpha 100 gives 255 and not 510.
  auto straight = [&](uint32_t c) -> uint32_t {
    if (eightBit) c /= 257;
    if (a != maxValue)
      c = a == 0 ? 0 : std::min<uint32_t>(maxValue, (uint64_t(c) * maxValue + a / 2) / a);
    return eightBit ? c * 257 : c;
  };
  std::vector<uint32_t> v = {straight(s.r), straight(s.g), straight(s.b), s.a};
  // Narrows all four samples, alpha included, rounding to nearest: 32896 becomes 128.
  if (bits == 8)
    for (uint32_t& c : v)
      c = (c * 255 + 32767) / 65535;
  return v;
}

} // namespace

TEST(StraightPixelsTest, EveryLayoutGivesTheStraightSamplesOfEachPixelAtEitherDepth) {
  const PixelLayout layouts[] = {PixelLayout::XRGB8,  PixelLayout::ARGB8,    PixelLayout::RGBX8,
                                 PixelLayout::BGRX8,  PixelLayout::RGBA8,    PixelLayout::Gray8,
                                 PixelLayout::RGBA16, PixelLayout::RGBAFloat};
  for (PixelLayout layout : layouts) {
    // Tall enough to be converted in several bands.
    auto image = patterned(layout, 301, 2003);
    for (int bits : {8, 16}) {
      SCOPED_TRACE(testing::Message() << "layout " << int(layout) << ", " << bits << " bits");
      const imageio::StraightPixels pixels(*image, bits);
      bool opaque = true;
      // Every seventh row is compared in full. As 2002 is 7 times 286, the last row is among them,
      // so the end of the final band is covered.
      for (int y = 0; y < image->height(); y += 7) {
        for (int x = 0; x < image->width(); ++x) {
          const std::vector<uint32_t> expected = expectedStraight(*image, x, y, bits);
          // Both depths hold four samples per pixel. Copying them into 32-bit vectors lets one
          // comparison serve both.
          const std::vector<uint32_t> got =
              bits == 16
                  ? std::vector<uint32_t>(pixels.row16(y) + 4 * x, pixels.row16(y) + 4 * x + 4)
                  : std::vector<uint32_t>(pixels.row(y) + 4 * x, pixels.row(y) + 4 * x + 4);
          ASSERT_EQ(got, expected) << "at " << x << "," << y;
        }
      }
      // Opacity is judged over all rows, since a single translucent pixel in a skipped row would
      // change the answer.
      for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x)
          opaque = opaque && imageio::storedPixel16(*image, x, y).a == 65535;
      EXPECT_EQ(pixels.opaque(), opaque);
    }
  }
}

TEST(StraightPixelsTest, AJpegIsTheSameFileWhicheverLayoutHoldsTheSamePixels) {
  testsupport::TempDir dir;
  // Neither 67 nor 45 is a multiple of 8, so the JPEG blocks at the right and bottom edges are
  // only partly filled.
  auto rgbx = makeTestImage(67, 45, PixelLayout::RGBX8);
  std::vector<graphics::ImageRef> images = {rgbx};
  for (PixelLayout layout :
       {PixelLayout::XRGB8, PixelLayout::BGRX8, PixelLayout::RGBA8, PixelLayout::RGBA16})
    images.push_back(rgbx->converted(layout));
  std::vector<std::vector<uint8_t>> files;
  for (size_t i = 0; i < images.size(); ++i) {
    const std::string path = dir.file("image" + std::to_string(i) + ".jpg");
    save(images[i], path, imageio::kTypeJPEG);
    files.push_back(readBytes(path));
    // The first file is the RGBX8 one, and the others must match it byte for byte.
    EXPECT_EQ(files.back(), files.front()) << "layout " << int(images[i]->layout());
  }
}

// The decoder packs the pixels itself; the fourth byte must still read as opaque.
TEST(StraightPixelsTest, AnRgbJpegOpensAsOpaqueRgbx) {
  testsupport::TempDir dir;
  auto original = makeTestImage(40, 30, PixelLayout::RGBX8);
  const std::string path = dir.file("plain.jpg");
  save(original, path, imageio::kTypeJPEG);
  auto loaded = load(path);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->layout(), PixelLayout::RGBX8);
  for (int y = 0; y < loaded->height(); ++y)
    for (int x = 0; x < loaded->width(); ++x)
      ASSERT_EQ(loaded->row(y)[4 * x + 3], 255) << x << "," << y;
}
