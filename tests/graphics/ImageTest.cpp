/*
 * Checks how images are created, how they own their memory and how converted() maps pixels between
 * layouts. Conversions are judged by raw bytes: tightBytes() strips row padding, meaningfulBytes()
 * also blanks the skip byte of opaque layouts, and the component readers pick single wide values
 * from the first row. The creation tests expect a null image for unsound input, and adopted memory
 * to reach its release function on success and on failure alike.
 */
#include "graphics/GraphicsFixtures.h"

#include "platform/graphics/Image.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace graphics;
using namespace graphicstest;

namespace {

std::vector<uint8_t> tightBytes(const Image& image) {
  std::vector<uint8_t> bytes;
  // Copies only the pixels of each row, so images with different strides can be compared.
  const size_t rowBytes = size_t(image.width()) * image.bytesPerPixel();
  for (int y = 0; y < image.height(); ++y)
    bytes.insert(bytes.end(), image.row(y), image.row(y) + rowBytes);
  return bytes;
}

// Skip bytes carry nothing: compare what an opaque layout means.
std::vector<uint8_t> meaningfulBytes(const Image& image) {
  std::vector<uint8_t> bytes = tightBytes(image);
  const PixelLayout l = image.layout();
  if (l == PixelLayout::XRGB8 || l == PixelLayout::RGBX8 || l == PixelLayout::BGRX8) {
    // Stepping by 4 hits the same byte of every pixel because the padding is already gone, which
    // leaves no gap at a row's end.
    const size_t skip = l == PixelLayout::XRGB8 ? 0 : 3;
    for (size_t i = skip; i < bytes.size(); i += 4)
      bytes[i] = 0;
  }
  return bytes;
}

// Reads component c of pixel x in row 0, at 8 bytes per pixel. The memcpy avoids any alignment
// demand on the byte buffer.
uint16_t component16(const Image& image, int x, int c) {
  uint16_t v;
  std::memcpy(&v, image.row(0) + x * 8 + c * 2, 2);
  return v;
}

float componentFloat(const Image& image, int x, int c) {
  float v;
  std::memcpy(&v, image.row(0) + x * 16 + c * 4, 4);
  return v;
}

} // namespace

TEST(ImageLayout, OneOpaquePixelInEachByteOrder) {
  const auto rgb = makeImage(1, 1, PixelLayout::RGBX8, [](int, int, int i) {
    // The skip byte is 7 instead of 255, so a conversion that copied it into another layout would
    // be noticed.
    return uint8_t(std::array<int, 4>{10, 20, 30, 7}[i]);
  });
  struct Case {
    PixelLayout layout;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {{PixelLayout::XRGB8, {255, 10, 20, 30}},
                        {PixelLayout::ARGB8, {255, 10, 20, 30}},
                        {PixelLayout::RGBX8, {10, 20, 30, 7}}, // same layout: the image itself
                        {PixelLayout::BGRX8, {30, 20, 10, 255}},
                        {PixelLayout::RGBA8, {10, 20, 30, 255}},
                        {PixelLayout::Gray8, {18}}}; // 0.299·10 + 0.587·20 + 0.114·30 = 18.15
  for (const Case& c : cases) {
    const ImageRef converted = rgb->converted(c.layout);
    ASSERT_TRUE(converted);
    EXPECT_EQ(tightBytes(*converted), c.bytes) << int(c.layout);
  }
  // Converting to the image's own layout returns the same object, not an equal copy.
  EXPECT_EQ(rgb->converted(PixelLayout::RGBX8), rgb);

  const ImageRef wide = rgb->converted(PixelLayout::RGBA16);
  // Multiplying by 257 spreads 0–255 evenly over 0–65535, as 255 · 257 = 65535.
  EXPECT_EQ(component16(*wide, 0, 0), 10 * 257);
  EXPECT_EQ(component16(*wide, 0, 3), 65535);
  const ImageRef real = rgb->converted(PixelLayout::RGBAFloat);
  EXPECT_FLOAT_EQ(componentFloat(*real, 0, 2), 30.0f / 255.0f);
  EXPECT_FLOAT_EQ(componentFloat(*real, 0, 3), 1.0f);
}

// Goes through each pair of layouts that loses nothing. A grey value v survives a colour layout
// because it is copied to three channels, and the grey weights add up to 1: 100 returns as 29.9 +
// 58.7 + 11.4 = 100.
TEST(ImageLayout, RoundTripsBetweenEvery8BitLayoutAreExact) {
  for (PixelLayout from : all8BitLayouts()) {
    const ImageRef original = randomImage8(7, 5, from, 11);
    for (PixelLayout via : all8BitLayouts()) {
      // Grey keeps one channel, and only opaque layouts can carry what a premultiplied
      // pixel means once its alpha is dropped.
      if (via == PixelLayout::Gray8 && from != PixelLayout::Gray8) continue;
      // For instance ARGB8 through XRGB8 is skipped, while XRGB8 through ARGB8 is tested, its
      // alpha being 255 on the way.
      if (hasAlpha(from) && !hasAlpha(via)) continue;
      const ImageRef back = original->converted(via)->converted(from);
      EXPECT_EQ(meaningfulBytes(*back), meaningfulBytes(*original))
          << int(from) << " via " << int(via);
    }
  }
}

TEST(ImageLayout, RoundTripsThroughWiderLayoutsAreExact) {
  const struct {
    PixelLayout from, via;
  } cases[] = {{PixelLayout::ARGB8, PixelLayout::RGBA16},
               {PixelLayout::RGBA8, PixelLayout::RGBAFloat},
               {PixelLayout::XRGB8, PixelLayout::RGBA16},
               {PixelLayout::Gray8, PixelLayout::RGBAFloat}};
  for (const auto& c : cases) {
    const ImageRef original = randomImage8(9, 4, c.from, 3);
    const ImageRef back = original->converted(c.via)->converted(c.from);
    EXPECT_EQ(meaningfulBytes(*back), meaningfulBytes(*original)) << int(c.from);
  }

  // Every 16-bit value survives float, with and without coverage.
  std::vector<uint8_t> pixels(65536 * 8);
  for (int v = 0; v < 65536; ++v) {
    // The two smaller colours and the one equal to alpha are valid premultiplied values, none
    // above the alpha v.
    const uint16_t comps[4] = {uint16_t(v / 2), uint16_t(v / 3), uint16_t(v), uint16_t(v)};
    std::memcpy(pixels.data() + v * 8, comps, 8);
  }
  // The vector is passed without std::move because the next check compares the result with it.
  const ImageRef wide = Image::create(65536, 1, PixelLayout::RGBA16, 65536 * 8, pixels);
  EXPECT_EQ(tightBytes(*wide->converted(PixelLayout::RGBAFloat)->converted(PixelLayout::RGBA16)),
            pixels);
}

TEST(ImageLayout, AlphaIsUnpremultipliedOnlyWhereItIsDropped) {
  // Half-covered pure red: premultiplied (128, 0, 0, 128).
  const auto half = makeImage(2, 1, PixelLayout::ARGB8, [](int x, int, int i) {
    // Both returns need the cast, as a lambda without a declared return type must deduce the same
    // one from each.
    if (x == 1) return uint8_t(0); // fully transparent
    return uint8_t(std::array<int, 4>{128, 128, 0, 0}[i]);
  });
  // Dropping alpha divides it out: 128 · 255 / 128 = 255, so the red is full again.
  EXPECT_EQ(pixel4(*half->converted(PixelLayout::XRGB8), 0, 0),
            (std::array<uint8_t, 4>{255, 255, 0, 0}));
  // With alpha 0 there is nothing to divide by, and the pixel must come out black.
  EXPECT_EQ(pixel4(*half->converted(PixelLayout::XRGB8), 1, 0),
            (std::array<uint8_t, 4>{255, 0, 0, 0}));
  // Where alpha is kept, the premultiplied values are only moved to their new places.
  EXPECT_EQ(pixel4(*half->converted(PixelLayout::RGBA8), 0, 0),
            (std::array<uint8_t, 4>{128, 0, 0, 128}));
  const ImageRef wide = half->converted(PixelLayout::RGBA16);
  EXPECT_EQ(component16(*wide, 0, 0), 128 * 257);
  EXPECT_EQ(component16(*wide, 0, 3), 128 * 257);

  // 16-bit to 8-bit rounds to nearest: 257·100 + 128 is nearer 100 than 101.
  std::vector<uint8_t> px(8);
  // Divided by 257 the first two values are about 100.498 and 100.502, just either side of the
  // rounding point.
  const uint16_t c[4] = {257 * 100 + 128, 257 * 100 + 129, 0, 65535};
  std::memcpy(px.data(), c, 8);
  const ImageRef narrow =
      Image::create(1, 1, PixelLayout::RGBA16, 8, px)->converted(PixelLayout::RGBA8);
  EXPECT_EQ(pixel4(*narrow, 0, 0), (std::array<uint8_t, 4>{100, 101, 0, 255}));
}

TEST(ImageCreate, RejectsUnsoundSizesAndBuffers) {
  struct Case {
    const char* what;
    int width, height;
    PixelLayout layout;
    size_t bytesPerRow;
    size_t bufferSize;
  };
  const Case cases[] = {
      {"zero width", 0, 4, PixelLayout::XRGB8, 0, 64},
      {"negative height", 4, -1, PixelLayout::XRGB8, 16, 64},
      {"side over bound", 100001, 1, PixelLayout::Gray8, 100001, 100001},
      {"too many pixels", 40000, 30000, PixelLayout::Gray8, 40000, 16},
      {"short rows", 4, 4, PixelLayout::RGBA16, 31, 4 * 32},
      {"short buffer", 4, 4, PixelLayout::RGBAFloat, 64, 4 * 64 - 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Image::create(c.width, c.height, c.layout, c.bytesPerRow,
                            std::vector<uint8_t>(c.bufferSize)),
              nullptr)
        << c.what;
  }
  EXPECT_EQ(Image::copy(4, 4, PixelLayout::XRGB8, 16, nullptr), nullptr);
}

TEST(ImageCreate, KeepsPaddedRowsAndCopiesTheCallersBytes) {
  // Two RGBA8 pixels fill 8 bytes of each 12-byte row, which leaves 4 bytes of padding.
  std::vector<uint8_t> bytes(3 * 12);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = uint8_t(i);
  const ImageRef image = Image::copy(2, 3, PixelLayout::RGBA8, 12, bytes.data());
  ASSERT_TRUE(image);
  // Offset 12 is the first byte of row 1, so the next check would read 99 if the image pointed at
  // the caller's memory.
  bytes[12] = 99;
  EXPECT_EQ(image->row(1)[0], 12);
  EXPECT_EQ(image->bytesPerRow(), 12u);

  const ImageRef tight = image->converted(PixelLayout::ARGB8);
  EXPECT_EQ(tight->bytesPerRow(), 8u);
  // Row 2, pixel 1 starts at 2 · 12 + 4 = 28 and holds 28, 29, 30, 31. In ARGB8 the last byte,
  // alpha, moves to the front.
  EXPECT_EQ(pixel4(*tight, 1, 2), (std::array<uint8_t, 4>{31, 28, 29, 30}));
}

TEST(Image, AnAdoptedBufferGoesToItsReleaseWhenTheImageIsGoneOrNeverMade) {
  std::vector<uint8_t*> released;
  // The lambda refers to the local vector above, so the vector must outlive each image that holds
  // this release.
  auto release = [&](uint8_t* p) {
    released.push_back(p);
    std::free(p);
  };
  auto* pixels = static_cast<uint8_t*>(std::malloc(16));
  ImageRef image = Image::adopt(2, 2, PixelLayout::XRGB8, 8, pixels, release);
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(released.empty());
  image.reset();
  // Comparing the whole vector shows that the release ran once, not merely that it ran.
  EXPECT_EQ(released, std::vector<uint8_t*>{pixels});

  auto* unsound = static_cast<uint8_t*>(std::malloc(16));
  // Ownership passes even when no image can be made, so the caller must not free the buffer after
  // a null result.
  EXPECT_EQ(Image::adopt(0, 2, PixelLayout::XRGB8, 8, unsound, release), nullptr);
  EXPECT_EQ(released.back(), unsound);
}
