/*
 * Checks that the image reader refuses small files whose headers claim far more than they hold,
 * and does so without allocating what they claim. Builders near the top either assemble bytes by
 * hand or take a genuine file and patch its size fields. A forked child opens such a file under an
 * address-space cap and reports the result as an exit code, since its error object dies with it;
 * tests that need the message open the same bytes again in the parent. Other tests go the opposite
 * way: odd metadata around good pixels must still open.
 */
#include "ForeignFixtures.h"
#include "FormFixtures.h"
#include "HostileFiles.h"
#include "ImageIOTestSupport.h"
#include "support/TempDir.h"

#include "platform/imageio/ImageSource.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <jpeglib.h>
#include <zlib.h>

using namespace imageio_test;
using foundation::Data;
using graphics::PixelLayout;

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a macro and Clang through __has_feature, so both are asked. The
// second question sits in its own nested #if because a preprocessor without __has_feature could
// not parse the call.
#define LUMI_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMI_UNDER_ASAN 1
#endif
#endif

namespace {

// One row of a test table, filled by position, so the order of the fields matters. A flag left out
// stays false, which is the strict case: the file must be refused, and within 64 MiB.
struct Fixture {
  std::string name;
  Data bytes;
  bool pixelsAreFine = false; // only its metadata is hostile: it may open
  // Decoded straight to the working size: held to what that size needs, not to 64 MB.
  bool atWorkingSize = false;
};

// Every call writes the same file name and reads it back at once. The returned bytes are a copy of
// their own, so the next call may overwrite the file.
Data savedBytes(const testsupport::TempDir& dir, const graphics::ImageRef& image,
                const std::string& type, const foundation::Value& properties = {}) {
  save(image, dir.file("fixture"), type, properties);
  return readBytes(dir.file("fixture"));
}

// Overwrites four bytes in place, highest first, as PNG, JPEG 2000 and Photoshop store numbers:
// 20000 becomes 00 00 4E 20. Nothing is checked or grown, so at + 4 must not pass the end.
void put32be(Data& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    bytes[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}
// The same with the lowest byte first, for BMP, OpenEXR and TIFF files marked II. The same bound
// on the offset holds.
void put32le(Data& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
}
// Keeps the low 16 bits of v and drops the rest: 0x010E is stored as 0E 01.
void append16le(Data& bytes, uint32_t v) {
  bytes.push_back(uint8_t(v)), bytes.push_back(uint8_t(v >> 8));
}
void append32le(Data& bytes, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    bytes.push_back(uint8_t(v >> (8 * i)));
}
void append32be(Data& bytes, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    bytes.push_back(uint8_t(v >> (24 - 8 * i)));
}

// The result counts from the start of bytes even when the search begins later, and is npos when
// there is no match. Callers that patch at the result have to test for npos first.
size_t find(const Data& bytes, const Data& pattern, size_t from = 0) {
  auto it = std::search(bytes.begin() + long(from), bytes.end(), pattern.begin(), pattern.end());
  return it == bytes.end() ? std::string::npos : size_t(it - bytes.begin());
}

// A JPEG whose EXIF block holds a text entry claiming 2 GiB.
Data jpegWithHugeExifEntry(const Data& jpeg) {
  // After the six-byte Exif mark comes a small TIFF, and its offsets count from the II. The
  // directory is therefore at 8, and the text at 8 + 2 + 12 + 4 = 26, just behind the single entry
  // and the zero that ends the directory list.
  Data exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0};
  append32le(exif, 8);
  append16le(exif, 1);
  append16le(exif, 0x010E); // ImageDescription
  append16le(exif, 2);      // ASCII
  // The count is in bytes for this type, so the entry promises 2,147,483,632 of them while 32
  // follow. The offset itself is valid; a reader has to compare offset plus count with the size of
  // the block.
  append32le(exif, 0x7FFFFFF0);
  append32le(exif, 26);
  append32le(exif, 0);
  exif.insert(exif.end(), 32, 'x');
  Data bytes = {0xFF, 0xD8, 0xFF, 0xE1};
  // A JPEG segment length includes its own two bytes but not the marker. The block is 64 bytes
  // here, so 66 is stored, high byte first.
  bytes.push_back(uint8_t((exif.size() + 2) >> 8)), bytes.push_back(uint8_t(exif.size() + 2));
  bytes.insert(bytes.end(), exif.begin(), exif.end());
  // The first two bytes of the source are its start marker, which has been written already; a
  // second one would end up in the middle of the file.
  bytes.insert(bytes.end(), jpeg.begin() + 2, jpeg.end());
  return bytes;
}

// An 8-bit run-length bitmap of `side` by `side` whose 7 KB of runs paint a corner
// and end the bitmap.
Data rleBmpClaiming(int32_t side) {
  Data bytes = {'B', 'M'};
  // Placeholder for the file size, filled in at the end once the length is known. The pixel offset
  // two fields on is 14 + 40 + 1024 = 1078: file header, info header and 256 palette entries of
  // four bytes.
  append32le(bytes, 0);
  append32le(bytes, 0);
  append32le(bytes, 14 + 40 + 1024);
  append32le(bytes, 40);
  append32le(bytes, uint32_t(side));
  append32le(bytes, uint32_t(side));
  append16le(bytes, 1);
  append16le(bytes, 8);
  append32le(bytes, 1); // RLE8
  append32le(bytes, 0);
  append32le(bytes, 2835);
  append32le(bytes, 2835);
  append32le(bytes, 256);
  append32le(bytes, 0);
  // Blue, green and red all get the value i and the fourth byte stays zero, so the palette is a
  // grey ramp.
  for (int i = 0; i < 256; ++i)
    append32le(bytes, uint32_t(i * 0x010101));
  // Each pair is a run of 255 pixels of one palette index. The 3500 pairs name at most 892,500
  // pixels, against 484,000,000 in a square of 22000.
  for (int i = 0; i < 3500; ++i)
    bytes.push_back(255), bytes.push_back(uint8_t(i));
  // A zero count is an escape, and the 1 after it ends the bitmap. With 1078 bytes before the runs
  // the file comes to 8080 bytes, under the 10 KB the test allows.
  bytes.push_back(0), bytes.push_back(1);
  put32le(bytes, 2, uint32_t(bytes.size()));
  return bytes;
}

// Writes claimedLength as the length field whatever the body holds, but computes the checksum over
// the type and the bytes really present. With a claim equal to body.size() the chunk is valid;
// with a larger one the length is the lie.
void appendPngChunk(Data& png, const char* type, const Data& body, uint32_t claimedLength) {
  append32be(png, claimedLength);
  const size_t typeAt = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), body.begin(), body.end());
  const uint32_t crc = uint32_t(crc32(0, png.data() + typeAt, uInt(png.size() - typeAt)));
  append32be(png, crc);
}

// The pixel data is the same 4096 zero bytes for any side. A square of 20000 in RGB would need
// 20000 * (1 + 60000) = 1,200,020,000 bytes after inflating. A textLength of 0 leaves the text
// chunk out.
Data pngClaiming(uint32_t side, uint32_t textLength) {
  Data png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Data header(13, 0);
  put32be(header, 0, side);
  put32be(header, 4, side);
  header[8] = 8, header[9] = 2; // 8-bit RGB
  appendPngChunk(png, "IHDR", header, 13);
  // Seven bytes of text stand behind a length that may be as large as 0x7FFFFFFF, the highest the
  // PNG format permits, so a check against the format's own limit does not catch it.
  if (textLength) appendPngChunk(png, "tEXt", {'T', 'i', 't', 'l', 'e', 0, 'x'}, textLength);
  Data raw(4096, 0);
  Data packed(compressBound(uLong(raw.size())));
  // zlib takes this as the room available and returns the length used, so the buffer must be cut
  // to it afterwards; otherwise unused bytes would follow the stream in the chunk.
  uLongf packedSize = uLongf(packed.size());
  compress(packed.data(), &packedSize, raw.data(), uLong(raw.size()));
  packed.resize(packedSize);
  appendPngChunk(png, "IDAT", packed, uint32_t(packed.size()));
  appendPngChunk(png, "IEND", {}, 0);
  return png;
}

// A grey TIFF of `side` by `side` in one strip of `stripBytes` bytes (100 are there).
Data tiffClaiming(uint32_t side, uint16_t compression, uint32_t stripBytes) {
  Data bytes = {'I', 'I', 42, 0};
  append32le(bytes, 8);
  const uint16_t entries = 9;
  append16le(bytes, entries);
  // Every entry holds one value inside its own four-byte field. A 16-bit value (type 3) goes first
  // and is padded with two zero bytes, which keeps each entry at 12 bytes.
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    append16le(bytes, tag);
    append16le(bytes, type);
    append32le(bytes, 1);
    if (type == 3)
      append16le(bytes, value), append16le(bytes, 0);
    else
      append32le(bytes, value);
  };
  // Comes to 8 + 2 + 108 + 4 = 122, where the strip begins. This holds only while `entries` equals
  // the number of entry() calls below; adding a tag means changing both, and tags have to stay in
  // ascending order.
  const uint32_t dataAt = 8 + 2 + entries * 12 + 4;
  entry(256, 4, side);
  entry(257, 4, side);
  entry(258, 3, 8);
  entry(259, 3, compression);
  entry(262, 3, 1);
  entry(273, 4, dataAt);
  entry(277, 3, 1);
  entry(278, 4, side);
  entry(279, 4, stripBytes);
  append32le(bytes, 0);
  Data raw(100, 0);
  // For deflate the strip becomes a complete, valid stream that yields 65,536 zeros. A square of
  // 20000 needs 400,000,000 samples, so the data is sound but ends far too early. The length in
  // tag 279 remains the caller's claim.
  if (compression == 8) {
    Data packed(compressBound(65536));
    uLongf packedSize = uLongf(packed.size());
    Data zeros(65536, 0);
    compress(packed.data(), &packedSize, zeros.data(), uLong(zeros.size()));
    raw.assign(packed.begin(), packed.begin() + long(packedSize));
  }
  bytes.insert(bytes.end(), raw.begin(), raw.end());
  return bytes;
}

// A small grey TIFF whose profile tag claims 2 GiB of data at an offset inside the file.
Data tiffWithHugeTag() {
  // The base file is consistent: 8 by 8 at one byte a pixel needs the 64 strip bytes it declares.
  // An entry is tag, type, count and value, so count and offset sit 4 and 8 bytes into it.
  Data bytes = tiffClaiming(8, 1, 64);
  const size_t countAt = 8 + 2; // the first entry (ImageWidth) becomes the profile
  bytes[countAt] = 0x73, bytes[countAt + 1] = 0x87; // tag 34675
  bytes[countAt + 2] = 7, bytes[countAt + 3] = 0;   // UNDEFINED
  put32le(bytes, countAt + 4, 0x7FFFFFF0);
  put32le(bytes, countAt + 8, 8);
  return bytes;
}

// A JPEG 2000 file whose image and frame headers claim `rows` rows.
Data jpeg2000Claiming(const Data& jp2, uint32_t rows) {
  Data bytes = jp2;
  // Two headers state the height and both are changed, so that they agree with each other and only
  // the data falls short. In the ihdr box the height follows the four-letter type directly. A
  // header that is not found is left as it was.
  const size_t ihdr = find(bytes, {'i', 'h', 'd', 'r'});
  if (ihdr != std::string::npos) put32be(bytes, ihdr + 4, rows);
  // FF 51 opens the codestream's size segment. The rows come after the marker (2), length (2),
  // capabilities (2) and width (4), hence the 10.
  const size_t siz = find(bytes, {0xFF, 0x51});
  if (siz != std::string::npos) put32be(bytes, siz + 10, rows);
  return bytes;
}

// Patches the last two of the four numbers in the data window, which are stored as least x, least
// y, greatest x, greatest y. Both ends are included, so with a window starting at 0 a maxX of
// 19999 means 20000 columns.
Data exrClaiming(const Data& exr, int32_t maxX, int32_t maxY) {
  Data bytes = exr;
  const std::string name = "dataWindow";
  const size_t at = find(bytes, Data(name.begin(), name.end()));
  if (at != std::string::npos) {
    const size_t box = at + name.size() + 1 + 6 + 4; // name, "box2i\0", size
    put32le(bytes, box + 8, uint32_t(maxX));
    put32le(bytes, box + 12, uint32_t(maxY));
  }
  return bytes;
}

// An OpenEXR file with a comment attribute claiming 2 GiB put in front of the others.
Data exrWithHugeAttribute(const Data& exr) {
  // The first eight bytes are the magic number and the version; attributes start right after them.
  // Each is a name, a type name, a size and the data, so one inserted here is the first a reader
  // meets, and it must be judged before the real header is reached.
  Data bytes(exr.begin(), exr.begin() + 8);
  // The NULs are added as single characters because text taken from a literal stops at its first
  // NUL, and both names need their terminator in the file.
  const std::string attribute = std::string("comments") + '\0' + "string" + '\0';
  bytes.insert(bytes.end(), attribute.begin(), attribute.end());
  append32le(bytes, 0x7FFFFFF0);
  bytes.insert(bytes.end(), 64, 'x');
  bytes.insert(bytes.end(), exr.begin() + 8, exr.end());
  return bytes;
}

// An OpenEXR header whose channel list runs past the size it declares: a reader that skips
// attributes by their declared sizes sees the header end early, while the library goes on
// reading the channels and then takes later bytes for an attribute of 1.8 GB. Found by the
// fuzzer.
Data exrWithChannelListLongerThanDeclared() {
  static const uint8_t bytes[] = {
      0x76, 0x2f, 0x31, 0x01, 0x02, 0x00, 0x00, 0x00, 0x63, 0x68, 0x61, 0x6e, 0x6e, 0x65, 0x6c,
      0x73, 0x00, 0x63, 0x68, 0x6c, 0x69, 0x73, 0x74, 0x00, 0x49, 0x00, 0x00, 0x00, 0x41, 0x00,
      0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x76, 0x2f, 0x31, 0x01, 0x02, 0x00,
      0x00, 0x00, 0x63, 0x68, 0x61, 0x6e, 0x6e, 0x65, 0x6c, 0x73, 0x00, 0x63, 0x68, 0x6c, 0x69,
      0x73, 0x74, 0x00, 0x49, 0x00, 0x00, 0x00, 0x41, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x42, 0x00, 0x01, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x47, 0x00,
      0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
      0x00, 0x52, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
      0x01, 0x00, 0x00, 0x00, 0x00, 0x63, 0x6f, 0x6d, 0x70, 0x72, 0x65, 0x73, 0x73, 0x69, 0x6f,
      0x6e, 0x00, 0x63, 0x6f, 0x6d, 0x70, 0x72, 0x65, 0x73, 0x73, 0x69, 0x6f, 0x6e, 0x00, 0x01,
      0x00, 0x00, 0x00, 0x03, 0x65, 0x61, 0x74, 0x61, 0x57, 0x69, 0x6e, 0x64, 0x6f, 0x77, 0x00,
      0x62, 0x6f, 0x78, 0x32, 0x69, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x64, 0x69, 0x73, 0x70,
      0x6c, 0x61, 0x79, 0x57, 0x69, 0x6e, 0x64, 0x6f, 0x77, 0x00, 0x62, 0x6f, 0x78, 0x32, 0x69,
      0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00,
      0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x6c, 0x69, 0x6e, 0x65, 0x4f, 0x72, 0x64, 0x65, 0x72,
      0x00, 0x6c, 0x69, 0x6e, 0x65, 0x4f, 0x72, 0x64, 0x65, 0x72, 0x00, 0x01, 0x00, 0x00, 0x00,
      0x00, 0x70, 0x69, 0x78, 0x65, 0x6c, 0x41, 0x73, 0x71, 0x65, 0x63, 0x74, 0x52, 0x61, 0x74,
      0x69, 0x6f, 0x00, 0x66, 0x6c, 0x6f, 0x61, 0x74, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x80, 0x3f, 0x73, 0x63, 0x72, 0x65, 0x65, 0x6e, 0x57, 0x69, 0x6e, 0x64, 0x6f, 0x77, 0x43,
      0x65, 0x6e, 0x74, 0x00, 0x00, 0x00, 0x01, 0x64, 0x6f, 0x77, 0x00, 0x62, 0x6f, 0x78, 0x34,
      0x69, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06,
      0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x64, 0x69, 0x73, 0x70, 0x6c, 0x61, 0x79, 0x57,
      0x69, 0x6e, 0x64, 0x6f, 0x77, 0x00, 0x62, 0x6f, 0x78, 0x32, 0x69, 0x00, 0x10, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x04, 0x00,
      0x00, 0x00, 0x6c, 0x69, 0x6e, 0x65, 0x4f, 0x72, 0x64, 0x65, 0x72, 0x00, 0x6c, 0x69, 0x6e,
      0x65, 0x4f, 0x72, 0x64, 0x65, 0x72, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3f,
      0x73, 0x63, 0x72, 0x65, 0x65, 0x6e, 0x57, 0x69, 0x6e, 0x64, 0x6f, 0x77, 0x43, 0x65, 0x6e,
      0x74, 0x65, 0x72, 0x00, 0x76, 0x32, 0x66, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x73, 0x63, 0x72, 0x65, 0x65, 0x6e, 0x57, 0x69, 0x6e, 0x64,
      0x6f, 0x77, 0x57, 0x69, 0x64, 0x74, 0x68, 0x00, 0x66, 0x6c, 0x6f, 0x61, 0x74, 0x00, 0x04,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x01, 0x00, 0x01, 0x00, 0x78, 0x5e, 0xfb,
      0x5f, 0xd5, 0xd8, 0xd8, 0xd8, 0xd4, 0xf8, 0xf3, 0xea, 0x48, 0x52, 0xe2, 0xca, 0x2d, 0xd7,
      0x52, 0x73, 0xeb, 0xf3,
  };
  return Data(std::begin(bytes), std::end(bytes));
}

// Builds a genuine 4 by 4 file with three planes of 16 samples, then overwrites height and width.
// They follow the signature (4), version (2), reserved bytes (6) and channel count (2), so they
// are at 14 and 18.
Data psdClaiming(uint32_t side) {
  PsdSpec psd;
  psd.width = 4, psd.height = 4, psd.rle = true;
  psd.planes.assign(3, std::vector<uint16_t>(16, 7));
  Data bytes = buildPsd(psd);
  put32be(bytes, 14, side);
  put32be(bytes, 18, side);
  return bytes;
}

// Makes the genuine 16 by 16 files first, through the library's own writer where it can save the
// format, and derives the bad ones from them. The temporary directory has to live only during the
// call, since the rows hold bytes and not paths.
std::vector<Fixture> tinyHostileFiles(const testsupport::TempDir& dir) {
  const auto small = makeTestImage(16, 16, PixelLayout::RGBX8);
  const Data jpeg = savedBytes(dir, small, "public.jpeg");
  writeProgressiveJpegWithExif(dir.file("progressive"), *small);
  const Data progressive = readBytes(dir.file("progressive"));
  foundation::Value sixteen;
  sixteen["Depth"] = 16;
  const Data jp2 = savedBytes(dir, small, "public.jpeg-2000");
  const Data exr = savedBytes(dir, small, "com.ilm.openexr-image");
  // The two flags are independent. The first JPEG gets the larger cap but must still be refused,
  // the one with the EXIF entry may open but within 64 MiB, and the bitmap may open and has the
  // larger cap.
  return {
      {"jpeg 22000 square", jpegClaiming(jpeg, 22000), false, true},
      {"progressive jpeg 22000 square", jpegClaiming(progressive, 22000)},
      {"jpeg with an exif entry of 2 GiB", jpegWithHugeExifEntry(jpeg), true},
      // Run-length data may paint a corner of any size and end: that is a genuine image.
      {"rle bitmap 22000 square", rleBmpClaiming(22000), true, true},
      {"png 20000 square", pngClaiming(20000, 0)},
      {"png text of 2 GiB", pngClaiming(16, 0x7FFFFFFF)},
      {"tiff 20000 square raw", tiffClaiming(20000, 1, 400000000)},
      {"tiff 20000 square deflate", tiffClaiming(20000, 8, 100)},
      {"tiff tag of 2 GiB", tiffWithHugeTag()},
      {"jpeg 2000 of 99999 rows", jpeg2000Claiming(jp2, 99999)},
      {"openexr 20000 square", exrClaiming(exr, 19999, 19999)},
      // Its decoding buffers alone, sized from the width when the file is opened, take GBs.
      {"openexr 16 million wide and 5 high", exrClaiming(exr, 16711686, 4)},
      {"openexr attribute of 2 GiB", exrWithHugeAttribute(exr)},
      {"openexr channel list longer than declared", exrWithChannelListLongerThanDeclared()},
      {"psd 20000 square", psdClaiming(20000)},
  };
}

// 0: refused with a reason that is not memory; 1: opened; 2: ran out of the memory cap.
int openUnderMemoryCap(const Data& bytes, rlim_t capBytes) {
  // The limit is set in a child because it applies to a whole process; the test runner keeps its
  // own. A crash in a decoder likewise ends the child and not the test run.
  const pid_t child = fork();
  if (child == 0) {
    imageio_test::capAddressSpaceGrowth(capBytes);
    foundation::Error error;
    auto source = imageio::ImageSource::createWithData(bytes, &error);
    graphics::ImageRef image = source ? source->imageAtIndex(0, &error) : nullptr;
    std::string message = error.message;
    // Lower case lets one search match any capitals in the message. The parameter is unsigned char
    // because tolower is undefined for negative values, which bytes above 127 would give as plain
    // char.
    std::transform(message.begin(), message.end(), message.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // Running out of memory is told from other refusals by wording alone, so error texts
    // containing "memory" or "alloc" count as code 2. Rewording such an error in the reader
    // changes what these tests see.
    const bool memory =
        message.find("memory") != std::string::npos || message.find("alloc") != std::string::npos;
    // _exit leaves without running exit handlers or flushing output buffers copied from the
    // parent, which would print the test log twice. A decoded image wins over any text left in the
    // error.
    _exit(image ? 1 : memory ? 2 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal gives 100 plus its number, for example 111 for a segmentation fault
  // (11), which cannot be mixed up with the codes 0 to 2.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(HostileFileTest,
     TinyFilesClaimingHugeImagesAreRefusedWithinSixtyFourMegabytesOrTheWorkingSize) {
#ifdef LUMI_UNDER_ASAN
  GTEST_SKIP() << "the address-space cap cannot work beside the sanitizer's shadow memory";
#endif
  testsupport::TempDir dir;
  for (const Fixture& f : tinyHostileFiles(dir)) {
    SCOPED_TRACE(f.name);
    // Keeps the premise true: if a builder grew, refusing its file would no longer show that a few
    // kilobytes cannot ask for gigabytes.
    ASSERT_LE(f.bytes.size(), 10240u);
    // The caps are 1 GiB for files decoded at the working size and 64 MiB for the others. They
    // limit growth beyond what the child has already mapped when it is forked.
    const int outcome =
        openUnderMemoryCap(f.bytes, f.atWorkingSize ? rlim_t(1) << 30 : rlim_t(64) << 20);
    EXPECT_TRUE(outcome == 0 || (f.pixelsAreFine && outcome == 1))
        << outcome << " (1: opened, 2: needed more than its cap, 100+: crashed)";
    // Files that may open have no error to inspect. The rest are opened again here because the
    // exit code of the child does not carry the message.
    if (f.pixelsAreFine) continue;
    foundation::Error error;
    auto source = imageio::ImageSource::createWithData(f.bytes, &error);
    // Some formats are refused when the source is created and others only when the pixels are
    // read. Both are accepted, as long as one of them leaves a reason in the error.
    if (source) {
      EXPECT_FALSE(source->imageAtIndex(0, &error));
    }
    EXPECT_FALSE(error.message.empty());
  }
}

// One-bit pages are read a row at a time, widened to grey and reduced as they come: a fax
// or scan of 12000 square costs its working size, and its pixels are those it stores.
TEST(HostileFileTest, BilevelTiffsAreReducedWhileTheyDecode) {
  testsupport::TempDir dir;
  // At a width of 11 a row ends in the middle of its second byte, so the spare bits are exercised
  // too. The 2 * y shifts the pattern from row to row, which would expose rows that are repeated
  // or swapped.
  auto checker = [](int x, int y) { return (x + 2 * y) % 3 == 0; };
  for (const uint16_t photometric : {uint16_t(0), uint16_t(1)})
    for (const uint16_t compression : {uint16_t(1), uint16_t(4)}) {
      SCOPED_TRACE("photometric " + std::to_string(photometric) + ", compression " +
                   std::to_string(compression));
      const std::string path = dir.file("small.tiff");
      writeBilevelTiff(path, 11, 3, photometric, compression, checker);
      const auto image = load(path);
      ASSERT_TRUE(image);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 11; ++x) {
          // Photometric 0 stores white as zero and 1 stores black as zero, so the same cell
          // changes colour with it. Cell (0, 0) is true: black under 0, white under 1. Cell (1, 0)
          // is false and goes the other way.
          const bool black = checker(x, y) == (photometric == 0);
          EXPECT_EQ(pixelAt(*image, x, y).r, black ? 0u : 65535u) << x << ", " << y;
        }
    }
#ifndef LUMI_UNDER_ASAN
  // This page has 144,000,000 pixels: 18 MB at one bit each, 144 MB as 8-bit grey. It is a valid
  // image, so only code 1 will do; a refusal for any reason fails the test.
  const std::string huge = dir.file("huge.tiff");
  writeBilevelTiff(huge, 12000, 12000, 0, 4, {});
  const Data bytes = readBytes(huge);
  ASSERT_LE(bytes.size(), 64u << 10);
  EXPECT_EQ(openUnderMemoryCap(bytes, rlim_t(1) << 30), 1)
      << "1: opened, 2: needed more than its cap, 100+: crashed";
#endif
}

// The most memory a child process held while opening `bytes` and decoding its image, in MB.
long peakMegabytesOpening(const Data& bytes) {
  // A fresh child is needed because peak memory never goes down again within a process, so earlier
  // tests would drown the figure.
  const pid_t child = fork();
  if (child == 0) {
    auto source = imageio::ImageSource::createWithData(bytes);
    // Here 0 means the image opened, unlike in openUnderMemoryCap, where opening is 1.
    _exit(source && source->imageAtIndex(0) ? 0 : 1);
  }
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, while getrusage would merge all children waited for
  // so far. Linux gives ru_maxrss in kilobytes, hence the division; -1 stands for a file that did
  // not open or a child that crashed.
  wait4(child, &status, 0, &usage);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss / 1024 : -1;
}

// Hundreds of compressed texts, each inflating to 15 MiB, are a bomb: the file is refused as
// damaged where it is read, without inflating them all, rather than when a save hands them
// on. Hundreds of texts within bounds are not inflated either, and the shown ones are read.
TEST(HostileFileTest, FloodsOfCompressedTextAreRefusedAsReadAndTextsWithinBoundsRead) {
#ifdef LUMI_UNDER_ASAN
  GTEST_SKIP() << "the sanitizer's shadow memory hides what the reader holds";
#endif
  for (const bool international : {true, false}) {
    SCOPED_TRACE(international ? "iTXt" : "zTXt");
    // Fully inflated, these texts would take 200 * 15 MiB = 3000 MiB, from a file of at most 4
    // MiB. The refusal must come from createWithData itself, before any pixels are asked for.
    const Data bomb = pngWithTextFlood(200, 15 << 20, international);
    ASSERT_LE(bomb.size(), 4u << 20);
    foundation::Error error;
    EXPECT_FALSE(imageio::ImageSource::createWithData(bomb, &error));
    EXPECT_NE(error.message.find("damaged"), std::string::npos) << error.message;

    // The same number of texts at 256 KiB each, 50 MiB in all, so it is the inflated size and not
    // the count that separates the two files.
    const Data png = pngWithTextFlood(200, 256 << 10, international);
    const long peak = peakMegabytesOpening(png);
    // Needed beside the upper limit: a failed open returns -1, which would pass as less than 128.
    EXPECT_GE(peak, 0) << "the file did not open";
    EXPECT_LT(peak, 128);
    auto source = imageio::ImageSource::createWithData(png);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->propertiesAtIndex(0)["{PNG}"]["Title"], foundation::Value("Kept"));
  }
}

// JPEG data cut short, with the end marker put back so the file looks whole.
Data cutWithEndMarker(const Data& jpeg, double keep) {
  // `keep` is a fraction from 0 to 1 and the length is rounded down: 0.10 of 10,005 bytes keeps
  // 1000. The cut falls wherever that lands, usually inside the coded data.
  Data bytes(jpeg.begin(), jpeg.begin() + long(double(jpeg.size()) * keep));
  bytes.push_back(0xFF), bytes.push_back(0xD9);
  return bytes;
}

// Shortens the first data chunk to a third and wraps it again with a correct length and checksum.
// Each chunk is then valid by itself, and only the deflate stream inside shows that rows are
// missing.
Data pngCutWithEnd(const Data& png) {
  // The search finds the chunk's type; its length field is the four bytes before. The data starts
  // 8 bytes after that, so a length of 3000 keeps the bytes from idat + 8 up to idat + 1008.
  const size_t idat = find(png, {'I', 'D', 'A', 'T'}) - 4;
  const uint32_t length = uint32_t(png[idat]) << 24 | uint32_t(png[idat + 1]) << 16 |
                          uint32_t(png[idat + 2]) << 8 | png[idat + 3];
  Data bytes(png.begin(), png.begin() + long(idat));
  Data body(png.begin() + long(idat) + 8, png.begin() + long(idat + 8 + length / 3));
  appendPngChunk(bytes, "IDAT", body, uint32_t(body.size()));
  appendPngChunk(bytes, "IEND", {}, 0);
  return bytes;
}

// These files have plausible sizes and proper endings but too little image data. A decoder that
// fills in the missing rows would return a picture, so the test demands an error of the right
// domain that says "damaged", and no image.
TEST(HostileFileTest, DamagedDataIsRefusedNeverShownAsWhole) {
  testsupport::TempDir dir;
  const auto photo = makeTestImage(256, 192, PixelLayout::RGBX8);
  const Data jpeg = savedBytes(dir, photo, "public.jpeg");
  writeProgressiveJpegWithExif(dir.file("progressive"), *photo);
  const Data progressive = readBytes(dir.file("progressive"));
  const Data png = savedBytes(dir, photo, "public.png");
  const Data jp2 = savedBytes(dir, makeTestImage(64, 60, PixelLayout::RGBX8), "public.jpeg-2000");
  // Large enough that its size alone would allow the image: only its strip gives it away.
  Data paddedTiff = tiffClaiming(10000, 8, 100);
  // The image needs 100,000,000 samples. Against 300 KB of file that is about 333 to 1, which
  // deflate can reach, so a test on the file size passes; the 100 bytes declared for the strip are
  // what cannot hold it.
  paddedTiff.resize(paddedTiff.size() + 300000, 0);
  const std::vector<Fixture> damaged = {
      {"jpeg cut to 10 % with its end marker", cutWithEndMarker(jpeg, 0.10)},
      {"jpeg cut to 60 % with its end marker", cutWithEndMarker(jpeg, 0.60)},
      {"progressive jpeg cut mid-scan with its end marker", cutWithEndMarker(progressive, 0.5)},
      {"png with a third of its data and an end chunk", pngCutWithEnd(png)},
      {"jpeg 2000 promising 120 rows and holding 60", jpeg2000Claiming(jp2, 120)},
      {"tiff of 10000 square whose strip holds 100 bytes", paddedTiff},
  };
  for (const Fixture& f : damaged) {
    SCOPED_TRACE(f.name);
    foundation::Error error;
    auto source = imageio::ImageSource::createWithData(f.bytes, &error);
    if (source) {
      EXPECT_FALSE(source->imageAtIndex(0, &error)) << "shown as if whole";
    }
    EXPECT_EQ(error.domain, "ImageIOErrorDomain");
    EXPECT_NE(error.message.find("damaged"), std::string::npos) << error.message;
#ifndef LUMI_UNDER_ASAN
    // Code 0 alone is accepted: 2 would mean the reader tried to allocate first and failed, and 1
    // that it showed the image.
    EXPECT_EQ(openUnderMemoryCap(f.bytes, rlim_t(64) << 20), 0) << "refused only after allocating";
#endif
  }
}

} // namespace

namespace {

// The length field has 16 bits and counts itself, so a body can have at most 65,533 bytes. A
// one-byte body gives a segment of five bytes: FF, marker, 00, 03 and the byte.
void appendJpegSegment(Data& jpeg, uint8_t marker, const Data& body) {
  jpeg.push_back(0xFF), jpeg.push_back(marker);
  jpeg.push_back(uint8_t((body.size() + 2) >> 8)), jpeg.push_back(uint8_t(body.size() + 2));
  jpeg.insert(jpeg.end(), body.begin(), body.end());
}

// Twelve bytes of identifier, then the piece number, counted from 1, and the number of pieces.
// These 14 bytes are what withProfileInPiecesAmong skips when it takes a profile out.
Data iccPiece(int number, int count, const Data& part) {
  Data body = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
  body.push_back(uint8_t(number)), body.push_back(uint8_t(count));
  body.insert(body.end(), part.begin(), part.end());
  return body;
}

// `jpeg` with its profile (one APP2 segment) cut in three pieces stored last first, each
// behind `junk` APP2 segments that are no part of a profile.
Data withProfileInPiecesAmong(const Data& jpeg, int junk) {
  // Takes the first APP2 segment to be the profile. Its length counts from at + 2, so the segment
  // ends at at + 2 + length, and the profile starts after marker, length and the 14 bytes of piece
  // header.
  const size_t at = find(jpeg, {0xFF, 0xE2});
  const size_t length = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
  const Data profile(jpeg.begin() + long(at + 4 + 14), jpeg.begin() + long(at + 2 + length));
  const size_t third = profile.size() / 3;
  Data out(jpeg.begin(), jpeg.begin() + 2);
  for (int piece = 3; piece >= 1; --piece) {
    for (int i = 0; i < junk; ++i)
      appendJpegSegment(out, 0xE2, {uint8_t(i)});
    // The last piece takes what the division leaves over: 100 bytes split into 0 to 33, 33 to 66
    // and 66 to 100. Because the pieces are stored as 3, 2, 1, joining them in file order would
    // give a scrambled profile.
    const size_t from = third * size_t(piece - 1);
    const size_t to = piece == 3 ? profile.size() : third * size_t(piece);
    appendJpegSegment(
        out, 0xE2,
        iccPiece(piece, 3, Data(profile.begin() + long(from), profile.begin() + long(to))));
  }
  // The rest of the file is copied around the old profile segment. If that stayed in, the whole
  // profile would still be there and the pieces would prove nothing.
  out.insert(out.end(), jpeg.begin() + 2, jpeg.begin() + long(at));
  out.insert(out.end(), jpeg.begin() + long(at + 2 + length), jpeg.end());
  return out;
}

// A small progressive JPEG whose script refines every coefficient of every component
// bit by bit in scans of their own: 759 scans.
Data jpegOfManyScans() {
  std::vector<jpeg_scan_info> script;
  // A negative component means all three interleaved in one scan. Progressive JPEG permits that
  // for the DC coefficient only; a scan of AC coefficients must name a single component.
  auto scan = [&](int component, int ss, int se, int ah, int al) {
    jpeg_scan_info s{};
    s.comps_in_scan = component < 0 ? 3 : 1;
    for (int c = 0; c < s.comps_in_scan; ++c)
      s.component_index[c] = component < 0 ? c : component;
    s.Ss = ss, s.Se = se, s.Ah = ah, s.Al = al;
    script.push_back(s);
  };
  // The DC scans go first because a component's AC scans may not come before its DC scan. Then 3
  // components * 63 coefficients * 4 passes (one first pass, three refinements) make 756, and 759
  // with these three.
  scan(-1, 0, 0, 0, 2), scan(-1, 0, 0, 2, 1), scan(-1, 0, 0, 1, 0);
  for (int c = 0; c < 3; ++c)
    for (int k = 1; k < 64; ++k) {
      scan(c, k, k, 0, 3);
      for (int bit = 3; bit > 0; --bit)
        scan(c, k, k, bit, bit - 1);
    }
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates the memory itself and may replace it as it grows. The
  // pointer and size are final only after jpeg_finish_compress, and the caller has to free the
  // buffer.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = cinfo.image_height = 32;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // Must follow jpeg_set_defaults, which clears the scan script. The library keeps only the
  // pointer, so the vector has to live until compression is finished.
  cinfo.scan_info = script.data();
  cinfo.num_scans = int(script.size());
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(32 * 3);
  for (int y = 0; y < 32; ++y) {
    for (size_t i = 0; i < row.size(); ++i)
      row[i] = uint8_t(i * 7 + y * 3);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Data bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

} // namespace

TEST(HostileFileTest, ProfilePiecesAreFoundAmongAFloodOfSegmentsInOnePass) {
  testsupport::TempDir dir;
  writeJpegWithFullMetadata(dir.file("profiled.jpg"), *makeTestImage(16, 12, PixelLayout::RGBX8));
  const Data original = readBytes(dir.file("profiled.jpg"));
  auto plain = imageio::ImageSource::createWithData(original);
  ASSERT_TRUE(plain);
  // The name read from the untouched file is the reference. If it were empty, the comparison
  // further down would hold even for a lost profile.
  const std::string profileName = plain->propertiesAtIndex(0)["ProfileName"].toString();
  ASSERT_FALSE(profileName.empty());

  // 60,000 segments of a few bytes (300 KB) once cost seconds, growing with their square.
  const Data flooded = withProfileInPiecesAmong(original, 20000);
  foundation::Error error;
  auto source = imageio::ImageSource::createWithData(flooded, &error);
  ASSERT_TRUE(source) << error.message;
  EXPECT_TRUE(source->imageAtIndex(0, &error)) << error.message;
  EXPECT_EQ(source->propertiesAtIndex(0)["ProfileName"].toString(), profileName);

  // Pieces that contradict each other make no profile; the image still opens.
  Data contradicting(original.begin(), original.begin() + 2);
  // Each segment claims to be piece 1 of 1 and they stand before the real profile, so a reader
  // meets a thousand rivals for the same place.
  for (int i = 0; i < 1000; ++i)
    appendJpegSegment(contradicting, 0xE2, iccPiece(1, 1, {uint8_t(i)}));
  contradicting.insert(contradicting.end(), original.begin() + 2, original.end());
  source = imageio::ImageSource::createWithData(contradicting, &error);
  ASSERT_TRUE(source) << error.message;
  EXPECT_TRUE(source->imageAtIndex(0, &error)) << error.message;
}

// The scans are all valid; it is their number that costs time, as each one passes over the image
// again. The refusal has to come at creation and name the scans.
TEST(HostileFileTest, JpegsCutIntoMoreScansThanAnyEncoderWritesAreRefused) {
  foundation::Error error;
  EXPECT_FALSE(imageio::ImageSource::createWithData(jpegOfManyScans(), &error));
  EXPECT_NE(error.message.find("scans"), std::string::npos) << error.message;
}

TEST(HostileFileTest, ImpossibleCountsInBitmapAndPhotoshopHeadersAreRefused) {
  PsdSpec spec;
  spec.width = 4, spec.height = 4;
  spec.planes.assign(3, std::vector<uint16_t>(16, 90));
  Data psd = buildPsd(spec);
  // The unpatched file must open, so that the refusal below can be put down to the changed size
  // field alone.
  ASSERT_TRUE(imageio::ImageSource::createWithData(psd));

  // An 8-bit bitmap whose palette claims 2^31 colours.
  Data paletted = rleBmpClaiming(16);
  // The count of palette colours is 32 bytes into the info header, which follows the 14-byte file
  // header: 14 + 32 = 46.
  put32le(paletted, 46, 0x80000000u);
  // A Photoshop resource block claiming 2 GiB inside a section of a few bytes.
  const size_t resource = find(psd, {'8', 'B', 'I', 'M'});
  ASSERT_NE(resource, std::string::npos);
  put32be(psd, resource + 8, 0x7FFFFFF0u);
  for (const Data& bytes : {paletted, psd}) {
    foundation::Error error;
    auto source = imageio::ImageSource::createWithData(bytes, &error);
    EXPECT_FALSE(source && source->imageAtIndex(0, &error));
    EXPECT_NE(error.message.find("damaged"), std::string::npos) << error.message;
  }
}
