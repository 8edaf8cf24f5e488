/*
 * Checks that metadata survives opening a JPEG, turning it upright and saving it again. A fixture
 * with full metadata is written and opened through openAsTheEditorDoes, and its pixels and edited
 * properties are saved. The results are judged in three ways: by exiftool's listing before and
 * after, by reading the properties back, and by comparing file bytes with those of a separate
 * metadata pass. The listing comparison relies on filters that name the entries a save may change
 * and those that describe a TIFF's own pixels.
 */
#include "ForeignFixtures.h"
#include "ImageIOTestSupport.h"
#include "support/TempDir.h"

#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/MetadataWriter.h"
#include "platform/imageio/OrientationTransform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <set>

using namespace imageio_test;
using foundation::Value;
using graphics::PixelLayout;

namespace {

// "[Group] Tag" → value, as `exiftool -a -G1 -s` lists a file.
using Listing = std::map<std::string, std::string>;

// Runs exiftool and parses its lines into a map. When the command cannot run or prints nothing,
// the map is empty, so callers should look for entries they know must be there before comparing.
// The path is put between single quotes and must not contain one itself.
Listing exiftoolListing(const std::string& path) {
  Listing listing;
  const std::string command = "exiftool -a -G1 -s '" + path + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return listing;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
      text.pop_back();
    const size_t groupEnd = text.find(']');
    // The first " : " ends the tag, so a value that contains the same characters stays whole. In
    // "[IFD0]  Software   : X : Y" the tag is "Software" and the value "X : Y".
    const size_t colon = text.find(" : ");
    if (text.empty() || text[0] != '[' || groupEnd == std::string::npos ||
        colon == std::string::npos)
      continue;
    std::string tag = text.substr(groupEnd + 1, colon - groupEnd - 1);
    // exiftool pads its columns with spaces; both ends are trimmed so that the key becomes "[IFD0]
    // Software" with a single space.
    tag.erase(0, tag.find_first_not_of(' '));
    tag.erase(tag.find_last_not_of(' ') + 1);
    std::string key = text.substr(0, groupEnd + 1) + " " + tag;
    std::string value = text.substr(colon + 3);
    // With -a a tag may be listed more than once in a group. The values are joined in order, as "a
    // | b", so losing one of the duplicates still shows as a changed value.
    if (listing.count(key)) value = listing[key] + " | " + value;
    listing[key] = value;
  }
  pclose(pipe);
  return listing;
}

bool isMetadataGroup(const std::string& key) {
  // "[XMP-" has no closing bracket so that it matches each XMP namespace, such as [XMP-dc] and
  // [XMP-tiff]. The other names are matched whole, and rfind from position 0 accepts them only at
  // the start of the key.
  for (const char* group : {"[IFD0]", "[ExifIFD]", "[GPS]", "[InteropIFD]", "[IPTC]", "[XMP-"})
    if (key.rfind(group, 0) == 0) return true;
  return false;
}

// The entries a save of an edited photo means to change.
const std::set<std::string>& changedBySaving() {
  static const std::set<std::string> keys = {
      "[IFD0] Orientation",        "[IFD0] Software",           "[IFD0] ModifyDate",
      "[ExifIFD] ExifImageWidth",  "[ExifIFD] ExifImageHeight", "[ExifIFD] ColorSpace",
      "[InteropIFD] InteropIndex", "[XMP-tiff] Orientation",    "[XMP-exif] ExifImageWidth",
      "[XMP-xmp] ModifyDate"};
  return keys;
}

// What a TIFF's own first directory says about its pixels, whatever the source.
bool describesTiffPixels(const std::string& key) {
  static const std::set<std::string> keys = {"[IFD0] ImageWidth",
                                             "[IFD0] ImageHeight",
                                             "[IFD0] BitsPerSample",
                                             "[IFD0] Compression",
                                             "[IFD0] PhotometricInterpretation",
                                             "[IFD0] StripOffsets",
                                             "[IFD0] SamplesPerPixel",
                                             "[IFD0] RowsPerStrip",
                                             "[IFD0] StripByteCounts",
                                             "[IFD0] PlanarConfiguration",
                                             "[IFD0] Predictor",
                                             "[IFD0] ExtraSamples",
                                             "[IFD0] SubfileType",
                                             "[IFD0] YCbCrPositioning"};
  return keys.count(key) > 0;
}

// As the application opens a photo: its pixels turned upright, the orientation
// taken out of the properties, the software entry set.
graphics::ImageRef openAsTheEditorDoes(const std::string& path, Value* properties) {
  auto source = imageio::ImageSource::createWithPath(path);
  if (!source) return nullptr;
  *properties = source->propertiesAtIndex(0);
  // Read before the entry is removed, because the turn at the end still needs it. If the entry
  // stayed in the properties, the saved file would ask viewers to turn pixels that are already
  // upright.
  const int orientation = int((*properties)["Orientation"].toInteger());
  properties->remove("Orientation");
  properties->remove("Depth");
  properties->remove("HasAlpha");
  (*properties)["{TIFF}"].remove("Orientation");
  (*properties)["{TIFF}"]["Software"] = "Lumiscope Pro 1.0";
  return imageio::OrientationTransform::apply(source->imageAtIndex(0), orientation);
}

// Compares the listings in both directions for each file type: an entry must not vanish or change
// its value, and none may appear that the original lacked. Entries that saving is meant to change
// are left out of both loops, and a number of them are checked one by one at the end.
TEST(MetadataRoundTripTest, SavingKeepsEveryEntryItDoesNotMeanToChange) {
  if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool is missing";
  testsupport::TempDir dir;
  const std::string original = dir.file("camera.jpg");
  writeJpegWithFullMetadata(original, *makeTestImage(48, 32, PixelLayout::RGBX8));
  const Listing before = exiftoolListing(original);
  // These three entries prove that the fixture was written in full and that exiftool could read
  // it. With an empty listing the comparison below would have nothing to compare and would find no
  // loss.
  ASSERT_TRUE(before.count("[ExifIFD] LensInfo")) << "the fixture lacks its lens data";
  ASSERT_TRUE(before.count("[XMP-dc] Subject"));
  ASSERT_TRUE(before.count("[IPTC] DigitalCreationTime"));

  Value properties;
  auto image = openAsTheEditorDoes(original, &properties);
  ASSERT_TRUE(image);
  // The stored picture is 48 by 32; a width of 32 shows that the quarter turn took place.
  ASSERT_EQ(image->width(), 32);
  for (const char* type : {"public.jpeg", "public.tiff", "public.png"}) {
    SCOPED_TRACE(type);
    const std::string saved = dir.file(std::string("saved.") + type);
    save(image, saved, type, properties);
    const Listing after = exiftoolListing(saved);
    for (const auto& [key, value] : before) {
      if (!isMetadataGroup(key) || changedBySaving().count(key)) continue;
      auto found = after.find(key);
      if (found == after.end()) {
        // A TIFF describes its pixels in the same directory that holds the photo's entries, so
        // such a key missing after the save is no loss of metadata. For the other types it still
        // counts as one.
        if (std::string(type) == "public.tiff" && describesTiffPixels(key)) continue;
        ADD_FAILURE() << key << " was lost (it was " << value << ")";
        continue;
      }
      EXPECT_EQ(found->second, value) << key;
    }
    // The first loop walks the original's keys and cannot see additions, so this one walks the
    // saved file's keys.
    for (const auto& [key, value] : after) {
      if (!isMetadataGroup(key) || before.count(key) || changedBySaving().count(key)) continue;
      if (std::string(type) == "public.tiff" && describesTiffPixels(key)) continue;
      ADD_FAILURE() << key << " = " << value << " appeared";
    }
    EXPECT_EQ(after.at("[IFD0] Orientation"), "Horizontal (normal)");
    EXPECT_EQ(after.at("[XMP-tiff] Orientation"), "Horizontal (normal)");
    EXPECT_EQ(after.at("[IFD0] Software"), "Lumiscope Pro 1.0");
    // The recorded size has to follow the turned pixels, 32 by 48, and not the 48 by 32 of the
    // original.
    EXPECT_EQ(after.at("[ExifIFD] ExifImageWidth"), "32");
    EXPECT_EQ(after.at("[ExifIFD] ExifImageHeight"), "48");
    EXPECT_EQ(after.at("[XMP-exif] ExifImageWidth"), "32");
    EXPECT_EQ(after.at("[ExifIFD] ColorSpace"), "sRGB");
    // exiftool prints a description after the code, so only the code itself is compared.
    EXPECT_EQ(after.at("[InteropIFD] InteropIndex").substr(0, 3), "R98");
    EXPECT_NE(after.at("[IFD0] ModifyDate"), before.at("[IFD0] ModifyDate"));
  }
}

// Removes one whole dictionary and one single entry and changes a third, then checks that the
// neighbours of each edit are still there: the keywords beside the city, the lens specification
// and the maker note beside the lens model.
TEST(MetadataRoundTripTest, DroppedDictionariesLeaveTheFileWithWhatTheyHeld) {
  testsupport::TempDir dir;
  const std::string original = dir.file("camera.jpg");
  writeJpegWithFullMetadata(original, *makeTestImage(16, 12, PixelLayout::RGBX8));
  Value properties;
  auto image = openAsTheEditorDoes(original, &properties);
  ASSERT_TRUE(image);
  properties.remove("{GPS}");
  properties["{IPTC}"].remove("City");
  properties["{Exif}"]["LensModel"] = "Quorvel 24-70mm II";
  save(image, dir.file("private.jpg"), "public.jpeg", properties);
  Value read;
  ASSERT_TRUE(load(dir.file("private.jpg"), &read));
  EXPECT_FALSE(read.contains("{GPS}"));
  EXPECT_FALSE(read["{IPTC}"].contains("City"));
  EXPECT_EQ(read["{IPTC}"]["Keywords"], Value(foundation::Array{"tower", "night"}));
  EXPECT_EQ(read["{Exif}"]["LensModel"].toString(), "Quorvel 24-70mm II");
  EXPECT_EQ(read["{Exif}"]["LensSpecification"], Value(foundation::Array{24.0, 70.0, 0.0, 0.0}));
  EXPECT_EQ(read["{Exif}"]["RecommendedExposureIndex"].toInteger(), 400);
  const foundation::Data* makerNote = read["{Exif}"]["MakerNote"].asData();
  ASSERT_TRUE(makerNote);
  EXPECT_EQ(makerNote->size(), 36u);
}

// The file's bytes with every date and time of saving (EXIF's and XMP's forms) blanked, as
// two saves a second apart differ there and nowhere else.
std::string withoutSavingTimes(const std::vector<uint8_t>& bytes) {
  // EXIF writes its dates with colons and a space, XMP with hyphens, a "T" and a time zone offset;
  // the pattern covers both. It is static so that it is compiled only once.
  static const std::regex times(
      R"(\d{4}:\d\d:\d\d \d\d:\d\d:\d\d|\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");
  return std::regex_replace(std::string(bytes.begin(), bytes.end()), times, "#");
}

// Saves the same picture by two routes and expects the same bytes: once with the metadata given to
// the save, once with the pixels saved first and MetadataWriter run over the finished file.
TEST(MetadataRoundTripTest, AJpegGetsItsMetadataAsItIsWrittenAsAPassOverTheFileWouldWriteIt) {
  testsupport::TempDir dir;
  // One picture the encoder writes whole and one it writes in bands.
  for (const int width : {16, 600}) {
    SCOPED_TRACE(width);
    const std::string original = dir.file("camera.jpg");
    writeJpegWithFullMetadata(original, *makeTestImage(width, width * 2 / 3, PixelLayout::RGBX8));
    Value properties;
    auto image = openAsTheEditorDoes(original, &properties);
    ASSERT_TRUE(image);
    properties.remove("{GPS}");
    // A JPEG segment holds at most 65533 bytes of content, so a comment of 70000 cannot fit into
    // the EXIF segment.
    properties["{Exif}"]["UserComment"] = std::string(70000, 'c'); // moves to the XMP
    const std::string streamed = dir.file("streamed.jpg");
    save(image, streamed, "public.jpeg", properties);

    const std::string passedOver = dir.file("passed-over.jpg");
    Value pixelsOnly;
    // Of all the properties only the resolution goes into this first save; the others are left to
    // the MetadataWriter pass below.
    pixelsOnly["DPIWidth"] = properties["DPIWidth"];
    pixelsOnly["DPIHeight"] = properties["DPIHeight"];
    save(image, passedOver, "public.jpeg", pixelsOnly);
    foundation::Error error;
    ASSERT_TRUE(imageio::MetadataWriter::write(passedOver, "public.jpeg", properties,
                                               image->width(), image->height(), &error))
        << error.message;
    // The saves may fall into different seconds, so their times are blanked on both sides before
    // the bytes are compared.
    EXPECT_EQ(withoutSavingTimes(readBytes(streamed)), withoutSavingTimes(readBytes(passedOver)));
  }
}

} // namespace
