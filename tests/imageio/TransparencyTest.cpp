/*
 * Saves or builds small pictures with transparency, loads them again and checks that
 * AlphaFlattener puts them on white. partlyTransparent and the hand-made palette PNG describe the
 * same three pixels, so expectOnWhite can judge both. Opaque pictures are checked separately.
 */
#include "ImageIOTestSupport.h"
#include "support/TempDir.h"

#include "platform/imageio/AlphaFlattener.h"

#include <gtest/gtest.h>

#include <png.h>

using namespace imageio_test;
using graphics::PixelLayout;

namespace {

// Left: fully transparent black; middle: red at half opacity; right: opaque blue.
graphics::ImageRef partlyTransparent() {
  // Colours are stored multiplied by alpha, so half-opaque red is 128 and not 255. Three pixels of
  // four bytes make the row of 12.
  std::vector<uint8_t> pixels = {0, 0, 0, 0, 128, 0, 0, 128, 0, 0, 255, 255};
  return graphics::Image::create(3, 1, PixelLayout::RGBA8, 12, std::move(pixels));
}

void expectOnWhite(const graphics::Image& image, double tolerance) {
  // A flattened image may keep an alpha channel only in RGBA16, and the loop then requires that
  // channel to be full.
  EXPECT_FALSE(image.hasAlpha() && image.layout() != PixelLayout::RGBA16);
  // White shows through the middle pixel by 255 - 128 = 127. Red becomes 128 + 127 = 255, or
  // 65535, while green and blue become 127, which is 127 * 257 = 32639.
  const Rgba16 expected[3] = {
      {65535, 65535, 65535, 65535}, {65535, 32639, 32639, 65535}, {0, 0, 65535, 65535}};
  for (int x = 0; x < 3; ++x) {
    const Rgba16 p = pixelAt(image, x, 0);
    // Tolerance is given in 8-bit steps, so 2 allows a difference of 514 here. Alpha gets none.
    EXPECT_NEAR(p.r, expected[x].r, tolerance * 257) << "x " << x;
    EXPECT_NEAR(p.g, expected[x].g, tolerance * 257) << "x " << x;
    EXPECT_NEAR(p.b, expected[x].b, tolerance * 257) << "x " << x;
    EXPECT_EQ(p.a, 65535u) << "x " << x;
  }
}

TEST(TransparencyTest, TransparentPicturesOfEveryTypeOpenOnWhite) {
  testsupport::TempDir dir;
  const std::pair<const char*, double> types[] = {{"public.png", 1},
                                                  {"public.tiff", 1},
                                                  {"com.microsoft.bmp", 1},
                                                  {"public.jpeg-2000", 2},
                                                  {"com.ilm.openexr-image", 2}};
  for (const auto& [type, tolerance] : types) {
    SCOPED_TRACE(type);
    save(partlyTransparent(), dir.file("clear"), type);
    auto loaded = load(dir.file("clear"));
    ASSERT_TRUE(loaded);
    // Has to be checked before flattening: a file already flattened by the save would otherwise
    // pass the test on white as well.
    ASSERT_TRUE(loaded->hasAlpha()) << "the alpha did not survive the file";
    expectOnWhite(*imageio::AlphaFlattener::ontoWhite(loaded), tolerance);
  }
}

TEST(TransparencyTest, PalettePngWithTransparencyChunkOpensOnWhite) {
  testsupport::TempDir dir;
  const std::string path = dir.file("palette.png");
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(file);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, 3, 1, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[3] = {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}};
  png_set_PLTE(png, info, palette, 3);
  // One alpha per palette entry. PNG keeps colours straight, so the red entry is 255 here where
  // partlyTransparent has 128.
  png_byte alpha[3] = {0, 128, 255};
  png_set_tRNS(png, info, alpha, 3, nullptr);
  // Writes the palette and the alpha table, which must come before the image data, so both are set
  // by now.
  png_write_info(png, info);
  // These are palette indices, not colours: one pixel for each entry.
  png_byte row[3] = {0, 1, 2};
  png_write_row(png, row);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  auto loaded = load(path);
  ASSERT_TRUE(loaded);
  expectOnWhite(*imageio::AlphaFlattener::ontoWhite(loaded), 1);
}

TEST(TransparencyTest, OpaquePicturesAreLeftAsTheyAre) {
  auto opaque = makeTestImage(8, 8, PixelLayout::RGBX8);
  // Compares the references, not the pixels: an image without alpha must come back as the very one
  // passed in.
  EXPECT_EQ(imageio::AlphaFlattener::ontoWhite(opaque), opaque);
  // RGBA16 has an alpha channel even when its pixels are opaque, so only a full alpha in the last
  // pixel is required, not the same image.
  auto deep = makeTestImage(8, 8, PixelLayout::RGBA16);
  auto flat = imageio::AlphaFlattener::ontoWhite(deep);
  ASSERT_TRUE(flat);
  EXPECT_EQ(pixelAt(*flat, 7, 7).a, 65535u);
}

} // namespace
