/*
 * Checks affine transforms and cropping on small bitmaps whose results can be worked out by hand,
 * then on one large picture. Image coordinates have y pointing up, while bitmap bytes and rendered
 * bytes run from the top row down, so expected values are listed top row first. Transforms are
 * tested on two kinds of source, one that can be read pixel by pixel and one that can only render
 * regions, and both must give the same bytes.
 */
#include "CoreImageFixtures.h"

#include "platform/coreimage/CIFilter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace coreimage;
using namespace coreimage_test;
using graphics::AffineTransform;
using graphics::Rect;

namespace {

// Gray8 bitmap given top row first, as it lies in memory.
CIImageRef grey(int width, int height, std::vector<uint8_t> topRowFirst) {
  return CIImage::imageWithCGImage(
      bitmap(width, height, PixelLayout::Gray8, std::move(topRowFirst)));
}

// The same pixels without single-pixel access, so transforms take the region path.
CIImageRef regionOnly(const CIImageRef& image) {
  // The lambda holds its own reference to the image, which keeps the source alive as long as the
  // wrapper.
  return CIImage::imageWithExtent(
      image->extent(), [image](const PixelRect& r, float* rgba) { image->render(r, rgba); });
}

// Compares edges with a small tolerance, because sums such as 0.4 + 1.2 need not be exact in
// floating point.
bool nearlyEqual(const Rect& a, const Rect& b) {
  auto near = [](double u, double v) { return std::fabs(u - v) < 1e-9; };
  return near(a.minX(), b.minX()) && near(a.minY(), b.minY()) && near(a.maxX(), b.maxX()) &&
         near(a.maxY(), b.maxY());
}

CIImageRef transformed(const CIImageRef& image, const AffineTransform& t) {
  auto filter = CIFilter::filterWithName("CIAffineTransform");
  filter->setValue("inputImage", image);
  filter->setValue("inputTransform", t);
  return filter->outputImage();
}

} // namespace

TEST(AffineTransform, ResamplesWithYUp) {
  struct Case {
    const char* what;
    CIImageRef source;
    AffineTransform transform;
    Rect rendered;
    std::vector<uint8_t> expectedTopRowFirst;
  };
  const auto square = grey(2, 2, {10, 20, 30, 40});
  const auto column = grey(1, 2, {255, 0});
  const auto row = grey(4, 1, {0, 100, 200, 250});
  const auto wide = grey(3, 2, {1, 2, 3, 4, 5, 6});
  // Output pixel centres are mapped back into the source. In the vertical stretch, the centre at y
  // 1.5 maps to 0.75, a quarter of the way from the lower centre (0.5) to the upper (1.5), giving
  // 255 / 4 = 63.75, stored as 64. Centres mapped beyond the outer source centres take the edge
  // value, hence 255 and 0 at the ends. Halving gives (0 + 100) / 2 = 50 and (200 + 250) / 2 =
  // 225.
  const std::vector<Case> cases = {
      {"whole-pixel translation moves up and right",
       square,
       AffineTransform::makeTranslation(1, 1),
       Rect(0, 0, 3, 3),
       {0, 10, 20, 0, 30, 40, 0, 0, 0}},
      {"vertical stretch interpolates, edges keep their value",
       column,
       AffineTransform::makeScale(1, 2),
       Rect(0, 0, 1, 4),
       {255, 191, 64, 0}},
      {"halving averages pairs",
       row,
       AffineTransform::makeScale(0.5, 1),
       Rect(0, 0, 2, 1),
       {50, 225}},
      {"quarter turn is counter-clockwise",
       wide,
       AffineTransform::makeRotation(M_PI / 2),
       Rect(-2, 0, 2, 3),
       {3, 6, 2, 5, 1, 4}},
  };
  for (const Case& c : cases) {
    for (const CIImageRef& source : {c.source, regionOnly(c.source)}) {
      EXPECT_EQ(renderBytes(transformed(source, c.transform), c.rendered, PixelLayout::Gray8),
                c.expectedTopRowFirst)
          << c.what << (source->hasPixelReader() ? "" : " (region path)");
    }
  }
}

TEST(AffineTransform, ExtentIdentityAndSingularTransforms) {
  const auto image = grey(3, 2, {1, 2, 3, 4, 5, 6});
  // The identity must hand back the same image object, not an equal copy.
  EXPECT_EQ(image->imageByApplyingTransform(AffineTransform::identity()), image);
  // The translation applies before the scale, so the origin lands at (1 * 2, 1 * 3) and the 3 by 2
  // size becomes 6 by 6.
  EXPECT_EQ(transformed(image, AffineTransform::makeScale(2, 3).translated(1, 1))->extent(),
            Rect(2, 3, 6, 6));
  // A zero scale cannot be inverted; the result is still an image, with an empty extent.
  EXPECT_TRUE(transformed(image, AffineTransform::makeScale(0, 1))->extent().isEmpty());
}

TEST(Crop, KeepsOnlyPixelsCentredInTheRectangle) {
  // XRGB8 keeps its colours at the same byte offsets as ARGB8, so one index serves both buffers
  // below, and its opaque pixels make alpha show what was kept.
  const auto source = noise(4, 3, PixelLayout::XRGB8, 21);
  const auto image = CIImage::imageWithCGImage(source);
  const auto sourceBytes = bytesOf(source);
  struct Case {
    const char* what;
    CIValue rectangle;
    Rect extent;
    PixelRect kept;
  };
  // In the fractional case the span is 0.4 to 1.6: the centres 0.5 and 1.5 fall inside, so columns
  // 0 and 1 are kept whole, yet the extent stays fractional.
  const std::vector<Case> cases = {
      {"rectangle", Rect(1, 1, 2, 1), Rect(1, 1, 2, 1), {1, 1, 2, 1}},
      {"vector", CIVector{1, 1, 2, 1}, Rect(1, 1, 2, 1), {1, 1, 2, 1}},
      {"fractional edges round to nearest",
       Rect(0.4, 0, 1.2, 1),
       Rect(0.4, 0, 1.2, 1),
       {0, 0, 2, 1}},
      {"larger than the image", Rect(-5, -5, 50, 50), Rect(0, 0, 4, 3), {0, 0, 4, 3}},
      {"disjoint", Rect(10, 10, 1, 1), Rect(), {}},
  };
  for (const Case& c : cases) {
    auto filter = CIFilter::filterWithName("CICrop");
    filter->setValue("inputImage", image);
    ASSERT_TRUE(filter->setValue("inputRectangle", c.rectangle)) << c.what;
    const CIImageRef out = filter->outputImage();
    EXPECT_TRUE(nearlyEqual(out->extent(), c.extent)) << c.what;
    // Renders the full image area and not just the crop, so pixels that should have gone are
    // checked too.
    const auto bytes = renderBytes(out, Rect(0, 0, 4, 3), PixelLayout::ARGB8);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 4; ++x) {
        const size_t i = (size_t(2 - y) * 4 + x) * 4; // memory rows run top down
        const bool kept = c.kept.contains(x, y);
        EXPECT_EQ(bytes[i], kept ? 255 : 0) << c.what << " at " << x << "," << y;
        EXPECT_EQ(bytes[i + 1], kept ? sourceBytes[i + 1] : 0) << c.what;
      }
    }
  }
}

TEST(AffineTransform, StrongDownscaleOfAComputedImageMatchesPixelAccess) {
  const auto photo = CIImage::imageWithCGImage(noise(3000, 2000, PixelLayout::Gray8, 23));
  // At a scale of 0.01 each output pixel stands for about 100 by 100 source pixels, so the region
  // path has to read far more than it writes.
  const auto scale = AffineTransform::makeScale(0.01, 0.01).rotated(0.2);
  const Rect bounds = photo->imageByApplyingTransform(scale)->extent();
  const auto direct =
      renderBytes(photo->imageByApplyingTransform(scale), bounds, PixelLayout::Gray8);
  // A failed render yields no bytes, and two failures would compare equal below.
  ASSERT_FALSE(direct.empty());
  EXPECT_EQ(
      renderBytes(regionOnly(photo)->imageByApplyingTransform(scale), bounds, PixelLayout::Gray8),
      direct);
}
