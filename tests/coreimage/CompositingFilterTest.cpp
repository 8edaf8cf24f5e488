/*
 * Checks three filters, source-over compositing, the constant colour generator and the colour
 * matrix, and then the way filters take and reset inputs. Each test gets a filter by name, sets
 * inputs by key and renders outputImage() to bytes. Bitmap bytes are premultiplied, while the
 * generator's colour and the matrix rows are straight, and the expected numbers depend on that
 * difference.
 */
#include "CoreImageFixtures.h"

#include "platform/coreimage/CIFilter.h"

#include <gtest/gtest.h>

using namespace coreimage;
using namespace coreimage_test;
using graphics::Rect;

namespace {

// The bytes are in the memory order of the layout, and there must be exactly enough for one pixel.
CIImageRef onePixel(PixelLayout layout, std::vector<uint8_t> bytes) {
  return CIImage::imageWithCGImage(bitmap(1, 1, layout, std::move(bytes)));
}

} // namespace

TEST(SourceOverCompositing, CoverageOfTheSourceHidesTheBackground) {
  auto filter = CIFilter::filterWithName("CISourceOverCompositing");
  filter->setValue("inputImage", onePixel(PixelLayout::ARGB8, {128, 128, 0, 0}));
  filter->setValue("inputBackgroundImage",
                   CIImage::imageWithColor({0, 0, 1, 1})->imageByCroppingToRect(Rect(0, 0, 2, 1)));
  ASSERT_TRUE(filter->outputImage());
  EXPECT_EQ(filter->outputImage()->extent(), Rect(0, 0, 2, 1));
  // The source is red at alpha 128. Where it lies, 255 − 128 = 127 of the blue shows through and
  // alpha adds up to 255; the second pixel is outside the source and keeps the plain blue.
  EXPECT_EQ(renderBytes(filter->outputImage(), Rect(0, 0, 2, 1), PixelLayout::ARGB8),
            (std::vector<uint8_t>{255, 128, 0, 127, 255, 0, 0, 255}));
  // An empty value takes the input away again, and the filter goes back to having no output.
  filter->setValue("inputBackgroundImage", CIValue());
  EXPECT_EQ(filter->outputImage(), nullptr);
}

TEST(ConstantColorGenerator, InfinitePremultipliedColourDefaultingToBlack) {
  auto filter = CIFilter::filterWithName("CIConstantColorGenerator");
  ASSERT_TRUE(filter);
  EXPECT_TRUE(filter->outputImage()->isInfinite());
  // A pixel far from the origin shows that the colour has no edge.
  EXPECT_EQ(renderBytes(filter->outputImage(), Rect(-7, 90000, 1, 1), PixelLayout::ARGB8),
            (std::vector<uint8_t>{255, 0, 0, 0}));
  filter->setValue("inputColor", graphics::Color{1, 0.5, 0, 0.4});
  // Alpha is 0.4 × 255 = 102, full red becomes the same 102, and half green becomes 51.
  EXPECT_EQ(renderBytes(filter->outputImage(), Rect(-1e6, -1e6, 2, 1), PixelLayout::RGBA8),
            (std::vector<uint8_t>{102, 51, 0, 102, 102, 51, 0, 102}));
  // An infinite image has no whole-image bitmap.
  EXPECT_EQ(CIContext().createCGImage(filter->outputImage(), filter->outputImage()->extent()),
            nullptr);
}

TEST(ColorMatrix, DefaultsKeepEveryPixel) {
  // The noise varies alpha too, so taking colour to straight form and back must lose nothing.
  const auto source = noise(19, 7, PixelLayout::ARGB8, 11);
  auto filter = CIFilter::filterWithName("CIColorMatrix");
  filter->setValue("inputImage", CIImage::imageWithCGImage(source));
  EXPECT_EQ(renderBytes(filter->outputImage(), Rect(0, 0, 19, 7), PixelLayout::ARGB8),
            bytesOf(source));
}

TEST(ColorMatrix, RowsWorkOnStraightColour) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, CIVector>> vectors;
    // Premultiplied again by the new alpha. Lifting green gives (0.75 + 0.1) × 200 = 170; halving
    // alpha gives 100, and red 0.25 × 100 = 25. With alpha forced to one, 0.25 × 255 = 63.75 is
    // stored as 64.
    std::vector<uint8_t> expectedARGB;
  };
  // Source pixel: alpha 200, straight colour (0.25, 0.75, 1.0).
  const std::vector<Case> cases = {
      {"alpha to one keeps the straight colour",
       {{"inputAVector", {0, 0, 0, 0}}, {"inputBiasVector", {0, 0, 0, 1}}},
       {255, 64, 191, 255}},
      {"red and blue swapped",
       {{"inputRVector", {0, 0, 1, 0}}, {"inputBVector", {1, 0, 0, 0}}},
       {200, 200, 150, 50}},
      {"bias lifts green", {{"inputBiasVector", {0, 0.1, 0, 0}}}, {200, 50, 170, 200}},
      {"alpha halved", {{"inputAVector", {0, 0, 0, 0.5}}}, {100, 25, 75, 100}},
  };
  for (const Case& c : cases) {
    // A new filter for each case starts from the defaults, so vectors of an earlier case do not
    // carry over.
    auto filter = CIFilter::filterWithName("CIColorMatrix");
    filter->setValue("inputImage", onePixel(PixelLayout::ARGB8, {200, 50, 150, 200}));
    // A refused key would leave a default in place and blur the cause of a failure, so it stops
    // the test here.
    for (const auto& [key, vector] : c.vectors)
      ASSERT_TRUE(filter->setValue(key, vector));
    EXPECT_EQ(renderBytes(filter->outputImage(), Rect(0, 0, 1, 1), PixelLayout::ARGB8),
              c.expectedARGB)
        << c.what;
  }
}

TEST(CIFilterInputs, KeysKindsAndDefaults) {
  EXPECT_EQ(CIFilter::filterWithName("CINoSuchFilter"), nullptr);
  auto filter = CIFilter::filterWithName("CIColorMatrix");
  EXPECT_EQ(filter->name(), "CIColorMatrix");
  // The comparison covers the order of the keys as well as their names.
  EXPECT_EQ(filter->inputKeys(),
            (std::vector<std::string>{"inputImage", "inputRVector", "inputGVector", "inputBVector",
                                      "inputAVector", "inputBiasVector"}));
  EXPECT_FALSE(filter->setValue("inputRVector", 2.0));          // wrong kind
  EXPECT_FALSE(filter->setValue("inputTransform", CIVector{})); // not an input of this filter
  EXPECT_TRUE(filter->setValue("inputRVector", CIVector{0, 1, 0, 0}));
  filter->setDefaults();
  // The swapped row set just before is gone: setDefaults() put the identity row back.
  EXPECT_EQ(filter->valueForKey("inputRVector"), CIValue(CIVector{1, 0, 0, 0}));
  EXPECT_TRUE(filter->valueForKey("outputImage").isNone()); // no input image yet
}
