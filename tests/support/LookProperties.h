#pragma once

// Shared pieces of the tests that check every catalogue entry of a family of looks: the
// family's rows, the checks every entry must pass, and the paired runs whose results a
// test compares. Header-only: only the effect tests, which link the looks, include it.
//
//   for (const CatalogueRow& row : looktest::rowsOf({"PP_Sepia", "PP_Hue"})) {
//     const auto runs = looktest::renderOnOneThreadAndOnMany(*harness::entry(...), source);
//     EXPECT_TRUE(runs.one.bytes == runs.many.bytes);
//   }

#include "effects/RegisterEffects.h"
#include "engine/CatalogueTable.h"
#include "engine/PostProcess.h"
#include "kernels/RandomStreams.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ParallelRows.h"
#include "support/EffectHarness.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace looktest {

// The catalogue rows built by any of `classes`, in catalogue order.
inline std::vector<CatalogueRow> rowsOf(const std::set<std::string>& classes) {
  registerAllEffects(); // before the catalogue is first built
  std::vector<CatalogueRow> rows;
  for (const CatalogueRow& row : CatalogueTable::rows())
    if (classes.count(row.className)) rows.push_back(row);
  return rows;
}

inline std::string describe(const CatalogueRow& row) {
  return std::to_string(row.index) + " " + row.className + " type " +
         std::to_string(row.type.value_or(0)) + " \"" + row.displayName + "\"";
}

// The entry carries its row's position, name and category.
inline void expectEntryMatchesRow(PostProcess& look, const CatalogueRow& row) {
  EXPECT_EQ(look.get_index(), row.index);
  EXPECT_EQ(look.get_name(), row.displayName);
  EXPECT_EQ(look.get_categorie(), row.category);
}

// Every parameter the entry has starts at a default inside its range.
inline void expectParametersWithinRange(PostProcess& look) {
  for (PostProcessParameter* p : {look.param_1(), look.param_2()}) {
    if (!p) continue;
    EXPECT_LE(p->min_value(), p->default_value());
    EXPECT_LE(p->default_value(), p->max_value());
  }
}

class RenderThreads {
public:
  explicit RenderThreads(int count) { foundation::setParallelThreadCount(count); }
  ~RenderThreads() { foundation::setParallelThreadCount(0); }
  RenderThreads(const RenderThreads&) = delete;
  RenderThreads& operator=(const RenderThreads&) = delete;
};

struct OneAndMany {
  harness::Render one;  // on one render thread
  harness::Render many; // on five
};

// Full-size renders of `source` on one thread and on five; with `seed`, the random
// streams are reseeded with it before each.
inline OneAndMany renderOnOneThreadAndOnMany(PostProcess& look, const PostProcess::ImagePtr& source,
                                             std::optional<uint64_t> seed = std::nullopt) {
  OneAndMany runs;
  {
    RenderThreads threads(1);
    if (seed) reseedRandomStreamsForTesting(*seed);
    runs.one = harness::renderFullSize(look, source);
  }
  {
    RenderThreads threads(5);
    if (seed) reseedRandomStreamsForTesting(*seed);
    runs.many = harness::renderFullSize(look, source);
  }
  return runs;
}

struct PreviewsAndFull {
  harness::Render preview;
  harness::Render small;
  harness::Render full;
};

// A preview, a small preview and a full-size render of `source`. Preview runs leave the
// working image as it is, so all three start from the source.
inline PreviewsAndFull renderPreviewsThenFullSize(PostProcess& look,
                                                  const PostProcess::ImagePtr& source) {
  PreviewsAndFull runs;
  runs.preview = harness::render(look, source, harness::Mode::Preview);
  runs.small = harness::render(look, source, harness::Mode::SmallPreview, true);
  runs.full = harness::render(look, source, harness::Mode::FullSize, true);
  return runs;
}

// Points the bundle at an empty folder for a scope: every picture resource is missing.
class MissingResources {
public:
  MissingResources() {
    foundation::Bundle::mainBundle().setResourceDirectoryForTesting(dir_.path().string());
  }
  ~MissingResources() { foundation::Bundle::mainBundle().setResourceDirectoryForTesting(""); }
  MissingResources(const MissingResources&) = delete;
  MissingResources& operator=(const MissingResources&) = delete;

private:
  testsupport::TempDir dir_;
};

// Whether every pixel of `render` has the colour of its first.
inline bool isFlat(const harness::Render& render) {
  for (int y = 0; y < render.height; ++y)
    for (int x = 0; x < render.width; ++x)
      if (render.rgb(x, y) != render.rgb(0, 0)) return false;
  return true;
}

// Whether `render` has the colours of `source`, pixel for pixel.
inline bool sameColour(const harness::Render& render, const PostProcess::ImagePtr& source) {
  const harness::Render expected = harness::readImage(source, {});
  for (int y = 0; y < render.height; ++y)
    for (int x = 0; x < render.width; ++x)
      if (render.rgb(x, y) != expected.rgb(x, y)) return false;
  return true;
}

// The largest difference of any colour byte between two renders of the same size.
inline int largestByteDifference(const harness::Render& a, const harness::Render& b) {
  int largest = 0;
  for (size_t i = 0; i < a.bytes.size() && i < b.bytes.size(); ++i)
    if (i % 4 != 0) largest = std::max(largest, std::abs(int(a.bytes[i]) - int(b.bytes[i])));
  return largest;
}

} // namespace looktest
