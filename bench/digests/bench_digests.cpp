// Prints a digest of every catalogue entry's render at full size, as a preview and as a
// small preview, from a fixed photo-like picture and fixed random seeds. Two builds that
// print the same lines render the same bytes:
//
//   bench_digests [--only NAME] > before.txt   ...change...   bench_digests | diff before.txt -
#include "EffectHarness.h"
#include "effects/RegisterEffects.h"
#include "kernels/RandomStreams.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

uint64_t digest(const std::vector<uint8_t>& bytes, int width, int height) {
  uint64_t hash = 1469598103934665603ull ^ uint64_t(width) << 32 ^ uint64_t(height);
  for (uint8_t byte : bytes) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  return hash;
}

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

} // namespace

int main(int argc, char** argv) {
  setenv("LUMI_RESOURCE_DIR", LUMI_RESOURCE_DIR, 0);
  std::string only;
  for (int i = 1; i + 1 < argc; ++i)
    if (!std::strcmp(argv[i], "--only")) only = argv[++i];
  registerAllEffects();
  harness::PreviewQuality quality(1);
  const auto full = grainyPhoto(1203, 807);
  const auto large = grainyPhoto(2300, 1500);
  for (PostProcess* look : PostProcessesManager::sharedPostProcessesManager().postProcesses()) {
    const std::string name = look->get_name();
    if (!only.empty() && name != only) continue;
    std::printf("%-28s", name.c_str());
    const std::pair<PostProcess::ImagePtr, harness::Mode> runs[] = {
        {full, harness::Mode::FullSize},
        {large, harness::Mode::Preview},
        {large, harness::Mode::SmallPreview}};
    for (const auto& [source, mode] : runs) {
      reseedRandomStreamsForTesting(7);
      const harness::Render render = harness::render(*look, source, mode);
      if (render.ok())
        std::printf(" %016llx", static_cast<unsigned long long>(
                                    digest(render.bytes, render.width, render.height)));
      else
        std::printf(" %-16s", "failed");
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  PostProcess::global_clean();
  return 0;
}
