/*
 * Checks the texture kernel: rescaled, inverted and contrast copies, nearest and bilinear lookups,
 * box blurs, and loading a picture from the resources. Many tests read from a ramp whose red gives
 * the column and green the row, so an expected byte tells which source pixel was used. Lookups
 * return four channels packed in one integer, which `channel` takes apart from the lowest byte up.
 * Textures are held in a TexPtr, so each is released once through tex_free.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "KernelTestSupport.h"
#include "kernels/Texture.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/Image.h"
#include "platform/imageio/ImageDestination.h"
#include "support/TempDir.h"

namespace {

struct TexDeleter {
  void operator()(tex_t* t) const { tex_free(t); }
};
using TexPtr = std::unique_ptr<tex_t, TexDeleter>;

// Takes rows as packed, width * 4 bytes apart, and checks no bounds.
uint8_t* texel(tex_t* t, int x, int y) {
  return t->data + (y * t->width + x) * 4;
}

// A w x h ARGB texture with byte 0 = 255, red = 10x + 1, green = 10y + 2, blue = 3.
TexPtr rampTexture(int w, int h) {
  TexPtr t(tex_create_empty(w, h, 4));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = texel(t.get(), x, y);
      p[0] = 255;
      p[1] = uint8_t(10 * x + 1);
      p[2] = uint8_t(10 * y + 2);
      p[3] = 3;
    }
  return t;
}

uint32_t channel(uint32_t packed, int i) {
  return (packed >> (8 * i)) & 0xFF;
}

TEST(Texture, RescaleHasAMinimumOfTenAndRepeatsSourcePixels) {
  TexPtr source = rampTexture(4, 4);
  TexPtr scaled(tex_create(4, 4, source->data, 4, 1.0f, 1.0f));
  ASSERT_EQ(scaled->width, 10);
  ASSERT_EQ(scaled->height, 10);
  EXPECT_EQ(scaled->bpp, 4);
  for (int x = 0; x < 10; ++x) {
    // The column is scaled back and cut to a whole number: x = 7 gives 2.8, so source column 2,
    // and row 7 likewise gives row 2.
    const int sx = int(float(x) / 10.0f * 4.0f);
    EXPECT_EQ(texel(scaled.get(), x, 7)[1], texel(source.get(), sx, 2)[1]) << x;
  }
  TexPtr big = rampTexture(40, 30);
  TexPtr half(tex_create(40, 30, big->data, 4, 0.5f, 0.5f));
  EXPECT_EQ(half->width, 20);
  EXPECT_EQ(half->height, 15);
  EXPECT_EQ(texel(half.get(), 3, 4)[1], texel(big.get(), 6, 8)[1]);
  EXPECT_EQ(texel(half.get(), 3, 4)[2], texel(big.get(), 6, 8)[2]);
}

TEST(Texture, InvertedAndContrastCopies) {
  std::vector<uint8_t> pixel = {255, 10, 20, 30};
  TexPtr inv(tex_create_inv(1, 1, pixel.data(), 4, 1.0f, 1.0f));
  EXPECT_EQ(std::vector<uint8_t>(inv->data, inv->data + 4),
            (std::vector<uint8_t>{0, 245, 235, 225}));

  std::vector<uint8_t> colour = {7, 10, 20, 31};
  TexPtr same(tex_create_ct_bw(1, 1, colour.data(), 4, 0, 1.0f, 1.0f, 1.0f));
  EXPECT_EQ(std::vector<uint8_t>(same->data, same->data + 4), colour);
  // With the flag set, all three colours become (10 + 20 + 31) / 3 = 20; byte 0 keeps its 7.
  TexPtr grey(tex_create_ct_bw(1, 1, colour.data(), 4, 1, 1.0f, 1.0f, 1.0f));
  EXPECT_EQ(std::vector<uint8_t>(grey->data, grey->data + 4),
            (std::vector<uint8_t>{7, 20, 20, 20}));
  TexPtr strong(tex_create_ct_bw(1, 1, colour.data(), 4, 0, 1.0f, 1.0f, 4.0f));
  EXPECT_EQ(std::vector<uint8_t>(strong->data, strong->data + 4),
            (std::vector<uint8_t>{7, 0, 0, 0}));
  // Contrast stretches the distance from 128: at 4.0, 129 becomes 132, 128 stays, and 200 would
  // reach 416 and is held at 255.
  std::vector<uint8_t> bright = {0, 200, 129, 128};
  TexPtr clipped(tex_create_ct_bw(1, 1, bright.data(), 4, 0, 1.0f, 1.0f, 4.0f));
  EXPECT_EQ(std::vector<uint8_t>(clipped->data, clipped->data + 4),
            (std::vector<uint8_t>{0, 255, 132, 128}));
}

TEST(Texture, NearestLookupsClampAndReadTheLastPixelAtOne) {
  TexPtr t = rampTexture(5, 4);
  const uint32_t corner = tex_get_pixel_nearest(t.get(), 1.0f, 1.0f);
  EXPECT_EQ(channel(corner, 0), 41u);
  EXPECT_EQ(channel(corner, 1), 32u);
  EXPECT_EQ(channel(corner, 2), 3u);
  EXPECT_EQ(channel(corner, 3), 255u);
  EXPECT_EQ(tex_get_pixel_nearest(t.get(), -3.0f, 0.0f), tex_get_pixel_nearest(t.get(), 0, 0));
  // This lookup starts at byte 0, so the ramp's 255 comes out lowest and its red second, and the
  // top channel is 255 instead of the stored 3.
  const uint32_t rgba = tex_get_pixel_nearest_rgba(t.get(), 0.0f, 0.0f);
  EXPECT_EQ(channel(rgba, 0), 255u); // byte 0
  EXPECT_EQ(channel(rgba, 1), 1u);
  EXPECT_EQ(channel(rgba, 3), 255u);
}

TEST(Texture, BilinearWrapsTilesAndClamps) {
  TexPtr t = rampTexture(6, 5);
  // Above 1 only the fraction of u counts, and exactly 1 counts as 0, but a negative u is clamped
  // to 0 and not wrapped to 0.5. 1e30 does not fit an int, so the fraction cannot rely on an
  // integer cast.
  struct Case {
    float u, sameAs;
  } wraps[] = {{1.0f, 0.0f}, {2.25f, 0.25f}, {-0.5f, 0.0f}, {3.0f, 0.0f}, {1e30f, 0.0f}};
  for (const auto& c : wraps) {
    EXPECT_EQ(tex_get_pixel_bilinear_argb(t.get(), c.u, 0.3f),
              tex_get_pixel_bilinear_argb(t.get(), c.sameAs, 0.3f))
        << c.u;
    EXPECT_EQ(tex_get_pixel_bilinear_rgba(t.get(), c.u, 0.3f),
              tex_get_pixel_bilinear_rgba(t.get(), c.sameAs, 0.3f))
        << c.u;
  }
  // Interpolation between columns 1 and 2 (red 11 and 21) at u = 1.5 / 6.
  const uint32_t mid = tex_get_pixel_bilinear(t.get(), 1.5f / 6.0f, 0.0f);
  EXPECT_EQ(channel(mid, 0), 16u);
  EXPECT_EQ(channel(mid, 3), 0u);
  // The plain lookup clamps where the other two tile: 7.0 reads as 1.0.
  EXPECT_EQ(tex_get_pixel_bilinear(t.get(), 7.0f, 0.0f),
            tex_get_pixel_bilinear(t.get(), 1.0f, 0.0f));
  // At u = 1 the last two columns (41, 51) are extrapolated with tx = 2: 61.
  EXPECT_EQ(channel(tex_get_pixel_bilinear(t.get(), 1.0f, 0.0f), 0), 61u);
}

TEST(Texture, BilinearExtrapolationIsClampedNotWrapped) {
  TexPtr t = rampTexture(3, 3);
  texel(t.get(), 1, 0)[1] = 100;
  texel(t.get(), 2, 0)[1] = 250; // extrapolates to 400 at u = 1
  texel(t.get(), 1, 0)[2] = 200;
  texel(t.get(), 2, 0)[2] = 10; // extrapolates to -180
  // Packed unclamped, 400 would need nine bits and spill into the green byte, and -180 would set
  // the bits above its own.
  const uint32_t packed = tex_get_pixel_bilinear(t.get(), 1.0f, 0.0f);
  EXPECT_EQ(channel(packed, 0), 255u);
  EXPECT_EQ(channel(packed, 1), 0u);
  const pixel_t f = get_pixel_bilinear_rgba(t->data, 3, 3, 0.999f, 0.0f);
  EXPECT_LE(f.r, 1.0f);
  EXPECT_GE(f.g, 0.0f);
}

TEST(Texture, SourcesSmallerThanACellAnswerZero) {
  // Interpolation needs a cell of 2 x 2 pixels, which none of these sizes has. The fill of 200
  // makes a read of the lone pixels show up as something other than 0.
  for (auto [w, h] : {std::pair{1, 1}, std::pair{1, 5}, std::pair{5, 1}, std::pair{0, 0}}) {
    TexPtr t(tex_create_empty(w, h, 4));
    std::fill(t->data, t->data + std::max(w * h * 4, 0), uint8_t(200));
    EXPECT_EQ(tex_get_pixel_bilinear(t.get(), 0.5f, 0.5f), 0u) << w << "x" << h;
    EXPECT_EQ(tex_get_pixel_bilinear_argb(t.get(), 1.0f, 1.0f), 0u);
    EXPECT_EQ(tex_get_pixel_bilinear_rgba(t.get(), 0.0f, 0.0f), 0u);
    const pixel_t f = get_pixel_bilinear_rgba(t->data, w, h, 0.5f, 0.5f);
    EXPECT_EQ(f.r, 0.0f);
  }
  TexPtr empty(tex_create_empty(0, 0, 4));
  EXPECT_EQ(tex_get_pixel_nearest(empty.get(), 0.5f, 0.5f), 0u);
}

TEST(Texture, BoxAverageAtACornerUsesOnlyInsidePixels) {
  TexPtr t = rampTexture(5, 5);
  // Radius 2 at (0, 0): columns and rows -2 .. 1, inside only 0 and 1.
  const uint32_t corner = tex_blur_pixel(t.get(), 0, 0, 2, 1);
  EXPECT_EQ(channel(corner, 0), (1u + 11u) / 2u);
  EXPECT_EQ(channel(corner, 1), (2u + 12u) / 2u);
  EXPECT_EQ(channel(corner, 3), 255u);
  // `t` still owns the record and frees it, so the blur must leave the same record in place.
  tex_t* record = t.get();
  tex_blur(record, 2, 1);
  EXPECT_EQ(record, t.get());
  EXPECT_EQ(texel(t.get(), 0, 0)[0], 255);
  EXPECT_EQ(texel(t.get(), 0, 0)[1], channel(corner, 0));
}

TEST(Texture, FastBlurReplacesPixelsAndKeepsByteZero) {
  TexPtr t = rampTexture(8, 8);
  texel(t.get(), 3, 3)[0] = 17;
  TexPtr copy(tex_create_copy(8, 8, t->data, 4));
  EXPECT_EQ(std::vector<uint8_t>(copy->data, copy->data + 256),
            std::vector<uint8_t>(t->data, t->data + 256));
  tex_blur_fast(t.get(), 1);
  EXPECT_EQ(texel(t.get(), 3, 3)[0], 17);
  EXPECT_EQ(texel(t.get(), 3, 3)[1], 31); // mean of 21, 31, 41
  // Beyond the border the edge pixel is repeated: columns -1, 0 and 1 give 1, 1 and 11, the same
  // in three rows, so 39 / 9 is cut to 4.
  EXPECT_EQ(texel(t.get(), 0, 0)[1], (1 + 1 + 11) * 3 / 9);
}

TEST(Texture, PicturesFromResourcesAreRedGreenBlueFirst) {
  testsupport::TempDir resources;
  foundation::Bundle& bundle = foundation::Bundle::mainBundle();
  bundle.setResourceDirectoryForTesting(resources.path().string());

  // A name without a picture gives an empty texture, not null.
  TexPtr missing(tex_create_from_file("no_such_paper"));
  EXPECT_EQ(missing->width, 0);
  EXPECT_EQ(missing->height, 0);

  std::vector<uint8_t> pixels = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255};
  auto destination =
      imageio::ImageDestination::createWithPath(resources.file("paper.png"), "public.png");
  ASSERT_TRUE(destination);
  destination->addImage(graphics::Image::create(3, 1, graphics::PixelLayout::RGBX8, 12, pixels));
  ASSERT_TRUE(destination->finalize());
  // Found by its name without the extension; its red, green and blue lie at bytes 0 to 2, unlike
  // the ramp with its red at byte 1.
  TexPtr paper(tex_create_from_file("paper"));
  bundle.setResourceDirectoryForTesting("");
  ASSERT_EQ(paper->width, 3);
  ASSERT_EQ(paper->height, 1);
  for (int x = 0; x < 3; ++x)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(texel(paper.get(), x, 0)[c], pixels[x * 4 + c]);
}

} // namespace
