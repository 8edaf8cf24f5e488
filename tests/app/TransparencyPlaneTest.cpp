#include "engine/TransparencyPlane.h"
#include "kernels/NSImageAdditional.h"
#include "platform/graphics/NSImage.h"

#include <gtest/gtest.h>

namespace {

using graphics::PixelLayout;

// A 3 × 2 picture whose pixels are half transparent, each alpha its own, red showing it too.
graphics::ImageRef stripOfAlphas(std::vector<uint8_t>* alphas) {
  *alphas = {0, 40, 80, 120, 160, 200};
  std::vector<uint8_t> pixels;
  for (uint8_t a : *alphas)
    pixels.insert(pixels.end(), {a, 0, 0, a}); // premultiplied: red 255 at alpha a
  return graphics::Image::create(3, 2, PixelLayout::RGBA8, 12, std::move(pixels));
}

std::vector<uint8_t> alphasOf(const graphics::Image& image) {
  auto rgba = image.converted(PixelLayout::RGBA8);
  std::vector<uint8_t> alphas;
  for (int y = 0; y < rgba->height(); ++y)
    for (int x = 0; x < rgba->width(); ++x)
      alphas.push_back(rgba->row(y)[x * 4 + 3]);
  return alphas;
}

// The transparency is turned with the photo, whichever way it stands, and goes back onto a
// result of the upright size only.
TEST(TransparencyPlaneTest, FollowsThePhotoUprightAndFitsOnlyItsSize) {
  std::vector<uint8_t> alphas;
  const graphics::ImageRef strip = stripOfAlphas(&alphas);
  for (int orientation : {1, 3, 6, 8}) {
    SCOPED_TRACE(orientation);
    auto plane = TransparencyPlane::of(strip, orientation);
    ASSERT_TRUE(plane);
    // Where each alpha lands: the same turning of a picture whose grey is that alpha.
    std::vector<uint8_t> grey;
    for (uint8_t a : alphas)
      grey.insert(grey.end(), {a, a, a, 255});
    graphics::NSImage turned;
    ASSERT_TRUE(NSImageAdditional::initWithCGImageOrientation(
        turned, graphics::Image::create(3, 2, PixelLayout::RGBX8, 12, std::move(grey)),
        orientation));
    const graphics::ImageRef expected = turned.representations().front();
    const int w = expected->width(), h = expected->height();
    std::vector<uint8_t> white(size_t(w) * size_t(h) * 4, 255);
    const graphics::ImageRef result =
        graphics::Image::create(w, h, PixelLayout::RGBX8, size_t(w) * 4, std::move(white));
    const graphics::ImageRef carried = plane->carriedOnto(result);
    ASSERT_NE(carried, result);
    auto reference = expected->converted(PixelLayout::RGBA8);
    std::vector<uint8_t> where;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        where.push_back(reference->row(y)[x * 4]);
    EXPECT_EQ(alphasOf(*carried), where);
    // A crop or a reduction leaves nothing to match: the result goes as it is.
    std::vector<uint8_t> other(4 * 4 * 4, 255);
    const graphics::ImageRef cropped =
        graphics::Image::create(4, 4, PixelLayout::RGBX8, 16, std::move(other));
    EXPECT_EQ(plane->carriedOnto(cropped), cropped);
  }
  std::vector<uint8_t> opaque(3 * 2 * 4, 255);
  EXPECT_FALSE(TransparencyPlane::of(
      graphics::Image::create(3, 2, PixelLayout::RGBA8, 12, std::move(opaque)), 1));
}

} // namespace
