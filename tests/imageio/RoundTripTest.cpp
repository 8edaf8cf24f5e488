/*
 * Saves pictures through the image destination, loads them back and compares pixels, size, type
 * and metadata with what went in. A table of cases drives one round trip for each writable format,
 * with optionsFor turning a case into the properties handed to save. Other tests cover bit depth,
 * compression, resolution and metadata, and the last ones call createWithPath, addImage and
 * finalize directly to check refusals and what is left on disk. Tests that write files have a
 * temporary folder of their own, so none depends on another's output.
 */
#include "ImageIOTestSupport.h"
#include "support/TempDir.h"

#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageIOError.h"
#include "platform/imageio/ImageSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sys/stat.h>

using namespace imageio_test;
using foundation::Array;
using foundation::Dictionary;
using foundation::Value;
using graphics::PixelLayout;

namespace {

struct RoundTripCase {
  const char* name;
  const char* type;
  int tiffCompression;  // 0: not given
  double maxDifference; // in 8-bit steps; 0 = exact
  // Looked at only when maxDifference is not 0. The two bounds work together: a few samples may
  // stray far, but the picture as a whole may not.
  double meanDifference;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RoundTripCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) {
  *os << c.name;
}

class WritableTypeRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

Value optionsFor(const RoundTripCase& c) {
  Value properties;
  // A case with 0 leaves the key out altogether rather than passing a 0 to the writer.
  if (c.tiffCompression) properties["{TIFF}"]["Compression"] = c.tiffCompression;
  // The type is a C string, so it is made a std::string to compare the text and not the pointers.
  // The jpeg case's bounds of 24 and 1.5 hold for this quality; a lower one may need wider bounds.
  if (std::string(c.type) == "public.jpeg")
    properties[imageio::kImageDestinationLossyCompressionQuality] = 0.95;
  return properties;
}

TEST_P(WritableTypeRoundTrip, OpaqueAndAlphaImagesComeBackWithTheirSizeAndPixels) {
  const RoundTripCase c = GetParam();
  testsupport::TempDir dir;
  for (PixelLayout layout : {PixelLayout::RGBX8, PixelLayout::RGBA8}) {
    SCOPED_TRACE(layout == PixelLayout::RGBX8 ? "opaque" : "alpha");
    const bool jpeg = std::string(c.type) == "public.jpeg";
    if (jpeg && layout == PixelLayout::RGBA8) continue; // JPEG has no alpha
    auto original = makeTestImage(37, 23, layout);
    // The case name serves as a file name without an extension, so the type reported on loading
    // cannot have come from one. Both layouts use the same path, and the second save replaces the
    // first file.
    const std::string path = dir.file(c.name);
    save(original, path, c.type, optionsFor(c));
    Value properties;
    std::string type;
    auto loaded = load(path, &properties, &type);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(loaded->width(), 37);
    EXPECT_EQ(loaded->height(), 23);
    EXPECT_EQ(properties.get("PixelWidth")->toInteger(), 37);
    EXPECT_EQ(properties.get("PixelHeight")->toInteger(), 23);
    EXPECT_EQ(properties.get("HasAlpha")->toBool(), layout == PixelLayout::RGBA8);
    // HasAlpha above describes the file, while this describes the picture in memory. The two
    // differ for an opaque file loaded at 16 bits a component.
    EXPECT_EQ(loaded->hasAlpha(), layout == PixelLayout::RGBA8 || loaded->bitsPerComponent() == 16);
    if (c.maxDifference == 0) {
      EXPECT_TRUE(identical(*original, *loaded))
          << "max diff " << maxDifference8(*original, *loaded);
    } else {
      EXPECT_LE(maxDifference8(*original, *loaded), c.maxDifference);
      EXPECT_LE(meanDifference8(*original, *loaded), c.meanDifference);
    }
  }
}

// The last argument names each test after its case. GoogleTest accepts only letters, digits and
// underscores there and wants each name once, hence "jpeg2000" without a hyphen and three distinct
// names for the TIFF cases.
INSTANTIATE_TEST_SUITE_P(AllWritableTypes, WritableTypeRoundTrip,
                         ::testing::Values(RoundTripCase{"jpeg", "public.jpeg", 0, 24, 1.5},
                                           RoundTripCase{"png", "public.png", 0, 0, 0},
                                           RoundTripCase{"tiff_none", "public.tiff", 1, 0, 0},
                                           RoundTripCase{"tiff_lzw", "public.tiff", 5, 0, 0},
                                           RoundTripCase{"tiff_deflate", "public.tiff", 8, 0, 0},
                                           RoundTripCase{"bmp", "com.microsoft.bmp", 0, 0, 0},
                                           RoundTripCase{"jpeg2000", "public.jpeg-2000", 0, 0, 0},
                                           RoundTripCase{"exr", "com.ilm.openexr-image", 0, 1,
                                                         0.5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageDestinationTest, SixteenBitsSurviveTiffPngAndJpeg2000ExactlyWhenAsked) {
  testsupport::TempDir dir;
  auto original = makeTestImage(41, 19, PixelLayout::RGBA16);
  for (const char* type : {"public.png", "public.tiff", "public.jpeg-2000"}) {
    SCOPED_TRACE(type);
    Value sixteen;
    sixteen["Depth"] = 16;
    save(original, dir.file("deep"), type, sixteen);
    Value properties;
    auto loaded = load(dir.file("deep"), &properties);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(properties.get("Depth")->toInteger(), 16);
    // 16-bit images always carry alpha in memory; an opaque one is stored without it.
    EXPECT_FALSE(properties.get("HasAlpha")->toBool());
    EXPECT_EQ(loaded->layout(), PixelLayout::RGBA16);
    EXPECT_TRUE(identical(*original, *loaded));

    Value eight;
    eight["Depth"] = 8;
    save(original, dir.file("shallow"), type, eight);
    auto reduced = load(dir.file("shallow"), &properties);
    ASSERT_TRUE(reduced);
    EXPECT_EQ(properties.get("Depth")->toInteger(), 8);
    EXPECT_EQ(reduced->bitsPerComponent(), 8);
    // Rounding to the nearest 8-bit step is off by half a step at most, while cutting off the low
    // bits could be off by almost a whole one. A sample of 1000 is 3.89 steps of 257: rounded to 4
    // it is 0.11 away, cut to 3 it is 0.89 away.
    EXPECT_LE(maxDifference8(*original, *reduced), 0.5);
  }
}

TEST(ImageDestinationTest, JpegIsAlwaysEightBitsAndQualityChangesTheSize) {
  testsupport::TempDir dir;
  auto original = makeTestImage(160, 120, PixelLayout::RGBA16);
  Value low, high;
  low[imageio::kImageDestinationLossyCompressionQuality] = 0.2;
  // More than the format is expected to hold: the save must still succeed, and the checks below
  // want 8 bits and an opaque layout back.
  low["Depth"] = 16;
  high[imageio::kImageDestinationLossyCompressionQuality] = 1.0;
  save(original, dir.file("low.jpg"), "public.jpeg", low);
  save(original, dir.file("high.jpg"), "public.jpeg", high);
  // The low quality file must be less than half the size of the high one, so a quality setting
  // that is ignored fails here.
  EXPECT_LT(std::filesystem::file_size(dir.file("low.jpg")) * 2,
            std::filesystem::file_size(dir.file("high.jpg")));
  Value properties;
  auto loaded = load(dir.file("low.jpg"), &properties);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(properties.get("Depth")->toInteger(), 8);
  EXPECT_EQ(loaded->layout(), PixelLayout::RGBX8);
}

TEST(ImageDestinationTest, TiffCompressionAndResolutionAreWrittenAsAsked) {
  testsupport::TempDir dir;
  auto image = makeTestImage(20, 10, PixelLayout::RGBX8);
  for (int compression : {1, 5, 8}) {
    Value options;
    options["{TIFF}"]["Compression"] = compression;
    // The two resolutions differ so that swapped axes would show.
    options["DPIWidth"] = 300.0;
    options["DPIHeight"] = 150.0;
    save(image, dir.file("c.tif"), "public.tiff", options);
    Value properties;
    ASSERT_TRUE(load(dir.file("c.tif"), &properties));
    EXPECT_EQ(properties["{TIFF}"]["Compression"].toInteger(), compression);
    EXPECT_DOUBLE_EQ(properties.get("DPIWidth")->toDouble(), 300.0);
    EXPECT_DOUBLE_EQ(properties.get("DPIHeight")->toDouble(), 150.0);
  }
}

// Shared by the metadata tests. Orientation is given only at the top level, so removing that one
// key leaves no orientation anywhere.
Value photoMetadata() {
  Value p;
  p["Orientation"] = 6;
  p["{TIFF}"]["Make"] = "Quorvel";
  p["{TIFF}"]["Model"] = "QX-200";
  p["{TIFF}"]["Software"] = "Lumiscope 1.0";
  p["{Exif}"]["DateTimeOriginal"] = "2022:03:04 05:06:07";
  p["{Exif}"]["ExposureTime"] = 1.0 / 250;
  p["{Exif}"]["FNumber"] = 2.8;
  p["{Exif}"]["ISOSpeedRatings"] = Array{400};
  p["{Exif}"]["PixelXDimension"] = 4000; // stale: the written file says the new size
  p["{GPS}"]["Latitude"] = 48.858222;
  p["{GPS}"]["LatitudeRef"] = "N";
  p["{GPS}"]["Longitude"] = 2.2945;
  p["{GPS}"]["LongitudeRef"] = "E";
  p["{GPS}"]["Altitude"] = 35.5;
  p["{GPS}"]["AltitudeRef"] = 0;
  p["{IPTC}"]["Keywords"] = Array{"tower", "night"};
  p["{IPTC}"]["City"] = "Paris";
  return p;
}

TEST(ImageDestinationTest, MetadataSurvivesJpegPngAndTiff) {
  testsupport::TempDir dir;
  auto image = makeTestImage(30, 20, PixelLayout::RGBX8);
  for (const char* type : {"public.jpeg", "public.png", "public.tiff"}) {
    SCOPED_TRACE(type);
    save(image, dir.file("meta"), type, photoMetadata());
    Value p;
    auto loaded = load(dir.file("meta"), &p);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(p["Orientation"].toInteger(), 6);
    // Never set under {TIFF} by photoMetadata: the top-level value has to show up in both places.
    EXPECT_EQ(p["{TIFF}"]["Orientation"].toInteger(), 6);
    EXPECT_EQ(p["{TIFF}"]["Make"].toString(), "Quorvel");
    EXPECT_EQ(p["{TIFF}"]["Model"].toString(), "QX-200");
    EXPECT_EQ(p["{TIFF}"]["Software"].toString(), "Lumiscope 1.0");
    EXPECT_EQ(p["{Exif}"]["DateTimeOriginal"].toString(), "2022:03:04 05:06:07");
    // EXPECT_DOUBLE_EQ allows only 4 units in the last place, so the stored fraction must divide
    // back to practically the same double, as 1/250 does for 0.004.
    EXPECT_DOUBLE_EQ(p["{Exif}"]["ExposureTime"].toDouble(), 0.004);
    EXPECT_DOUBLE_EQ(p["{Exif}"]["FNumber"].toDouble(), 2.8);
    EXPECT_EQ(p["{Exif}"]["ISOSpeedRatings"], Value(Array{400}));
    // The saved picture is 30 wide, and that must replace the 4000 passed in. Orientation 6 does
    // not swap the sides here, or this would be 20.
    EXPECT_EQ(p["{Exif}"]["PixelXDimension"].toInteger(), 30);
    // Exif keeps a coordinate as degrees, minutes and seconds, here 48, 51 and 29.5992. The
    // tolerance is 0.0036 of a second, so seconds rounded to a whole number would fail.
    EXPECT_NEAR(p["{GPS}"]["Latitude"].toDouble(), 48.858222, 1e-6);
    EXPECT_EQ(p["{GPS}"]["LatitudeRef"].toString(), "N");
    EXPECT_NEAR(p["{GPS}"]["Longitude"].toDouble(), 2.2945, 1e-6);
    EXPECT_EQ(p["{GPS}"]["LongitudeRef"].toString(), "E");
    EXPECT_DOUBLE_EQ(p["{GPS}"]["Altitude"].toDouble(), 35.5);
    EXPECT_EQ(p["{IPTC}"]["Keywords"], Value(Array{"tower", "night"}));
    EXPECT_EQ(p["{IPTC}"]["City"].toString(), "Paris");
    // JPEG is lossy, so only the other two are compared exactly. The match also shows that loading
    // reports the orientation without turning the pixels.
    if (std::string(type) != "public.jpeg") {
      EXPECT_TRUE(identical(*image, *loaded));
    }
  }
}

// The sign moves into the reference letter: -33.8568 is read back as 33.8568 with "S", and a
// negative longitude gets "W".
TEST(ImageDestinationTest, SignedCoordinatesWithoutReferencesGetTheirLetters) {
  testsupport::TempDir dir;
  Value p;
  p["{GPS}"]["Latitude"] = -33.8568;
  p["{GPS}"]["Longitude"] = -70.6483;
  save(makeTestImage(8, 8, PixelLayout::RGBX8), dir.file("south.jpg"), "public.jpeg", p);
  Value read;
  ASSERT_TRUE(load(dir.file("south.jpg"), &read));
  EXPECT_NEAR(read["{GPS}"]["Latitude"].toDouble(), 33.8568, 1e-6);
  EXPECT_EQ(read["{GPS}"]["LatitudeRef"].toString(), "S");
  EXPECT_EQ(read["{GPS}"]["LongitudeRef"].toString(), "W");
}

TEST(ImageDestinationTest, WithoutOrientationNoneIsWritten) {
  testsupport::TempDir dir;
  Value p = photoMetadata();
  p.remove("Orientation");
  save(makeTestImage(8, 8, PixelLayout::RGBX8), dir.file("upright.jpg"), "public.jpeg", p);
  Value read;
  ASSERT_TRUE(load(dir.file("upright.jpg"), &read));
  EXPECT_FALSE(read.contains("Orientation"));
  // Shows that the other metadata was written, so the missing orientation is not just the result
  // of saving none at all.
  EXPECT_EQ(read["{TIFF}"]["Make"].toString(), "Quorvel");
}

TEST(ImageDestinationTest, ListsTheWritableTypes) {
  // The comparison depends on order, so a new type must be added here at its place in the list.
  // The parentheses round the vector keep the macro from splitting it at its commas.
  EXPECT_EQ(
      imageio::ImageDestination::copyTypeIdentifiers(),
      (std::vector<std::string>{"public.jpeg", "public.png", "public.tiff", "public.jpeg-2000",
                                "com.microsoft.bmp", "com.ilm.openexr-image"}));
}

TEST(ImageDestinationTest, RefusesTypesAndPlacesItCannotWrite) {
  testsupport::TempDir dir;
  foundation::Error error;
  EXPECT_FALSE(imageio::ImageDestination::createWithPath(dir.file("a.psd"),
                                                         "com.adobe.photoshop-image", &error));
  EXPECT_EQ(error.domain, "ImageIOErrorDomain");
  EXPECT_EQ(error.code, imageio::kImageIOErrorUnsupportedType);
  // Cleared so that the checks below cannot pass on what the first refusal left behind.
  error = {};
  // The type is writable but the folder "missing" does not exist, and this must come out at
  // creation, before any image is added.
  EXPECT_FALSE(
      imageio::ImageDestination::createWithPath(dir.file("missing/a.png"), "public.png", &error));
  EXPECT_EQ(error.domain, "ImageIOErrorDomain");
  EXPECT_FALSE(error.message.empty());
}

TEST(ImageDestinationTest, FinalizeNeedsExactlyOneImageAndHappensOnce) {
  testsupport::TempDir dir;
  foundation::Error error;
  auto empty = imageio::ImageDestination::createWithPath(dir.file("e.png"), "public.png");
  EXPECT_FALSE(empty->finalize(&error));
  EXPECT_EQ(error.code, imageio::kImageIOErrorInvalidParameter);

  auto twice = imageio::ImageDestination::createWithPath(dir.file("t.png"), "public.png");
  twice->addImage(makeTestImage(4, 4, PixelLayout::RGBX8));
  twice->addImage(makeTestImage(4, 4, PixelLayout::RGBX8));
  // A second image is not turned away when it is added; the count is judged in finalize.
  EXPECT_FALSE(twice->finalize(&error));

  auto once = imageio::ImageDestination::createWithPath(dir.file("o.png"), "public.png");
  once->addImage(makeTestImage(4, 4, PixelLayout::RGBX8));
  EXPECT_TRUE(once->finalize());
  EXPECT_FALSE(once->finalize(&error));
  // The listing covers all three destinations: neither refused one may leave its e.png or t.png,
  // nor any temporary file, behind.
  EXPECT_EQ(folderListing(dir.path().string()), std::vector<std::string>{"o.png"});
}

TEST(ImageDestinationTest, AFailedSaveLeavesTheOriginalFileAndNoLeftovers) {
  testsupport::TempDir dir;
  const std::string path = dir.file("photo.jpg");
  writeBytes(path, {'o', 'l', 'd'});
  // Wider than a JPEG can be: the writer fails after the temporary file exists.
  auto tooWide = graphics::Image::create(70000, 1, PixelLayout::RGBX8, 70000 * 4,
                                         std::vector<uint8_t>(70000 * 4, 128));
  auto destination = imageio::ImageDestination::createWithPath(path, "public.jpeg");
  destination->addImage(tooWide);
  foundation::Error error;
  EXPECT_FALSE(destination->finalize(&error));
  EXPECT_EQ(error.domain, "ImageIOErrorDomain");
  // The three old bytes must be untouched, and the listing after this shows that the temporary
  // file is gone too.
  EXPECT_EQ(readBytes(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(folderListing(dir.path().string()), std::vector<std::string>{"photo.jpg"});
}

TEST(ImageDestinationTest, ReplacingAFileKeepsItsPermissions) {
  testsupport::TempDir dir;
  const std::string path = dir.file("shared.png");
  writeBytes(path, {'x'});
  // Set explicitly because the mode of a newly created file depends on the umask. A replacement
  // that arrives as a new file has its own mode unless the old one is carried over.
  chmod(path.c_str(), 0640);
  save(makeTestImage(4, 4, PixelLayout::RGBX8), path, "public.png");
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // st_mode also holds the file type, so the mask keeps just the permission bits: 0100640 becomes
  // 0640.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_TRUE(load(path));
}

} // namespace
