#include "effects/RegisterEffects.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "kernels/RandomStreams.h"
#include "platform/foundation/ParallelRows.h"
#include "support/EffectHarness.h"

#include <gtest/gtest.h>

namespace {

// A pure look whose bytes depend on the position, the pass and the source, so any
// pixel written to the wrong place or twice shows. The declaration is switchable so the
// same look renders once sequentially and once in bands.
class PositionLook : public PostProcess {
public:
  PositionLook(bool orderIndependent, uint64_t passes)
      : orderIndependent_(orderIndependent), passes_(passes) {}
  bool isOrderIndependent() const override { return orderIndependent_; }
  uint64_t passes() const override { return passes_; }
  void after_pass(int) override { afterPassCalls++; }
  pixel_t process_pixel_x(int x, int y, int pass) override {
    const pixel_t s = sourcePixel(x, y);
    return {s.r * 1.3f - 0.1f, float(x % 251) / 250.0f, float((y * 3 + pass * 40) % 256) / 255.0f};
  }
  int afterPassCalls = 0;

private:
  bool orderIndependent_;
  uint64_t passes_;
};

class SequentialOnly {
public:
  SequentialOnly() { PostProcess::setParallelBandsEnabled(false); }
  ~SequentialOnly() { PostProcess::setParallelBandsEnabled(true); }
};

class ThreadCount {
public:
  explicit ThreadCount(int count) { foundation::setParallelThreadCount(count); }
  ~ThreadCount() { foundation::setParallelThreadCount(0); }
};

TEST(ParallelBands, RenderByteIdenticalToTheSequentialRun) {
  struct Case {
    int width, height;
    harness::Mode mode;
    uint64_t passes;
    int threads;
  };
  const Case cases[] = {
      {37, 23, harness::Mode::FullSize, 1, 4},         {37, 23, harness::Mode::FullSize, 1, 1},
      {1, 97, harness::Mode::FullSize, 1, 3},          {201, 1, harness::Mode::FullSize, 1, 8},
      {1700, 1300, harness::Mode::FullSize, 2, 0},     {1700, 1300, harness::Mode::Preview, 1, 0},
      {1700, 1301, harness::Mode::SmallPreview, 1, 5}, {3001, 4003, harness::Mode::Preview, 1, 7},
  };
  harness::PreviewQuality quality(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " mode " << int(c.mode)
                                    << " passes " << c.passes << " threads " << c.threads);
    ThreadCount threads(c.threads);
    auto source = harness::ramp(c.width, c.height);
    PositionLook sequential(false, c.passes);
    PositionLook parallel(true, c.passes);
    auto expected = harness::render(sequential, source, c.mode);
    auto actual = harness::render(parallel, source, c.mode);
    ASSERT_TRUE(expected.ok() && actual.ok());
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
    EXPECT_TRUE(actual.bytes == expected.bytes);
    EXPECT_EQ(parallel.afterPassCalls, sequential.afterPassCalls);
  }
}

// A look that declares order independence but keeps state from pixel to pixel (or reads
// what it writes) renders differently in bands; compare every such catalogue entry with
// its own sequential run, at full size and as a stepped (small) preview.
TEST(ParallelBands, EveryDeclaredCatalogueLookMatchesItsSequentialRun) {
  registerAllEffects();
  const auto small = harness::ramp(61, 43);
  const auto stepped = harness::ramp(1001, 803); // small-preview step 2
  const auto portrait = harness::ramp(43, 61);   // overlays read transposed
  ThreadCount threads(5);
  int checked = 0;
  for (PostProcess* look : PostProcessesManager::sharedPostProcessesManager().postProcesses()) {
    if (!look->isOrderIndependent() || look->has_custom_process_function() ||
        look->has_ci_process_function())
      continue;
    ++checked;
    SCOPED_TRACE(testing::Message() << look->get_index() << " \"" << look->get_name() << "\"");
    for (const auto& [source, mode] : {std::pair{small, harness::Mode::FullSize},
                                       std::pair{stepped, harness::Mode::SmallPreview},
                                       std::pair{portrait, harness::Mode::FullSize}}) {
      harness::Render expected;
      {
        SequentialOnly sequential;
        reseedRandomStreamsForTesting(5);
        expected = harness::render(*look, source, mode);
      }
      reseedRandomStreamsForTesting(5);
      const harness::Render actual = harness::render(*look, source, mode);
      ASSERT_TRUE(expected.ok() && actual.ok());
      EXPECT_TRUE(actual.bytes == expected.bytes) << "mode " << int(mode);
    }
  }
  EXPECT_GT(checked, 0);
  harness::editorImage().clear();
}

} // namespace
