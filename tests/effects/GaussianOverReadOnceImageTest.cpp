#include "effects/PP_GaussianBlur.h"
#include "engine/TopDownRowRender.h"
#include "support/EffectHarness.h"
#include "support/LookProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Case {
  int type;
  int width, height;
  double amount;
  double sharpShare;
  graphics::Point centre;
};

// Each picture is several blocks tall, its last block short, with radii from a few rows to a
// hundred reaching across block edges.
const Case kCases[] = {
    {0, 523, 431, 25.0, 0.0, {0.5, 0.5}},  // radius 13
    {0, 2150, 230, 25.0, 0.0, {0.5, 0.5}}, // radius 53: blocks of 53 rows
    // The whole half-size sharp: radius 100 beyond it, from a centre off the middle.
    {1, 523, 431, 25.0, 1.0, {0.3, 0.7}},
    {1, 523, 431, 25.0, 0.1, {0.3, 0.7}}, // radii growing with the distance
    {2, 523, 431, 25.0, 1.0, {0.5, 0.0}}, // sharp above row 215, radius 100 below
    {2, 523, 431, 18.0, 0.2, {0.5, 0.35}},
};

std::string describe(const Case& c) {
  return "type " + std::to_string(c.type) + ", " + std::to_string(c.width) + " x " +
         std::to_string(c.height) + ", share " + std::to_string(c.sharpShare);
}

std::unique_ptr<PP_GaussianBlur> makeBlur(const Case& c) {
  auto look = looktest::makeLook<PP_GaussianBlur>(c.type);
  look->param_1()->setValue(c.amount);
  if (look->param_2()) look->param_2()->setValue(c.sharpShare);
  look->setEffectCenter(c.centre);
  return look;
}

// A case's photo and blur, with the bytes of the blur rendered into a second buffer: what a
// render over the picture itself must give. The look is left clean for the next render.
struct Reference {
  PostProcess::ImagePtr photo;
  std::unique_ptr<PP_GaussianBlur> look;
  harness::Render render;
};

Reference renderIntoASecondBuffer(const Case& c) {
  Reference reference{harness::grainyPhoto(c.width, c.height), makeBlur(c), {}};
  reference.render = harness::renderFullSize(*reference.look, reference.photo);
  reference.look->global_clean();
  return reference;
}

} // namespace

// A one-shot render lends its picture to the working image and lets the blurs render over
// it, keeping what their first pass still reads of the rows they overwrite: the bytes must be
// those of the render into a second buffer.
TEST(GaussianOverReadOnceImage, GivesTheBytesOfTheRenderIntoASecondBuffer) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(describe(c));
    const Reference reference = renderIntoASecondBuffer(c);
    ASSERT_TRUE(reference.render.ok());
    const graphics::Image& source = *reference.photo->CGImage();
    PP_GaussianBlur* look = reference.look.get();

    graphics::ImageRef lent = graphics::Image::copy(
        source.width(), source.height(), source.layout(), source.bytesPerRow(), source.data());
    const uint8_t* pixels = lent->data();
    ASSERT_TRUE(look->global_pre_init_adopting(std::move(lent)));
    look->setWorkingImageReadOnce(true);
    const auto over = harness::render(*look, nullptr, harness::Mode::FullSize, true);
    ASSERT_TRUE(over.ok());
    EXPECT_EQ(look->workingImage().data, pixels); // no second picture
    EXPECT_TRUE(over.bytes == reference.render.bytes);
    look->global_clean();
  }
}

// The file road renders the rows the encoder asks for while the decode still fills the
// picture from the top: no row may be read before it has come, the rows asked for must stay
// a few blocks ahead of the encoder, and the bytes are those of the render into a second
// buffer. Rows not yet come hold bytes no picture has here.
TEST(GaussianOverReadOnceImage, RendersRowsAsTheyArriveFromTheTop) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(describe(c));
    const Reference reference = renderIntoASecondBuffer(c);
    ASSERT_TRUE(reference.render.ok());
    const graphics::Image& source = *reference.photo->CGImage();
    PP_GaussianBlur* look = reference.look.get();

    const size_t rowBytes = size_t(c.width) * 4;
    std::vector<uint8_t> picture(rowBytes * size_t(c.height), 0xA5);
    int arrived = 0;
    const TopDownRowRender::SourceRows arrive = [&](int rows) {
      for (; arrived < rows; ++arrived)
        std::memcpy(picture.data() + size_t(arrived) * rowBytes, source.row(arrived), rowBytes);
      return true;
    };
    auto rows = TopDownRowRender::begin(*look, picture.data(), c.width, c.height);
    ASSERT_NE(rows, nullptr);
    // Blocks of at least 48 rows and the radius: the first pass reads two blocks and a
    // radius below the rows a step makes final.
    const int lead = 4 * std::max(48, int(look->widestRadius()));
    for (int y = 0; y < c.height; ++y) {
      ASSERT_TRUE(rows->renderRow(y, arrive));
      ASSERT_LE(arrived, y + 1 + lead);
    }
    rows.reset();
    EXPECT_EQ(arrived, c.height);
    EXPECT_TRUE(picture == reference.render.bytes);
  }
}

// A decode that fails part way ends the run: the rows asked for are never rendered, and the
// look is left ready for another run.
TEST(GaussianOverReadOnceImage, StopsWhenTheRowsStopComing) {
  const Case& c = kCases[0];
  const auto photo = harness::grainyPhoto(c.width, c.height);
  auto look = makeBlur(c);
  std::vector<uint8_t> picture(size_t(c.width) * 4 * size_t(c.height), 0);
  auto rows = TopDownRowRender::begin(*look, picture.data(), c.width, c.height);
  ASSERT_NE(rows, nullptr);
  const int comes = c.height / 2;
  const auto failsHalfWay = [comes](int n) { return n <= comes; };
  EXPECT_TRUE(rows->renderRow(0, failsHalfWay));
  EXPECT_FALSE(rows->renderRow(c.height - 1, failsHalfWay));
  rows.reset();
  EXPECT_EQ(look->workingImage().data, nullptr);
  EXPECT_TRUE(harness::renderFullSize(*look, photo).ok());
}
