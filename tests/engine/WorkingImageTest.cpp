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
  void SetUp() override { PostProcess::global_clean(); }
  void TearDown() override { PostProcess::global_clean(); }
};

TEST_F(WorkingImageTest, PreviewStepsAndSizesFollowTheQualityAndTheShape) {
  struct Case {
    int width, height, quality;
    int step, previewW, previewH;
    int smallStep, smallW, smallH;
  };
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
    harness::PreviewQuality quality(c.quality);
    PostProcess::global_clean();
    ASSERT_TRUE(PostProcess::global_pre_init(harness::patch(c.width, c.height, 1, 2, 3)));
    EXPECT_EQ(g_width, c.width);
    EXPECT_EQ(g_height, c.height);
    EXPECT_EQ(g_bypr, 4 * c.width);
    EXPECT_EQ(g_preview_step_x, c.step);
    EXPECT_EQ(g_preview_step_y, c.step);
    EXPECT_EQ(g_preview_w, c.previewW);
    EXPECT_EQ(g_preview_h, c.previewH);
    EXPECT_EQ(g_small_preview_step_x, c.smallStep);
    EXPECT_EQ(g_small_preview_w, c.smallW);
    EXPECT_EQ(g_small_preview_h, c.smallH);
  }
}

TEST_F(WorkingImageTest, PreviewTargetSizeFollowsTheQuality) {
  const std::pair<int, graphics::Size> cases[] = {
      {0, {640, 480}}, {1, {800, 600}}, {2, {1024, 768}}, {-1, {800, 600}}, {3, {800, 600}}};
  for (const auto& [q, size] : cases) {
    harness::PreviewQuality quality(q);
    EXPECT_EQ(PostProcess::getPreviewSize(), size) << q;
  }
}

TEST_F(WorkingImageTest, HoldsThePicturesPixelsWithAnOpaqueSkipByte) {
  // Skip bytes of 0 in the source must not reach the working image: the pixel path
  // would render those pixels black.
  auto source = harness::picture(5, 3, [](int x, int y) {
    return harness::Bytes{0, uint8_t(x * 40), uint8_t(y * 50), 7};
  });
  ASSERT_TRUE(PostProcess::global_pre_init(source));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const uint8_t* p = gp_data + (y * 5 + x) * 4;
      EXPECT_EQ((harness::Bytes{p[0], p[1], p[2], p[3]}),
                (harness::Bytes{255, uint8_t(x * 40), uint8_t(y * 50), 7}))
          << x << "," << y;
    }
}

TEST_F(WorkingImageTest, LargePicturesOfEveryLayoutLandAsOneDrawWouldPutThem) {
  // Large enough to be drawn in bands of rows, with a height that splits unevenly.
  const int width = 701, height = 503;
  auto xrgb = harness::picture(width, height, [](int x, int y) {
                return harness::Bytes{255, uint8_t(x * 7 + y), uint8_t(y * 3), uint8_t(x ^ y)};
              })->CGImage();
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
    reference->drawImage(graphics::Rect(0, 0, width, height), source);
    uint8_t* expected = reference->data();
    for (size_t i = 0; i < size_t(width) * height; ++i)
      expected[i * 4] = 255;

    PostProcess::global_clean();
    ASSERT_TRUE(PostProcess::global_pre_init(graphics::NSImage::imageWithCGImage(source)));
    EXPECT_EQ(std::memcmp(gp_data, expected, size_t(width) * height * 4), 0);
    delete reference;
    std::free(expected);
  }
}

TEST_F(WorkingImageTest, OnlyAPictureNothingElseHoldsLendsItsPixels) {
  const graphics::ImageRef source = harness::picture(7, 5, [](int x, int y) {
                                      return harness::Bytes{0, uint8_t(x * 30), uint8_t(y * 40), 9};
                                    })->CGImage();
  auto copyOf = [&] {
    return graphics::Image::copy(7, 5, graphics::PixelLayout::XRGB8, source->bytesPerRow(),
                                 source->data());
  };
  // Held elsewhere too: copied, and the holder's pixels stay as they were.
  graphics::ImageRef shared = copyOf();
  const graphics::ImageRef holder = shared;
  ASSERT_TRUE(PostProcess::global_pre_init_adopting(std::move(shared)));
  EXPECT_NE(gp_data, holder->data());
  EXPECT_EQ(holder->data()[0], 0);
  EXPECT_EQ(gp_data[0], 255);

  PostProcess::global_clean();
  graphics::ImageRef alone = copyOf();
  const uint8_t* pixels = alone->data();
  ASSERT_TRUE(PostProcess::global_pre_init_adopting(std::move(alone)));
  EXPECT_EQ(gp_data, pixels);
  for (int i = 0; i < 7 * 5; ++i) {
    EXPECT_EQ(gp_data[i * 4], 255); // marked opaque
    EXPECT_EQ(std::memcmp(gp_data + i * 4 + 1, source->data() + i * 4 + 1, 3), 0);
  }
}

TEST_F(WorkingImageTest, SecondPreInitKeepsTheFirstImageAndSecondCleanIsHarmless) {
  ASSERT_TRUE(PostProcess::global_pre_init(harness::patch(6, 4, 10, 20, 30)));
  EXPECT_TRUE(PostProcess::global_pre_init(harness::patch(9, 9, 200, 200, 200)));
  EXPECT_EQ(g_width, 6);
  EXPECT_EQ(gp_data[1], 10);

  PostProcess::global_clean();
  EXPECT_FALSE(g_global_pre_inited);
  EXPECT_EQ(gp_data, nullptr);
  EXPECT_EQ(gp_preview_buf, nullptr);
  EXPECT_EQ(gp_small_preview_buf, nullptr);
  EXPECT_EQ(g_cgctx, nullptr);
  PostProcess::global_clean();
  EXPECT_EQ(g_width, 6); // sizes keep their values until the next build
  EXPECT_EQ(PostProcess::resultImageFromCurrentDataType(0), nullptr);
}

// Reads the mirrored pixel of its row: a result written into the buffer it reads would
// show as a row folded onto itself.
class MirrorLook : public PostProcess {
public:
  bool isOrderIndependent() const override { return true; }
  pixel_t process_pixel_x(int x, int y, int) override {
    const pixel_t s = sourcePixel(g_width - 1 - x, y);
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
  const uint8_t* firstResult = gp_data;
  const harness::Render second =
      harness::render(look, source, harness::Mode::FullSize, /*keepWorkingImage=*/true);
  ASSERT_TRUE(second.ok());
  EXPECT_NE(gp_data, firstResult);
  const uint8_t* secondResult = gp_data;
  // A third run takes the buffer the first result lived in.
  ASSERT_TRUE(harness::render(look, source, harness::Mode::FullSize, true).ok());
  EXPECT_EQ(gp_data, firstResult);
  EXPECT_NE(gp_data, secondResult);

  const auto fromFirst = harness::picture(97, 31, [&](int x, int y) { return first.at(x, y); });
  const harness::Render expected = harness::renderFullSize(look, fromFirst);
  ASSERT_TRUE(expected.ok());
  EXPECT_TRUE(second.bytes == expected.bytes);
}

TEST_F(WorkingImageTest, PreInitWithoutAnImageBuildsNothing) {
  EXPECT_FALSE(PostProcess::global_pre_init(nullptr));
  EXPECT_FALSE(g_global_pre_inited);
  EXPECT_EQ(gp_data, nullptr);
}

TEST_F(WorkingImageTest, AdoptingThePreviewMovesItIntoTheWorkingImage) {
  harness::PreviewQuality quality(1);
  ASSERT_TRUE(PostProcess::global_pre_init(harness::patch(1700, 1300, 1, 2, 3)));
  uint8_t* preview = gp_preview_buf;
  std::memset(preview, 9, size_t(g_preview_w) * g_preview_h * 4);
  ASSERT_TRUE(PostProcess::updateContextForPreviewData());
  EXPECT_EQ(gp_data, preview);
  EXPECT_EQ(gp_preview_buf, nullptr);
  EXPECT_EQ(g_width, 850);
  EXPECT_EQ(g_height, 650);
  EXPECT_EQ(g_bypr, 850 * 4);

  // Type 1 now falls back to the working image, at the preview's size.
  auto image = PostProcess::resultImageFromCurrentDataType(1);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), (graphics::Size{850, 650}));
  EXPECT_EQ(image->CGImage()->row(0)[1], 9);
  EXPECT_FALSE(PostProcess::updateContextForPreviewData()); // nothing left to adopt
  EXPECT_EQ(gp_data, preview);
}

TEST_F(WorkingImageTest, ResultImagesHaveTheSizeOfTheirBuffer) {
  harness::PreviewQuality quality(1);
  ASSERT_TRUE(PostProcess::global_pre_init(harness::patch(4000, 3000, 1, 2, 3)));
  const std::pair<int, graphics::Size> cases[] = {
      {0, {4000, 3000}}, {1, {800, 600}}, {2, {572, 429}}, {5, {4000, 3000}}};
  for (const auto& [type, size] : cases) {
    auto image = PostProcess::resultImageFromCurrentDataType(type);
    ASSERT_TRUE(image) << type;
    EXPECT_EQ(image->size(), size) << type;
  }
}

TEST_F(WorkingImageTest, AFullSizeBufferReplacesTheWorkingImage) {
  ASSERT_TRUE(PostProcess::global_pre_init(harness::patch(8, 5, 1, 2, 3)));
  EXPECT_FALSE(PostProcess::updateContextForData(nullptr));
  auto* buffer = static_cast<uint8_t*>(std::malloc(8 * 5 * 4));
  std::memset(buffer, 77, 8 * 5 * 4);
  ASSERT_TRUE(PostProcess::updateContextForData(buffer));
  EXPECT_EQ(gp_data, buffer);
  EXPECT_EQ(g_cgctx->data(), buffer);
  EXPECT_EQ(g_width, 8);
  EXPECT_EQ(PostProcess::resultImageFromCurrentDataType(0)->CGImage()->row(4)[31], 77);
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
  EXPECT_EQ(g_histogram_table[30], 12u);
  EXPECT_EQ(g_histogram_table[200], 4u);
  EXPECT_EQ(look.get_histogramm_auto_low(), 30);
  EXPECT_EQ(look.get_histogramm_auto_high(), 120);

  uint8_t pixels[] = {255, 30, 30, 30, 255, 120, 120, 120, 255, 200, 100, 50};
  look.adjust_image_histogramm(pixels, 3, 1, 30, 120);
  EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 12),
            (std::vector<uint8_t>{255, 0, 0, 0, 255, 253, 253, 253, 255, 255, 204, 102}));
}

TEST(BitmapContextCreation, MakesZeroedSkipOrAlphaContextsAndReportsFailures) {
  std::unique_ptr<graphics::BitmapContext> skip(CreateARGBBitmapContext(3, 2));
  ASSERT_TRUE(skip);
  EXPECT_EQ(skip->layout(), graphics::PixelLayout::XRGB8);
  EXPECT_EQ(skip->bytesPerRow(), 12u);
  EXPECT_EQ(std::vector<uint8_t>(skip->data(), skip->data() + 24), std::vector<uint8_t>(24, 0));
  std::unique_ptr<graphics::BitmapContext> alpha(CreateARGBBitmapContextAlphaSkip(3, 2, 0));
  ASSERT_TRUE(alpha);
  EXPECT_EQ(alpha->layout(), graphics::PixelLayout::ARGB8);
  std::free(skip->data());
  std::free(alpha->data());

  testing::internal::CaptureStderr();
  EXPECT_EQ(CreateARGBBitmapContext(0, 5), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Context not created!");
}

} // namespace
