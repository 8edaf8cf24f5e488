/*
 * Writes a photo in one of several formats, opens it, saves edited pixels over the same path with
 * the keep-form flag on, and inspects what kind of file came out. The table from inPlaceCases
 * drives one parameterised test: a case's make function creates the original, saveInPlace
 * overwrites it, and formOf reads the result back for comparison with the expected FileForm. The
 * separate tests cover multi-page TIFFs, repeated JPEG saves, and saves where the caller's choice
 * or the defaults win over the file's form. Each test works in a temporary folder, so no files are
 * shared between them.
 */
#include "FormFixtures.h"
#include "ImageIOTestSupport.h"
#include "support/TempDir.h"

#include "platform/imageio/FileForm.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <functional>
#include <optional>

using namespace imageio_test;
using foundation::Value;
using graphics::PixelLayout;

namespace {

// The user's edit: new 8-bit pixels of the same size, grey when asked.
graphics::ImageRef editedImage(int width, int height, bool gray) {
  // Colours are packed as 0xRRGGBB, one per pixel in row order. At x 1, y 1 the value v is 8,
  // which gives 0x080808 in grey and 0x08F709 in colour. Red and green add up to 255 in the colour
  // variant and so are never equal, which means none of its pixels can pass for grey.
  std::vector<uint32_t> colours;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t v = uint32_t(x * 5 + y * 3) % 256;
      colours.push_back(gray ? v << 16 | v << 8 | v
                             : v << 16 | (255 - v) << 8 | uint32_t(y * 9 % 256));
    }
  return makeImageFromColors(width, height, colours);
}

// As the editor keeps the properties of an opened photo.
Value propertiesAsOpened(const imageio::ImageSource& source) {
  // With Depth gone and the edited pixels 8-bit, the 16 bits that some cases expect after the save
  // cannot come from that entry. The changed Software entry makes the metadata differ from the
  // file's, while the rest, Artist included, is handed back as it was read.
  Value properties = source.propertiesAtIndex(0);
  properties.remove("Depth");
  properties.remove("HasAlpha");
  properties["{TIFF}"]["Software"] = "Lumiscope Pro 1.0";
  return properties;
}

// The original must still be at path when this is called, because its form is what the save
// carries over. The flag is set before the image is added and the file finalized. Returns false
// both when the destination cannot be created and when finalize fails; error may be null.
bool saveInPlace(const std::string& path, const std::string& type, const graphics::ImageRef& image,
                 const Value& properties, foundation::Error* error = nullptr) {
  auto destination = imageio::ImageDestination::createWithPath(path, type, error);
  if (!destination) return false;
  destination->setKeepsFileForm(true);
  destination->addImage(image, properties);
  return destination->finalize(error);
}

// An unreadable form is recorded as a failure without ending the test, and a default FileForm is
// returned so that the caller's comparisons can still run.
imageio::FileForm formOf(const std::string& path, const std::string& type) {
  const auto bytes = readBytes(path);
  const auto form = imageio::FileForm::read(foundation::Data(bytes.begin(), bytes.end()), type);
  EXPECT_TRUE(form) << path;
  return form.value_or(imageio::FileForm{});
}

// One row of the table. The rows are filled in by position, so a new field belongs at the end with
// a default, or every row has to be adapted.
struct InPlaceCase {
  const char* name;
  const char* type;
  // Creates the original file at the given path, before anything is opened.
  std::function<void(const std::string& path)> make;
  // Chooses grey edited pixels. A grey original needs them, since colourful pixels would turn the
  // saved file into a colour one.
  bool gray = false;
  imageio::FileForm expected;
  // Whether the reopened file must have a ProfileName; false demands that it has none.
  bool embedsProfile = true;
  const char* artist = nullptr; // an entry the save must keep
};

// GoogleTest finds this overload by argument type and prints the name in its messages; without it
// a case would be shown as a dump of its raw bytes.
void PrintTo(const InPlaceCase& c, std::ostream* os) {
  *os << c.name;
}

Value artistProperties(const char* artist) {
  Value properties;
  properties["{TIFF}"]["Artist"] = artist;
  return properties;
}

// Expected values in the order the rows need them. An omitted quality or sampling is an empty
// optional and is still compared, so a PNG row demands that no JPEG quality is reported. A
// rowsPerStrip of 0 is different: the test then skips that comparison.
imageio::FileForm form(int pages, int bits, bool gray, std::optional<int> quality = std::nullopt,
                       std::optional<std::pair<int, int>> sampling = std::nullopt,
                       int compression = 1, int rowsPerStrip = 0, bool progressive = false) {
  imageio::FileForm f;
  f.pages = pages;
  f.bitsPerSample = bits;
  f.gray = gray;
  f.jpegQuality = quality;
  f.jpegLumaSampling = sampling;
  f.tiffCompression = compression;
  f.tiffRowsPerStrip = rowsPerStrip;
  f.jpegProgressive = progressive;
  return f;
}

std::vector<InPlaceCase> inPlaceCases() {
  using imageio::kTypeJPEG;
  using imageio::kTypePNG;
  using imageio::kTypeTIFF;
  // The inner lambda is stored in the case and runs long after jpegAt has returned, so it holds
  // quality by value; a reference would dangle.
  auto jpegAt = [](double quality) {
    return [quality](const std::string& path) {
      Value properties = artistProperties("Ana Lima");
      properties[imageio::kImageDestinationLossyCompressionQuality] = quality;
      save(makeTestImage(40, 30, PixelLayout::RGBX8), path, kTypeJPEG, properties);
    };
  };
  // The two colour JPEG rows differ in luma sampling as well as quality: 1x1 at 95 and 2x2 at 70.
  // A save that kept only the quality would fail one of them.
  return {
      {"JpegQ95Unsubsampled", kTypeJPEG, jpegAt(0.95), false,
       form(1, 8, false, 95, std::pair(1, 1)), true, "Ana Lima"},
      {"JpegQ70Subsampled", kTypeJPEG, jpegAt(0.70), false, form(1, 8, false, 70, std::pair(2, 2)),
       true, "Ana Lima"},
      {"JpegGreyQ80", kTypeJPEG, [](const std::string& path) { writeGreyJpeg(path, 40, 30, 80); },
       true, form(1, 8, true, 80)},
      {"JpegProgressive", kTypeJPEG,
       [](const std::string& path) { writeGreyJpeg(path, 200, 150, 80, true); }, true,
       form(1, 8, true, 80, std::nullopt, 1, 0, true)},
      {"Png16Bit", kTypePNG,
       [](const std::string& path) {
         // The edited pixels are 8-bit, so the 16 bits expected afterwards show that the depth
         // follows the file and not the new image.
         save(makeTestImage(40, 30, PixelLayout::RGBA16), path, kTypePNG,
              artistProperties("Ana Lima"));
       },
       false, form(1, 16, false), true, "Ana Lima"},
      {"PngGrey", kTypePNG,
       [](const std::string& path) {
         // One byte per pixel, 1200 in all. The values wrap at 256, so index 37 gives 259, stored
         // as 3.
         Bytes rows(40 * 30);
         for (size_t i = 0; i < rows.size(); ++i)
           rows[i] = uint8_t(i * 7);
         writeBytes(path, pngFile(40, 30, 0, 8, rows));
       },
       true, form(1, 8, true)},
      {"TiffTwoPagesLzw16Bit", kTypeTIFF,
       [](const std::string& path) {
         // Two identical 16-bit LZW pages in strips of 8 rows. Only the first is replaced by the
         // edit, and the expected count of 2 fails if the save writes just that one.
         TiffPage page;
         page.bits = 16;
         page.compression = 5;
         page.rowsPerStrip = 8;
         page.artist = "Ana Lima";
         writeTiffPages(path, {page, page});
       },
       false, form(2, 16, false, std::nullopt, std::nullopt, 5, 8), true, "Ana Lima"},
      {"TiffGreyDeflate", kTypeTIFF,
       [](const std::string& path) {
         // A single sample with photometric 1, where 0 is black, makes this a grey page;
         // compression 8 is Deflate.
         TiffPage page;
         page.samples = 1;
         page.photometric = 1;
         page.compression = 8;
         page.rowsPerStrip = 4;
         writeTiffPages(path, {page});
       },
       true, form(1, 8, true, std::nullopt, std::nullopt, 8, 4)},
      {"Jpeg2000", imageio::kTypeJPEG2000,
       [](const std::string& path) {
         save(makeTestImage(40, 30, PixelLayout::RGBX8), path, imageio::kTypeJPEG2000);
       },
       false, form(1, 8, false), false},
      {"Bmp", imageio::kTypeBMP,
       [](const std::string& path) {
         save(makeTestImage(40, 30, PixelLayout::RGBX8), path, imageio::kTypeBMP);
       },
       false, form(1, 8, false), false},
      {"OpenExr", imageio::kTypeOpenEXR,
       [](const std::string& path) {
         // The source pixels are 8-bit, yet 16 bits per sample are expected, because the image is
         // stored in OpenEXR's half floats.
         save(makeTestImage(40, 30, PixelLayout::RGBX8), path, imageio::kTypeOpenEXR);
       },
       false, form(1, 16, false), false},
  };
}

// Holds no state of its own; it only gives the test its InPlaceCase parameter.
class SaveInPlaceTest : public ::testing::TestWithParam<InPlaceCase> {};

// Open, save over the file, open again: pages, depth, grey, compression, quality,
// profile and metadata are what they were.
TEST_P(SaveInPlaceTest, KeepsTheFilesForm) {
  const InPlaceCase& c = GetParam();
  testsupport::TempDir dir;
  const std::string path = dir.file("photo");
  c.make(path);
  auto source = imageio::ImageSource::createWithPath(path);
  ASSERT_TRUE(source);
  const Value properties = propertiesAsOpened(*source);
  const auto image = source->imageAtIndex(0);
  ASSERT_TRUE(image);
  // The source is let go before its file is overwritten. The image and the properties were taken
  // out first and stay usable without it.
  source.reset();

  // The edited image takes its size from the opened one, so the cases are free to use different
  // sizes.
  foundation::Error error;
  ASSERT_TRUE(saveInPlace(path, c.type, editedImage(image->width(), image->height(), c.gray),
                          properties, &error))
      << error.message;

  const imageio::FileForm after = formOf(path, c.type);
  EXPECT_EQ(after.pages, c.expected.pages);
  EXPECT_EQ(after.bitsPerSample, c.expected.bitsPerSample);
  EXPECT_EQ(after.gray, c.expected.gray);
  EXPECT_EQ(after.jpegQuality, c.expected.jpegQuality);
  EXPECT_EQ(after.jpegLumaSampling, c.expected.jpegLumaSampling);
  EXPECT_EQ(after.tiffCompression, c.expected.tiffCompression);
  EXPECT_EQ(after.jpegProgressive, c.expected.jpegProgressive);
  // Zero means the row names no strip height, as in the rows that are not TIFFs.
  if (c.expected.tiffRowsPerStrip) {
    EXPECT_EQ(after.tiffRowsPerStrip, c.expected.tiffRowsPerStrip);
  }
  Value reopened;
  load(path, &reopened);
  // Compared in both directions, so a profile that appears where none is expected fails too.
  EXPECT_EQ(reopened.contains("ProfileName"), c.embedsProfile);
  if (c.artist) {
    EXPECT_EQ(reopened["{TIFF}"]["Artist"], Value(c.artist));
  }
}

// The case names become part of the test names, so they must be unique and consist of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(EachWritableType, SaveInPlaceTest, ::testing::ValuesIn(inPlaceCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SaveInPlace, OtherTiffPagesAreCopiedUnchanged) {
  testsupport::TempDir dir;
  const std::string path = dir.file("pages.tiff");
  TiffPage first, second;
  second.width = 20;
  second.height = 10;
  second.compression = 5;
  writeTiffPages(path, {first, second, second});
  const auto before = imageio::ImageSource::createWithPath(path);
  ASSERT_TRUE(before);
  ASSERT_EQ(before->count(), 3u);
  // Both pages are decoded while path still holds the original, so the later comparison is between
  // old and new pixels.
  const auto secondBefore = before->imageAtIndex(1);
  const auto thirdBefore = before->imageAtIndex(2);

  ASSERT_TRUE(saveInPlace(path, imageio::kTypeTIFF, editedImage(32, 24, false),
                          propertiesAsOpened(*before)));
  const auto after = imageio::ImageSource::createWithPath(path);
  ASSERT_TRUE(after);
  ASSERT_EQ(after->count(), 3u);
  // Page 0 must hold exactly the edited pixels, which also shows that the edit did not land on
  // another page.
  EXPECT_TRUE(identical(*after->imageAtIndex(0), *editedImage(32, 24, false)));
  EXPECT_TRUE(identical(*after->imageAtIndex(1), *secondBefore));
  EXPECT_TRUE(identical(*after->imageAtIndex(2), *thirdBefore));
}

// Each page's width as libtiff reads the file's directories.
std::vector<uint32_t> tiffPageWidths(const std::string& path) {
  // TIFFOpen has already read the first directory, hence the loop that reads the width before
  // moving on; TIFFReadDirectory returns 0 after the last one. A file that cannot be opened gives
  // an empty list. The width starts at 0 for each page, so a missing tag does not repeat the
  // previous page's value.
  std::vector<uint32_t> widths;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return widths;
  do {
    uint32_t width = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    widths.push_back(width);
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return widths;
}

// A page wider than the reader shows (nothing else of the file tells it apart) is a
// page of the file all the same, and so are the pages after it.
TEST(SaveInPlace, PagesTheReaderCannotShowAreStillCopied) {
  testsupport::TempDir dir;
  const std::string path = dir.file("pages.tiff");
  TiffPage first, tooWide, last;
  // One row of one sample keeps the page to about 100 KB in spite of its width.
  tooWide.width = 100001;
  tooWide.height = 1;
  tooWide.samples = 1;
  tooWide.photometric = 1;
  last.width = 20;
  writeTiffPages(path, {first, tooWide, last});
  const auto before = imageio::ImageSource::createWithPath(path);
  ASSERT_TRUE(before);

  ASSERT_TRUE(saveInPlace(path, imageio::kTypeTIFF, editedImage(32, 24, false),
                          propertiesAsOpened(*before)));
  // Counted with libtiff and not with ImageSource, which would not show the middle page. Order
  // matters here: the edited page first, then the wide one, then the last.
  EXPECT_EQ(tiffPageWidths(path), (std::vector<uint32_t>{32, 100001, 20}));
}

// A later page whose strip claims more bytes than the whole file (4 GiB in a classic
// TIFF, 2^64 - 16 in a BigTIFF) fails the save with the page and the reason, before
// anything is allocated for it, and the file is left as it was.
TEST(SaveInPlace, ALaterPageClaimingMoreDataThanTheFileHoldsIsRefusedByName) {
  for (const bool bigTiff : {false, true}) {
    SCOPED_TRACE(bigTiff ? "BigTIFF" : "classic TIFF");
    testsupport::TempDir dir;
    const std::string path = dir.file("pages.tiff");
    TiffPage page;
    page.compression = 5; // LZW: libtiff takes the count as stored
    writeTiffPages(path, {page, page, page}, bigTiff);
    Bytes file = readBytes(path);
    // Index 1 is the second page, which the error message calls page 2. The counts are 2^32 - 16
    // and 2^64 - 16, so close to the limit that adding an offset of 16 or more in the same width
    // wraps round to a small number. A check on such a sum would let the page through.
    setTiffEntry(file, 1, TIFFTAG_STRIPBYTECOUNTS,
                 bigTiff ? UINT64_MAX - 15 : uint64_t(UINT32_MAX) - 15);
    writeBytes(path, file);
    const auto before = imageio::ImageSource::createWithPath(path);
    ASSERT_TRUE(before);

    foundation::Error error;
    EXPECT_FALSE(saveInPlace(path, imageio::kTypeTIFF, editedImage(32, 24, false),
                             propertiesAsOpened(*before), &error));
    EXPECT_NE(error.message.find("page 2: its image data"), std::string::npos) << error.message;
    // The file must match the altered bytes exactly, and the listing below shows that the failed
    // save left no temporary file beside it.
    EXPECT_EQ(readBytes(path), file);
    EXPECT_EQ(folderListing(dir.path().string()), std::vector<std::string>{"pages.tiff"});
  }
}

// Pages the user did not edit keep every tag; the edited one keeps its place among them.
TEST(SaveInPlace, OtherTiffPagesKeepEveryTag) {
  testsupport::TempDir dir;
  const std::string path = dir.file("colorimetry.tiff");
  TiffPage page;
  page.colorimetry = true;
  page.artist = "Ana Lima";
  writeTiffPages(path, {page, page, page});
  // The listings are text, one string per page, so comparing them covers the printed tags and not
  // just the pixels.
  const std::vector<std::string> before = tiffPageListings(path);
  ASSERT_EQ(before.size(), 3u);
  // Makes sure the original really has the colorimetry tag; otherwise two listings without it
  // would compare equal and prove nothing.
  ASSERT_NE(before[1].find("White Point"), std::string::npos) << before[1];
  const auto source = imageio::ImageSource::createWithPath(path);
  ASSERT_TRUE(source);

  ASSERT_TRUE(saveInPlace(path, imageio::kTypeTIFF, editedImage(32, 24, false),
                          propertiesAsOpened(*source)));
  const std::vector<std::string> after = tiffPageListings(path);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[2], before[2]);
  EXPECT_NE(after[0].find("Subfile Type: multi-page document (2 = 0x2)"), std::string::npos)
      << after[0];
  // Page numbers count from zero, so 0-3 is the first of three pages.
  EXPECT_NE(after[0].find("Page Number: 0-3"), std::string::npos) << after[0];
}

TEST(SaveInPlace, ResavingAnUneditedJpegKeepsItsQualityEachTime) {
  testsupport::TempDir dir;
  const std::string path = dir.file("q95.jpg");
  Value properties;
  properties[imageio::kImageDestinationLossyCompressionQuality] = 0.95;
  save(makeTestImage(64, 48, PixelLayout::RGBX8), path, imageio::kTypeJPEG, properties);
  // Each round opens what the previous round wrote, so a small drift would add up. Losing one step
  // per save would already show as 94 in round 0.
  for (int round = 0; round < 3; ++round) {
    auto source = imageio::ImageSource::createWithPath(path);
    ASSERT_TRUE(source);
    ASSERT_TRUE(saveInPlace(path, imageio::kTypeJPEG, source->imageAtIndex(0),
                            propertiesAsOpened(*source)));
    const imageio::FileForm after = formOf(path, imageio::kTypeJPEG);
    EXPECT_EQ(after.jpegQuality, 95) << "round " << round;
    EXPECT_EQ(after.jpegLumaSampling, std::pair(1, 1)) << "round " << round;
  }
}

// Where the edit made a grey photo colourful, it is saved in colour; and a quality
// the caller names wins over the file's.
TEST(SaveInPlace, WhatTheUserChangedWins) {
  testsupport::TempDir dir;
  const std::string png = dir.file("grey.png");
  // A uniform mid-grey PNG. The save gets an empty Value, so nothing but the pixels themselves can
  // tell it to switch to colour.
  Bytes rows(8 * 8, 128);
  writeBytes(png, pngFile(8, 8, 0, 8, rows));
  ASSERT_TRUE(saveInPlace(png, imageio::kTypePNG, editedImage(8, 8, false), Value()));
  EXPECT_FALSE(formOf(png, imageio::kTypePNG).gray);
  EXPECT_TRUE(identical(*load(png), *editedImage(8, 8, false)));

  const std::string jpeg = dir.file("q95.jpg");
  Value properties;
  properties[imageio::kImageDestinationLossyCompressionQuality] = 0.95;
  save(makeTestImage(16, 16, PixelLayout::RGBX8), jpeg, imageio::kTypeJPEG, properties);
  // Only the quality changes in the properties; 0.6 must come out as 60 although the file on disk
  // was written at 95.
  properties[imageio::kImageDestinationLossyCompressionQuality] = 0.6;
  ASSERT_TRUE(saveInPlace(jpeg, imageio::kTypeJPEG, editedImage(16, 16, false), properties));
  EXPECT_EQ(formOf(jpeg, imageio::kTypeJPEG).jpegQuality, 60);
}

// Without the in-place flag a save keeps the defaults: quality 0.85, 4:2:0.
TEST(SaveInPlace, SaveAsKeepsTheDefaults) {
  testsupport::TempDir dir;
  const std::string jpeg = dir.file("q95.jpg");
  Value properties;
  properties[imageio::kImageDestinationLossyCompressionQuality] = 0.95;
  save(makeTestImage(16, 16, PixelLayout::RGBX8), jpeg, imageio::kTypeJPEG, properties);
  // Goes over the same path through the plain helper, so the q95 file is there to be imitated, and
  // 85 shows that it was not.
  save(editedImage(16, 16, false), jpeg, imageio::kTypeJPEG);
  const imageio::FileForm after = formOf(jpeg, imageio::kTypeJPEG);
  EXPECT_EQ(after.jpegQuality, 85);
  EXPECT_EQ(after.jpegLumaSampling, std::pair(2, 2));
}

} // namespace
