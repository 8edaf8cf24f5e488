#include "appkit/AppKitTestSupport.h"

#include "app/HistogramSlider.h"
#include "app/HistogramTables.h"
#include "app/HistogramView.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include <cstdint>
#include <random>
#include <vector>

namespace app {
namespace {

using graphics::Image;
using graphics::PixelLayout;

// An X,R,G,B image whose pixel (x, y) is colour(x, y).
template <typename Colour> graphics::ImageRef xrgbImage(int width, int height, Colour colour) {
  std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const auto [r, g, b] = colour(x, y);
      std::uint8_t* p = &pixels[(std::size_t(y) * width + x) * 4];
      p[0] = 255;
      p[1] = r;
      p[2] = g;
      p[3] = b;
    }
  return Image::create(width, height, PixelLayout::XRGB8, std::size_t(width) * 4,
                       std::move(pixels));
}

struct RGB {
  std::uint8_t r, g, b;
};

// The bins that hold something, as (bin, count) pairs.
std::vector<std::pair<int, std::uint64_t>> filled(const HistogramTables::Table& table) {
  std::vector<std::pair<int, std::uint64_t>> bins;
  for (int bin = 0; bin < 256; ++bin)
    if (table[std::size_t(bin)] != 0) bins.emplace_back(bin, table[std::size_t(bin)]);
  return bins;
}

using Bins = std::vector<std::pair<int, std::uint64_t>>;

TEST(HistogramTablesTest, TwoColourImageFillsTwoBinsPerTableUpToTheCap) {
  // 64 × 32 = 2048 pixels: the cap is 5 × 2048 / 256 = 40, below each colour's 1024.
  const auto image = xrgbImage(64, 32, [](int x, int) {
    return x < 32 ? RGB{0, 0, 0} : RGB{200, 100, 50};
  });
  ASSERT_TRUE(image);
  const HistogramTables tables = HistogramTables::build(*image);
  // 0.3 × 200 + 0.59 × 100 + 0.11 × 50 = 124.5, truncated.
  EXPECT_EQ(filled(tables.luminance), (Bins{{0, 40}, {124, 40}}));
  EXPECT_EQ(filled(tables.red), (Bins{{0, 40}, {200, 40}}));
  EXPECT_EQ(filled(tables.green), (Bins{{0, 40}, {100, 40}}));
  EXPECT_EQ(filled(tables.blue), (Bins{{0, 40}, {50, 40}}));
}

TEST(HistogramTablesTest, OneColourPhotoHoldsTheCapNotThePixelCount) {
  const auto image = xrgbImage(100, 80, [](int, int) { return RGB{255, 255, 255}; });
  const HistogramTables tables = HistogramTables::build(*image);
  const std::uint64_t cap = 5 * 8000 / 256;
  EXPECT_EQ(filled(tables.red), (Bins{{255, cap}}));
  EXPECT_EQ(filled(tables.green), (Bins{{255, cap}}));
  EXPECT_EQ(filled(tables.blue), (Bins{{255, cap}}));
  ASSERT_EQ(filled(tables.luminance).size(), 1u);
  EXPECT_GE(filled(tables.luminance)[0].first, 254); // single-precision weights
  // A tiny image still shows its tones: the cap is at least one pixel.
  EXPECT_EQ(HistogramTables::capForSize(2, 2), 1u);
  EXPECT_EQ(HistogramTables::capForSize(6000, 4000), 468750u);
}

TEST(HistogramTablesTest, RampCountsEveryLevelOnceAColumn) {
  // Column x is grey x: 64 pixels in every bin, well below the cap of 320.
  const auto image = xrgbImage(256, 64, [](int x, int) {
    return RGB{std::uint8_t(x), std::uint8_t(x), std::uint8_t(x)};
  });
  const HistogramTables tables = HistogramTables::build(*image);
  std::uint64_t luminanceTotal = 0;
  for (int bin = 0; bin < 256; ++bin) {
    EXPECT_EQ(tables.red[std::size_t(bin)], 64u) << bin;
    EXPECT_EQ(tables.green[std::size_t(bin)], 64u) << bin;
    EXPECT_EQ(tables.blue[std::size_t(bin)], 64u) << bin;
    luminanceTotal += tables.luminance[std::size_t(bin)];
    // Grey v weighs v in luminance, give or take the truncation of a float sum.
    const std::uint8_t bin8 =
        HistogramTables::luminanceBin(std::uint8_t(bin), std::uint8_t(bin), std::uint8_t(bin));
    EXPECT_LE(std::abs(int(bin8) - bin), 1) << bin;
  }
  EXPECT_EQ(luminanceTotal, 256u * 64u);
}

TEST(HistogramTablesTest, EveryPixelLayoutCountsTheSameColours) {
  const auto xrgb = xrgbImage(40, 40, [](int x, int y) {
    return RGB{std::uint8_t(x * 6), std::uint8_t(y * 6), std::uint8_t((x + y) * 3)};
  });
  const HistogramTables expected = HistogramTables::build(*xrgb);
  for (PixelLayout layout : {PixelLayout::RGBA8, PixelLayout::BGRX8, PixelLayout::RGBX8,
                             PixelLayout::ARGB8, PixelLayout::RGBA16, PixelLayout::RGBAFloat}) {
    const auto other = xrgb->converted(layout);
    ASSERT_TRUE(other) << int(layout);
    const HistogramTables tables = HistogramTables::build(*other);
    EXPECT_EQ(tables.red, expected.red) << int(layout);
    EXPECT_EQ(tables.green, expected.green) << int(layout);
    EXPECT_EQ(tables.blue, expected.blue) << int(layout);
    EXPECT_EQ(tables.luminance, expected.luminance) << int(layout);
  }
}

TEST(HistogramTablesTest, LargePhotoCountedInBandsMatchesAPlainCount) {
  // 2000 × 1500 pixels of noise: counted in several bands; the cap (58593) is not reached.
  std::mt19937 random(7);
  std::vector<std::uint8_t> pixels(2000u * 1500u * 4u);
  for (std::uint8_t& byte : pixels)
    byte = std::uint8_t(random());
  const auto image = Image::create(2000, 1500, PixelLayout::RGBX8, 8000, pixels);
  ASSERT_TRUE(image);
  HistogramTables plain;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    ++plain.red[pixels[i]];
    ++plain.green[pixels[i + 1]];
    ++plain.blue[pixels[i + 2]];
    ++plain.luminance[HistogramTables::luminanceBin(pixels[i], pixels[i + 1], pixels[i + 2])];
  }
  const HistogramTables tables = HistogramTables::build(*image);
  EXPECT_EQ(tables.red, plain.red);
  EXPECT_EQ(tables.green, plain.green);
  EXPECT_EQ(tables.blue, plain.blue);
  EXPECT_EQ(tables.luminance, plain.luminance);
}

// A flat 24-megapixel photo fills one bin up to the cap for its size (how fast is
// bench/undo-response's to say).
TEST(HistogramTablesTest, AFlatTwentyFourMegapixelPhotoFillsOneBinToItsCap) {
  const auto image = Image::create(6000, 4000, PixelLayout::XRGB8, 24000,
                                   std::vector<std::uint8_t>(6000u * 4000u * 4u, 128));
  ASSERT_TRUE(image);
  const HistogramTables tables = HistogramTables::build(*image);
  EXPECT_EQ(tables.red[128], HistogramTables::capForSize(6000, 4000));
}

// ---- the view
// ------------------------------------------------------------------------------------

TEST(HistogramViewTest, ScaleIgnoresPureBlackAndNeedsTwoBins) {
  HistogramView::Counts red(256, 0), green(256, 0), blue(256, 0);
  red[0] = 100000;
  red[10] = 30;
  green[200] = 70;
  blue[255] = 50;
  EXPECT_EQ(HistogramView::histogramScale(red, green, blue, 256), 70u);
  EXPECT_EQ(HistogramView::histogramScale(red, green, blue, 200), 30u); // bins 1 to 199
  EXPECT_EQ(HistogramView::histogramScale(red, green, blue, 1), 0u);
  EXPECT_EQ(HistogramView::histogramScale({}, {}, {}, 256), 0u);
}

TEST(HistogramViewTest, CurvesRiseFromTheBottomAndBlueCoversTheOthers) {
  HistogramView view(appkit::Rect(0, 0, 255, 100));
  HistogramView::Counts low(256, 0), high(256, 0);
  for (int bin = 1; bin < 256; ++bin)
    high[std::size_t(bin)] = bin < 128 ? 0 : 50;
  low[0] = 1000000; // far beyond the scale: its point leaves the view
  high[0] = 1000000;
  view.setRedHistogram(high);
  view.setGreenHistogram(high);
  view.setBlueHistogram(high);
  EXPECT_TRUE(view.needsDisplay());
  view.setHistogram(HistogramView::Counts(256, 1));
  const QImage picture = view.grab().toImage();
  // The right half is filled to the top in blue (drawn last, opaque).
  EXPECT_EQ(appkit::testing::pixelYUp(picture, 200, 95).rgb(), qRgb(17, 87, 132));
  EXPECT_EQ(appkit::testing::pixelYUp(picture, 200, 5).rgb(), qRgb(17, 87, 132));
  // The left half holds nothing above its baseline (bin 0 only peaks at the left edge).
  EXPECT_NE(appkit::testing::pixelYUp(picture, 60, 50).rgb(), qRgb(17, 87, 132));
}

TEST(HistogramViewTest, OverlayPositionsAreStoredWithinTheirLimits) {
  HistogramView view(appkit::Rect(0, 0, 100, 50));
  view.setOverlayForLeftPosition(-10, 400);
  EXPECT_EQ(view.overlayLeftPosition(), 5);
  EXPECT_EQ(view.overlayRightPosition(), 294);
  view.setOverlayForLeftPosition(300, 10);
  EXPECT_EQ(view.overlayLeftPosition(), 254);
  EXPECT_EQ(view.overlayRightPosition(), 45);
}

TEST(HistogramSliderTest, FramedHistogramWithoutThumbs) {
  HistogramSlider slider(appkit::Rect(20, 445, 300, 130));
  EXPECT_TRUE(slider.buttons().empty());
  ASSERT_TRUE(slider.histogram_view());
  EXPECT_EQ(slider.histogram_view()->frame(), appkit::Rect(12, 4, 276, 122));
  ASSERT_TRUE(slider.frameImageView()->image());
  EXPECT_EQ(slider.frameImageView()->image()->size(), (appkit::Size{284, 130}));
  // The frame image view lies over the curves.
  EXPECT_EQ(slider.subviews().back(), slider.frameImageView());
  EXPECT_EQ(slider.range_min(), 0);
  EXPECT_EQ(slider.range_max(), 255);
}

TEST(HistogramSliderTest, PlacingABoundMovesTheClippedRangeMarker) {
  HistogramSlider slider(appkit::Rect(0, 0, 300, 130));
  slider.setValue(200, 1, false);
  EXPECT_EQ(slider.histogram_view()->overlayLeftPosition(), 5);
  EXPECT_EQ(slider.histogram_view()->overlayRightPosition(), 200);
  // The display-only slider holds no high bound (it reads as -1): the low bound is pushed
  // below it, and the marker keeps its 40 points within its limits.
  slider.setValue(150, 0, false);
  EXPECT_EQ(slider.histogram_view()->overlayLeftPosition(), 5);
  EXPECT_EQ(slider.histogram_view()->overlayRightPosition(), 45);
}

} // namespace
} // namespace app
