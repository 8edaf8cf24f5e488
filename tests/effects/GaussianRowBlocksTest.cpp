#include "effects/PP_GaussianBlur.h"
#include "platform/foundation/ParallelRows.h"
#include "support/EffectHarness.h"
#include "support/LookProbe.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ThreadCount {
public:
  explicit ThreadCount(int count) { foundation::setParallelThreadCount(count); }
  ~ThreadCount() { foundation::setParallelThreadCount(0); }
};

class SequentialOnly {
public:
  SequentialOnly() { PostProcess::setParallelBandsEnabled(false); }
  ~SequentialOnly() { PostProcess::setParallelBandsEnabled(true); }
};

// The blocks of rows the blurs render in are sized by the thread count: the bytes must be
// those of the pixel-by-pixel run whatever the count, with one radius everywhere and with a
// radius per pixel.
TEST(GaussianRowBlocks, EveryThreadCountGivesThePixelByPixelBytes) {
  const auto photo = harness::grainyPhoto(301, 700);
  for (const int type : {0, 1}) {
    auto look = looktest::makeLook<PP_GaussianBlur>(type);
    look->param_1()->setValue(25.0);
    if (look->param_2()) look->param_2()->setValue(0.1);
    harness::Render expected;
    {
      SequentialOnly sequential;
      expected = harness::renderFullSize(*look, photo);
    }
    ASSERT_TRUE(expected.ok());
    for (const int threads : {1, 7, 12}) {
      SCOPED_TRACE("type " + std::to_string(type) + ", " + std::to_string(threads) + " threads");
      const ThreadCount count(threads);
      const harness::Render actual = harness::renderFullSize(*look, photo);
      ASSERT_TRUE(actual.ok());
      EXPECT_TRUE(actual.bytes == expected.bytes);
    }
    look->global_clean();
  }
}

} // namespace
