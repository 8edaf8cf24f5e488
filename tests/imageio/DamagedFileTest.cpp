/*
 * Feeds damaged, unknown and oversized files to ImageSource and expects an error with the right
 * domain or code, not an image. One builder makes a small valid file of each kind; the tests then
 * cut it short or replace its tail with noise. A separate test opens the same fixtures undamaged,
 * so a refusal can be put down to the damage. The size tests use hand-made headers whose claimed
 * dimensions must be rejected before pixels are decoded.
 */
#include "ForeignFixtures.h"
#include "ImageIOTestSupport.h"
#include "support/TempDir.h"

#include "platform/imageio/ImageIOError.h"
#include "platform/imageio/ImageSource.h"

#include <gtest/gtest.h>

#include <random>
#include <tiffio.h>

using namespace imageio_test;
using foundation::Data;
using foundation::Value;
using graphics::PixelLayout;

namespace {

// A complete valid file in memory, with the name that failure messages show.
struct Fixture {
  std::string name;
  Data bytes;
};

// Saves through one reused file name, so the bytes are read back before the next call overwrites
// them.
Data savedBytes(const testsupport::TempDir& dir, const graphics::ImageRef& image,
                const std::string& type, const Value& properties = {}) {
  save(image, dir.file("fixture"), type, properties);
  return readBytes(dir.file("fixture"));
}

std::vector<Fixture> everyKindOfFile(const testsupport::TempDir& dir) {
  auto opaque = makeTestImage(64, 40, PixelLayout::RGBX8);
  auto alpha = makeTestImage(64, 40, PixelLayout::RGBA8);
  auto deep = makeTestImage(64, 40, PixelLayout::RGBA16);
  Value metadata;
  metadata["{TIFF}"]["Make"] = "Quorvel";
  metadata["{Exif}"]["DateTimeOriginal"] = "2020:01:01 00:00:00";
  Value lzw = metadata;
  // 5 is the TIFF compression code for LZW.
  lzw["{TIFF}"]["Compression"] = 5;
  Value sixteen;
  sixteen["Depth"] = 16;

  std::vector<Fixture> fixtures = {
      {"jpeg", savedBytes(dir, opaque, "public.jpeg", metadata)},
      {"png", savedBytes(dir, alpha, "public.png", metadata)},
      {"tiff", savedBytes(dir, deep, "public.tiff", lzw)},
      {"bmp", savedBytes(dir, alpha, "com.microsoft.bmp")},
      {"jpeg2000", savedBytes(dir, opaque, "public.jpeg-2000", sixteen)},
      {"exr", savedBytes(dir, alpha, "com.ilm.openexr-image")},
  };
  // These fixtures come from the test helpers and not from the library's own save, and so cover
  // forms such as tiled TIFF and progressive JPEG.
  writeProgressiveJpegWithExif(dir.file("progressive"), *opaque);
  fixtures.push_back({"progressive jpeg", readBytes(dir.file("progressive"))});
  writeTiff16(dir.file("tiled"), *deep, COMPRESSION_ADOBE_DEFLATE, true, false, "Quorvel");
  fixtures.push_back({"tiled tiff", readBytes(dir.file("tiled"))});
  writeLinearDng(dir.file("dng"), 64, 40);
  fixtures.push_back({"dng", readBytes(dir.file("dng"))});
  PsdSpec psd;
  psd.width = 64, psd.height = 40, psd.rle = true;
  // One plane per channel, 64 × 40 samples each. The values climb by 3, 4 and 5 per pixel and wrap
  // at 256, so the planes differ although they are stored in 16-bit elements.
  for (int c = 0; c < 3; ++c) {
    std::vector<uint16_t> plane(64 * 40);
    for (size_t i = 0; i < plane.size(); ++i)
      plane[i] = uint16_t((i * (c + 3)) % 256);
    psd.planes.push_back(plane);
  }
  fixtures.push_back({"psd", buildPsd(psd)});
  return fixtures;
}

// The CRC-32 of a PNG chunk (type and data, from `from` on) appended big-endian.
void appendCrc32(Data& bytes, size_t from) {
  // The usual bitwise CRC-32: start with ones, shift right and invert at the end.
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = from; i < bytes.size(); ++i) {
    crc ^= bytes[i];
    // 0 - (crc & 1) is a mask of 32 ones when the low bit is set and zero otherwise, so the
    // polynomial is applied without a branch.
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  crc = ~crc;
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(uint8_t(crc >> shift));
}

// Either the source refuses the bytes, or it refuses to decode them; both with
// an error of our domain. Never a crash, never an image.
void expectRefused(const Data& bytes, const std::string& what) {
  SCOPED_TRACE(what);
  foundation::Error error;
  auto source = imageio::ImageSource::createWithData(bytes, &error);
  if (source) {
    EXPECT_FALSE(source->imageAtIndex(0, &error)) << "decoded";
    // Called without the error object, so the checks below see what createWithData or imageAtIndex
    // reported.
    EXPECT_FALSE(source->thumbnailAtIndex(0, 16, true)) << "thumbnail decoded";
  }
  EXPECT_EQ(error.domain, "ImageIOErrorDomain");
  EXPECT_FALSE(error.message.empty());
}

// Guards the other tests: if a fixture were broken from the start, its refusal after damage would
// prove nothing.
TEST(DamagedFileTest, IntactFixturesOpen) {
  testsupport::TempDir dir;
  for (const Fixture& f : everyKindOfFile(dir)) {
    SCOPED_TRACE(f.name);
    foundation::Error error;
    auto source = imageio::ImageSource::createWithData(f.bytes, &error);
    ASSERT_TRUE(source) << error.message;
    EXPECT_TRUE(source->imageAtIndex(0, &error)) << error.message;
  }
}

TEST(DamagedFileTest, EveryFileCutShortIsRefused) {
  testsupport::TempDir dir;
  for (const Fixture& f : everyKindOfFile(dir)) {
    const size_t size = f.bytes.size();
    // The last byte of a TIFF rewritten by Exiv2 is padding: cutting it loses nothing,
    // so the last cut takes two.
    for (size_t cut : {size_t(1), size_t(8), size / 4, size / 2, size * 3 / 4, size - 2}) {
      // `cut` is the number of bytes kept. For a 1000-byte file the pieces are 1, 8, 250, 500, 750
      // and 998 bytes long.
      expectRefused(Data(f.bytes.begin(), f.bytes.begin() + long(cut)),
                    f.name + " cut at " + std::to_string(cut) + " of " + std::to_string(size));
    }
  }
}

TEST(DamagedFileTest, GarbageAfterEachSignatureIsRefused) {
  testsupport::TempDir dir;
  // The fixed seed keeps the garbage the same on each run.
  std::mt19937 random(20240601);
  for (const Fixture& f : everyKindOfFile(dir)) {
    for (size_t keep : {size_t(4), size_t(16), size_t(64)}) {
      // Keeping 4, 16 or 64 real bytes lets the type be guessed from a true beginning, while what
      // follows is noise; the refusal may come on opening or on decoding.
      Data bytes(f.bytes.begin(), f.bytes.begin() + long(keep));
      for (int i = 0; i < 4000; ++i)
        bytes.push_back(uint8_t(random()));
      expectRefused(bytes, f.name + " garbage after " + std::to_string(keep) + " bytes");
    }
  }
}

TEST(DamagedFileTest, EmptyUnknownAndMissingFilesAreRefusedWithTheirReason) {
  struct Case {
    const char* name;
    Data bytes;
    int code;
  };
  std::mt19937 random(7);
  Data noise(5000);
  for (auto& b : noise)
    b = uint8_t(random());
  // An empty file has an error code of its own. A GIF header gets the same answer as noise and
  // plain text, because the type is not supported.
  const std::vector<Case> cases = {
      {"empty", {}, imageio::kImageIOErrorEmptyFile},
      {"gif",
       {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0},
       imageio::kImageIOErrorUnsupportedType},
      {"noise", noise, imageio::kImageIOErrorUnsupportedType},
      {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, imageio::kImageIOErrorUnsupportedType},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    foundation::Error error;
    EXPECT_FALSE(imageio::ImageSource::createWithData(c.bytes, &error));
    EXPECT_EQ(error.domain, "ImageIOErrorDomain");
    EXPECT_EQ(error.code, c.code);
  }
  testsupport::TempDir dir;
  // A path that does not exist and a path that is a directory must both count as unreadable.
  for (const std::string& path : {dir.file("missing.jpg"), dir.path().string()}) {
    foundation::Error error;
    EXPECT_FALSE(imageio::ImageSource::createWithPath(path, &error));
    EXPECT_EQ(error.code, imageio::kImageIOErrorFileUnreadable);
  }
}

TEST(DamagedFileTest, AbsurdDimensionsAreRefusedBeforeDecoding) {
  // A bitmap header claiming 200,000 by 1 pixels with no pixel data.
  Data bmp = {'B', 'M', 0, 0,    0,    0,    0, 0, 0, 0, 54, 0, 0, 0,  40,
              0,   0,   0, 0x40, 0x0D, 0x03, 0, 1, 0, 0, 0,  1, 0, 24, 0};
  // Fills the rest of the 14 + 40 byte header with zeros. The width at offset 18 is 40 0D 03 00,
  // little-endian for 200,000.
  bmp.resize(54, 0);
  // A Photoshop header of 30,000 by 30,000 (900 million pixels).
  PsdSpec psd;
  psd.width = 1, psd.height = 1;
  psd.planes = {{0}, {0}, {0}};
  Data big = buildPsd(psd);
  // 0x7530 is 30,000, big-endian. It replaces the height at offset 14 and the width at offset 18
  // of a valid 1 by 1 file, so the rest of the header stays correct.
  const uint8_t side[4] = {0x00, 0x00, 0x75, 0x30};
  std::copy(side, side + 4, big.begin() + 14);
  std::copy(side, side + 4, big.begin() + 18);
  // A PNG header 200,000 pixels wide (libpng's own limit would call it invalid).
  Data png = {0x89, 'P', 'N', 'G',  0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D',
              'R',  0,   3,   0x0D, 0x40, 0,    0,    0,    1, 8, 2, 0,  0,   0};
  // The checksum starts at the chunk type, after the 8-byte signature and the 4-byte length. It
  // must be right, or the file could be refused for a bad checksum instead of its size.
  appendCrc32(png, 12);
  const Data emptyData = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
  png.insert(png.end(), emptyData.begin(), emptyData.end());
  // The chunk has no data, so its checksum covers just the four type letters at the end.
  appendCrc32(png, png.size() - 4);
  for (const Data& bytes : {bmp, big, png}) {
    foundation::Error error;
    EXPECT_FALSE(imageio::ImageSource::createWithData(bytes, &error));
    EXPECT_EQ(error.code, imageio::kImageIOErrorImageTooLarge) << error.message;
  }
}

TEST(DamagedFileTest, AskingForAnImageThatIsNotThereIsAnError) {
  testsupport::TempDir dir;
  save(makeTestImage(4, 4, PixelLayout::RGBX8), dir.file("one.png"), "public.png");
  auto source = imageio::ImageSource::createWithPath(dir.file("one.png"));
  ASSERT_TRUE(source);
  EXPECT_EQ(source->count(), 1u);
  foundation::Error error;
  // Index 1 is the first one past the end of a single-image file. The image request reports an
  // error, while the properties request simply gives a null value.
  EXPECT_FALSE(source->imageAtIndex(1, &error));
  EXPECT_EQ(error.code, imageio::kImageIOErrorIndexOutOfRange);
  EXPECT_TRUE(source->propertiesAtIndex(1).isNull());
}

} // namespace
