/*
 * Checks how colour profiles are read and written: pictures are shown as sRGB whatever their file
 * holds, and ordinary saves are tagged sRGB. Files with chosen primaries or Lab pixels are written
 * to a temporary directory, opened through ImageSource, and judged by pixel values and the
 * ProfileName property. Pixels are read as 16-bit values, so dividing by 257 gives the 8-bit
 * level. The hand-off test runs the road backwards, from sRGB to the document's own profile, and
 * reads the stored samples with libtiff so that no colour conversion hides the result.
 */
#include "FormFixtures.h"
#include "ImageIOTestSupport.h"
#include "support/TempDir.h"

#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <gtest/gtest.h>

#include <tiffio.h>

#include <array>
#include <cstdlib>

using namespace imageio_test;
using foundation::Value;
using graphics::PixelLayout;

namespace {

// Each row is the x, y chromaticity of one primary, in the order red, green, blue.
const double kSrgbPrimaries[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
const double kAdobeRgbPrimaries[3][2] = {{0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06}};
const double kDisplayP3Primaries[3][2] = {{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}};
const double kProPhotoPrimaries[3][2] = {{0.7347, 0.2653}, {0.1596, 0.8404}, {0.0366, 0.0001}};

TEST(ColourProfile, EverySavedFileSaysItsPixelsAreSrgb) {
  testsupport::TempDir dir;
  // (JPEG 2000 names sRGB in its colour box without a profile.)
  for (const char* type : {imageio::kTypeJPEG, imageio::kTypePNG, imageio::kTypeTIFF}) {
    const std::string path = dir.file(std::string("saved.") + type);
    save(makeTestImage(16, 16, PixelLayout::RGBX8), path, type);
    Value properties;
    load(path, &properties);
    ASSERT_TRUE(properties["ProfileName"].isString()) << type;
    // rfind with position 0 can match just at the start, so this asks whether the name begins with
    // "sRGB" and accepts a longer profile name.
    EXPECT_EQ(properties["ProfileName"].asString()->rfind("sRGB", 0), 0u) << type;
  }
}

// A profile to embed and the expected answer to whether it is wide. `primaries` points at one of
// the static tables above and owns nothing.
struct GamutCase {
  const char* name;
  const double (*primaries)[2];
  bool wide;
};

TEST(ColourProfile, WideGamutProfilesAreReportedAndSavedAsSrgb) {
  testsupport::TempDir dir;
  // The last case has a name of its own but sRGB's primaries and must not count as wide, so an
  // unfamiliar name alone is not enough.
  for (const GamutCase& c : {GamutCase{"Adobe RGB (1998)", kAdobeRgbPrimaries, true},
                             GamutCase{"Display P3", kDisplayP3Primaries, true},
                             GamutCase{"ProPhoto RGB", kProPhotoPrimaries, true},
                             GamutCase{"Camera RGB", kSrgbPrimaries, false}}) {
    const std::string path = dir.file("chart.tiff");
    writeTiffWithProfile(path, {0x00FF00, 0xFF0000, 0x808080}, rgbProfile(c.name, c.primaries));
    auto source = imageio::ImageSource::createWithPath(path);
    ASSERT_TRUE(source) << c.name;
    EXPECT_EQ(source->isWideGamutAtIndex(0), c.wide) << c.name;

    const std::string saved = dir.file("saved.tiff");
    // The source's own properties go into the save, and the result must still be called sRGB,
    // since the pixels handed over have been converted.
    save(source->imageAtIndex(0), saved, imageio::kTypeTIFF, source->propertiesAtIndex(0));
    Value properties;
    load(saved, &properties);
    EXPECT_EQ(properties["ProfileName"].asString()->rfind("sRGB", 0), 0u) << c.name;
  }
}

// L*, a*, b* → the sRGB a reference conversion gives (to within one level).
struct LabCase {
  // The TIFF photometric value. CIELAB stores a* and b* as signed numbers and ICCLAB stores them
  // with an offset, so mixing up the two would shift the colours.
  uint16_t photometric;
  int bits;
};

TEST(ColourProfile, LabTiffsOpenInTrueColour) {
  testsupport::TempDir dir;
  for (const LabCase& c : {LabCase{PHOTOMETRIC_CIELAB, 8}, LabCase{PHOTOMETRIC_CIELAB, 16},
                           LabCase{PHOTOMETRIC_ICCLAB, 8}}) {
    const std::string path = dir.file("lab.tiff");
    writeLabTiff(path, c.photometric, c.bits, {{50, 0, 0}, {100, 0, 0}, {0, 0, 0}, {50, 60, 0}});
    const auto image = load(path);
    ASSERT_TRUE(image);
    const std::string what = std::to_string(c.photometric) + "/" + std::to_string(c.bits);
    const Rgba16 grey = pixelAt(*image, 0, 0), white = pixelAt(*image, 1, 0),
                 black = pixelAt(*image, 2, 0), pink = pixelAt(*image, 3, 0);
    // A neutral L* of 50 is sRGB level 119, stored here as about 119 × 257 = 30583.
    for (uint32_t v : {grey.r, grey.g, grey.b})
      EXPECT_NEAR(v / 257.0, 119, 1) << what;
    for (uint32_t v : {white.r, white.g, white.b})
      EXPECT_NEAR(v / 257.0, 255, 1) << what;
    for (uint32_t v : {black.r, black.g, black.b})
      EXPECT_NEAR(v / 257.0, 0, 1) << what;
    // With a* at 60 and b* at 0, red must lead and green must be lowest; the order is checked, not
    // exact levels.
    EXPECT_GT(pink.r, pink.b) << what;
    EXPECT_GT(pink.b, pink.g) << what;
  }
}

// Lab colours repeated side by side are converted once for the run, to what each pixel
// converted alone gives, to the last bit.
TEST(ColourProfile, LabRowsOfRepeatedColoursConvertAsEachPixelAlone) {
  testsupport::TempDir dir;
  const std::array<double, 3> grey{50, 0, 0}, pink{50, 60, 0}, teal{70, -30, -12.5},
      dark{3.3, 1.2, -0.7};
  // Grey stands at pixels 0 to 2 and returns at 4 and 10, so a result kept from an earlier run
  // must not be used for the wrong colour.
  const std::vector<std::array<double, 3>> row = {grey, grey, grey, pink, grey, teal, teal,
                                                  dark, dark, dark, grey, pink, pink};
  for (const LabCase& c : {LabCase{PHOTOMETRIC_CIELAB, 8}, LabCase{PHOTOMETRIC_CIELAB, 16},
                           LabCase{PHOTOMETRIC_ICCLAB, 8}, LabCase{PHOTOMETRIC_ICCLAB, 16}}) {
    SCOPED_TRACE(std::to_string(c.photometric) + "/" + std::to_string(c.bits));
    writeLabTiff(dir.file("row.tiff"), c.photometric, c.bits, row);
    const auto image = load(dir.file("row.tiff"));
    ASSERT_TRUE(image);
    for (size_t x = 0; x < row.size(); ++x) {
      writeLabTiff(dir.file("pixel.tiff"), c.photometric, c.bits, {row[x]});
      const auto alone = load(dir.file("pixel.tiff"));
      ASSERT_TRUE(alone);
      // Equality is exact here, unlike the one-level tolerance above, because both sides come from
      // the same conversion.
      EXPECT_EQ(pixelAt(*image, int(x), 0), pixelAt(*alone, 0, 0)) << "pixel " << x;
    }
  }
}

} // namespace

namespace {

// Reads pixel x of the first row as it is stored, without colour conversion. It expects 8-bit
// interleaved samples in strips; the pixel starts at x times the samples per pixel, so an extra
// channel is stepped over.
std::array<int, 3> storedRgb(const std::string& path, int x) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
  TIFFReadScanline(tif, row.data(), 0, 0);
  uint16_t samples = 3;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFClose(tif);
  const size_t at = size_t(x) * samples;
  return {row[at], row[at + 1], row[at + 2]};
}

// A hand-off gives the host its pixels back in the document's own colours.
TEST(ColourProfile, AHandOffReturnsThePixelsToTheDocumentsProfile) {
  testsupport::TempDir dir;
  const std::string path = dir.file("adobe.tiff");
  // 0xC8503C is red 200, green 80, blue 60, the values the file must hold again at the end.
  writeTiffWithProfile(path, {0xC8503C, 0x808080},
                       rgbProfile("Adobe RGB (1998)", kAdobeRgbPrimaries));
  auto source = imageio::ImageSource::createWithPath(path);
  ASSERT_TRUE(source);
  const auto shown = source->imageAtIndex(0);
  // The red level must have moved by more than 8 on opening. Otherwise the final check would pass
  // even if nothing had been converted in either direction.
  EXPECT_GT(std::abs(int(pixelAt(*shown, 0, 0).r / 257) - 200), 8) << "shown in sRGB";

  auto destination = imageio::ImageDestination::createWithPath(path, imageio::kTypeTIFF);
  // The image handed over is still in sRGB; with this set, finalize writes it in the profile the
  // properties came with, over the same file.
  destination->setReturnsToSourceProfile(true);
  destination->addImage(shown, source->propertiesAtIndex(0));
  ASSERT_TRUE(destination->finalize());
  const std::array<int, 3> stored = storedRgb(path, 0);
  // Two conversions with rounding lie between the first and the stored values, so two levels of
  // drift are allowed.
  EXPECT_NEAR(stored[0], 200, 2);
  EXPECT_NEAR(stored[1], 80, 2);
  EXPECT_NEAR(stored[2], 60, 2);
  Value properties;
  load(path, &properties);
  EXPECT_EQ(properties["ProfileName"], Value("Adobe RGB (1998)"));
}

} // namespace
