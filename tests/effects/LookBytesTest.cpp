#include "effects/RegisterEffects.h"
#include "engine/PostProcess.h"
#include "kernels/RandomStreams.h"
#include "support/EffectHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// FNV-1a over every byte of a render.
uint64_t digest(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 1469598103934665603ull;
  for (uint8_t byte : bytes) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string hex(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// A photo-like picture: gradients with hashed grain and blocks of texture, so tables,
// blurs and edge looks all meet every byte value and sharp edges.
PostProcess::ImagePtr grainyPhoto(int width, int height) {
  return harness::picture(width, height, [=](int x, int y) {
    uint32_t s = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
    s ^= s >> 13;
    s *= 0x5bd1e995u;
    s ^= s >> 15;
    const int grain = int(s & 31) - 16;
    auto channel = [&](int v) { return uint8_t(std::clamp(v + grain, 0, 255)); };
    const bool block = ((x / 97) + (y / 71)) % 3 == 0;
    return harness::Bytes{255, channel(x * 255 / width), channel(y * 255 / height),
                          channel(block ? 230 - (x + y) % 60 : 40 + (x * y) % 90)};
  });
}

// Faster render paths must not move a single byte: each entry's digests at full size, as
// a preview and as a small preview were taken from the plain per-pixel renders.
TEST(LookBytes, FastPathsKeepEveryByteOfTheLooks) {
  struct Case {
    const char* name;
    const char* fullSize;
    const char* preview;
    const char* smallPreview;
  };
  const Case cases[] = {
      {"Invert Image", "9703131a048f728d", "82d53052396f010d", "007552657e912959"},
      {"Sepia", "22510858f059a423", "11fb0de741631533", "5f28f6fb48f31898"},
      {"Blur", "cc7fef4d86cbaa61", "d3a936022c0acac4", "82db2cde02f22f0b"},
      {"Radial Blur", "778fea40a31e9430", "9d66e1c9655aa39d", "e701397953e3e8b6"},
      {"Tilt-Shift", "6282601c71eec128", "4349523d6288c00c", "2915aeca4e340c84"},
      {"Noise", "1d002ef434edf81b", "e3875b4f01ebb7f0", "d932f96a4f1ae359"},
      {"Art Frame 1", "53aff7ef44544a6e", "015d8e9fb85281a3", "4d7894434a1a4573"},
      {"G&A Frame 1", "65d4731b362e0821", "67c37a0f1be4dded", "7aa65705874631af"},
      {"G&A Frame 4", "d954ad352b935b5e", "52fb4fc21ce7b9d0", "5dedd3445d86527e"},
      {"Photo Border 1", "2892dbcc5b3dc021", "7798124915d67a87", "26986d884452c77f"},
      {"Night Vision Cam", "5da4ce4659fb340f", "aa13fa00909762d0", "8019fe165345d1bd"},
  };
  registerAllEffects();
  harness::PreviewQuality quality(1);
  const auto full = grainyPhoto(641, 427);
  const auto large = grainyPhoto(1700, 1100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PostProcess* look = harness::entry(c.name);
    ASSERT_NE(look, nullptr);
    const std::pair<PostProcess::ImagePtr, harness::Mode> runs[] = {
        {full, harness::Mode::FullSize},
        {large, harness::Mode::Preview},
        {large, harness::Mode::SmallPreview}};
    const char* expected[] = {c.fullSize, c.preview, c.smallPreview};
    for (size_t i = 0; i < 3; ++i) {
      reseedRandomStreamsForTesting(7);
      const harness::Render render = harness::render(*look, runs[i].first, runs[i].second);
      ASSERT_TRUE(render.ok());
      EXPECT_EQ(hex(digest(render.bytes)), expected[i]) << "mode " << int(runs[i].second);
    }
  }
  PostProcess::global_clean();
}

} // namespace
