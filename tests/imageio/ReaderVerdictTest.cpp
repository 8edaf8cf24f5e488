#include "HostileFiles.h"
#include "HugeImageFiles.h"
#include "ImageIOTestSupport.h"
#include "support/TempDir.h"

#include "platform/imageio/ImageSource.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <optional>
#include <random>
#include <tiffio.h>
#include <zlib.h>

using namespace imageio_test;
using foundation::Data;

namespace {

// The roads a file is read by: the editor's picture, the picture at the file's own size
// (automatic processing hands the photo back whole) and the renderer's upright one.
enum class Road { Editor, FullSize, Renderer };
constexpr Road kRoads[] = {Road::Editor, Road::FullSize, Road::Renderer};

// What a road makes of the bytes: its picture, or why there is none.
struct Reading {
  graphics::ImageRef image;
  std::string refusal;
};

Reading read(const Data& bytes, Road road) {
  foundation::Error error;
  auto source = imageio::ImageSource::createWithData(bytes, &error);
  graphics::ImageRef image;
  if (source && road == Road::Editor) image = source->imageAtIndex(0, &error);
  if (source && road == Road::FullSize) image = source->fullSizeImageAtIndex(0, &error);
  if (source && road == Road::Renderer)
    image = source->uprightImageAtIndex(0, graphics::PixelLayout::XRGB8, &error);
  return {image, image ? std::string() : error.message};
}

// Every road refuses the bytes as damaged, all with the same message.
void expectRefusedAsDamagedEverywhere(const Data& bytes) {
  const std::string first = read(bytes, Road::Editor).refusal;
  EXPECT_NE(first.find("damaged"), std::string::npos) << "'" << first << "'";
  for (Road road : kRoads)
    EXPECT_EQ(read(bytes, road).refusal, first) << "road " << int(road);
}

// In a child process whose address space may grow by `capBytes` at most: 0 when opening
// and decoding the bytes is refused, 1 when it succeeds, 2 when it runs out of the cap.
int outcomeUnderMemoryCap(const Data& bytes, uint64_t capBytes) {
  const pid_t child = fork();
  if (child == 0) {
    capAddressSpaceGrowth(capBytes);
    const Reading reading = read(bytes, Road::FullSize);
    const bool memory = reading.refusal.find("memory") != std::string::npos;
    _exit(reading.image ? 1 : memory ? 2 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// A baseline JPEG of flat `level`, grey or in colour.
Data flatJpeg(int width, int height, uint8_t level, bool colour) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = colour ? 3 : 1;
  cinfo.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(size_t(width) * cinfo.input_components, level);
  for (int y = 0; y < height; ++y) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Data bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

// An 8-bit grey PNG of black rows, deflated as tightly as zlib can.
Data blackGreyPng(uint32_t width, uint32_t height) {
  Data png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Data header;
  append32be(header, width), append32be(header, height);
  header.insert(header.end(), {8, 0, 0, 0, 0});
  appendPngChunk(png, "IHDR", header);
  const Data rows(size_t(height) * (width + 1), 0);
  uLongf size = compressBound(uLong(rows.size()));
  Data packed(size);
  compress2(packed.data(), &size, rows.data(), uLong(rows.size()), 9);
  packed.resize(size);
  appendPngChunk(png, "IDAT", packed);
  appendPngChunk(png, "IEND", {});
  return png;
}

} // namespace

// A few hundred bytes declaring tiles of 65536 or 32768 square over a picture of 100 square
// once had the readers make a buffer of gigabytes for one tile; a writer's usual tile over a
// small picture is still read.
TEST(ReaderVerdictTest, TilesFarLargerThanThePictureAreRefusedBeforeAnyBufferIsMade) {
  for (const uint32_t side : {65536u, 32768u}) {
    SCOPED_TRACE(side);
    const Data bytes = tiledTiff(100, 100, side);
    ASSERT_LT(bytes.size(), 1024u);
    expectRefusedAsDamagedEverywhere(bytes);
    EXPECT_EQ(outcomeUnderMemoryCap(bytes, uint64_t(256) << 20), 0)
        << "0: refused, 1: opened, 2: ran out of its cap, 100+: crashed";
  }
  const Reading small = read(tiledTiff(20, 12, 256, 256 * 256), Road::Editor);
  ASSERT_TRUE(small.image) << small.refusal;
  EXPECT_EQ(pixelAt(*small.image, 3, 2).r, uint32_t(uint8_t((2 * 256 + 3) * 5)) * 257);
}

// libtiff unpacks YCbCr whose chroma is subsampled: its strips hold a block of luma samples
// and one of each chroma, not three samples a pixel.
TEST(ReaderVerdictTest, UncompressedSubsampledYCbCrIsRead) {
  const std::pair<uint16_t, uint16_t> samplings[] = {{2, 2}, {4, 4}, {2, 1}, {4, 2}};
  for (const auto& [across, down] : samplings) {
    SCOPED_TRACE(std::to_string(across) + "x" + std::to_string(down));
    const Data bytes = subsampledYCbCrTiff(16, 8, across, down);
    for (Road road : kRoads) {
      const Reading reading = read(bytes, road);
      ASSERT_TRUE(reading.image) << reading.refusal;
      EXPECT_NEAR(double(pixelAt(*reading.image, 1, 1).g) / 257, 40, 2);
      EXPECT_NEAR(double(pixelAt(*reading.image, 14, 6).g) / 257, 200, 2);
    }
  }
}

// libtiff only warns of a JPEG strip smaller than its place and leaves the rest black: the
// renderer once wrote such a picture as a success.
TEST(ReaderVerdictTest, AJpegStripHoldingLessThanItsPlaceIsRefusedOnEveryRoad) {
  for (const bool colour : {false, true}) {
    SCOPED_TRACE(colour ? "colour" : "grey");
    const Data jpeg = flatJpeg(64, 48, 90, colour);
    expectRefusedAsDamagedEverywhere(tiffAroundJpeg(jpeg, 640, 480, colour));
    const Reading whole = read(tiffAroundJpeg(jpeg, 64, 48, colour), Road::Renderer);
    ASSERT_TRUE(whole.image) << whole.refusal;
    EXPECT_NEAR(double(pixelAt(*whole.image, 63, 47).g) / 257, 90, 3);
  }
}

// A picture within the working size is decoded whole on every road; the full-size road once
// weighed it again and called a file that holds it damaged.
TEST(ReaderVerdictTest, APictureWithinTheWorkingSizeIsJudgedAlikeOnEveryRoad) {
  const Data png = blackGreyPng(4000, 4000);
  ASSERT_LT(png.size(), 20u << 10);
  for (Road road : kRoads) {
    const Reading reading = read(png, road);
    EXPECT_TRUE(reading.image) << "road " << int(road) << ": " << reading.refusal;
  }
}

// A camera raw whose lossless JPEG tiles are random bytes was developed black.
TEST(ReaderVerdictTest, ARawWhoseJpegTilesAreNoJpegsIsRefused) {
  testsupport::TempDir dir;
  const std::string path = dir.file("tiles.dng");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_TRUE(tif);
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 32u);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 32u);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 34892); // linear raw
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
  TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16u);
  TIFFSetField(tif, TIFFTAG_TILELENGTH, 16u);
  TIFFSetField(tif, TIFFTAG_MAKE, "Quorvel");
  TIFFSetField(tif, TIFFTAG_MODEL, "DNG-1");
  const uint8_t version[4] = {1, 4, 0, 0};
  TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
  TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Quorvel DNG-1");
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, identity);
  std::mt19937 random(7);
  std::vector<uint8_t> tile(600);
  for (int i = 0; i < 4; ++i) {
    for (uint8_t& byte : tile)
      byte = uint8_t(random());
    ASSERT_GT(TIFFWriteRawTile(tif, uint32_t(i), tile.data(), tmsize_t(tile.size())), 0);
  }
  TIFFClose(tif);
  expectRefusedAsDamagedEverywhere(readBytes(path));
}
