// Times every catalogue entry on a generated photo (24 MP unless told otherwise): the
// full-size render, the interactive preview and the small browser thumbnail, then the
// thumbnails of all entries together, and prints the slowest ten of each kind.
//
//   bench_catalogue [--size WIDTHxHEIGHT] [--only NAME] [--no-full] [--repeat N]
//
// --repeat N renders each entry at full size N times and prints the later runs too.
//
// Times are wall-clock seconds of one run each; on a shared machine compare ratios taken
// in the same run (each entry against "Sepia") rather than absolute times.
#include "EffectHarness.h"
#include "effects/RegisterEffects.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "kernels/WorkingImage.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/NSImage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Options {
  int width = 6000;
  int height = 4000;
  std::string only;
  bool full = true;
  int repeat = 1;
};

enum class Mode { FullSize, Preview, Thumbnail };

// One run of `look` from the shared working image of the photo; seconds.
double timeRun(PostProcess& look, const PostProcess::ImagePtr& source, Mode mode) {
  look.global_pre_init(source); // the shared working image is built once, untimed
  look.freeMemory();
  look.prepare(source);
  look.set_silent_mode(true);
  look.set_preview_mode(mode != Mode::FullSize);
  look.setIsSmallPreview(mode == Mode::Thumbnail);
  const auto start = std::chrono::steady_clock::now();
  look.process();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (mode == Mode::FullSize) look.global_clean(); // the result replaced the photo
  return elapsed.count();
}

struct Timing {
  std::string name;
  double full = 0, preview = 0, thumbnail = 0;
};

void printSlowest(std::vector<Timing> timings, double Timing::*field, const char* what,
                  double sepia) {
  std::sort(timings.begin(), timings.end(),
            [&](const Timing& a, const Timing& b) { return a.*field > b.*field; });
  std::printf("\nslowest ten, %s:\n", what);
  for (size_t i = 0; i < std::min<size_t>(10, timings.size()); ++i) {
    const double t = timings[i].*field;
    std::printf("  %-28s %9.1f ms", timings[i].name.c_str(), t * 1e3);
    if (sepia > 0) std::printf("  %6.2f x Sepia", t / sepia);
    std::printf("\n");
  }
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--size") && i + 1 < argc)
      std::sscanf(argv[++i], "%dx%d", &options.width, &options.height);
    else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
      options.only = argv[++i];
    else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
      options.repeat = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--no-full"))
      options.full = false;
  }
  return options;
}

} // namespace

int main(int argc, char** argv) {
  setenv("LUMI_RESOURCE_DIR", LUMI_RESOURCE_DIR, 0);
  const Options options = parse(argc, argv);
  registerAllEffects();
  const auto source = harness::grainyPhoto(options.width, options.height);
  std::vector<Timing> timings;
  double allThumbnails = 0;
  for (PostProcess* look : PostProcessesManager::sharedPostProcessesManager().postProcesses()) {
    Timing t;
    t.name = look->get_name();
    if (!options.only.empty() && t.name != options.only && t.name != "Sepia") continue;
    t.thumbnail = timeRun(*look, source, Mode::Thumbnail);
    allThumbnails += t.thumbnail;
    t.preview = timeRun(*look, source, Mode::Preview);
    if (options.full) t.full = timeRun(*look, source, Mode::FullSize);
    for (int r = 1; r < options.repeat && options.full; ++r)
      std::printf("  again %.1f ms\n", timeRun(*look, source, Mode::FullSize) * 1e3);
    std::printf("%-28s full %9.1f ms  preview %8.1f ms  thumbnail %8.1f ms\n", t.name.c_str(),
                t.full * 1e3, t.preview * 1e3, t.thumbnail * 1e3);
    std::fflush(stdout);
    timings.push_back(t);
  }
  double sepiaFull = 0;
  for (const Timing& t : timings)
    if (t.name == "Sepia") sepiaFull = t.full;
  if (options.full) printSlowest(timings, &Timing::full, "full size", sepiaFull);
  printSlowest(timings, &Timing::preview, "preview", 0);
  printSlowest(timings, &Timing::thumbnail, "thumbnail", 0);
  std::printf("\nall %zu thumbnails: %.2f s\n", timings.size(), allThumbnails);
  PostProcessesManager::sharedPostProcessesManager().workingImage().clear();
  return 0;
}
