/*
 * Feeds TIFF, OpenEXR, JPEG 2000, JPEG, Photoshop, DNG, PNG and BMP pictures to the image readers
 * and checks the pixels and properties that come back. Two tests write their picture with `save`
 * and drive a single reader directly, asking for a smaller working size; the others go through
 * `load` or `ImageSource`, which must also recognise the format. Tests share no state: each builds
 * its own input, either in memory or in a local `TempDir` that stays in scope while the file is
 * read. Pixels are compared as 16-bit channels, so an 8-bit value v shows up as v * 257, and
 * dividing by 257 brings it back.
 */
#include "ForeignFixtures.h"
#include "ImageIOTestSupport.h"
#include "support/TempDir.h"

#include "platform/imageio/ExrReader.h"
#include "platform/imageio/ImageResampler.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/Jpeg2000Reader.h"
#include "platform/imageio/PixelAssembler.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <tiffio.h>
#include <vector>

using namespace imageio_test;
using foundation::Value;
using graphics::PixelLayout;

namespace {

// The compressions used here are lossless, so the test can demand identical pixels rather than a
// tolerance. The cases mix strips with tiles and interleaved with separate planes, because each
// pairing lays the samples out differently in the file.
TEST(ForeignFileTest, SixteenBitTiffsFromOtherProgramsReadExactly) {
  struct Case {
    const char* name;
    uint16_t compression;
    bool tiled, separate;
  };
  testsupport::TempDir dir;
  auto original = makeTestImage(45, 33, PixelLayout::RGBA16);
  for (const Case& c : {Case{"lzw strips", COMPRESSION_LZW, false, false},
                        Case{"deflate planar strips", COMPRESSION_ADOBE_DEFLATE, false, true},
                        Case{"lzw tiles", COMPRESSION_LZW, true, false},
                        Case{"raw planar tiles", COMPRESSION_NONE, true, true}}) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same file, so the write has to come before the load within every
    // pass.
    writeTiff16(dir.file("t.tif"), *original, c.compression, c.tiled, c.separate, "Quorvel");
    Value p;
    std::string type;
    auto image = load(dir.file("t.tif"), &p, &type);
    ASSERT_TRUE(image);
    EXPECT_EQ(type, "public.tiff");
    EXPECT_EQ(p["Depth"].toInteger(), 16);
    EXPECT_EQ(p["{TIFF}"]["Compression"].toInteger(), c.compression);
    EXPECT_EQ(p["{TIFF}"]["Make"].toString(), "Quorvel");
    EXPECT_EQ(image->layout(), PixelLayout::RGBA16);
    EXPECT_TRUE(identical(*original, *image));
  }
}

// A palette TIFF of `width` by `height` whose pixel (x, y) is entry (7x + 3y) mod 256, entry i
// being (i, 255 - i, 5i mod 256); in strips of `rowsPerStrip` rows, or tiles of 16 square.
void writePaletteTiff(const std::string& path, int width, int height, uint32_t rowsPerStrip,
                      bool tiled) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  // ASSERT_TRUE leaves the function with a plain return on failure, which is why this helper must
  // return void. It ends only the helper, not the test that called it.
  ASSERT_TRUE(tif);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_PALETTE));
  TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW));
  std::vector<uint16_t> red(256), green(256), blue(256);
  // TIFF colour maps hold 16-bit entries, so each 8-bit value is multiplied by 257 to fill the
  // range: 255 * 257 = 65535. The blue expression runs left to right, wrapping before it widens:
  // entry 100 gives 500 % 256 = 244, then 244 * 257 = 62708.
  for (int i = 0; i < 256; ++i)
    red[i] = uint16_t(i * 257), green[i] = uint16_t((255 - i) * 257),
    blue[i] = uint16_t(i * 5 % 256 * 257);
  TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
  auto index = [](int x, int y) { return uint8_t((7 * x + 3 * y) % 256); };
  if (tiled) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, uint32_t(16));
    TIFFSetField(tif, TIFFTAG_TILELENGTH, uint32_t(16));
    // A tile is written at its full 16 by 16 size even where it hangs over the picture's edge. A
    // 45 by 33 picture takes 3 by 3 tiles, and the bottom ones, starting at row 32, hold a single
    // row of picture. The formula simply carries on into the overhang, which lies outside the
    // stated width and height.
    std::vector<uint8_t> tile(16 * 16);
    for (int ty = 0; ty < height; ty += 16)
      for (int tx = 0; tx < width; tx += 16) {
        for (int y = 0; y < 16; ++y)
          for (int x = 0; x < 16; ++x)
            tile[size_t(y * 16 + x)] = index(tx + x, ty + y);
        TIFFWriteTile(tif, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0);
      }
  } else {
    // With 33 rows, strips of 5 make seven strips, the last holding only 3 rows, so the short
    // final strip is covered too.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    std::vector<uint8_t> row(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x)
        row[size_t(x)] = index(x, y);
      // Rows go out in order from the top, as libtiff needs when it writes compressed strips a
      // line at a time.
      TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
    }
  }
  // Closing flushes the pending data and writes the directory; until then the file can't be read
  // back.
  TIFFClose(tif);
}

// Pictures libtiff renders to RGBA are read a strip or a row of tiles at a time: every
// band lands where it belongs, whatever the strips or tiles.
TEST(ForeignFileTest, PaletteTiffsReadTheSameInStripsAndTiles) {
  struct Case {
    const char* name;
    // Used only for strips; the tiled case passes 0 and the writer never looks at it.
    uint32_t rowsPerStrip;
    bool tiled;
  };
  testsupport::TempDir dir;
  for (const Case& c : {Case{"strips of 5 rows", 5, false}, Case{"one strip", 33, false},
                        Case{"tiles of 16 square", 0, true}}) {
    SCOPED_TRACE(c.name);
    writePaletteTiff(dir.file("p.tif"), 45, 33, c.rowsPerStrip, c.tiled);
    auto image = load(dir.file("p.tif"));
    ASSERT_TRUE(image);
    // Asserted before the loops, which read pixels at fixed coordinates up to (44, 32).
    ASSERT_EQ(image->width(), 45);
    ASSERT_EQ(image->height(), 33);
    // Mismatches are counted and checked once, so a misplaced band gives one failure per case
    // instead of up to 45 * 33 = 1485.
    int wrong = 0;
    for (int y = 0; y < 33; ++y)
      for (int x = 0; x < 45; ++x) {
        const uint32_t i = uint32_t((7 * x + 3 * y) % 256);
        const Rgba16 p = pixelAt(*image, x, y);
        // Recomputes the palette entry from the position alone, so a band put at the wrong height
        // shows up as wrong colours. For pixel (40, 10), i = 310 % 256 = 54 and the expected
        // colour is (54, 201, 14).
        wrong += p.r / 257 != i || p.g / 257 != 255 - i || p.b / 257 != i * 5 % 256;
      }
    EXPECT_EQ(wrong, 0);
  }
}

// An OpenEXR picture asked for at a smaller working size is reduced a band of lines at a
// time as it decodes, to what reducing the whole picture gives.
TEST(ForeignFileTest, OpenExrIsReducedWhileItDecodes) {
  testsupport::TempDir dir;
  save(makeTestImage(300, 600, PixelLayout::RGBA16), dir.file("p.exr"),
       imageio::kTypeOpenEXR); // more lines than one band
  imageio::ExrReader reader(std::make_shared<const foundation::Data>(readBytes(dir.file("p.exr"))));
  ASSERT_TRUE(reader.open(nullptr));
  imageio::DecodedImage whole, reduced;
  // The empty request sets no working size; this result is the reference that is reduced in one go
  // below.
  ASSERT_TRUE(reader.decode(0, {}, whole, nullptr));
  imageio::DecodeRequest request;
  // 70 by 140 keeps the proportions of 300 by 600, and the factor of about 4.29 is not whole, so
  // output rows do not line up with a fixed number of source lines.
  request.workingWidth = 70;
  request.workingHeight = 140;
  ASSERT_TRUE(reader.decode(0, request, reduced, nullptr));
  // Sizes are checked before `reduced` is moved into `makeImage` further down.
  ASSERT_EQ(reduced.width, 70);
  ASSERT_EQ(reduced.height, 140);
  const auto expected = imageio::ImageResampler::reduce(
      *imageio::PixelAssembler::makeImage(std::move(whole), nullptr), 70, 140);
  const auto got = imageio::PixelAssembler::makeImage(std::move(reduced), nullptr);
  ASSERT_TRUE(expected && got);
  // A difference of up to 1.0 is accepted, so the two routes need not round identically.
  EXPECT_LE(maxDifference8(*expected, *got), 1.0);
}

// Asked for a working size below its own, a JPEG 2000 picture decodes at the smallest of
// its resolution levels that still covers it; the source reduces the rest of the way.
TEST(ForeignFileTest, Jpeg2000DecodesAtTheLevelCoveringTheWorkingSize) {
  testsupport::TempDir dir;
  save(makeTestImage(64, 48, PixelLayout::RGBX8), dir.file("p.jp2"), imageio::kTypeJPEG2000);
  imageio::Jpeg2000Reader reader(
      std::make_shared<const foundation::Data>(readBytes(dir.file("p.jp2"))));
  ASSERT_TRUE(reader.open(nullptr));
  imageio::DecodeRequest request;
  // Each resolution level halves both sides: 64 by 48, 32 by 24, 16 by 12. The last is smaller
  // than 20 by 15, so 32 by 24 is the smallest that covers the request. Getting 20 by 15 here
  // would mean that the reader had done the source's share of the work.
  request.workingWidth = 20;
  request.workingHeight = 15;
  imageio::DecodedImage decoded;
  ASSERT_TRUE(reader.decode(0, request, decoded, nullptr));
  EXPECT_EQ(decoded.width, 32);
  EXPECT_EQ(decoded.height, 24);
}

TEST(ForeignFileTest, ProgressiveJpegWithExifAndGps) {
  testsupport::TempDir dir;
  auto original = makeTestImage(120, 80, PixelLayout::RGBX8);
  writeProgressiveJpegWithExif(dir.file("p.jpg"), *original);
  Value p;
  std::string type;
  auto image = load(dir.file("p.jpg"), &p, &type);
  ASSERT_TRUE(image);
  EXPECT_EQ(type, "public.jpeg");
  EXPECT_EQ(p["PixelWidth"].toInteger(), 120);
  EXPECT_EQ(p["PixelHeight"].toInteger(), 80);
  EXPECT_EQ(p["ColorModel"].toString(), "RGB");
  EXPECT_TRUE(p["{JFIF}"]["IsProgressive"].toBool());
  EXPECT_EQ(p["{TIFF}"]["Make"].toString(), "Quorvel");
  EXPECT_EQ(p["{TIFF}"]["Model"].toString(), "QX-100");
  EXPECT_EQ(p["{Exif}"]["DateTimeOriginal"].toString(), "2021:07:14 09:30:00");
  EXPECT_DOUBLE_EQ(p["{Exif}"]["ExposureTime"].toDouble(), 1.0 / 125);
  EXPECT_NEAR(p["{GPS}"]["Latitude"].toDouble(), 35.6586, 1e-9);
  EXPECT_EQ(p["{GPS}"]["LatitudeRef"].toString(), "N");
  EXPECT_NEAR(p["{GPS}"]["Longitude"].toDouble(), 139.7454, 1e-9);
  EXPECT_DOUBLE_EQ(p["{GPS}"]["Altitude"].toDouble(), 40.0);
  // JPEG is lossy, so the mean difference is bounded instead of asking for identical pixels.
  EXPECT_LE(meanDifference8(*original, *image), 6.0); // chroma is subsampled
  auto source = imageio::ImageSource::createWithPath(dir.file("p.jpg"));
  // The limit of 30 applies to the longer side: 120 by 80 shrinks by 4 to 30 by 20.
  auto thumbnail = source->thumbnailAtIndex(0, 30, true);
  ASSERT_TRUE(thumbnail);
  EXPECT_EQ(thumbnail->width(), 30);
  EXPECT_EQ(thumbnail->height(), 20);
}

// Makes a repeatable plane of samples, wrapping back to 0 after `maxValue` so that each fits its
// depth. With start 40, step 7 and maximum 255, sample 31 is (40 + 217) % 256 = 1. Start and step
// should not be negative, since `%` would then give negative values that the cast turns into large
// ones.
std::vector<uint16_t> ramp(int count, int start, int step, int maxValue) {
  std::vector<uint16_t> values(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    values[size_t(i)] = uint16_t((start + i * step) % (maxValue + 1));
  return values;
}

// Runs all 16 combinations of depth, colour mode, compression and alpha. The same `spec` that
// builds the file supplies the expected pixels, so the planes must not change after `buildPsd`.
TEST(ForeignFileTest, PhotoshopMergedImagesInEveryDepthModeAndCompression) {
  const int w = 11, h = 5, n = w * h;
  for (int depth : {8, 16})
    for (bool gray : {false, true})
      for (bool rle : {false, true})
        for (bool alpha : {false, true}) {
          SCOPED_TRACE(std::to_string(depth) + (gray ? " grey" : " rgb") + (rle ? " rle" : " raw") +
                       (alpha ? " alpha" : ""));
          const int maxValue = depth == 16 ? 65535 : 255;
          PsdSpec spec;
          spec.width = w, spec.height = h, spec.depth = depth, spec.gray = gray, spec.rle = rle;
          spec.alpha = alpha;
          spec.dpi = 240;
          const int colors = gray ? 1 : 3;
          // Each plane starts 40 above the one before, which makes swapped channels visible. The
          // first 8 samples of plane 0 are then overwritten with one value, a run that fits inside
          // the first row of 11.
          for (int c = 0; c < colors; ++c)
            spec.planes.push_back(ramp(n, c * 40, depth == 16 ? 1111 : 7, maxValue));
          // Runs of equal values exercise the repeat codes of PackBits.
          std::fill(spec.planes[0].begin(), spec.planes[0].begin() + 8, uint16_t(maxValue / 3));
          // The alpha plane follows the colour planes and is fully opaque, so premultiplying
          // leaves the colours unchanged and they can be compared exactly.
          if (alpha) spec.planes.push_back(std::vector<uint16_t>(size_t(n), uint16_t(maxValue)));
          auto source = imageio::ImageSource::createWithData(buildPsd(spec));
          ASSERT_TRUE(source);
          EXPECT_EQ(source->type(), "com.adobe.photoshop-image");
          Value p = source->propertiesAtIndex(0);
          EXPECT_EQ(p["Depth"].toInteger(), depth);
          EXPECT_EQ(p["ColorModel"].toString(), gray ? "Gray" : "RGB");
          EXPECT_EQ(p["HasAlpha"].toBool(), alpha);
          EXPECT_DOUBLE_EQ(p["DPIWidth"].toDouble(), 240);
          foundation::Error error;
          auto image = source->imageAtIndex(0, &error);
          ASSERT_TRUE(image) << error.message;
          ASSERT_EQ(image->width(), w);
          ASSERT_EQ(image->height(), h);
          EXPECT_EQ(image->bitsPerComponent(), depth);
          for (int i = 0; i < n; ++i) {
            // Planes are stored row by row, so sample i sits at column i % w and row i / w: sample
            // 12 is pixel (1, 1).
            const Rgba16 px = pixelAt(*image, i % w, i / w);
            // An 8-bit sample widens by 257 while a 16-bit one is already full range. The run
            // value comes out the same both ways: 85 * 257 = 21845 and 65535 / 3 = 21845.
            const uint32_t scale = depth == 16 ? 1 : 257;
            EXPECT_EQ(px.r, spec.planes[0][size_t(i)] * scale);
            // A grey picture has a single colour plane, so green and blue are expected to repeat
            // plane 0.
            EXPECT_EQ(px.g, spec.planes[gray ? 0 : 1][size_t(i)] * scale);
            EXPECT_EQ(px.b, spec.planes[gray ? 0 : 2][size_t(i)] * scale);
          }
        }
}

TEST(ForeignFileTest, PhotoshopTransparencyIsPremultiplied) {
  PsdSpec spec;
  spec.width = 2, spec.height = 1, spec.alpha = true;
  // Planes are red, green, blue, then alpha, each with two pixels. Both pixels have the same
  // colour; only the alpha differs, 255 against 51.
  spec.planes = {{200, 200}, {100, 100}, {50, 50}, {255, 51}};
  auto image = imageio::ImageSource::createWithData(buildPsd(spec))->imageAtIndex(0);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->layout(), PixelLayout::RGBA8);
  EXPECT_EQ(pixelAt(*image, 0, 0), (Rgba16{200 * 257, 100 * 257, 50 * 257, 255 * 257}));
  // Alpha 51 is exactly a fifth of 255, so 200, 100 and 50 become 40, 20 and 10 with no rounding
  // to allow for.
  EXPECT_EQ(pixelAt(*image, 1, 0), (Rgba16{40 * 257, 20 * 257, 10 * 257, 51 * 257}));
}

TEST(ForeignFileTest, LinearDngOpensAsCameraRaw) {
  testsupport::TempDir dir;
  writeLinearDng(dir.file("shot.dng"), 64, 48);
  auto source = imageio::ImageSource::createWithPath(dir.file("shot.dng"));
  ASSERT_TRUE(source);
  EXPECT_EQ(source->type(), "com.adobe.raw-image");
  Value p = source->propertiesAtIndex(0);
  EXPECT_EQ(p["PixelWidth"].toInteger(), 64);
  EXPECT_EQ(p["PixelHeight"].toInteger(), 48);
  EXPECT_EQ(p["{TIFF}"]["Make"].toString(), "Quorvel");
  EXPECT_EQ(p["{TIFF}"]["Model"].toString(), "DNG-1");
  foundation::Error error;
  auto image = source->imageAtIndex(0, &error);
  ASSERT_TRUE(image) << error.message;
  EXPECT_EQ(image->width(), 64);
  EXPECT_EQ(image->height(), 48);
  EXPECT_EQ(image->layout(), PixelLayout::RGBA16);
  // The two samples lie on the middle row, one well inside each half. Only the ratio of red to
  // blue is checked, because developing a raw picture alters the exact values.
  const Rgba16 left = pixelAt(*image, 10, 24), right = pixelAt(*image, 54, 24);
  EXPECT_GT(left.r, 4 * left.b);
  EXPECT_GT(right.b, 4 * right.r);
  auto thumbnail = source->thumbnailAtIndex(0, 16, true);
  ASSERT_TRUE(thumbnail);
  EXPECT_EQ(thumbnail->width(), 16);
  EXPECT_EQ(thumbnail->height(), 12);
}

TEST(ForeignFileTest, EmbeddedProfileIsConvertedToSrgbAndNamed) {
  testsupport::TempDir dir;
  writePngWithLinearProfile(dir.file("linear.png"), 4, 3, 128);
  Value p;
  auto image = load(dir.file("linear.png"), &p);
  ASSERT_TRUE(image);
  EXPECT_EQ(p["ProfileName"].toString(), "Linear Test RGB");
  // Linear 0.502 is sRGB 0.737 (188 of 255).
  const Rgba16 px = pixelAt(*image, 1, 1);
  // Ignoring the profile would leave the stored 128, far outside the tolerance of 2, so this fails
  // unless the pixels really are converted.
  EXPECT_NEAR(px.r / 257.0, 188, 2);
  EXPECT_NEAR(px.g / 257.0, 188, 2);
  EXPECT_NEAR(px.b / 257.0, 188, 2);
}

TEST(ForeignFileTest, AdobeCmykJpegTurnsIntoRgb) {
  testsupport::TempDir dir;
  writeAdobeCmykJpeg(dir.file("cmyk.jpg"));
  Value p;
  auto image = load(dir.file("cmyk.jpg"), &p);
  ASSERT_TRUE(image);
  EXPECT_EQ(p["ColorModel"].toString(), "CMYK");
  // Packed as 0xRRGGBB: cyan, magenta, yellow, black and white, in the order of the patches.
  const uint32_t expected[5] = {0x00FFFF, 0xFF00FF, 0xFFFF00, 0x000000, 0xFFFFFF};
  for (int patch = 0; patch < 5; ++patch) {
    // Patches are 8 pixels wide, so x = patch * 8 + 4 hits the middle of each (4, 12, 20, 28, 36),
    // away from edges that JPEG may blur.
    const Rgba16 px = pixelAt(*image, patch * 8 + 4, 4);
    EXPECT_NEAR(px.r / 257.0, (expected[patch] >> 16) & 0xFF, 3) << patch;
    EXPECT_NEAR(px.g / 257.0, (expected[patch] >> 8) & 0xFF, 3) << patch;
    EXPECT_NEAR(px.b / 257.0, expected[patch] & 0xFF, 3) << patch;
  }
}

TEST(ForeignFileTest, CmykWithTransparencyAndProfileKeepsBoth) {
  testsupport::TempDir dir;
  writeCmykTiffWithAlphaAndProfile(dir.file("cmyka.tif"));
  Value p;
  auto image = load(dir.file("cmyka.tif"), &p);
  ASSERT_TRUE(image);
  EXPECT_EQ(p["ColorModel"].toString(), "CMYK");
  EXPECT_EQ(p["ProfileName"].toString(), "Naive Test CMYK");
  EXPECT_TRUE(p["HasAlpha"].toBool());
  const Rgba16 cyan = pixelAt(*image, 0, 0), paper = pixelAt(*image, 1, 0);
  // Alpha is compared exactly, unlike the colours, which pass through a profile conversion and get
  // a tolerance.
  EXPECT_EQ(cyan.a, 65535u);
  EXPECT_NEAR(cyan.r / 257.0, 0, 8);
  EXPECT_NEAR(cyan.g / 257.0, 255, 8);
  EXPECT_NEAR(cyan.b / 257.0, 255, 8);
  // Premultiplied white at half coverage.
  EXPECT_EQ(paper.a, 128u * 257);
  EXPECT_NEAR(paper.r / 257.0, 128, 3);
  EXPECT_NEAR(paper.g / 257.0, 128, 3);
  EXPECT_NEAR(paper.b / 257.0, 128, 3);
}

TEST(ForeignFileTest, PlaceholderResolutionsReadAs72) {
  // Some writers store a resolution of 0 or 1/65536 dpi when they have none.
  PsdSpec spec;
  // 1/65536 is the smallest step above zero in 16.16 fixed point, so a check for zero alone would
  // let it through as a real resolution.
  spec.width = 1, spec.height = 1, spec.dpi = 1.0 / 65536;
  spec.planes = {{1}, {2}, {3}};
  auto source = imageio::ImageSource::createWithData(buildPsd(spec));
  ASSERT_TRUE(source);
  EXPECT_EQ(source->propertiesAtIndex(0)["DPIWidth"].toDouble(), 72);
  EXPECT_EQ(source->propertiesAtIndex(0)["DPIHeight"].toDouble(), 72);
}

TEST(ForeignFileTest, EveryPageOfATiffIsAnImage) {
  testsupport::TempDir dir;
  writeTwoPageTiff(dir.file("pages.tif"));
  auto source = imageio::ImageSource::createWithPath(dir.file("pages.tif"));
  ASSERT_TRUE(source);
  ASSERT_EQ(source->count(), 2u);
  // The pages differ in size and colour, so reading the wrong page would fail both here and in the
  // pixel checks below.
  EXPECT_EQ(source->propertiesAtIndex(1)["PixelWidth"].toInteger(), 3);
  EXPECT_EQ(source->propertiesAtIndex(1)["PixelHeight"].toInteger(), 5);
  auto first = source->imageAtIndex(0), second = source->imageAtIndex(1);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->width(), 6);
  EXPECT_EQ(pixelAt(*first, 2, 2), (Rgba16{65535, 0, 0, 65535}));
  EXPECT_EQ(second->height(), 5);
  // Row 4 is the last of the second page's five rows, so its full height has to be decoded.
  EXPECT_EQ(pixelAt(*second, 1, 4), (Rgba16{0, 0, 65535, 65535}));
}

// Bitmaps as other programs write them, byte by byte.
std::vector<uint8_t> bitmap(int width, int height, int bits, uint32_t compression,
                            const std::vector<uint32_t>& palette,
                            const std::vector<uint8_t>& pixels,
                            const std::vector<uint32_t>& masks = {}) {
  // Lays out a 14-byte file header, a 40-byte info header, the masks, the palette and then the
  // pixels. The caller must supply `pixels` as the file stores them, with rows already padded to 4
  // bytes and the bottom row first; nothing here pads or flips them.
  std::vector<uint8_t> out = {'B', 'M'};
  auto u16 = [&](uint32_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); };
  // BMP fields are little-endian, so the low half is written before the high half.
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  // Where the pixels start: 54 with neither masks nor palette, 62 with two palette entries, 66
  // with three masks. It must agree with what is pushed below, or readers would start at the wrong
  // byte.
  const uint32_t offset = 14 + 40 + uint32_t(masks.size() * 4 + palette.size() * 4);
  u32(offset + uint32_t(pixels.size()));
  u32(0);
  u32(offset);
  u32(40);
  u32(uint32_t(width));
  u32(uint32_t(height));
  u16(1);
  u16(uint32_t(bits));
  u32(compression);
  u32(uint32_t(pixels.size()));
  // The palette length is stated because the tests pass short palettes, such as 3 entries at 4
  // bits where 16 are possible.
  u32(2835), u32(2835), u32(uint32_t(palette.size())), u32(0);
  for (uint32_t m : masks)
    u32(m);
  // Written low byte first, 0xFF0000 becomes 00 00 FF 00, which is the blue, green, red, zero
  // order of a palette entry.
  for (uint32_t c : palette)
    u32(c);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

TEST(ForeignFileTest, BitmapsOfEveryDepth) {
  // In the 1-bit case, 0xA0 starts with bits 101, giving white, red, white for the bottom row, and
  // 0x40 starts with 010, giving red, white, red for the top. In the 4-bit case each half byte is
  // an index, high half first: 0x01 0x20 is red, green, blue. Expected colours list the top row
  // first, so they appear in the opposite order to the file's rows.
  const uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, white = 0xFFFFFF;
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::vector<uint32_t> expected; // 3 wide, 2 high unless said, top row first
    int height = 2;
  };
  // In the run-length cases, a non-zero count repeats the next byte: 3, 1 is three of entry 1. At
  // 4 bits the two halves alternate, so 3, 0x12 is entries 1, 2, 1. After a zero, 0 ends the line,
  // 1 ends the bitmap, 2 jumps by the next two bytes (right, up), and 3 or more copies that many
  // literal indices, padded to an even byte count. So 0, 3, 2, 0, 1, 0 is blue, red, green and a
  // filler byte.
  const std::vector<Case> cases = {
      {"1-bit",
       bitmap(3, 2, 1, 0, {red, white}, {0xA0, 0, 0, 0, 0x40, 0, 0, 0}),
       {red, white, red, white, red, white}},
      {"4-bit",
       bitmap(3, 2, 4, 0, {red, green, blue}, {0x01, 0x20, 0, 0, 0x21, 0x00, 0, 0}),
       {blue, green, red, red, green, blue}},
      {"8-bit rle",
       bitmap(3, 2, 8, 1, {red, green, blue}, {3, 1, 0, 0, 0, 3, 2, 0, 1, 0, 0, 1}),
       {blue, red, green, green, green, green}},
      {"4-bit rle",
       bitmap(3, 2, 4, 2, {red, green, blue}, {3, 0x12, 0, 0, 0, 3, 0x20, 0x10, 0, 1}),
       {blue, red, green, green, blue, green}},
      // Rows no run reaches keep entry 0: an empty line, a jump, the end of the bitmap.
      {"8-bit rle with rows passed over",
       bitmap(3, 4, 8, 1, {red, green, blue}, {0, 0, 3, 1, 0, 0, 0, 2, 0, 1, 1, 2, 0, 1}),
       {blue, red, red, red, red, red, green, green, green, red, red, red},
       4},
      {"16-bit 565",
       bitmap(3, 2, 16, 3, {},
              {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0, 0x1F, 0x00, 0xE0, 0x07, 0x00, 0xF8, 0, 0},
              {0xF800, 0x07E0, 0x001F}),
       {blue, green, red, red, green, blue}},
      {"24-bit top-down",
       [&] {
         // Pixels are stored blue, green, red, so 0, 0, 255 is red. Three pixels take 9 bytes and
         // 3 more pad the row to 12.
         auto f = bitmap(3, 2, 24, 0, {}, {0,   0,   255, 0, 255, 0, 255, 0, 0,   0, 0, 0,
                                           255, 255, 255, 0, 0,   0, 0,   0, 255, 0, 0, 0});
         // A negative height marks rows stored from the top down; the picture is still 2 high. The
         // field sits at byte 22, after the 14-byte file header and the info header's 4-byte size
         // and 4-byte width.
         const int32_t topDown = -2;
         std::memcpy(&f[22], &topDown, 4);
         return f;
       }(),
       {red, green, blue, white, 0x000000, red}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    foundation::Error error;
    auto source = imageio::ImageSource::createWithData(c.file, &error);
    ASSERT_TRUE(source) << error.message;
    EXPECT_EQ(source->type(), "com.microsoft.bmp");
    auto image = source->imageAtIndex(0, &error);
    ASSERT_TRUE(image) << error.message;
    ASSERT_EQ(image->width(), 3);
    ASSERT_EQ(image->height(), c.height);
    // The whole picture is gathered and compared at once, so a failure prints every pixel and
    // flipped or shifted rows are easy to spot.
    std::vector<uint32_t> colors;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < 3; ++x) {
        const Rgba16 p = pixelAt(*image, x, y);
        // Packs the channels back into 0xRRGGBB to match the expected colours. For 565 this needs
        // a full 5-bit or 6-bit channel to expand to exactly 255, not 248 or 252.
        colors.push_back((p.r / 257) << 16 | (p.g / 257) << 8 | (p.b / 257));
      }
    EXPECT_EQ(colors, c.expected);
  }
}

} // namespace
