// Properties every catalogue entry of the tone, noise and tint, grain, mirror and
// explosion looks must have, checked as a table over all 27 entries.

#include "support/LookProperties.h"

#include <map>
#include <utility>

namespace {

using namespace looktest;

// Two of the 18 classes fill several entries: PP_Effects_Bundle2 has types 0 to 3 and
// PP_FalseMirror types 0 to 6, which gives 16 + 4 + 7 = 27 rows.
const std::set<std::string> kToneLookClasses = {
    "PP_Aged",         "PP_XRay",          "PP_Effects_Bundle2",  "PP_Invert",
    "PP_ArtFilter4",   "PP_BlackAndWhite", "PP_BurntColors",      "PP_BW",
    "PP_Solarization", "PP_Tritone",       "PP_Tritone2",         "PP_BWGrained",
    "PP_ArtNoise",     "PP_FalseMirror",   "PP_SimmetryVertical", "PP_SimmetryHorizontal",
    "PP_SimmetryQuad", "PP_Explosion"};

std::vector<CatalogueRow> lookRows() {
  return rowsOf(kToneLookClasses);
}

// A default Traits still makes a claim: with random false, the look must give identical bytes in
// the preview and thread tests.
struct Traits {
  bool random = false;     // draws random numbers: sequential, reproducible only when seeded
  bool achromatic = false; // grey in, grey out
  int monotonic = 0;       // +1 / -1: every channel rises / falls along a grey ramp
};

Traits traitsOf(const CatalogueRow& row) {
  // Keyed by class and type, because types of one class can differ: only type 0 of
  // PP_Effects_Bundle2 is random. PP_Solarization has monotonic 0 because black and white both
  // turn white and mid-grey nearly black, so its channels fall and then rise.
  static const std::map<std::pair<std::string, int>, Traits> table = {
      {{"PP_Aged", 0}, {}},
      {{"PP_BWGrained", 0}, {true, true, 0}},
      {{"PP_XRay", 0}, {false, false, -1}},
      {{"PP_Effects_Bundle2", 0}, {true, false, 0}},
      {{"PP_Effects_Bundle2", 1}, {false, false, +1}},
      {{"PP_Effects_Bundle2", 2}, {false, false, +1}},
      {{"PP_Effects_Bundle2", 3}, {false, false, +1}},
      {{"PP_Invert", 0}, {false, true, -1}},
      {{"PP_ArtFilter4", 0}, {false, true, +1}},
      {{"PP_BlackAndWhite", 0}, {false, true, +1}},
      {{"PP_Explosion", 0}, {false, true, 0}},
      {{"PP_SimmetryVertical", 0}, {false, true, 0}},
      {{"PP_SimmetryHorizontal", 0}, {false, true, +1}},
      {{"PP_SimmetryQuad", 0}, {false, true, 0}},
      {{"PP_ArtNoise", 0}, {true, true, 0}},
      {{"PP_BurntColors", 0}, {false, true, +1}},
      {{"PP_FalseMirror", 0}, {false, true, 0}},
      {{"PP_FalseMirror", 1}, {false, true, 0}},
      {{"PP_FalseMirror", 2}, {false, true, 0}},
      {{"PP_FalseMirror", 3}, {false, true, 0}},
      {{"PP_FalseMirror", 4}, {false, true, 0}},
      {{"PP_FalseMirror", 5}, {false, true, 0}},
      {{"PP_FalseMirror", 6}, {false, true, 0}},
      {{"PP_BW", 0}, {false, true, +1}},
      {{"PP_Solarization", 0}, {false, true, 0}},
      {{"PP_Tritone", 0}, {}},
      {{"PP_Tritone2", 0}, {}},
  };
  // A row without a type is looked up as type 0. A row missing from the table fails the running
  // test here, and the default Traits returned let the loop carry on without dereferencing end().
  const auto it = table.find({row.className, row.type.value_or(0)});
  EXPECT_NE(it, table.end()) << describe(row);
  return it == table.end() ? Traits{} : it->second;
}

TEST(ToneLookEntries, CatalogueBuildsEveryEntryWithItsNameCategoryAndParameters) {
  const auto rows = lookRows();
  ASSERT_EQ(rows.size(), 27u);
  for (const CatalogueRow& row : rows) {
    SCOPED_TRACE(describe(row));
    PostProcess* look = harness::entry(size_t(row.index));
    ASSERT_NE(look, nullptr);
    expectEntryMatchesRow(*look, row);
    EXPECT_EQ(look->type(), row.type.value_or(0));
    // Noise, Night Vision Cam and B&W Grained take their draws before a pass, in the
    // column-by-column order, so they render in bands too.
    EXPECT_EQ(look->isOrderIndependent(), !traitsOf(row).random ||
                                              row.className == std::string("PP_ArtNoise") ||
                                              row.className == std::string("PP_Effects_Bundle2") ||
                                              row.className == std::string("PP_BWGrained"));
    expectParametersWithinRange(*look);
    if (look->param_1()) {
      EXPECT_EQ(look->param_1(), look->param_1()); // created once
    }
  }
  EXPECT_EQ(harness::entry(size_t(0))->get_name(), "Aged"); // the first entry of all
  EXPECT_TRUE(harness::entry("Explosion")->isCenterSupported());
}

TEST(ToneLookEntries, PreviewsEqualTheFullRenderSampledAtTheirStep) {
  harness::PreviewQuality quality(0); // 640 × 480: a 961 × 960 picture previews at step 2
  const auto source = harness::ramp(961, 960);
  for (const CatalogueRow& row : lookRows()) {
    SCOPED_TRACE(describe(row));
    PostProcess& look = *harness::entry(size_t(row.index));
    const auto [preview, small, full] = renderPreviewsThenFullSize(look, source);
    ASSERT_TRUE(full.ok() && preview.ok() && small.ok());
    // Both previews must really have skipped pixels, or comparing them with every second pixel of
    // the full render would prove nothing about sampling.
    ASSERT_EQ(look.workingImage().preview.stepX, 2);
    ASSERT_EQ(look.workingImage().smallPreview.stepX, 2);
    const auto expected = harness::subsample(full, 2);
    ASSERT_EQ(preview.width, expected.width);
    ASSERT_EQ(small.height, expected.height);
    // Random looks have passed the step and size checks by now; only the byte comparison is left
    // out for them.
    if (traitsOf(row).random) continue; // fewer pixels draw fewer numbers: other grain
    EXPECT_TRUE(preview.bytes == expected.bytes);
    EXPECT_TRUE(small.bytes == expected.bytes);
  }
}

TEST(ToneLookEntries, RenderTheSameOnOneThreadAndOnMany) {
  const auto source = harness::ramp(301, 203);
  for (const CatalogueRow& row : lookRows()) {
    // Random looks are covered by RandomLooksRepeatWhenSeededAlike, which seeds before each
    // render.
    if (traitsOf(row).random) continue;
    SCOPED_TRACE(describe(row));
    PostProcess& look = *harness::entry(size_t(row.index));
    const auto [one, many] = renderOnOneThreadAndOnMany(look, source);
    ASSERT_TRUE(one.ok() && many.ok());
    EXPECT_TRUE(one.bytes == many.bytes);
  }
}

TEST(ToneLookEntries, RandomLooksRepeatWhenSeededAlike) {
  const auto source = harness::ramp(120, 90);
  for (const CatalogueRow& row : lookRows()) {
    if (!traitsOf(row).random) continue;
    SCOPED_TRACE(describe(row));
    PostProcess& look = *harness::entry(size_t(row.index));
    // Rendering uses up draws, so the streams are set back right before each render; without the
    // second reseed the look would continue from where the first pass stopped.
    reseedRandomStreamsForTesting(7);
    const auto first = harness::renderFullSize(look, source);
    reseedRandomStreamsForTesting(7);
    const auto again = harness::renderFullSize(look, source);
    reseedRandomStreamsForTesting(8);
    const auto other = harness::renderFullSize(look, source);
    ASSERT_TRUE(first.ok() && again.ok() && other.ok());
    EXPECT_TRUE(first.bytes == again.bytes);
    // Catches a look that is marked random but ignores the streams: it would pass the equality
    // above and fail here.
    EXPECT_FALSE(first.bytes == other.bytes);
  }
}

TEST(ToneLookEntries, GreyRampGivesGreyWhereAchromaticAndMonotonicChannelsWhereExpected) {
  const auto ramp = harness::greyRamp(256, 3);
  for (const CatalogueRow& row : lookRows()) {
    SCOPED_TRACE(describe(row));
    const Traits traits = traitsOf(row);
    // A fixed seed keeps the grain, and so a failure, the same from run to run.
    reseedRandomStreamsForTesting(3);
    const auto out = harness::renderFullSize(*harness::entry(size_t(row.index)), ramp);
    ASSERT_TRUE(out.ok());
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x) {
        const auto here = out.rgb(x, y);
        // The comparison is exact on the stored bytes, so a grey look must not let its channels
        // round apart even by one.
        if (traits.achromatic) {
          ASSERT_EQ(here[0], here[1]) << x << ", " << y;
          ASSERT_EQ(here[1], here[2]) << x << ", " << y;
        }
        // Column 0 has no left neighbour to compare with.
        if (traits.monotonic == 0 || x == 0) continue;
        const auto before = out.rgb(x - 1, y);
        for (int c = 0; c < 3; ++c) {
          // Equal neighbours pass, as they must: posterizing at 5 steps leaves six levels over 256
          // columns, and clamped ends are flat.
          if (traits.monotonic > 0)
            ASSERT_LE(before[c], here[c]) << "channel " << c << " falls at x = " << x;
          else
            ASSERT_GE(before[c], here[c]) << "channel " << c << " rises at x = " << x;
        }
      }
  }
}

TEST(ToneLookEntries, TinyAndLopsidedPicturesRender) {
  // One entry object renders all seven sizes in turn, so working state left from a 1 × 1 picture
  // must not carry over into 700 × 3 or 3 × 700. Success and the output size are all that is
  // checked.
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {29, 5}, {700, 3}, {3, 700}};
  for (const CatalogueRow& row : lookRows()) {
    SCOPED_TRACE(describe(row));
    PostProcess& look = *harness::entry(size_t(row.index));
    for (const auto& [w, h] : sizes) {
      SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
      const auto out = harness::renderFullSize(look, harness::ramp(w, h));
      ASSERT_TRUE(out.ok());
      EXPECT_EQ(out.width, w);
      EXPECT_EQ(out.height, h);
    }
  }
}

} // namespace
