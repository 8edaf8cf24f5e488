#include "engine/StreamedPhoto.h"
#include "effects/PP_GaussianBlur.h"
#include "effects/PP_Sepia.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/JpegRestartDecoder.h"
#include "platform/imageio/JpegStripEncoder.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "support/LookProbe.h"
#include "support/PeakMemory.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A tall JPEG as the banded encoder writes it: restart markers at the start of rows, so
// that it decodes in bands on every core.
std::string writeRestartJpeg(const testsupport::TempDir& dir, int width, int height) {
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
      p[0] = uint8_t(x * 7 + y);
      p[1] = uint8_t(y * 3);
      p[2] = uint8_t((x ^ y) * 5);
      p[3] = 255;
    }
  const std::string path = dir.file("tall.jpg");
  auto destination = imageio::ImageDestination::createWithPath(path, imageio::kTypeJPEG);
  destination->addImage(graphics::Image::create(width, height, graphics::PixelLayout::RGBX8,
                                                size_t(width) * 4, std::move(pixels)));
  EXPECT_TRUE(destination->finalize());
  return path;
}

// A tall JPEG as one encoder writes it without restart markers, as most cameras do: it
// decodes from the top on one thread.
std::string writePlainJpeg(const testsupport::TempDir& dir, int width, int height) {
  imageio::JpegStripEncoder::Settings settings;
  settings.width = width;
  settings.height = height;
  settings.restartsAtRows = false;
  std::vector<uint8_t> row(size_t(width) * 4);
  const auto rowAt = [&row, width](int y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &row[size_t(x) * 4];
      p[0] = uint8_t(x * 7 + y);
      p[1] = uint8_t(y * 3 + x / 16);
      p[2] = uint8_t((x ^ y) * 5);
      p[3] = 255;
    }
    return row.data();
  };
  std::vector<uint8_t> bytes;
  std::string message;
  EXPECT_TRUE(imageio::JpegStripEncoder::encodeWhole(settings, rowAt, bytes, message)) << message;
  const std::string path = dir.file("plain.jpg");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

// The decoded pixels of a file, row after row; empty when it cannot be read.
std::vector<uint8_t> decodedPixels(const std::string& path) {
  auto source = imageio::ImageSource::createWithPath(path);
  const graphics::ImageRef image = source ? source->imageAtIndex(0) : nullptr;
  if (!image) return {};
  std::vector<uint8_t> pixels;
  const size_t rowBytes = size_t(image->width()) * image->bytesPerPixel();
  for (int y = 0; y < image->height(); ++y)
    pixels.insert(pixels.end(), image->row(y), image->row(y) + rowBytes);
  return pixels;
}

bool restartsAtRows(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  return !imageio::JpegRestartDecoder::plan(bytes.data(), bytes.size()).empty();
}

class StreamedPhotoTest : public ::testing::Test {
protected:
  static constexpr int kWidth = 1000;
  static constexpr int kHeight = 24000;
  StreamedPhotoTest() : photo(writeRestartJpeg(dir, kWidth, kHeight)) {}

  testsupport::TempDir dir;
  std::string photo;
};

// The bands decode on every core far faster than the encoder takes the rows: held back,
// they never have the whole picture in memory at once.
TEST_F(StreamedPhotoTest, ARestartFileWrittenAsItDecodesHoldsPartOfThePicture) {
  ASSERT_TRUE(restartsAtRows(photo));
  testsupport::PeakMemory peak;
  if (!peak.start()) GTEST_SKIP() << "the peak memory cannot be reset here";
  foundation::Error error;
  auto opened = StreamedPhoto::open(photo, &error);
  ASSERT_NE(opened, nullptr) << error.message;
  ASSERT_TRUE(opened->stillDecoding());
  const std::string copy = dir.file("copy.jpg");
  ASSERT_EQ(opened->write(copy, imageio::kTypeJPEG, {}, &error), StreamedPhoto::Outcome::Written)
      << error.message;
  opened.reset();
  const double picture = double(kWidth) * kHeight * 4;
  // Held back, the bands stay an eighth ahead of the encoder and the pages mapped ahead of
  // them no further (0.38-0.40 here; 0.60-0.66 a sixth ahead, mapped 16 MB further); let
  // loose they reach 0.8-0.95 of the picture.
  EXPECT_LT(peak.heldBytes() / picture, 0.55);
  auto written = imageio::ImageSource::createWithPath(copy);
  ASSERT_NE(written, nullptr);
  const graphics::ImageRef image = written->imageAtIndex(0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width(), kWidth);
  EXPECT_EQ(image->height(), kHeight);
}

// An encoder that gives up early must not leave the held-back decoder waiting for it.
TEST_F(StreamedPhotoTest, AWriteThatFailsLetsTheDecodeEnd) {
  foundation::Error error;
  auto opened = StreamedPhoto::open(photo, &error);
  ASSERT_NE(opened, nullptr) << error.message;
  const std::string nowhere = (dir.path() / "missing" / "copy.jpg").string();
  EXPECT_EQ(opened->write(nowhere, imageio::kTypeJPEG, {}, &error),
            StreamedPhoto::Outcome::WriteFailed);
  EXPECT_FALSE(error.message.empty());
  EXPECT_FALSE(fs::exists(nowhere));
}

// A blur renders the rows the encoder asks for as the decode brings the rows they read: it
// never holds the whole picture, and writes the pixels of a render over the decoded picture.
TEST(StreamedPlainPhotoTest, ABlurWrittenAsItDecodesHoldsPartOfThePicture) {
  constexpr int kWidth = 1000, kHeight = 24000;
  testsupport::TempDir dir;
  const std::string photo = writePlainJpeg(dir, kWidth, kHeight);
  ASSERT_FALSE(restartsAtRows(photo));
  auto look = looktest::makeLook<PP_GaussianBlur>();
  testsupport::PeakMemory peak;
  const bool measured = peak.start();
  foundation::Error error;
  auto streamed = StreamedPhoto::open(photo, &error);
  ASSERT_NE(streamed, nullptr) << error.message;
  ASSERT_TRUE(streamed->stillDecoding());
  const std::string blurred = dir.file("blurred.jpg");
  ASSERT_EQ(streamed->renderInto(*look, blurred, imageio::kTypeJPEG, {}, &error),
            StreamedPhoto::Outcome::Written)
      << error.message;
  streamed.reset();
  // About two fifths here (the decode paced a sixth ahead, rows given back some megabytes
  // behind the encoder); decoded whole first, the picture alone is all of it.
  if (measured) {
    EXPECT_LT(peak.heldBytes() / (double(kWidth) * kHeight * 4), 0.6);
  }

  auto whole = StreamedPhoto::open(photo, &error);
  ASSERT_NE(whole, nullptr) << error.message;
  ASSERT_TRUE(whole->finishReading(&error)) << error.message;
  const std::string reference = dir.file("reference.jpg");
  ASSERT_EQ(whole->renderInto(*look, reference, imageio::kTypeJPEG, {}, &error),
            StreamedPhoto::Outcome::Written)
      << error.message;
  const std::vector<uint8_t> pixels = decodedPixels(blurred);
  ASSERT_FALSE(pixels.empty());
  EXPECT_TRUE(pixels == decodedPixels(reference));
}

// A file that ends early fails its decode part way: the look rendering the rows as they come
// must not wait for the rest, and nothing is left at the destination.
TEST(StreamedPlainPhotoTest, ATruncatedFileFailsTheRenderAsItDecodes) {
  testsupport::TempDir dir;
  const std::string photo = writePlainJpeg(dir, 600, 2000);
  fs::resize_file(photo, fs::file_size(photo) / 2);
  struct Case {
    const char* name;
    std::unique_ptr<PostProcess> look;
  };
  Case cases[] = {{"a look of its own pixel", looktest::makeLook<PP_Sepia>()},
                  {"a blur", looktest::makeLook<PP_GaussianBlur>()}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    foundation::Error error;
    auto opened = StreamedPhoto::open(photo, &error);
    ASSERT_NE(opened, nullptr) << error.message;
    ASSERT_TRUE(opened->stillDecoding());
    const std::string out = dir.file("out.jpg");
    EXPECT_EQ(opened->renderInto(*c.look, out, imageio::kTypeJPEG, {}, &error),
              StreamedPhoto::Outcome::ReadFailed);
    EXPECT_FALSE(error.message.empty());
    EXPECT_FALSE(fs::exists(out));
  }
}

} // namespace
