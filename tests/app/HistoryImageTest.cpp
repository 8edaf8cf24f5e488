#include "app/HistoryImage.h"

#include "platform/foundation/UndoSwapFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using ImagePtr = HistoryImage::ImagePtr;

// Two representations with padded rows and a size in points that is not the pixels'.
ImagePtr photo(uint8_t seed) {
  auto image = std::make_shared<graphics::NSImage>();
  image->setSize({123.5, 45.25});
  for (auto [width, height, layout] :
       {std::tuple{37, 11, graphics::PixelLayout::XRGB8}, {5, 3, graphics::PixelLayout::Gray8}}) {
    const size_t bytesPerRow = size_t(width) * graphics::bytesPerPixel(layout) + 9;
    std::vector<uint8_t> pixels(bytesPerRow * size_t(height));
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = uint8_t(i * 31 + seed);
    image->addRepresentation(
        graphics::Image::create(width, height, layout, bytesPerRow, std::move(pixels)));
  }
  return image;
}

void expectSamePicture(const graphics::NSImage& a, const graphics::NSImage& b) {
  EXPECT_EQ(a.size().width, b.size().width);
  EXPECT_EQ(a.size().height, b.size().height);
  ASSERT_EQ(a.representations().size(), b.representations().size());
  for (size_t i = 0; i < a.representations().size(); ++i) {
    const graphics::Image& x = *a.representations()[i];
    const graphics::Image& y = *b.representations()[i];
    EXPECT_EQ(x.width(), y.width());
    EXPECT_EQ(x.height(), y.height());
    EXPECT_EQ(x.layout(), y.layout());
    ASSERT_EQ(x.bytesPerRow(), y.bytesPerRow());
    EXPECT_EQ(std::memcmp(x.data(), y.data(), x.bytesPerRow() * size_t(x.height())), 0);
  }
}

class HistoryImageTest : public ::testing::Test {
protected:
  testsupport::TempDir dir;
  std::unique_ptr<foundation::UndoSwapFile> file =
      foundation::UndoSwapFile::openIn(dir.path() / "undo");
};

TEST_F(HistoryImageTest, AParkedPhotoLeavesMemoryAndComesBackExactly) {
  ASSERT_NE(file, nullptr);
  const size_t before = HistoryImage::residentBytes();
  ImagePtr original = photo(1);
  const ImagePtr copy = photo(1);
  auto parked = HistoryImage::park(original, file.get());
  EXPECT_GT(HistoryImage::residentBytes(), before);
  file->waitUntilIdle();
  EXPECT_EQ(HistoryImage::residentBytes(), before);

  // While someone holds the photo, it is that very photo that comes back.
  EXPECT_EQ(HistoryImage::restore(parked), original);
  original.reset();
  ImagePtr back = HistoryImage::restore(parked);
  ASSERT_NE(back, nullptr);
  expectSamePicture(*back, *copy);
  EXPECT_EQ(HistoryImage::restore(parked), back);
  // Parking what came back reuses the copy already written.
  EXPECT_EQ(HistoryImage::park(back, file.get()), parked);
}

// Undo drops the step that held the handle and shows the photo read back; when that photo
// is replaced in turn, parking it must find the copy already in the file, not write (and
// later release) a second one while the interface waits on the file.
TEST_F(HistoryImageTest, APhotoReadBackIsParkedAgainWithoutAnotherCopy) {
  ASSERT_NE(file, nullptr);
  auto parked = HistoryImage::park(photo(5), file.get());
  file->waitUntilIdle();
  ImagePtr back = HistoryImage::restore(parked);
  ASSERT_NE(back, nullptr);
  const std::weak_ptr<HistoryImage> written = parked;
  parked.reset();
  const size_t before = HistoryImage::residentBytes();
  auto again = HistoryImage::park(back, file.get());
  EXPECT_EQ(again, written.lock());
  EXPECT_EQ(HistoryImage::residentBytes(), before); // nothing waits to be written
  back.reset();
  expectSamePicture(*HistoryImage::restore(again), *photo(5));
}

TEST_F(HistoryImageTest, OnePhotoParkedByTwoStepsIsOneHandleAndNullStaysNull) {
  ASSERT_NE(file, nullptr);
  ImagePtr a = photo(2), b = photo(3);
  auto first = HistoryImage::park(a, file.get());
  EXPECT_EQ(HistoryImage::park(a, file.get()), first);
  EXPECT_NE(HistoryImage::park(b, file.get()), first);
  EXPECT_EQ(HistoryImage::park(nullptr, file.get()), nullptr);
  EXPECT_EQ(HistoryImage::restore(nullptr), nullptr);
}

TEST_F(HistoryImageTest, WithoutASwapFileThePhotoIsKeptAsItIs) {
  const size_t before = HistoryImage::residentBytes();
  ImagePtr image = photo(4);
  const graphics::NSImage* address = image.get();
  auto parked = HistoryImage::park(image, nullptr);
  image.reset();
  EXPECT_GT(HistoryImage::residentBytes(), before);
  EXPECT_EQ(HistoryImage::restore(parked).get(), address);
  parked.reset();
  EXPECT_EQ(HistoryImage::residentBytes(), before);
}

} // namespace
