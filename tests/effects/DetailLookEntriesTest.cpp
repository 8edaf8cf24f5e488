// The catalogue entries of the colour-modify, blur, edge, comic, pencil, mosaic and 3D
// looks: each is built by its class and behaves as a look of its kind over whole images.

#include "support/LookProperties.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using harness::Bytes;
using looktest::describe;
using looktest::expectEntryMatchesRow;
using looktest::expectParametersWithinRange;

const std::set<std::string> kDetailClasses = {
    "PP_ColorModify",  "PP_GaussianBlur",    "PP_Edges",        "PP_HFX_Avatar",
    "PP_HFX_BWComics", "PP_HFX_ColorComics", "PP_HFX_Twilight", "PP_PencilPaint",
    "PP_PencilPaint2", "PP_Mosaic1",         "PP_3DEffect"};

// Looks whose colour comes from more than the grey of the source.
const std::set<std::string> kTintingClasses = {"PP_HFX_Twilight", "PP_PencilPaint", "PP_3DEffect"};

std::vector<CatalogueRow> detailRows() {
  return looktest::rowsOf(kDetailClasses);
}

bool isAbstractContours(const CatalogueRow& row) {
  return row.className == "PP_ColorModify" && row.type.value_or(0) == 1;
}

PostProcess& lookOf(const CatalogueRow& row) {
  return *harness::entry(size_t(row.index));
}

// A grey picture whose every pixel differs from its neighbours.
PostProcess::ImagePtr greyTexture(int width, int height) {
  return harness::picture(width, height, [](int x, int y) {
    const auto v = uint8_t((x * 7 + y * 13 + (x * y) % 5) & 255);
    return Bytes{255, v, v, v};
  });
}

TEST(DetailLookEntries, CatalogueBuildsEveryEntryWithItsNameCategoryAndParameters) {
  const auto rows = detailRows();
  // 5 colour-modify looks, 3 blurs, 2 edge looks, 4 comic looks, 2 pencils, 2 mosaics, 3D
  ASSERT_EQ(rows.size(), 19u);
  for (const CatalogueRow& row : rows) {
    SCOPED_TRACE(describe(row));
    PostProcess* look = harness::entry(size_t(row.index));
    ASSERT_NE(look, nullptr);
    expectEntryMatchesRow(*look, row);
    EXPECT_EQ(look->type(), row.type.value_or(0));
    EXPECT_TRUE(look->isOrderIndependent());
    expectParametersWithinRange(*look);
    ASSERT_NE(look->param_1(), nullptr);         // every one of these looks has a first control
    EXPECT_EQ(look->param_1(), look->param_1()); // created once
  }
}

TEST(DetailLookEntries, UniformPictureGivesUniformResult) {
  const auto source = harness::patch(64, 48, 90, 140, 200);
  for (const CatalogueRow& row : detailRows()) {
    SCOPED_TRACE(describe(row));
    const auto out = harness::renderFullSize(lookOf(row), source);
    ASSERT_TRUE(out.ok());
    // Blurs with radii that vary across the picture truncate their sums differently.
    const int tolerance = row.className == "PP_GaussianBlur" ? 2 : 0;
    const auto first = out.rgb(0, 0);
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x)
        for (int c = 0; c < 3; ++c)
          ASSERT_LE(std::abs(int(out.rgb(x, y)[c]) - int(first[c])), tolerance)
              << "(" << x << ", " << y << ") channel " << c;
    if (isAbstractContours(row)) {
      EXPECT_EQ(first, (std::array<uint8_t, 3>{0, 0, 0}));
    }
  }
}

TEST(DetailLookEntries, GreyPictureStaysGreyExceptThroughTints) {
  const auto source = greyTexture(48, 40);
  for (const CatalogueRow& row : detailRows()) {
    if (kTintingClasses.count(row.className)) continue;
    SCOPED_TRACE(describe(row));
    const auto out = harness::renderFullSize(lookOf(row), source);
    ASSERT_TRUE(out.ok());
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x) {
        const auto p = out.rgb(x, y);
        ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << "(" << x << ", " << y << ")";
      }
  }
}

TEST(DetailLookEntries, PreviewsEqualTheFullRenderSampledAtTheirStep) {
  harness::PreviewQuality quality(0); // 640 × 480: a 961 × 960 picture previews at step 2
  const auto source = harness::ramp(961, 960);
  for (const CatalogueRow& row : detailRows()) {
    // The blur scales its radius to the preview; Abstract Contours draws random numbers.
    if (row.className == "PP_GaussianBlur" || isAbstractContours(row)) continue;
    SCOPED_TRACE(describe(row));
    PostProcess& look = lookOf(row);
    const auto [preview, small, full] = looktest::renderPreviewsThenFullSize(look, source);
    ASSERT_TRUE(full.ok() && preview.ok() && small.ok());
    ASSERT_EQ(look.workingImage().preview.stepX, 2);
    EXPECT_TRUE(preview.bytes == harness::subsample(full, 2).bytes);
    EXPECT_TRUE(small.bytes == harness::subsample(full, 2).bytes);
  }
}

TEST(DetailLookEntries, BlurPreviewsSpanTheSameShareOfThePicture) {
  harness::PreviewQuality quality(0);
  const auto source = harness::ramp(961, 960);
  for (const CatalogueRow& row : detailRows()) {
    if (row.className != "PP_GaussianBlur") continue;
    SCOPED_TRACE(describe(row));
    PostProcess& look = lookOf(row);
    const auto preview = harness::render(look, source, harness::Mode::Preview);
    const auto full = harness::render(look, source, harness::Mode::FullSize, true);
    ASSERT_TRUE(full.ok() && preview.ok());
    const auto sampled = harness::subsample(full, 2);
    ASSERT_EQ(preview.bytes.size(), sampled.bytes.size());
    double difference = 0;
    for (size_t i = 0; i < sampled.bytes.size(); ++i)
      difference += std::abs(int(preview.bytes[i]) - int(sampled.bytes[i]));
    EXPECT_LT(difference / double(sampled.bytes.size()), 2.0);
  }
}

TEST(DetailLookEntries, OrderIndependentLooksRenderTheSameOnOneThreadAndOnMany) {
  const auto source = harness::ramp(301, 203);
  for (const CatalogueRow& row : detailRows()) {
    if (isAbstractContours(row)) continue;
    SCOPED_TRACE(describe(row));
    PostProcess& look = lookOf(row);
    const auto [one, many] = looktest::renderOnOneThreadAndOnMany(look, source);
    ASSERT_TRUE(one.ok() && many.ok());
    EXPECT_TRUE(one.bytes == many.bytes);
  }
}

} // namespace
