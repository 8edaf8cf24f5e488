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

int main(int argc, char** argv) {
  setenv("LUMI_RESOURCE_DIR", LUMI_RESOURCE_DIR, 0);
  std::string only;
  for (int i = 1; i + 1 < argc; ++i)
    if (!std::strcmp(argv[i], "--only")) only = argv[++i];
  registerAllEffects();
  harness::PreviewQuality quality(1);
  const auto full = harness::grainyPhoto(1203, 807);
  const auto large = harness::grainyPhoto(2300, 1500);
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
        std::printf(" %016llx",
                    static_cast<unsigned long long>(harness::digest(
                        render.bytes, 1469598103934665603ull ^ uint64_t(render.width) << 32 ^
                                          uint64_t(render.height))));
      else
        std::printf(" %-16s", "failed");
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  PostProcessesManager::sharedPostProcessesManager().workingImage().clear();
  return 0;
}
