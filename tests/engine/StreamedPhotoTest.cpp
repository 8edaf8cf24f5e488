#include "engine/StreamedPhoto.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/JpegRestartDecoder.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "support/PeakMemory.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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
  // Held back, the bands stay a sixth ahead of the encoder (0.60-0.66 here); let loose
  // they reach 0.8-0.95 of the picture.
  EXPECT_LT(peak.heldBytes() / picture, 0.74);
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

} // namespace
