/*
 * Checks that what a picture file carries beside its pixels survives opening and saving: XMP,
 * EXIF, maker notes, comments, PNG text chunks, Photoshop resources and TIFF tags. A typical test
 * builds a file by hand, sends it through resave as a copy, as another type or over itself, and
 * compares what exiftool, Exiv2 or a byte search finds before and after. Because an in-place save
 * overwrites its input, the listing or the other copies must be taken first. Tests that rely on
 * exiftool skip themselves when it is not installed.
 */
#include "FormFixtures.h"
#include "ImageIOTestSupport.h"
#include "support/TempDir.h"

#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

using namespace imageio_test;
using foundation::Value;
using graphics::PixelLayout;

namespace {

// The rating appears twice, and that repeated property is what keeps the toolkit from parsing the
// packet. exiftool can still list it, which makes the comparisons possible. The bytes EF BB BF are
// the UTF-8 byte order mark of the packet wrapper.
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

// A JPEG XMP segment starts with this namespace and a zero byte, then the packet. The zero has to
// be appended by itself, because a string literal would end at it.
Bytes xmpSegmentPayload(const std::string& packet) {
  Bytes payload = bytesOf(std::string("http://ns.adobe.com/xap/1.0/") + '\0');
  payload.insert(payload.end(), packet.begin(), packet.end());
  return payload;
}

// What the editor does on every save road: open, then write with the properties. `notice`
// receives what the save says the file could not carry.
void resave(const std::string& from, const std::string& to, const std::string& type,
            bool inPlace = false, std::string* notice = nullptr) {
  // The ASSERT macros need a function that returns void, and a failure in one leaves just this
  // helper: the calling test goes on with its own checks.
  auto source = imageio::ImageSource::createWithPath(from);
  ASSERT_TRUE(source);
  const auto image = source->imageAtIndex(0);
  Value properties = source->propertiesAtIndex(0);
  // Changing the software name gives each save a metadata change to write, so "kept" is tested
  // against a real update and not an untouched block.
  properties["{TIFF}"]["Software"] = "Lumiscope Pro 1.0";
  // Image and properties are taken out first, then the source is released, because `to` may be the
  // very file it was opened from.
  source.reset();
  foundation::Error error;
  auto destination = imageio::ImageDestination::createWithPath(to, type, &error);
  ASSERT_TRUE(destination) << error.message;
  destination->setKeepsFileForm(inPlace);
  destination->addImage(image, properties);
  ASSERT_TRUE(destination->finalize(&error)) << error.message;
  // The notice is read after finalize, which is when the save knows what it had to leave out.
  if (notice) *notice = destination->notice();
}

TEST(FileExtras, XmpThatCannotBeParsedIsKeptOnEverySaveRoad) {
  if (!hasExiftool()) GTEST_SKIP() << "exiftool is missing";
  testsupport::TempDir dir;
  const std::string original = dir.file("camera.jpg");
  save(makeTestImage(32, 24, PixelLayout::RGBX8), original, imageio::kTypeJPEG);
  // The packet is spliced into the finished JPEG as an APP1 segment (0xE1), so it gets there
  // without passing through the metadata code being tested.
  writeBytes(original,
             withJpegSegment(readBytes(original), 0xE1, xmpSegmentPayload(kDuplicatedPropertyXmp)));
  // This listing is the reference for each copy below. The assertion after it makes sure exiftool
  // really saw the packet, since two empty listings would also be equal.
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
  // The in-place save works on a duplicate, so the original remains as it was.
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
  // An extended XMP segment holds the identifier with a zero byte, a 32-character id, the full
  // length and the offset as four bytes each, then the data. Here the length is 40, the offset 0
  // and `part` exactly 40 characters. The test adds no main packet that names the id, yet the
  // segment must come back byte for byte.
  Bytes extension = bytesOf(std::string("http://ns.adobe.com/xmp/extension/") + '\0');
  const std::string guid = "0123456789ABCDEF0123456789ABCDEF";
  extension.insert(extension.end(), guid.begin(), guid.end());
  extension.insert(extension.end(), {0, 0, 0, 40, 0, 0, 0, 0});
  const std::string part = "<rdf:Description>forty bytes of xmp</rd>";
  extension.insert(extension.end(), part.begin(), part.end());
  Bytes file = withJpegSegment(readBytes(original), 0xE1, extension);
  // 0xFE marks a JPEG comment segment.
  file = withJpegSegment(file, 0xFE, bytesOf("Tripod, f/8, late light"));
  writeBytes(original, file);

  const std::string copy = dir.file("copy.jpg");
  resave(original, copy, imageio::kTypeJPEG);
  // Runs after the copy is made, because it overwrites the original.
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
  // A short name for the shared helper, which takes just the body. This file has a two-argument
  // function of the same name further down.
  const auto packet = imageio_test::xmpPacketOf;
  // 150,000 characters need more than two JPEG segments, so the history can only travel as
  // extended XMP.
  const std::string history = "History begins " + std::string(150000, 'h');
  // 65,000 characters nearly fill the main packet. A segment has room for 65,533 bytes, of which
  // the identifier takes 29, leaving 65,504; the assertion below keeps the packet under that,
  // while the save's additions no longer fit.
  const std::string instructions = "Instructions begin " + std::string(65000, 'i');
  const std::string main = packet("<xmpNote:HasExtendedXMP>" + guid +
                                  "</xmpNote:HasExtendedXMP><photoshop:Instructions>" +
                                  instructions + "</photoshop:Instructions>");
  ASSERT_LT(main.size(), 65500u);
  writeBytes(original,
             withExtendedXmp(readBytes(original), main, guid,
                             packet("<photoshop:History>" + history + "</photoshop:History>")));
  // Makes sure the hand-built file is readable to begin with, so a missing history later is the
  // save's doing.
  ASSERT_NE(exiftool(original, "-XMP:History").find("History begins"), std::string::npos);

  const std::string copy = dir.file("copy.jpg");
  resave(original, copy, imageio::kTypeJPEG);
  // Asking for -Warning as well brings up exiftool's complaints, such as extended data it cannot
  // match to the main packet.
  const std::string saved = exiftool(copy, "-XMP:History -XMP:Instructions -Warning");
  EXPECT_NE(saved.find("History begins"), std::string::npos);
  EXPECT_NE(saved.find("Instructions begin"), std::string::npos);
  EXPECT_EQ(saved.find("Warning"), std::string::npos) << saved.substr(0, 400);
}

TEST(FileExtras, PngTextChunksAreKept) {
  if (!hasExiftool()) GTEST_SKIP() << "exiftool is missing";
  testsupport::TempDir dir;
  const std::string original = dir.file("texts.png");
  // 12 by 8 pixels of three bytes each, matching colour type 2 (RGB) at 8 bits in the call below.
  Bytes rows(12 * 8 * 3, 90);
  // All three text chunk kinds take part: tEXt is plain Latin-1, zTXt is compressed, and iTXt is
  // UTF-8, which the author's name needs because Latin-1 lacks some of its letters.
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
  // Comes last, since from here on the original is no longer the file the reference listing was
  // made from.
  resave(original, original, imageio::kTypePNG, true);
  EXPECT_EQ(exiftool(original, tags), before);
}

// -1 when `file` has no chunk equal to `chunk`; else 0 before the image data, 1 after.
int sideOfImageData(const Bytes& file, const Bytes& chunk) {
  int side = 0;
  for (const Bytes& each : pngChunks(file)) {
    // A chunk is held whole: four bytes of length, four of type, then data and checksum. The type
    // is therefore at bytes 4 to 8, and the side flips at the first IDAT.
    if (std::equal(each.begin() + 4, each.begin() + 8, "IDAT")) side = 1;
    // Whole chunks are compared, so a changed text, language tag or compression counts as not
    // found.
    if (each == chunk) return side;
  }
  return -1;
}

// An XMP packet of `body` (rdf:Description children) with the namespaces it uses.
std::string xmpPacketOf(const std::string& body, bool wrapped) {
  std::string packet =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" "
      "xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\" "
      "xmlns:stEvt=\"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#\">" +
      body + "</rdf:Description></rdf:RDF></x:xmpmeta>";
  // The main packet of a JPEG is written with the xpacket wrapper, the extension as bare XML.
  if (!wrapped) return packet;
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>" + packet +
         "<?xpacket end=\"w\"?>";
}

// A JPEG whose XMP goes on in extension segments: 3,000 keywords and an edit history.
std::string writeJpegWithExtendedXmp(const testsupport::TempDir& dir) {
  const std::string path = dir.file("extended.jpg");
  save(makeTestImage(32, 24, PixelLayout::RGBX8), path, imageio::kTypeJPEG);
  const std::string guid = "2B1A3C4D5E6F708192A3B4C5D6E7F809";
  std::string keywords;
  for (int i = 0; i < 3000; ++i)
    keywords += "<rdf:li>keyword number " + std::to_string(i) + "</rdf:li>";
  const std::string extension = xmpPacketOf(
      "<dc:subject><rdf:Bag>" + keywords +
          "</rdf:Bag></dc:subject><xmpMM:History><rdf:Seq><rdf:li rdf:parseType=\"Resource\">"
          "<stEvt:action>saved</stEvt:action><stEvt:when>2024-05-01T19:02:00</stEvt:when>"
          "</rdf:li></rdf:Seq></xmpMM:History>",
      false);
  // 3,000 keywords come to about 107,000 characters. That is more than one 65,000-byte piece, so
  // the file gets two extension segments and joining them is really tested.
  EXPECT_GT(extension.size(), 100000u);
  // The main packet names the id that the extension segments repeat; a reader uses it to tell
  // which extension belongs to the file.
  Bytes file = withJpegSegment(readBytes(path), 0xE1,
                               xmpSegmentPayload(xmpPacketOf(
                                   "<xmpNote:HasExtendedXMP>" + guid +
                                       "</xmpNote:HasExtendedXMP><dc:format>image/jpeg</dc:format>",
                                   true)));
  // 65,000 bytes per piece leaves room for the 75 bytes of identifier, id, length and offset
  // within a segment's 65,533.
  for (size_t offset = 0; offset < extension.size(); offset += 65000) {
    Bytes part = bytesOf(std::string("http://ns.adobe.com/xmp/extension/") + '\0' + guid);
    const auto size = uint32_t(extension.size());
    // Full length and offset go in big-endian. The second piece starts at 65,000, which is 0xFDE8,
    // so its offset bytes are 00 00 FD E8. The length is that of the whole extension, not of the
    // piece.
    part.insert(part.end(), {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8),
                             uint8_t(size), uint8_t(offset >> 24), uint8_t(offset >> 16),
                             uint8_t(offset >> 8), uint8_t(offset)});
    // substr stops at the end of the text, so the last piece is simply shorter.
    const std::string piece = extension.substr(offset, 65000);
    part.insert(part.end(), piece.begin(), piece.end());
    file = withJpegSegment(file, 0xE1, part);
  }
  writeBytes(path, file);
  return path;
}

TEST(FileExtras, ExtendedXmpIsMergedIntoTiffAndPng) {
  if (!hasExiftool()) GTEST_SKIP() << "exiftool is missing";
  testsupport::TempDir dir;
  const std::string original = writeJpegWithExtendedXmp(dir);
  // -m tells exiftool to ignore minor warnings; the same options must be used for the copies or
  // the listings could differ for that reason.
  const std::string before = exiftool(original, "-m -XMP-dc:Subject -XMP-xmpMM:HistoryAction");
  // The last keyword lies beyond the first 65,000 bytes, so finding it shows that exiftool joined
  // both pieces of the original.
  ASSERT_NE(before.find("keyword number 2999"), std::string::npos);
  ASSERT_NE(before.find("saved"), std::string::npos);

  for (const auto& [name, type] : std::vector<std::pair<std::string, std::string>>{
           {"copy.tiff", imageio::kTypeTIFF}, {"copy.png", imageio::kTypePNG}}) {
    SCOPED_TRACE(name);
    resave(original, dir.file(name), type);
    EXPECT_EQ(exiftool(dir.file(name), "-m -XMP-dc:Subject -XMP-xmpMM:HistoryAction"), before);
    // Neither type splits its XMP into segments, so the merged packet must no longer point to an
    // extension.
    EXPECT_EQ(exiftool(dir.file(name), "-XMP-xmpNote:all"), "");
    // The format stood in the main packet, so the merge has to keep that side too and not just the
    // extension's properties.
    EXPECT_NE(exiftool(dir.file(name), "-XMP-dc:Format").find("image/jpeg"), std::string::npos);
  }
}

// What a file read with its metadata answers of it: camera model, exposure time and the XMP.
struct ReadMetadata {
  // An empty string or a zero means the file did not give the value.
  std::string model;
  double exposureTime = 0;
  std::string xmp;
};

ReadMetadata readMetadata(const std::string& path) {
  auto source = imageio::ImageSource::createWithPath(path);
  // A file that does not open yields the empty answer, so the caller's checks fail with its path
  // instead of a null pointer being used.
  if (!source) return {};
  const Value properties = source->propertiesAtIndex(0);
  ReadMetadata read;
  // get gives a null pointer for a missing entry, so the dictionary is tested before the model is
  // looked up in it.
  if (const Value* model =
          properties.get("{TIFF}") ? properties.get("{TIFF}")->get("Model") : nullptr)
    read.model = model->toString();
  if (const Value* time =
          properties.get("{Exif}") ? properties.get("{Exif}")->get("ExposureTime") : nullptr)
    read.exposureTime = time->toDouble();
  // The XMP is taken as raw bytes from the source's metadata block, which does not depend on its
  // properties being understood.
  if (const Value* blocks = properties.get(imageio::kImagePropertySourceMetadata))
    if (const Value* xmp = blocks->get("XMP"); xmp && xmp->isData())
      read.xmp.assign(xmp->asData()->begin(), xmp->asData()->end());
  return read;
}

// Image tools write a large picture in the 64-bit form of TIFF: its model, exposure and XMP
// are read and saved as a classic TIFF's are, in either byte order.
TEST(FileExtras, ABigTiffsMetadataIsReadAndKeptOnEverySaveRoad) {
  testsupport::TempDir dir;
  const std::string packet =
      imageio_test::xmpPacketOf("<photoshop:Headline>Harbour at dusk</photoshop:Headline>");
  for (const auto& [name, bigTiff, bigEndian] :
       std::vector<std::tuple<std::string, bool, bool>>{{"classic.tiff", false, false},
                                                        {"big.tiff", true, false},
                                                        {"big-mm.tiff", true, true}}) {
    SCOPED_TRACE(name);
    const std::string original = dir.file(name), inPlace = dir.file("in-place-" + name);
    // The flags choose the 64-bit form and big-endian byte order, so the classic file serves as
    // the yardstick for the two big ones.
    writeTiffWithMetadata(original, packet, bigTiff, bigEndian);
    writeBytes(inPlace, readBytes(original));
    resave(original, dir.file("copy-" + name), imageio::kTypeTIFF);
    resave(inPlace, inPlace, imageio::kTypeTIFF, true);
    // The original is checked together with its copies, which separates a failure to read from a
    // failure to save.
    for (const std::string& path : {original, dir.file("copy-" + name), inPlace}) {
      const ReadMetadata read = readMetadata(path);
      EXPECT_EQ(read.model, "Canon EOS 5D") << path;
      EXPECT_NEAR(read.exposureTime, 1.0 / 125, 1e-9) << path;
      EXPECT_NE(read.xmp.find("Harbour at dusk"), std::string::npos) << path;
    }
  }
}

// A BigTIFF whose EXIF directory lies beyond its end still gives what its first directory holds.
TEST(FileExtras, ABigTiffsDamagedExifDirectoryLeavesTheRestReadable) {
  testsupport::TempDir dir;
  const std::string path = dir.file("big.tiff");
  writeTiffWithMetadata(
      path, imageio_test::xmpPacketOf("<photoshop:Headline>Harbour at dusk</photoshop:Headline>"),
      true, false);
  Bytes file = readBytes(path);
  // 0x8769 is the tag that points to the EXIF directory. Its new offset of 2^40 lies far beyond
  // the end of the file, and it needs the eight-byte offsets of BigTIFF.
  setTiffEntry(file, 0, 0x8769, uint64_t(1) << 40);
  writeBytes(path, file);
  const ReadMetadata read = readMetadata(path);
  EXPECT_EQ(read.model, "Canon EOS 5D");
  // The exposure time is stored in the lost directory, so it stays at its default, while model and
  // XMP come from the first directory.
  EXPECT_EQ(read.exposureTime, 0);
  EXPECT_NE(read.xmp.find("Harbour at dusk"), std::string::npos);
}

TEST(FileExtras, TheLargestJpegCommentComesBackByteForByte) {
  testsupport::TempDir dir;
  const std::string original = dir.file("long-comment.jpg");
  save(makeTestImage(32, 24, PixelLayout::RGBX8), original, imageio::kTypeJPEG);
  Bytes comment;
  // A segment's length field goes up to 65,535 and counts its own two bytes, which leaves 65,533
  // for the comment. The running alphabet makes a lost or shifted byte visible.
  for (size_t i = 0; comment.size() < 65533; ++i)
    comment.push_back(uint8_t('a' + i % 26));
  writeBytes(original, withJpegSegment(readBytes(original), 0xFE, comment));

  const std::string copy = dir.file("copy.jpg");
  resave(original, copy, imageio::kTypeJPEG);
  const std::string inPlace = dir.file("in-place.jpg");
  writeBytes(inPlace, readBytes(original));
  resave(inPlace, inPlace, imageio::kTypeJPEG, true);
  resave(inPlace, inPlace, imageio::kTypeJPEG, true); // and again: nothing is added
  for (const std::string& path : {copy, inPlace})
    EXPECT_TRUE(hasJpegSegment(readBytes(path), 0xFE, comment)) << path;
}

TEST(FileExtras, PngTextChunksAreKeptWhereTheyStoodOnEverySaveRoad) {
  testsupport::TempDir dir;
  const std::string original = dir.file("after-pixels.png");
  // Carries a language tag and a translated keyword beside the text; a save that rebuilt the chunk
  // from keyword and text alone would lose them.
  const Bytes title = pngChunk("iTXt", iTXtPayload("Title", "Hafen am Abend", "de", "Titel"));
  const Bytes comment = pngChunk("tEXt", bytesOf(std::string("Comment") + '\0' + "tripod"));
  // These go after the image data, where PNG also allows text. The saves must leave them on that
  // side.
  const std::vector<Bytes> trailing = {
      pngChunk("tEXt", bytesOf(std::string("Copyright") + '\0' + "(c) 2024 Z. S.")),
      pngChunk("zTXt", zTXtPayload("date:create", "2024-05-01T19:02:00+00:00")),
      pngChunk("zTXt", zTXtPayload("Description", "Boats, long exposure")),
      pngChunk("iTXt", iTXtPayload("Caption", "Boote", "de", "Bildunterschrift"))};
  Bytes rows(12 * 8 * 3, 90);
  writeBytes(original, pngFile(12, 8, 2, 8, rows, {title, comment}, trailing));

  const std::string copy = dir.file("copy.png");
  resave(original, copy, imageio::kTypePNG);
  const std::string inPlace = dir.file("in-place.png");
  writeBytes(inPlace, readBytes(original));
  resave(inPlace, inPlace, imageio::kTypePNG, true);
  for (const std::string& path : {copy, inPlace}) {
    SCOPED_TRACE(path);
    const Bytes saved = readBytes(path);
    // 0 means found unchanged before the pixels, and the trailing chunks must give 1; -1 would
    // mean lost or rewritten.
    EXPECT_EQ(sideOfImageData(saved, title), 0);
    EXPECT_EQ(sideOfImageData(saved, comment), 0);
    for (const Bytes& chunk : trailing)
      EXPECT_EQ(sideOfImageData(saved, chunk), 1);
  }

  // An entry the user changed is written anew, in place of the chunk that held it.
  auto source = imageio::ImageSource::createWithPath(original);
  ASSERT_TRUE(source);
  Value properties = source->propertiesAtIndex(0);
  // Reading the value first shows that a text chunk behind the pixels also reaches the properties.
  EXPECT_EQ(properties["{PNG}"]["Copyright"], Value("(c) 2024 Z. S."));
  properties["{PNG}"]["Copyright"] = "(c) 2025 Z. S.";
  save(source->imageAtIndex(0), copy, imageio::kTypePNG, properties);
  Value reopened;
  load(copy, &reopened);
  EXPECT_EQ(reopened["{PNG}"]["Copyright"], Value("(c) 2025 Z. S."));
  EXPECT_EQ(sideOfImageData(readBytes(copy), trailing[0]), -1);
  EXPECT_EQ(sideOfImageData(readBytes(copy), title), 0);
}

// Resolution, the IPTC digest and the IPTC itself, as an image editor stores them.
Bytes photoshopSegmentPayload() {
  // 01 2C 00 00 is 300 in 16.16 fixed point. It is given once for each direction, each followed by
  // its two unit fields.
  const Bytes resolution = {0x01, 0x2C, 0, 0, 0, 1, 0, 1, 0x01, 0x2C, 0, 0, 0, 1, 0, 1};
  const Bytes digest = {0x3A, 0x1F, 0x09, 0x77, 0xC2, 0x5E, 0x41, 0x08,
                        0x9B, 0x6D, 0x0E, 0x13, 0xA4, 0x55, 0x2F, 0x60};
  const std::string caption = "Harbour at dusk";
  // One IPTC entry: the marker 0x1C, record 2, dataset 0x78 for the caption, then a two-byte
  // length. The caption has 15 characters, so the high length byte is 0.
  Bytes iptc = {0x1C, 0x02, 0x78, 0x00, uint8_t(caption.size())};
  iptc.insert(iptc.end(), caption.begin(), caption.end());
  // The segment opens with this identifier and a zero byte; the resource blocks follow one after
  // another.
  Bytes payload = bytesOf(std::string("Photoshop 3.0") + '\0');
  for (const Bytes& block : {photoshopResource(0x03ED, resolution),
                             photoshopResource(0x0425, digest), photoshopResource(0x0404, iptc)})
    payload.insert(payload.end(), block.begin(), block.end());
  return payload;
}

TEST(FileExtras, PhotoshopResourcesAreKeptOnEverySaveRoad) {
  if (!hasExiftool()) GTEST_SKIP() << "exiftool is missing";
  testsupport::TempDir dir;
  const std::string original = dir.file("resources.jpg");
  save(makeTestImage(32, 24, PixelLayout::RGBX8), original, imageio::kTypeJPEG);
  // 0xED is the APP13 segment, where JPEG files keep Photoshop resources.
  writeBytes(original, withJpegSegment(readBytes(original), 0xED, photoshopSegmentPayload()));
  const std::string before = exiftool(original, "-Photoshop:all");
  ASSERT_NE(before.find("IPTCDigest"), std::string::npos) << before;
  ASSERT_NE(before.find("XResolution"), std::string::npos) << before;

  const std::string inPlace = dir.file("in-place.jpg");
  writeBytes(inPlace, readBytes(original));
  resave(inPlace, inPlace, imageio::kTypeJPEG, true);
  resave(original, dir.file("copy.jpg"), imageio::kTypeJPEG);
  resave(original, dir.file("copy.tiff"), imageio::kTypeTIFF);
  // Takes the TIFF copy as its input, so the resources must survive two changes of container and
  // not just one.
  resave(dir.file("copy.tiff"), dir.file("from-tiff.jpg"), imageio::kTypeJPEG);
  for (const char* name : {"in-place.jpg", "copy.jpg", "copy.tiff", "from-tiff.jpg"}) {
    EXPECT_EQ(exiftool(dir.file(name), "-Photoshop:all"), before) << name;
    // The caption is looked up under IPTC as well, because its block has to remain readable and
    // not merely present.
    EXPECT_NE(exiftool(dir.file(name), "-IPTC:Caption-Abstract").find("Harbour at dusk"),
              std::string::npos)
        << name;
  }
}

TEST(FileExtras, PngTextReachesXmpInOtherTypes) {
  if (!hasExiftool()) GTEST_SKIP() << "exiftool is missing";
  testsupport::TempDir dir;
  const std::string original = dir.file("texts.png");
  Bytes rows(12 * 8 * 3, 90);
  writeBytes(
      original,
      pngFile(12, 8, 2, 8, rows,
              {pngChunk("tEXt", bytesOf(std::string("Title") + '\0' + "Harbour at dusk")),
               pngChunk("iTXt", iTXtPayload("Author", "Zoë Šimić")),
               pngChunk("zTXt", zTXtPayload("Description", "Boats, long exposure"))},
              {pngChunk("tEXt", bytesOf(std::string("Copyright") + '\0' + "(c) 2024 Z. S."))}));
  for (const auto& [name, type] : std::vector<std::pair<std::string, std::string>>{
           {"copy.jpg", imageio::kTypeJPEG}, {"copy.tiff", imageio::kTypeTIFF}}) {
    resave(original, dir.file(name), type);
    EXPECT_EQ(exiftool(dir.file(name), "-XMP-dc:Title -XMP-dc:Creator -XMP-dc:Description "
                                       "-XMP-dc:Rights"),
              "[XMP-dc]        Title                           : Harbour at dusk\n"
              "[XMP-dc]        Creator                         : Zoë Šimić\n"
              "[XMP-dc]        Description                     : Boats, long exposure\n"
              "[XMP-dc]        Rights                          : (c) 2024 Z. S.\n")
        << name;
  }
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
  // Searches the raw bytes. Chunk types and text keywords are stored uncompressed, so either form
  // of EXIF would be found by its name.
  const auto contains = [&](const std::string& text) {
    return std::search(file.begin(), file.end(), text.begin(), text.end()) != file.end();
  };
  EXPECT_TRUE(contains("eXIf"));
  EXPECT_FALSE(contains("Raw profile type exif"));
  // The -EXIF: prefix limits the answer to real EXIF, so a copy of the same values in XMP would
  // not satisfy the check.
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
  // Where the long text is set and the exiftool option that should find it after the save.
  struct Case {
    const char* dictionary;
    const char* name;
    const char* xmpTag;
  };
  for (const Case& c : {Case{"{Exif}", "UserComment", "-XMP-exif:UserComment"},
                        Case{"{TIFF}", "ImageDescription", "-XMP-dc:Description"}}) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case keeps one case's files out of the next.
    testsupport::TempDir dir;
    const std::string tiff = dir.file("notes.tiff");
    std::string text;
    // 71,680 characters are more than a whole JPEG segment can take. Each phrase contains the
    // length so far, so a cut or repeated part would not match.
    while (text.size() < 70 * 1024)
      text += "Field notes, frame " + std::to_string(text.size()) + ". ";
    text.pop_back(); // (trailing spaces are not kept)
    Value properties;
    properties[c.dictionary][c.name] = text;
    properties["{Exif}"]["DateTimeOriginal"] = "2023:08:09 10:11:12";
    save(makeTestImage(16, 16, PixelLayout::RGBX8), tiff, imageio::kTypeTIFF, properties);
    const std::string jpeg = dir.file("notes.jpg");
    resave(tiff, jpeg, imageio::kTypeJPEG);
    // -b prints the bare value without label or line end, which allows an exact comparison with
    // the text.
    const std::string kept = exiftool(jpeg, std::string("-b ") + c.xmpTag);
    EXPECT_EQ(kept.size(), text.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing both 70 KB texts.
    EXPECT_TRUE(kept == text) << "the text came back changed";
    EXPECT_NE(exiftool(jpeg, "-EXIF:DateTimeOriginal").find("2023:08:09"), std::string::npos);
  }
}

// A camera JPEG whose EXIF fills its segment, most of it a maker note's preview of the old
// pixels, beside a user comment and XMP the toolkit cannot parse (the comment cannot move
// there).
std::string writeStalePreviewJpeg(const testsupport::TempDir& dir) {
  const std::string path = dir.file("stale-preview.jpg");
  save(makeTestImage(32, 24, PixelLayout::RGBX8), path, imageio::kTypeJPEG);
  writeBytes(path,
             withJpegSegment(readBytes(path), 0xE1, xmpSegmentPayload(kDuplicatedPropertyXmp)));
  Exiv2::ExifData exif;
  exif["Exif.Image.Make"] = "Minolta Co., Ltd.";
  exif["Exif.Image.Model"] = "DiMAGE 7";
  exif["Exif.Photo.UserComment"] = "charset=Ascii Tripod";
  // The preview fills the segment but for a few bytes, fewer than a save adds (its date,
  // software and pixel size).
  auto setPreview = [&exif](size_t size) {
    const std::vector<Exiv2::byte> preview(size, 0x4E);
    Exiv2::DataValue thumbnail(preview.data(), long(preview.size()));
    exif["Exif.Minolta.Thumbnail"].setValue(&thumbnail);
  };
  // A trial encoding with a 100-byte preview shows how much space the rest takes.
  setPreview(100);
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
  // A segment holds 65,533 bytes, less 6 for the EXIF identifier, which gives 65,527. If the trial
  // came to 700 bytes, the preview becomes 64,887 and the whole EXIF 65,487, which leaves 40 bytes
  // free.
  setPreview(100 + 65527 - blob.size() - 40);
  auto image = Exiv2::ImageFactory::open(path);
  image->readMetadata();
  image->setExifData(exif);
  image->writeMetadata();
  return path;
}

// Dropping the old preview loses nothing the user sees: it goes without a word.
TEST(FileExtras, AStalePreviewIsDroppedWithoutAWarning) {
  if (!hasExiftool()) GTEST_SKIP() << "exiftool is missing";
  testsupport::TempDir dir;
  const std::string original = writeStalePreviewJpeg(dir);
  // Confirms that the file does hold a preview before the test claims it was dropped quietly.
  ASSERT_NE(exiftool(original, "-u -MakerNotes:all").find("PreviewImage"), std::string::npos);
  // Capturing must start before the save and end right after it, so that just the save's own
  // messages are judged. Both ways of speaking up are checked: stderr and the notice.
  testing::internal::CaptureStderr();
  std::string notice;
  resave(original, dir.file("copy.jpg"), imageio::kTypeJPEG, false, &notice);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.find("does not fit"), std::string::npos) << said;
  EXPECT_EQ(notice, "");
  // The comment and the model must survive: room is made by giving up the preview, not the entries
  // a user would miss.
  EXPECT_NE(exiftool(dir.file("copy.jpg"), "-EXIF:UserComment").find("Tripod"), std::string::npos);
  EXPECT_NE(exiftool(dir.file("copy.jpg"), "-EXIF:Model").find("DiMAGE 7"), std::string::npos);
}

// An entry without an XMP form that a JPEG's EXIF cannot hold is left out, and the save
// says so for the user to see, naming it.
TEST(FileExtras, ExifLeftOutOfAJpegIsNamedForTheUser) {
  testsupport::TempDir dir;
  Value properties;
  // 70,000 bytes cannot fit a segment, and a maker note has no place in XMP to move to.
  properties["{Exif}"]["MakerNote"] = foundation::Data(70000, 0x4E);
  properties["{Exif}"]["DateTimeOriginal"] = "2023:08:09 10:11:12";
  foundation::Error error;
  auto destination =
      imageio::ImageDestination::createWithPath(dir.file("notes.jpg"), imageio::kTypeJPEG, &error);
  ASSERT_TRUE(destination) << error.message;
  destination->addImage(makeTestImage(16, 16, PixelLayout::RGBX8), properties);
  // The save must still succeed. The loss is told through the notice, not by an error.
  ASSERT_TRUE(destination->finalize(&error)) << error.message;
  EXPECT_NE(destination->notice().find("left out"), std::string::npos) << destination->notice();
  EXPECT_NE(destination->notice().find("MakerNote"), std::string::npos) << destination->notice();
}

// The Sony-style preview the camera EXIF's maker note holds, as the file at `path` carries it.
Bytes makerNotePreview(const std::string& path) {
  // Reads with Exiv2 directly and not through ImageSource, so the preview is seen as the file
  // stores it. A file without one gives empty bytes.
  auto image = Exiv2::ImageFactory::open(path);
  image->readMetadata();
  auto preview = image->exifData().findKey(Exiv2::ExifKey("Exif.Sony1.PreviewImage"));
  if (preview == image->exifData().end()) return {};
  Bytes bytes(size_t(preview->size()));
  preview->copy(bytes.data(), Exiv2::littleEndian);
  return bytes;
}

// A camera's EXIF that fits the 64 KB of a JPEG segment goes into every file whole, its
// maker note's preview included, without a word; readers that take the maker note's blocks
// apart see many entries, which the segment need not hold one by one.
TEST(FileExtras, CameraExifThatFitsAJpegIsKeptWholeOnEverySaveRoad) {
  if (!hasExiftool()) GTEST_SKIP() << "exiftool is missing";
  testsupport::TempDir dir;
  const std::string original = dir.file("camera.png");
  writeBytes(original, cameraPng(32, 24,
                                 imageio_test::xmpPacketOf(
                                     "<photoshop:Headline>Harbour at dusk</photoshop:Headline>")));
  const char* tags = "-EXIF:Make -EXIF:Model -EXIF:Artist -EXIF:ExposureTime -EXIF:FNumber "
                     "-EXIF:ISO -EXIF:DateTimeOriginal -GPS:all -Sony:PreviewImageSize";
  const std::string before = exiftool(original, tags);
  // Both groups must be listed for the original, or equal listings later could hide that they were
  // never read.
  ASSERT_NE(before.find("PreviewImageSize"), std::string::npos) << before;
  ASSERT_NE(before.find("GPSLongitude"), std::string::npos) << before;
  const std::string inPlace = dir.file("in-place.png");
  writeBytes(inPlace, readBytes(original));
  for (const auto& [path, type] :
       std::vector<std::pair<std::string, std::string>>{{dir.file("copy.jpg"), imageio::kTypeJPEG},
                                                        {dir.file("copy.tiff"), imageio::kTypeTIFF},
                                                        {dir.file("copy.png"), imageio::kTypePNG},
                                                        {inPlace, imageio::kTypePNG}}) {
    SCOPED_TRACE(path);
    // Starts with a text that no save should produce, so an empty notice afterwards proves that
    // resave really filled it in.
    std::string notice = "not set";
    // For the in-place path, source and target are the same file and the file's form is kept; the
    // other three are written from the untouched original.
    resave(path == inPlace ? inPlace : original, path, type, path == inPlace, &notice);
    EXPECT_EQ(notice, "");
    EXPECT_EQ(exiftool(path, tags), before);
    EXPECT_TRUE(makerNotePreview(path) == cameraPreview());
    EXPECT_NE(exiftool(path, "-XMP:Headline").find("Harbour at dusk"), std::string::npos);
  }
}

// A TIFF's white point and primaries stay in its first directory, and a resolution given per
// centimetre stays per centimetre.
TEST(FileExtras, TiffColorimetryAndResolutionUnitAreKept) {
  if (!hasExiftool()) GTEST_SKIP() << "exiftool is missing";
  testsupport::TempDir dir;
  const std::string original = dir.file("chart.tiff");
  TiffPage page;
  page.colorimetry = true;
  page.centimetres = true;
  writeTiffPages(original, {page});
  // The IFD0 prefix ties the answer to the first directory, so a tag that had moved to another one
  // would be missing from the listing.
  const char* tags =
      "-IFD0:WhitePoint -IFD0:PrimaryChromaticities -IFD0:XResolution -IFD0:ResolutionUnit";
  const std::string before = exiftool(original, tags);
  // The unit must read as centimetres in the original, since otherwise the default unit could pass
  // unnoticed.
  ASSERT_NE(before.find("cm"), std::string::npos) << before;
  const std::string inPlace = dir.file("in-place.tiff");
  writeBytes(inPlace, readBytes(original));
  resave(inPlace, inPlace, imageio::kTypeTIFF, true);
  resave(original, dir.file("copy.tiff"), imageio::kTypeTIFF);
  for (const std::string& path : {inPlace, dir.file("copy.tiff")})
    EXPECT_EQ(exiftool(path, tags), before) << path;
}

// A 16-bit PNG keeps its resource blocks on every road, and its XMP in the kind of chunk it
// had it in.
TEST(FileExtras, APngsResourceBlocksAndTheKindOfItsXmpChunkAreKept) {
  if (!hasExiftool()) GTEST_SKIP() << "exiftool is missing";
  testsupport::TempDir dir;
  const std::string original = dir.file("deep.png");
  Bytes blocks =
      photoshopResource(0x03ED, {0x01, 0x2C, 0, 0, 0, 1, 0, 1, 0x01, 0x2C, 0, 0, 0, 1, 0, 1});
  const Bytes digest = photoshopResource(0x0425, Bytes(16, 0x5A));
  blocks.insert(blocks.end(), digest.begin(), digest.end());
  // Built as a complete chunk, so it can be searched for as a whole in the saved files.
  const Bytes resources = rawProfileChunk("8bim", blocks);
  const Bytes xmp = pngChunk(
      "zTXt", zTXtPayload("XML:com.adobe.xmp",
                          imageio_test::xmpPacketOf(
                              "<photoshop:Headline>Harbour at dusk</photoshop:Headline>")));
  // Six bytes per pixel: three channels of 16 bits. The bytes step by 29 and wrap at 256, so high
  // and low bytes differ.
  Bytes rows(12 * 8 * 6);
  for (size_t i = 0; i < rows.size(); ++i)
    rows[i] = uint8_t(i * 29 % 256);
  writeBytes(original, pngFile(12, 8, 2, 16, rows, {xmp, resources}));
  const std::string inPlace = dir.file("in-place.png");
  writeBytes(inPlace, readBytes(original));
  resave(inPlace, inPlace, imageio::kTypePNG, true);
  resave(original, dir.file("copy.png"), imageio::kTypePNG);
  for (const std::string& path : {inPlace, dir.file("copy.png")}) {
    SCOPED_TRACE(path);
    const std::vector<Bytes> chunks = pngChunks(readBytes(path));
    EXPECT_NE(std::find(chunks.begin(), chunks.end(), resources), chunks.end());
    // Gathers the type of each chunk with the XMP keyword. The list must be exactly one zTXt: a
    // second XMP chunk or a change to iTXt would both fail.
    std::vector<std::string> xmpKinds;
    for (const Bytes& chunk : chunks) {
      // Takes the data from byte 8 up to the first zero as the keyword. For chunks without a
      // keyword this gives other bytes, which do not match the XMP name.
      const std::string keyword(chunk.begin() + 8,
                                std::find(chunk.begin() + 8, chunk.end(), uint8_t(0)));
      if (keyword == "XML:com.adobe.xmp")
        xmpKinds.emplace_back(chunk.begin() + 4, chunk.begin() + 8);
    }
    EXPECT_EQ(xmpKinds, std::vector<std::string>{"zTXt"});
    EXPECT_NE(exiftool(path, "-XMP:Headline").find("Harbour at dusk"), std::string::npos);
  }
}

// The chunk walk refuses a chunk that claims more than the file holds before libpng
// reads (and allocates for) anything.
TEST(FileExtras, PngChunksAreWalkedBeforeLibpngReadsThem) {
  testsupport::TempDir dir;
  const std::string path = dir.file("claims.png");
  Bytes rows(4 * 4 * 3, 10);
  Bytes file = pngFile(4, 4, 2, 8, rows);
  // Claims 0x7FFFFFF0 bytes, over two billion, but brings just the six bytes "Title" and a zero.
  // The length stays below PNG's own limit of 2^31 - 1, so the claim is wrong for this file and
  // not for the format.
  Bytes huge = {0x7F, 0xFF, 0xFF, 0xF0, 't', 'E', 'X', 't', 'T', 'i', 't', 'l', 'e', 0};
  // 33 is the 8-byte signature plus the 25 bytes of the header chunk: length, type, 13 bytes of
  // data and checksum.
  file.insert(file.begin() + 33, huge.begin(), huge.end()); // right after IHDR
  writeBytes(path, file);
  foundation::Error error;
  EXPECT_FALSE(imageio::ImageSource::createWithPath(path, &error));
  // The wording is checked because it names the chunk, which shows that the walk stopped the file
  // and not some later failure.
  EXPECT_NE(error.message.find("the tEXt chunk runs past the end of the file"), std::string::npos)
      << error.message;
}

} // namespace
