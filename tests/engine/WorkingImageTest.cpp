/*
 * Checks how WorkingImage turns a picture into a full-size buffer and two smaller preview buffers,
 * how buffers change hands through adopt and buildAdopting, and which of them resultImage shows. A
 * pixel is four bytes, a skip byte followed by red, green and blue, and build sets the skip byte
 * to 255. An image that is already built is kept by a further build, so tests that go through
 * several pictures clear it in between. The chained-run and histogram tests go through a
 * PostProcess and look at the image it works on.
 */
#include "kernels/WorkingImage.h"
#include "engine/PostProcess.h"
#include "platform/graphics/BitmapContext.h"
#include "support/EffectHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class WorkingImageTest : public ::testing::Test {
protected:
  // GoogleTest creates a new fixture for each test, so every test starts with an image that is not
  // built.
  WorkingImage image_;
};

TEST_F(WorkingImageTest, PreviewStepsAndSizesFollowTheQualityAndTheShape) {
  struct Case {
    int width, height, quality;
    int step, previewW, previewH;
    int smallStep, smallW, smallH;
  };
  // For the landscape pictures the preview step is the width over the target width, truncated and
  // at least 1: 4000 ÷ 640 is 6.25 and gives 6, and 400 ÷ 800 gives 1. Sizes are divided by the
  // step and rounded up, so a partial last step still gets a pixel: 3000 ÷ 7 is 428.6 and gives
  // 429.
  const Case cases[] = {
      {4000, 3000, 1, 5, 800, 600, 7, 572, 429},
      {3000, 4000, 1, 3, 1000, 1334, 6, 500, 667},
      {400, 300, 1, 1, 400, 300, 1, 400, 300},
      {2000, 2000, 1, 2, 1000, 1000, 4, 500, 500}, // square: the width rule for both
      {4000, 3000, 0, 6, 667, 500, 7, 572, 429},   // 640 × 480
      {4000, 3000, 2, 3, 1334, 1000, 7, 572, 429}, // 1024 × 768
      {4000, 3000, 7, 5, 800, 600, 7, 572, 429},   // unknown quality: 800 × 600
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " quality " << c.quality);
    // Set before build, which is where the preview buffers get their sizes.
    image_.setPreviewQuality(c.quality);
    image_.clear();
    ASSERT_TRUE(image_.build(harness::patch(c.width, c.height, 1, 2, 3)));
    EXPECT_EQ(image_.width, c.width);
    EXPECT_EQ(image_.height, c.height);
    EXPECT_EQ(image_.bytesPerRow, 4 * c.width);
    EXPECT_EQ(image_.preview.stepX, c.step);
    EXPECT_EQ(image_.preview.stepY, c.step);
    EXPECT_EQ(image_.preview.width, c.previewW);
    EXPECT_EQ(image_.preview.height, c.previewH);
    EXPECT_EQ(image_.smallPreview.stepX, c.smallStep);
    EXPECT_EQ(image_.smallPreview.width, c.smallW);
    EXPECT_EQ(image_.smallPreview.height, c.smallH);
  }
}

TEST_F(WorkingImageTest, PreviewTargetSizeFollowsTheQuality) {
  // Numbers outside 0 to 2, on either side, fall back to 800 × 600.
  const std::pair<int, graphics::Size> cases[] = {
      {0, {640, 480}}, {1, {800, 600}}, {2, {1024, 768}}, {-1, {800, 600}}, {3, {800, 600}}};
  for (const auto& [q, size] : cases) {
    image_.setPreviewQuality(q);
    EXPECT_EQ(image_.previewSize(), size) << q;
  }
}

TEST_F(WorkingImageTest, HoldsThePicturesPixelsWithAnOpaqueSkipByte) {
  // Skip bytes of 0 in the source must not reach the working image: the pixel path
  // would render those pixels black.
  auto source = harness::picture(5, 3, [](int x, int y) {
    return harness::Bytes{0, uint8_t(x * 40), uint8_t(y * 50), 7};
  });
  ASSERT_TRUE(image_.build(source));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      // Rows follow each other without padding, so pixel (4, 2) is number 14 and starts at byte
      // 56.
      const uint8_t* p = image_.data + (y * 5 + x) * 4;
      EXPECT_EQ((harness::Bytes{p[0], p[1], p[2], p[3]}),
                (harness::Bytes{255, uint8_t(x * 40), uint8_t(y * 50), 7}))
          << x << "," << y;
    }
}

TEST_F(WorkingImageTest, LargePicturesOfEveryLayoutLandAsOneDrawWouldPutThem) {
  // Large enough to be drawn in bands of rows, with a height that splits unevenly; skip
  // bytes of every value, 0 among them.
  const int width = 701, height = 503;
  auto xrgb =
      harness::picture(width, height, [](int x, int y) {
        return harness::Bytes{uint8_t(x * y), uint8_t(x * 7 + y), uint8_t(y * 3), uint8_t(x ^ y)};
      })->CGImage();
  // All four bytes of a pixel are equal, so no colour exceeds its alpha and the values are valid
  // premultiplied ones; the alpha runs through 0 to 255 again and again.
  std::vector<uint8_t> translucent(size_t(width) * height * 4);
  for (size_t i = 0; i < translucent.size(); i += 4)
    translucent[i] = translucent[i + 1] = translucent[i + 2] = translucent[i + 3] = uint8_t(i / 4);
  const graphics::ImageRef sources[] = {
      xrgb, xrgb->converted(graphics::PixelLayout::RGBX8),
      xrgb->converted(graphics::PixelLayout::BGRX8), xrgb->converted(graphics::PixelLayout::RGBA16),
      graphics::Image::create(width, height, graphics::PixelLayout::RGBA8, size_t(width) * 4,
                              translucent)};
  for (const graphics::ImageRef& source : sources) {
    SCOPED_TRACE(int(source->layout()));
    graphics::BitmapContext* reference = CreateARGBBitmapContext(width, height);
    ASSERT_NE(reference, nullptr);
    // One draw of the whole picture is the reference that build has to match byte for byte,
    // whatever the source's layout.
    reference->drawImage(graphics::Rect(0, 0, width, height), source);
    uint8_t* expected = reference->data();
    // Gives the reference the same opaque first byte that build writes, so that whole pixels can
    // be compared.
    for (size_t i = 0; i < size_t(width) * height; ++i)
      expected[i * 4] = 255;

    image_.clear();
    ASSERT_TRUE(image_.build(graphics::NSImage::imageWithCGImage(source)));
    EXPECT_EQ(std::memcmp(image_.data, expected, size_t(width) * height * 4), 0);
    // Deleting the context does not release its pixels. They are freed separately, through the
    // pointer taken beforehand.
    delete reference;
    std::free(expected);
  }
}

TEST_F(WorkingImageTest, OnlyAPictureNothingElseHoldsLendsItsPixels) {
  const graphics::ImageRef source = harness::picture(7, 5, [](int x, int y) {
                                      return harness::Bytes{0, uint8_t(x * 30), uint8_t(y * 40), 9};
                                    })->CGImage();
  // Each call makes an image with pixels of its own, so marking them opaque cannot alter source,
  // which the last check compares against.
  auto copyOf = [&] {
    return graphics::Image::copy(7, 5, graphics::PixelLayout::XRGB8, source->bytesPerRow(),
                                 source->data());
  };
  // Held elsewhere too: copied, and the holder's pixels stay as they were.
  graphics::ImageRef shared = copyOf();
  // This second reference is what makes the picture shared: after the move below, the pixels still
  // have another holder and must be copied.
  const graphics::ImageRef holder = shared;
  ASSERT_TRUE(image_.buildAdopting(std::move(shared)));
  EXPECT_NE(image_.data, holder->data());
  EXPECT_EQ(holder->data()[0], 0);
  EXPECT_EQ(image_.data[0], 255);

  image_.clear();
  graphics::ImageRef alone = copyOf();
  // Noted before the move, after which alone can no longer be relied on to lead to the pixels.
  const uint8_t* pixels = alone->data();
  ASSERT_TRUE(image_.buildAdopting(std::move(alone)));
  EXPECT_EQ(image_.data, pixels);
  for (int i = 0; i < 7 * 5; ++i) {
    EXPECT_EQ(image_.data[i * 4], 255); // marked opaque
    // Compares only the three colour bytes, since the skip byte has gone from 0 to 255.
    EXPECT_EQ(std::memcmp(image_.data + i * 4 + 1, source->data() + i * 4 + 1, 3), 0);
  }
}

TEST_F(WorkingImageTest, SecondPreInitKeepsTheFirstImageAndSecondCleanIsHarmless) {
  ASSERT_TRUE(image_.build(harness::patch(6, 4, 10, 20, 30)));
  // Reports success although the new picture is ignored: the image is built, and it still has the
  // first picture's size and colours.
  EXPECT_TRUE(image_.build(harness::patch(9, 9, 200, 200, 200)));
  EXPECT_EQ(image_.width, 6);
  EXPECT_EQ(image_.data[1], 10);

  image_.clear();
  EXPECT_FALSE(image_.isBuilt());
  EXPECT_EQ(image_.data, nullptr);
  EXPECT_EQ(image_.preview.data, nullptr);
  EXPECT_EQ(image_.smallPreview.data, nullptr);
  EXPECT_EQ(image_.context, nullptr);
  image_.clear();
  EXPECT_EQ(image_.width, 0);
  EXPECT_EQ(image_.resultImage(0), nullptr);
}

// Reads the mirrored pixel of its row: a result written into the buffer it reads would
// show as a row folded onto itself.
class MirrorLook : public PostProcess {
public:
  // True because a pixel depends only on the source and never on a pixel rendered before it.
  bool isOrderIndependent() const override { return true; }
  pixel_t process_pixel_x(int x, int y, int) override {
    // In a row of 97 pixels, x = 0 reads column 96 and x = 96 reads column 0.
    const pixel_t s = sourcePixel(workingImage().width - 1 - x, y);
    // Mirroring twice would restore the source, so the channels are rotated as well; after two
    // runs the picture still differs from it.
    return {s.g, s.b, s.r};
  }
};

TEST_F(WorkingImageTest, ChainedRunsWriteIntoTheFormerWorkingImageNeverTheOneTheyRead) {
  auto source = harness::picture(97, 31, [](int x, int y) {
    return harness::Bytes{255, uint8_t(x * 2), uint8_t(y * 7), uint8_t(x * y)};
  });
  MirrorLook look;
  const harness::Render first = harness::renderFullSize(look, source);
  ASSERT_TRUE(first.ok());
  const uint8_t* firstResult = look.workingImage().data;
  // The working image is kept, so although the source is passed again this run reads the first
  // result.
  const harness::Render second =
      harness::render(look, source, harness::Mode::FullSize, /*keepWorkingImage=*/true);
  ASSERT_TRUE(second.ok());
  EXPECT_NE(look.workingImage().data, firstResult);
  const uint8_t* secondResult = look.workingImage().data;
  // A third run takes the buffer the first result lived in.
  ASSERT_TRUE(harness::render(look, source, harness::Mode::FullSize, true).ok());
  // Two buffers take turns: each run writes into the one that the previous run had read from.
  EXPECT_EQ(look.workingImage().data, firstResult);
  EXPECT_NE(look.workingImage().data, secondResult);

  // Rebuilds the first result as a separate picture and renders it from a fresh start. The chained
  // run must give the same bytes, which it could not if it had overwritten its own input.
  const auto fromFirst = harness::picture(97, 31, [&](int x, int y) { return first.at(x, y); });
  const harness::Render expected = harness::renderFullSize(look, fromFirst);
  ASSERT_TRUE(expected.ok());
  EXPECT_TRUE(second.bytes == expected.bytes);
}

TEST_F(WorkingImageTest, PreInitWithoutAnImageBuildsNothing) {
  EXPECT_FALSE(image_.build(nullptr));
  EXPECT_FALSE(image_.isBuilt());
  EXPECT_EQ(image_.data, nullptr);
}

TEST_F(WorkingImageTest, AdoptingThePreviewMovesItIntoTheWorkingImage) {
  image_.setPreviewQuality(1);
  ASSERT_TRUE(image_.build(harness::patch(1700, 1300, 1, 2, 3)));
  uint8_t* preview = image_.preview.data;
  // Fills the preview with a value the source does not have, so its pixels can be recognised after
  // the move.
  std::memset(preview, 9, size_t(image_.preview.width) * image_.preview.height * 4);
  ASSERT_TRUE(image_.adopt(image_.preview.data));
  EXPECT_EQ(image_.data, preview);
  EXPECT_EQ(image_.preview.data, nullptr);
  // The image takes over the preview's dimensions: 1700 × 1300 at step 2 is 850 × 650.
  EXPECT_EQ(image_.width, 850);
  EXPECT_EQ(image_.height, 650);
  EXPECT_EQ(image_.bytesPerRow, 850 * 4);

  // Type 1 now falls back to the working image, at the preview's size.
  auto image = image_.resultImage(1);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), (graphics::Size{850, 650}));
  EXPECT_EQ(image->CGImage()->row(0)[1], 9);
  EXPECT_FALSE(image_.adopt(image_.preview.data)); // nothing left to adopt
  EXPECT_EQ(image_.data, preview);
}

TEST_F(WorkingImageTest, ResultImagesHaveTheSizeOfTheirBuffer) {
  image_.setPreviewQuality(1);
  ASSERT_TRUE(image_.build(harness::patch(4000, 3000, 1, 2, 3)));
  // Type 0 is the full-size buffer, 1 the preview and 2 the small preview; an unknown type such as
  // 5 gives the full size.
  const std::pair<int, graphics::Size> cases[] = {
      {0, {4000, 3000}}, {1, {800, 600}}, {2, {572, 429}}, {5, {4000, 3000}}};
  for (const auto& [type, size] : cases) {
    auto image = image_.resultImage(type);
    ASSERT_TRUE(image) << type;
    EXPECT_EQ(image->size(), size) << type;
  }
}

TEST_F(WorkingImageTest, AFullSizeBufferReplacesTheWorkingImage) {
  ASSERT_TRUE(image_.build(harness::patch(8, 5, 1, 2, 3)));
  EXPECT_FALSE(image_.adopt(nullptr));
  // Sized for the present 8 × 5 image at four bytes a pixel. Once adopt succeeds the buffer
  // belongs to the image, so the test does not free it.
  auto* buffer = static_cast<uint8_t*>(std::malloc(8 * 5 * 4));
  std::memset(buffer, 77, 8 * 5 * 4);
  ASSERT_TRUE(image_.adopt(buffer));
  EXPECT_EQ(image_.data, buffer);
  EXPECT_EQ(image_.context->data(), buffer);
  EXPECT_EQ(image_.width, 8);
  // Byte 31 of row 4 is the last byte of the buffer, so the image covers all of it.
  EXPECT_EQ(image_.resultImage(0)->CGImage()->row(4)[31], 77);
}

TEST_F(WorkingImageTest, HistogramFindsTheEndsOfTheLuminanceRange) {
  // 12 dark pixels (bin 30), 4 bright ones (bin 200, too few to count), 20 mid-grey.
  auto source = harness::picture(6, 6, [](int x, int y) {
    const int n = y * 6 + x;
    const uint8_t v = n < 12 ? 30 : n < 16 ? 200 : 120;
    return harness::Bytes{255, v, v, v};
  });
  PostProcess look;
  look.build_histogram_table(source);
  EXPECT_EQ(look.workingImage().histogram[30], 12u);
  EXPECT_EQ(look.workingImage().histogram[200], 4u);
  EXPECT_EQ(look.get_histogramm_auto_low(), 30);
  // The four pixels in bin 200 are passed over, which leaves the mid-grey as the upper end.
  EXPECT_EQ(look.get_histogramm_auto_high(), 120);

  uint8_t pixels[] = {255, 30, 30, 30, 255, 120, 120, 120, 255, 200, 100, 50};
  // Each pixel is scaled by one factor for its three channels, which keeps their proportions. In
  // the last pixel 100 and 50 become 204 and 102, a factor of 2.04; 200 would become 408 and stops
  // at 255. The pixel at the low end goes to 0.
  look.adjust_image_histogramm(pixels, 3, 1, 30, 120);
  EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 12),
            (std::vector<uint8_t>{255, 0, 0, 0, 255, 253, 253, 253, 255, 255, 204, 102}));
}

TEST(BitmapContextCreation, MakesZeroedSkipOrAlphaContextsAndReportsFailures) {
  std::unique_ptr<graphics::BitmapContext> skip(CreateARGBBitmapContext(3, 2));
  ASSERT_TRUE(skip);
  EXPECT_EQ(skip->layout(), graphics::PixelLayout::XRGB8);
  // Three pixels of four bytes with no padding, which makes 24 bytes for the two rows checked
  // below.
  EXPECT_EQ(skip->bytesPerRow(), 12u);
  EXPECT_EQ(std::vector<uint8_t>(skip->data(), skip->data() + 24), std::vector<uint8_t>(24, 0));
  std::unique_ptr<graphics::BitmapContext> alpha(CreateARGBBitmapContextAlphaSkip(3, 2, 0));
  ASSERT_TRUE(alpha);
  EXPECT_EQ(alpha->layout(), graphics::PixelLayout::ARGB8);
  // The unique_ptrs delete only the contexts, so the pixels are freed here, while data() can still
  // be asked for them.
  std::free(skip->data());
  std::free(alpha->data());

  testing::internal::CaptureStderr();
  // A width of zero yields null and a message on stderr, so callers have to check the pointer
  // before they draw.
  EXPECT_EQ(CreateARGBBitmapContext(0, 5), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Context not created!");
}

} // namespace
