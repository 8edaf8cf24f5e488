#include "FormFixtures.h"
#include "ImageIOTestSupport.h"
#include "support/TempDir.h"

#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace imageio_test;
using foundation::Value;
using graphics::PixelLayout;

namespace {

const char kDuplicatedPropertyXmp[] =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
    "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
    "    xmlns:lr=\"http://ns.adobe.com/lightroom/1.0/\">\n"
    "   <xmp:Rating>4</xmp:Rating>\n"
    "   <xmp:Rating>4</xmp:Rating>\n"
    "   <dc:subject><rdf:Bag><rdf:li>harbour</rdf:li><rdf:li>dusk</rdf:li></rdf:Bag></dc:subject>\n"
    "   <lr:hierarchicalSubject><rdf:Bag><rdf:li>places|harbour</rdf:li></rdf:Bag>"
    "</lr:hierarchicalSubject>\n"
    "  </rdf:Description>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n"
    "<?xpacket end=\"w\"?>";

Bytes xmpSegmentPayload(const std::string& packet) {
  Bytes payload = bytesOf(std::string("http://ns.adobe.com/xap/1.0/") + '\0');
  payload.insert(payload.end(), packet.begin(), packet.end());
  return payload;
}

// What the editor does on every save road: open, then write with the properties.
void resave(const std::string& from, const std::string& to, const std::string& type,
            bool inPlace = false) {
  auto source = imageio::ImageSource::createWithPath(from);
  ASSERT_TRUE(source);
  const auto image = source->imageAtIndex(0);
  Value properties = source->propertiesAtIndex(0);
  properties["{TIFF}"]["Software"] = "Lumiscope Pro 1.0";
  source.reset();
  foundation::Error error;
  auto destination = imageio::ImageDestination::createWithPath(to, type, &error);
  ASSERT_TRUE(destination) << error.message;
  destination->setKeepsFileForm(inPlace);
  destination->addImage(image, properties);
  ASSERT_TRUE(destination->finalize(&error)) << error.message;
}

TEST(FileExtras, XmpThatCannotBeParsedIsKeptOnEverySaveRoad) {
  if (!hasExiftool()) GTEST_SKIP() << "exiftool is missing";
  testsupport::TempDir dir;
  const std::string original = dir.file("camera.jpg");
  save(makeTestImage(32, 24, PixelLayout::RGBX8), original, imageio::kTypeJPEG);
  writeBytes(original,
             withJpegSegment(readBytes(original), 0xE1, xmpSegmentPayload(kDuplicatedPropertyXmp)));
  const std::string before = exiftool(original, "-XMP:all");
  ASSERT_NE(before.find("harbour"), std::string::npos) << before;

  for (const auto& [name, type] :
       std::vector<std::pair<std::string, std::string>>{{"copy.jpg", imageio::kTypeJPEG},
                                                        {"copy.tiff", imageio::kTypeTIFF},
                                                        {"copy.png", imageio::kTypePNG}}) {
    resave(original, dir.file(name), type);
    EXPECT_EQ(exiftool(dir.file(name), "-XMP:all"), before) << name;
  }
  const std::string inPlace = dir.file("in-place.jpg");
  writeBytes(inPlace, readBytes(original));
  resave(inPlace, inPlace, imageio::kTypeJPEG, true);
  EXPECT_EQ(exiftool(inPlace, "-XMP:all"), before);
  // Unchanged means byte for byte: nothing in it is updated.
  EXPECT_TRUE(hasJpegSegment(readBytes(inPlace), 0xE1, xmpSegmentPayload(kDuplicatedPropertyXmp)));
}

TEST(FileExtras, JpegCommentAndExtendedXmpAreKept) {
  if (!hasExiftool()) GTEST_SKIP() << "exiftool is missing";
  testsupport::TempDir dir;
  const std::string original = dir.file("long-xmp.jpg");
  save(makeTestImage(32, 24, PixelLayout::RGBX8), original, imageio::kTypeJPEG);
  Bytes extension = bytesOf(std::string("http://ns.adobe.com/xmp/extension/") + '\0');
  const std::string guid = "0123456789ABCDEF0123456789ABCDEF";
  extension.insert(extension.end(), guid.begin(), guid.end());
  extension.insert(extension.end(), {0, 0, 0, 40, 0, 0, 0, 0});
  const std::string part = "<rdf:Description>forty bytes of xmp</rd>";
  extension.insert(extension.end(), part.begin(), part.end());
  Bytes file = withJpegSegment(readBytes(original), 0xE1, extension);
  file = withJpegSegment(file, 0xFE, bytesOf("Tripod, f/8, late light"));
  writeBytes(original, file);

  const std::string copy = dir.file("copy.jpg");
  resave(original, copy, imageio::kTypeJPEG);
  resave(original, original, imageio::kTypeJPEG, true);
  for (const std::string& path : {copy, original}) {
    const Bytes saved = readBytes(path);
    EXPECT_TRUE(hasJpegSegment(saved, 0xE1, extension)) << path;
    EXPECT_EQ(exiftool(path, "-File:Comment"), "[File]          Comment                         : "
                                               "Tripod, f/8, late light\n");
  }
}

// A file whose main XMP packet is too full for the save's additions, with an extended packet
// of its own: the save moves properties into an extended packet of its own, which takes the
// file's along under the one name the main packet gives, so both stay readable.
TEST(FileExtras, TheFilesOwnExtendedXmpStaysReadableWhenTheMainPacketIsSplit) {
  if (!hasExiftool()) GTEST_SKIP() << "exiftool is missing";
  testsupport::TempDir dir;
  const std::string original = dir.file("full-xmp.jpg");
  save(makeTestImage(32, 24, PixelLayout::RGBX8), original, imageio::kTypeJPEG);
  const std::string guid = "0123456789ABCDEF0123456789ABCDEF";
  auto packet = [](const std::string& properties) {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
           "rdf:about=\"\" xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" "
           "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\">" +
           properties + "</rdf:Description></rdf:RDF></x:xmpmeta>";
  };
  const std::string history = "History begins " + std::string(150000, 'h');
  const std::string instructions = "Instructions begin " + std::string(65000, 'i');
  const std::string main = packet("<xmpNote:HasExtendedXMP>" + guid +
                                  "</xmpNote:HasExtendedXMP><photoshop:Instructions>" +
                                  instructions + "</photoshop:Instructions>");
  ASSERT_LT(main.size(), 65500u);
  writeBytes(original,
             withExtendedXmp(readBytes(original), main, guid,
                             packet("<photoshop:History>" + history + "</photoshop:History>")));
  ASSERT_NE(exiftool(original, "-XMP:History").find("History begins"), std::string::npos);

  const std::string copy = dir.file("copy.jpg");
  resave(original, copy, imageio::kTypeJPEG);
  const std::string saved = exiftool(copy, "-XMP:History -XMP:Instructions -Warning");
  EXPECT_NE(saved.find("History begins"), std::string::npos);
  EXPECT_NE(saved.find("Instructions begin"), std::string::npos);
  EXPECT_EQ(saved.find("Warning"), std::string::npos) << saved.substr(0, 400);
}

TEST(FileExtras, PngTextChunksAreKept) {
  if (!hasExiftool()) GTEST_SKIP() << "exiftool is missing";
  testsupport::TempDir dir;
  const std::string original = dir.file("texts.png");
  Bytes rows(12 * 8 * 3, 90);
  writeBytes(original,
             pngFile(12, 8, 2, 8, rows,
                     {pngChunk("tEXt", bytesOf(std::string("Title") + '\0' + "Harbour at dusk")),
                      pngChunk("iTXt", iTXtPayload("Author", "Zoë Šimić")),
                      pngChunk("tEXt", bytesOf(std::string("Copyright") + '\0' + "(c) 2024 Z. S.")),
                      pngChunk("zTXt", zTXtPayload("Description", "Boats, long exposure")),
                      pngChunk("tEXt", bytesOf(std::string("Creation Time") + '\0' +
                                               "2024-05-01T19:02:00"))}));
  const char* tags = "-PNG:Title -PNG:Author -PNG:Copyright -PNG:Description -PNG:CreationTime";
  const std::string before = exiftool(original, tags);
  ASSERT_NE(before.find("Zoë Šimić"), std::string::npos) << before;

  const std::string copy = dir.file("copy.png");
  resave(original, copy, imageio::kTypePNG);
  EXPECT_EQ(exiftool(copy, tags), before);
  resave(original, original, imageio::kTypePNG, true);
  EXPECT_EQ(exiftool(original, tags), before);
}

TEST(FileExtras, PngExifGoesInTheStandardChunk) {
  if (!hasExiftool()) GTEST_SKIP() << "exiftool is missing";
  testsupport::TempDir dir;
  const std::string path = dir.file("exif.png");
  Value properties;
  properties["{Exif}"]["DateTimeOriginal"] = "2023:08:09 10:11:12";
  properties["{TIFF}"]["Make"] = "Quorvel";
  save(makeTestImage(16, 16, PixelLayout::RGBX8), path, imageio::kTypePNG, properties);
  const Bytes file = readBytes(path);
  const auto contains = [&](const std::string& text) {
    return std::search(file.begin(), file.end(), text.begin(), text.end()) != file.end();
  };
  EXPECT_TRUE(contains("eXIf"));
  EXPECT_FALSE(contains("Raw profile type exif"));
  const std::string listing = exiftool(path, "-EXIF:DateTimeOriginal -EXIF:Make");
  EXPECT_NE(listing.find("2023:08:09 10:11:12"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Quorvel"), std::string::npos) << listing;
  Value reopened;
  load(path, &reopened);
  EXPECT_EQ(reopened["{Exif}"]["DateTimeOriginal"], Value("2023:08:09 10:11:12"));
}

// EXIF too long for a JPEG segment moves to the XMP, where the tag has a place there: a
// user comment, a description; the rest of the EXIF stays.
TEST(FileExtras, ExifTooLongForJpegMovesToXmp) {
  if (!hasExiftool()) GTEST_SKIP() << "exiftool is missing";
  struct Case {
    const char* dictionary;
    const char* name;
    const char* xmpTag;
  };
  for (const Case& c : {Case{"{Exif}", "UserComment", "-XMP-exif:UserComment"},
                        Case{"{TIFF}", "ImageDescription", "-XMP-dc:Description"}}) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const std::string tiff = dir.file("notes.tiff");
    std::string text;
    while (text.size() < 70 * 1024)
      text += "Field notes, frame " + std::to_string(text.size()) + ". ";
    text.pop_back(); // (trailing spaces are not kept)
    Value properties;
    properties[c.dictionary][c.name] = text;
    properties["{Exif}"]["DateTimeOriginal"] = "2023:08:09 10:11:12";
    save(makeTestImage(16, 16, PixelLayout::RGBX8), tiff, imageio::kTypeTIFF, properties);
    const std::string jpeg = dir.file("notes.jpg");
    resave(tiff, jpeg, imageio::kTypeJPEG);
    const std::string kept = exiftool(jpeg, std::string("-b ") + c.xmpTag);
    EXPECT_EQ(kept.size(), text.size());
    EXPECT_TRUE(kept == text) << "the text came back changed";
    EXPECT_NE(exiftool(jpeg, "-EXIF:DateTimeOriginal").find("2023:08:09"), std::string::npos);
  }
}

// The chunk walk refuses a chunk that claims more than the file holds before libpng
// reads (and allocates for) anything.
TEST(FileExtras, PngChunksAreWalkedBeforeLibpngReadsThem) {
  testsupport::TempDir dir;
  const std::string path = dir.file("claims.png");
  Bytes rows(4 * 4 * 3, 10);
  Bytes file = pngFile(4, 4, 2, 8, rows);
  Bytes huge = {0x7F, 0xFF, 0xFF, 0xF0, 't', 'E', 'X', 't', 'T', 'i', 't', 'l', 'e', 0};
  file.insert(file.begin() + 33, huge.begin(), huge.end()); // right after IHDR
  writeBytes(path, file);
  foundation::Error error;
  EXPECT_FALSE(imageio::ImageSource::createWithPath(path, &error));
  EXPECT_NE(error.message.find("the tEXt chunk runs past the end of the file"), std::string::npos)
      << error.message;
}

} // namespace
