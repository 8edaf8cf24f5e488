/*
 * Tests JPEG work that is split into bands, or that runs while the file is still being written,
 * against plain single-pass results. writeWithOneEncoder and decodedInOnePass drive libjpeg
 * directly and serve as the reference; the JPEG code under test must match them in bytes or
 * pixels. writeWhileDecoding joins a decoding thread to a destination that waits for rows, and the
 * tests using it cover complete and truncated photos. The same deterministic ramps feed the tests,
 * so a mismatch comes from the coding and not from the input.
 */
#include "HostileFiles.h"
#include "ImageIOTestSupport.h"

#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageIOError.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/JpegRestartDecoder.h"
#include "platform/imageio/JpegStripEncoder.h"
#include "platform/imageio/JpegWriter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using imageio::JpegStripEncoder;
using namespace imageio_test;

struct Case {
  const char* name;
  int width;
  int height;
  double quality; // 0.9 and up: colour not subsampled
};
// Heights that leave a short last band, widths that leave a partial block.
const Case kCases[] = {{"subsampled", 701, 530, 0.85}, {"full colour", 333, 517, 0.95}};

// Uses the writer's own conversion, so the reference encoder works at the same libjpeg quality as
// the code it is compared with.
int libjpegQuality(double quality) {
  return imageio::JpegWriter::libjpegQuality(quality);
}

// Needs the component table, so it must run after jpeg_set_defaults and before compression starts.
// Below 90 the sampling factors stay at libjpeg's defaults, which halve the colour resolution both
// ways; from 90 on each component is set to 1 by 1.
void configure(jpeg_compress_struct& cinfo, int quality) {
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (quality >= 90)
    for (int c = 0; c < cinfo.num_components; ++c)
      cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
}

// One encoder on one thread restarting every `interval` blocks, or at every row of blocks
// with kEveryRow; without restart markers (0), the file the writer used to make.
constexpr int kEveryRow = -1;
void writeWithOneEncoder(const graphics::Image& image, int quality, const std::string& path,
                         int interval = 0, bool progressive = false) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  // The standard handler ends the process on a fatal libjpeg error, so no error return is checked
  // below.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = JDIMENSION(image.width());
  cinfo.image_height = JDIMENSION(image.height());
  // Pixels are four bytes wide, and with the RGBX colour space libjpeg skips the fourth.
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_RGBX;
  // The defaults depend on the input colour space, so that has to be set first.
  jpeg_set_defaults(&cinfo);
  configure(cinfo, quality);
  cinfo.restart_interval = interval > 0 ? unsigned(interval) : 0;
  // libjpeg works out the interval itself when restart_in_rows is above 0. For kEveryRow, which is
  // -1, the line above therefore leaves the interval at 0.
  cinfo.restart_in_rows = interval == kEveryRow ? 1 : 0;
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg's interface takes rows that are not const, though compression only reads them;
    // next_scanline moves on with each call.
    JSAMPROW row = const_cast<uint8_t*>(image.row(int(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(file);
}

// Counts the byte pairs FF D0 to FF D7. Inside the compressed data a plain FF byte is followed by
// 00, so such a pair there is a real marker. Writing the bound as i + 1 keeps an empty vector from
// wrapping around.
size_t restartMarkers(const std::vector<uint8_t>& bytes) {
  size_t count = 0;
  for (size_t i = 0; i + 1 < bytes.size(); ++i)
    count += bytes[i] == 0xFF && bytes[i + 1] >= 0xD0 && bytes[i + 1] <= 0xD7;
  return count;
}

// The pixels ImageMagick decodes, as R,G,B bytes; empty when it cannot run.
std::vector<uint8_t> decodedByImageMagick(const std::string& path) {
  const std::string command = "convert '" + path + "' -depth 8 rgb:- 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
    bytes.insert(bytes.end(), chunk, chunk + n);
  // The exit status is known only once the pipe is closed; after a failure the bytes read so far
  // are thrown away, so a partial picture is never compared.
  return pclose(pipe) == 0 ? bytes : std::vector<uint8_t>{};
}

// Encodes the same rows once with encode and once with encodeWhole and expects equal bytes, which
// covers the headers, the restart markers and the joints between bands.
TEST(ParallelJpegTest, BandsJoinIntoTheFileOneEncoderRestartingEveryRowMakes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto image = makeTestImage(c.width, c.height, graphics::PixelLayout::RGBX8);
    JpegStripEncoder::Settings settings;
    settings.width = c.width;
    settings.height = c.height;
    settings.space = JCS_EXT_RGBX;
    settings.configure = [&](jpeg_compress_struct& cinfo) {
      configure(cinfo, libjpegQuality(c.quality));
    };
    settings.writeMarkers = [](jpeg_compress_struct& cinfo) {
      // The array's size includes the closing zero, so the comment segment carries 10 bytes.
      const char note[] = "made here";
      jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(note), sizeof note);
    };
    // Makes sure that the settings are ones the encoder splits; otherwise the comparison would say
    // nothing about bands.
    ASSERT_TRUE(JpegStripEncoder::splits(settings));
    auto rows = [&](int y) { return image->row(y); };
    std::vector<uint8_t> inBands, whole;
    std::string message;
    ASSERT_TRUE(JpegStripEncoder::encode(settings, rows, inBands, message)) << message;
    ASSERT_TRUE(JpegStripEncoder::encodeWhole(settings, rows, whole, message)) << message;
    EXPECT_EQ(inBands, whole);
  }
}

// Restart markers change how the coefficients are stored but not their values. The writer's file
// and a plain one must therefore decode to identical pixels although JPEG is lossy, both in our
// reader and in ImageMagick.
TEST(ParallelJpegTest, EveryDecoderSeesWhatASingleEncoderWithoutRestartsWrites) {
  testsupport::TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto image = makeTestImage(c.width, c.height, graphics::PixelLayout::RGBX8);
    const std::string ours = dir.file(std::string(c.name) + "-ours.jpg");
    const std::string plain = dir.file(std::string(c.name) + "-plain.jpg");
    imageio::WriteOptions options;
    options.quality = c.quality;
    foundation::Error error;
    ASSERT_TRUE(imageio::JpegWriter().write(ours, *image, options, &error)) << error.message;
    writeWithOneEncoder(*image, libjpegQuality(c.quality), plain);
    EXPECT_GT(restartMarkers(readBytes(ours)), 0u); // encoded in bands

    auto decoded = load(ours), reference = load(plain);
    ASSERT_TRUE(decoded && reference);
    EXPECT_TRUE(identical(*decoded, *reference));

    const std::vector<uint8_t> magick = decodedByImageMagick(ours);
    // A missing tool counts as a failure here, not as a skip, and the loop still goes on to the
    // next case.
    if (magick.empty()) {
      ADD_FAILURE() << "ImageMagick's convert did not run (scripts/install-deps)";
      continue;
    }
    // Three bytes a pixel: 701 * 530 * 3 = 1114590 for the first case. The check also catches a
    // decode that falls short in both files alike.
    EXPECT_EQ(magick.size(), size_t(c.width) * size_t(c.height) * 3);
    EXPECT_EQ(magick, decodedByImageMagick(plain));
  }
}

// The file decoded by one libjpeg decoder in one pass, as R,G,B,255 rows.
std::vector<uint8_t> decodedInOnePass(const std::vector<uint8_t>& bytes) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  // With this colour space libjpeg-turbo fills the fourth byte with 255, which makes the result
  // comparable with opaque RGBX rows.
  cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  const size_t rowBytes = size_t(cinfo.output_width) * 4;
  std::vector<uint8_t> pixels(rowBytes * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    // output_scanline grows as rows are read, so each row lands right behind the one before it,
    // without padding.
    JSAMPROW row = pixels.data() + rowBytes * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return pixels;
}

// Copies row by row and takes only width * 4 bytes of each, so padding at the end of a row stays
// out of the comparison. The image must have four bytes a pixel.
std::vector<uint8_t> bytesOf(const graphics::Image& image) {
  std::vector<uint8_t> bytes;
  for (int y = 0; y < image.height(); ++y)
    bytes.insert(bytes.end(), image.row(y), image.row(y) + size_t(image.width()) * 4);
  return bytes;
}

TEST(ParallelJpegTest, FilesThatRestartAtRowsDecodeInBandsToTheSamePixelsAsInOnePass) {
  struct RestartCase {
    const char* name;
    double quality; // below 0.9: chroma subsampled, upsampled across the bands' edges
    int interval;   // blocks, or kEveryRow
  };
  // Subsampled blocks are 16 pixels wide, so 1301 pixels need 82 of them. With a restart every 13
  // blocks, one falls at the start of a row only after 1066 blocks, which is every 13th row; the
  // bands can begin only there.
  const RestartCase cases[] = {{"subsampled, every row", 0.85, kEveryRow},
                               {"full colour, every row", 0.95, kEveryRow},
                               {"subsampled, every 13 blocks", 0.85, 13}};
  testsupport::TempDir dir;
  // Over a megapixel, with a partial block at the right and at the bottom.
  auto image = makeTestImage(1301, 1037, graphics::PixelLayout::RGBX8);
  for (const RestartCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("restarting.jpg");
    writeWithOneEncoder(*image, libjpegQuality(c.quality), path, c.interval);
    const std::vector<uint8_t> bytes = readBytes(path);
    // A plan that is not empty shows that the file qualifies for decoding in bands; without this
    // the test could pass on the one-pass route alone.
    ASSERT_FALSE(imageio::JpegRestartDecoder::plan(bytes.data(), bytes.size()).empty());

    auto decoded = load(path);
    ASSERT_TRUE(decoded);
    // The reference holds R, G, B, 255, so the loaded image is brought to the same byte order
    // first.
    auto rgbx = decoded->converted(graphics::PixelLayout::RGBX8);
    EXPECT_TRUE(bytesOf(*rgbx) == decodedInOnePass(bytes));
  }
}

// Stray bytes before a restart marker are a mere warning, in one pass as in a band: the
// bands do not give up on it (a pass over the whole file would write again rows already
// let out) and decode the pixels of one pass.
TEST(ParallelJpegTest, StrayBytesBeforeARestartMarkerDoNotFailTheBands) {
  testsupport::TempDir dir;
  auto image = makeTestImage(1301, 1037, graphics::PixelLayout::RGBX8);
  const std::string path = dir.file("restarting.jpg");
  writeWithOneEncoder(*image, libjpegQuality(0.85), path, kEveryRow);
  const std::vector<uint8_t> whole = readBytes(path);
  // Damages one marker near the start and one far down. The picture has 65 rows of blocks and so
  // 64 markers between them, which makes the second one 64 * 3 / 4 = 48.
  for (const size_t marker : {size_t(3), restartMarkers(whole) * 3 / 4}) {
    SCOPED_TRACE(marker);
    const std::vector<uint8_t> bytes = withStrayBytesBeforeRestart(whole, marker, 5);
    const auto plan = imageio::JpegRestartDecoder::plan(bytes.data(), bytes.size());
    ASSERT_FALSE(plan.empty());
    // The decoder is called directly, not through load, so that its own result is checked and no
    // other route can stand in for it. Size and format have to be set before allocate.
    imageio::DecodedImage out;
    out.width = image->width();
    out.height = image->height();
    out.packedRGBX = true;
    ASSERT_TRUE(out.allocate());
    ASSERT_TRUE(imageio::JpegRestartDecoder::decode(bytes.data(), plan, JCS_EXT_RGBA, out));
    // Takes the whole buffer in one piece; this matches the reference only when the rows lie end
    // to end without padding.
    const std::vector<uint8_t> decoded(out.row(0),
                                       out.row(0) + out.rowBytes() * size_t(out.height));
    EXPECT_TRUE(decoded == decodedInOnePass(bytes));
  }
}

// A photo opened to be written while it decodes, as the command-line renderer does with a
// picture it leaves as it is: `pending` on the calling thread's side, decoding on another.
struct StreamedWrite {
  bool decodedOnOneThread = false;
  bool decoded = false;
  bool written = false;
  foundation::Error decodeError, writeError;
};

// Opens the photo as a pending image, starts its decode on a second thread and lets the
// destination write on this one, where it waits for each row. When the source cannot be opened or
// the image cannot be pending, the outcome comes back with its flags all false.
StreamedWrite writeWhileDecoding(const std::string& from, const std::string& to,
                                 const std::string& type) {
  StreamedWrite outcome;
  auto source = imageio::ImageSource::createWithPath(from);
  if (!source) return outcome;
  imageio::PendingImage pending =
      source->pendingUprightImageAtIndex(0, graphics::PixelLayout::XRGB8);
  if (!pending.image) return outcome;
  outcome.decodedOnOneThread = pending.decodesOnOneThread;
  // The thread refers to `pending` and `outcome` on this stack, so it must be joined before the
  // function returns. The two threads set different fields of `outcome`.
  std::thread decoder([&] { outcome.decoded = pending.decode(&outcome.decodeError); });
  auto destination = imageio::ImageDestination::createWithPath(to, type);
  destination->addImage(std::move(pending.image));
  destination->setPendingRows(
      [arrival = pending.arrival](int y) { return arrival->waitFor(y + 1); },
      pending.decodesOnOneThread);
  destination->setImageReadOnce(true);
  outcome.written = destination->finalize(&outcome.writeError);
  // Only after the join are `decoded` and its error final, so the outcome is returned no earlier.
  decoder.join();
  return outcome;
}

// Writes each photo twice, once from a finished decode and once while the decode runs, and expects
// equal bytes. This holds only if the writer never takes a row before it has arrived.
TEST(ParallelJpegTest, APhotoWrittenWhileItDecodesMakesTheFileItsWholeDecodeMakes) {
  struct StreamCase {
    const char* name;
    double quality;
    int interval; // restart markers: every row of blocks decodes in bands, 0 in one pass
  };
  const StreamCase cases[] = {{"one pass, subsampled", 0.85, 0},
                              {"one pass, full colour", 0.95, 0},
                              {"restarting at rows", 0.85, kEveryRow}};
  testsupport::TempDir dir;
  // Large enough for many bands and for memory given back on the way.
  auto image = makeTestImage(2011, 1517, graphics::PixelLayout::RGBX8);
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string photo = dir.file("photo.jpg");
    writeWithOneEncoder(*image, libjpegQuality(c.quality), photo, c.interval);
    auto source = imageio::ImageSource::createWithPath(photo);
    ASSERT_TRUE(source);
    auto whole = source->uprightImageAtIndex(0, graphics::PixelLayout::XRGB8);
    ASSERT_TRUE(whole);
    save(whole, dir.file("whole.jpg"), "public.jpeg");

    const StreamedWrite streamed =
        writeWhileDecoding(photo, dir.file("streamed.jpg"), "public.jpeg");
    EXPECT_TRUE(streamed.decoded) << streamed.decodeError.message;
    // Only the file without restart markers has to be decoded on a single thread; the one that
    // restarts at rows must report otherwise.
    EXPECT_EQ(streamed.decodedOnOneThread, c.interval == 0);
    EXPECT_TRUE(streamed.written) << streamed.writeError.message;
    EXPECT_TRUE(readBytes(dir.file("streamed.jpg")) == readBytes(dir.file("whole.jpg")));
  }
}

TEST(ParallelJpegTest, APhotoCutShortWrittenWhileItDecodesLeavesNoFile) {
  testsupport::TempDir dir;
  auto image = makeTestImage(1301, 1037, graphics::PixelLayout::RGBX8);
  writeWithOneEncoder(*image, libjpegQuality(0.85), dir.file("whole.jpg"));
  std::vector<uint8_t> bytes = readBytes(dir.file("whole.jpg"));
  // Three fifths keep the headers and part of the compressed data, so the file still opens and the
  // decode fails on the way, when rows may already have been passed on.
  bytes.resize(bytes.size() * 3 / 5);
  writeBytes(dir.file("cut.jpg"), bytes);
  // JPEG is encoded as the rows come; PNG waits for them all.
  for (const char* type : {"public.jpeg", "public.png"}) {
    SCOPED_TRACE(type);
    const std::string target = dir.file("out");
    const StreamedWrite streamed = writeWhileDecoding(dir.file("cut.jpg"), target, type);
    EXPECT_FALSE(streamed.decoded);
    // Each side reports its own error: the decoder that the data is corrupt, the writer that the
    // image is incomplete.
    EXPECT_EQ(streamed.decodeError.code, imageio::kImageIOErrorCorruptData);
    EXPECT_FALSE(streamed.written);
    EXPECT_EQ(streamed.writeError.message, imageio::kImageIncomplete);
    // The folder must hold just the two inputs: neither the target nor a temporary file may
    // remain.
    EXPECT_EQ(folderListing(dir.path()), (std::vector<std::string>{"cut.jpg", "whole.jpg"}));
  }
}

// Asks for a pending image in four situations and expects one just for the plain baseline JPEG.
// For the others the image must come back empty; no decode is started here.
TEST(ParallelJpegTest, OnlyPicturesThatComeAsTheyAreStoredArePending) {
  testsupport::TempDir dir;
  auto image = makeTestImage(301, 203, graphics::PixelLayout::RGBX8);
  writeWithOneEncoder(*image, libjpegQuality(0.85), dir.file("plain.jpg"));
  // A progressive file spreads each pixel over several scans, so its first row is not final until
  // the later scans are read.
  writeWithOneEncoder(*image, libjpegQuality(0.85), dir.file("progressive.jpg"), 0, true);
  foundation::Value turned;
  // Orientation 6 turns the picture by a quarter, so its first upright row takes a pixel from each
  // stored row and cannot be ready early.
  turned["Orientation"] = 6;
  save(image, dir.file("turned.jpg"), "public.jpeg", turned);
  save(image, dir.file("plain.png"), "public.png");
  const std::pair<const char*, bool> cases[] = {
      {"plain.jpg", true}, {"progressive.jpg", false}, {"turned.jpg", false}, {"plain.png", false}};
  for (const auto& [name, pending] : cases) {
    SCOPED_TRACE(name);
    auto source = imageio::ImageSource::createWithPath(dir.file(name));
    ASSERT_TRUE(source);
    EXPECT_EQ(bool(source->pendingUprightImageAtIndex(0, graphics::PixelLayout::XRGB8).image),
              pending);
  }
}

} // namespace
