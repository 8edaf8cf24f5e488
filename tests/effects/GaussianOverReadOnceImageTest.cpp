#include "effects/PP_GaussianBlur.h"
#include "support/EffectHarness.h"
#include "support/LookProbe.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  int type;
  int width, height;
  double amount;
  double sharpShare;
  graphics::Point centre;
};

} // namespace

// A one-shot render lends its picture to the working image and lets the blurs render over
// it, keeping what their first pass still reads of the rows they overwrite: the bytes must be
// those of the render into a second buffer. Each picture is several blocks tall, its last
// block short, with radii from a few rows to a hundred reaching across block edges.
TEST(GaussianOverReadOnceImage, GivesTheBytesOfTheRenderIntoASecondBuffer) {
  const Case cases[] = {
      {0, 523, 431, 25.0, 0.0, {0.5, 0.5}},  // radius 13
      {0, 2150, 230, 25.0, 0.0, {0.5, 0.5}}, // radius 53: blocks of 53 rows
      // The whole half-size sharp: radius 100 beyond it, from a centre off the middle.
      {1, 523, 431, 25.0, 1.0, {0.3, 0.7}},
      {1, 523, 431, 25.0, 0.1, {0.3, 0.7}}, // radii growing with the distance
      {2, 523, 431, 25.0, 1.0, {0.5, 0.0}}, // sharp above row 215, radius 100 below
      {2, 523, 431, 18.0, 0.2, {0.5, 0.35}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + ", " + std::to_string(c.width) + " x " +
                 std::to_string(c.height) + ", share " + std::to_string(c.sharpShare));
    const auto photo = harness::grainyPhoto(c.width, c.height);
    const graphics::Image& source = *photo->CGImage();
    auto look = looktest::makeLook<PP_GaussianBlur>(c.type);
    look->param_1()->setValue(c.amount);
    if (look->param_2()) look->param_2()->setValue(c.sharpShare);
    look->setEffectCenter(c.centre);
    const auto reference = harness::renderFullSize(*look, photo);
    ASSERT_TRUE(reference.ok());

    look->global_clean();
    graphics::ImageRef lent = graphics::Image::copy(
        source.width(), source.height(), source.layout(), source.bytesPerRow(), source.data());
    const uint8_t* pixels = lent->data();
    ASSERT_TRUE(look->global_pre_init_adopting(std::move(lent)));
    look->setWorkingImageReadOnce(true);
    const auto over = harness::render(*look, nullptr, harness::Mode::FullSize, true);
    ASSERT_TRUE(over.ok());
    EXPECT_EQ(look->workingImage().data, pixels); // no second picture
    EXPECT_TRUE(over.bytes == reference.bytes);
    look->global_clean();
  }
}
