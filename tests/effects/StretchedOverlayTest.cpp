// The enlargement worked out pixel by pixel must give exactly the bytes of the overlay
// holder the bitmap context draws, or decline.

#include "effects/StretchedOverlay.h"
#include "engine/ImageEditable.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/NSImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using graphics::Image;
using graphics::ImageRef;
using graphics::PixelLayout;

// Hashed colours, so neighbouring pixels differ and every rounding shows.
ImageRef grainyPicture(int width, int height, PixelLayout layout, uint8_t fourth = 255) {
  std::vector<uint8_t> bytes(size_t(width) * height * 4);
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint32_t s = uint32_t(i) * 2654435761u;
    s ^= s >> 15;
    bytes[i] = i % 4 == 3 ? fourth : uint8_t(s);
  }
  return Image::create(width, height, layout, size_t(width) * 4, std::move(bytes));
}

TEST(StretchedOverlay, EveryPixelMatchesTheDrawnHolder) {
  struct Case {
    int pictureWidth, pictureHeight, width, height;
  };
  const Case cases[] = {
      {37, 23, 2500, 1500}, // wider than one span piece of the context
      {23, 37, 300, 4200},  // portrait, tall
      {64, 48, 64, 97},     // same width, taller
      {17, 3, 4097, 9},     // one picture pixel over 241 columns
      {16, 2, 4095, 511},   // just under 256 times, both ways
      {31, 17, 1999, 1333}, // odd steps
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pictureWidth) + "x" + std::to_string(c.pictureHeight) + " over " +
                 std::to_string(c.width) + "x" + std::to_string(c.height));
    const ImageRef picture = grainyPicture(c.pictureWidth, c.pictureHeight, PixelLayout::RGBX8);
    ImageEditable holder;
    ASSERT_TRUE(holder.init_with_image(graphics::NSImage::imageWithCGImage(picture).get(), c.width,
                                       c.height));
    const auto stretched = StretchedOverlay::make(picture, c.width, c.height);
    ASSERT_NE(stretched, nullptr);
    ASSERT_EQ(stretched->width(), holder.width());
    ASSERT_EQ(stretched->height(), holder.height());
    // Pixel by pixel, row by row from blended picture rows, and column by column from
    // gathered picture columns.
    int64_t differing[3] = {0, 0, 0};
    std::vector<uint8_t> blended(size_t(c.pictureWidth) * 4);
    std::vector<uint8_t> columns(size_t(c.pictureHeight) * 8);
    for (int y = 0; y < c.height; ++y) {
      stretched->blendRowsOf(y, blended.data());
      for (int x = 0; x < c.width; ++x) {
        uint8_t bytes[3][4];
        stretched->pixel(x, y, bytes[0]);
        stretched->pixelInRow(blended.data(), x, bytes[1]);
        if (y == 0 || x % 7 == 0) { // every column once is enough for the gathered ones
          stretched->columnsOf(x, columns.data());
          stretched->pixelInColumn(columns.data(), x, y, bytes[2]);
        } else {
          std::copy_n(bytes[0], 4, bytes[2]);
        }
        const uint8_t* drawn = holder.data() + (size_t(y) * size_t(c.width) + size_t(x)) * 4;
        for (size_t i = 0; i < 3; ++i)
          differing[i] += std::memcmp(bytes[i], drawn, 4) != 0;
      }
    }
    EXPECT_EQ(differing[0], 0);
    EXPECT_EQ(differing[1], 0);
    EXPECT_EQ(differing[2], 0);
    // Sampling positions as the holder's.
    for (int x : {0, 1, c.width / 3, c.width - 1, c.width, -1}) {
      EXPECT_EQ(stretched->sampledColumn(x, 641), holder.sampledColumn(x, 641)) << x;
      EXPECT_EQ(stretched->sampledRow(x, 427), holder.sampledRow(x, 427)) << x;
    }
  }
}

TEST(StretchedOverlay, DeclinesWhatTheContextDoesNotEnlarge) {
  const ImageRef opaque = grainyPicture(40, 30, PixelLayout::RGBX8);
  EXPECT_EQ(StretchedOverlay::make(opaque, 40, 30), nullptr);        // drawn 1:1
  EXPECT_EQ(StretchedOverlay::make(opaque, 39, 300), nullptr);       // narrower
  EXPECT_EQ(StretchedOverlay::make(opaque, 400, 29), nullptr);       // lower
  EXPECT_EQ(StretchedOverlay::make(opaque, 40 * 257, 300), nullptr); // sampled in floating point
  EXPECT_EQ(StretchedOverlay::make(nullptr, 400, 300), nullptr);
  EXPECT_EQ(StretchedOverlay::make(grainyPicture(40, 30, PixelLayout::RGBA8), 400, 300), nullptr);
  EXPECT_EQ(StretchedOverlay::make(grainyPicture(40, 30, PixelLayout::RGBX8, 7), 400, 300),
            nullptr);
  EXPECT_NE(StretchedOverlay::make(opaque, 400, 300), nullptr);
}

} // namespace
