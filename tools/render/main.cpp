// lumiscope-render: lists the effect catalogue and renders any entry from the shell.

#include "CatalogueListing.h"
#include "DemoJob.h"
#include "ExitStatus.h"
#include "PresetRenderJob.h"
#include "RenderJob.h"
#include "RenderOptions.h"

#include "effects/RegisterEffects.h"
#include "engine/PostProcessesManager.h"
#include "engine/ThreadSetting.h"

#include <malloc.h>

#include <iostream>
#include <vector>

namespace {

// A render makes and frees several bitmaps of the photo's size. Freed into the heap
// rather than unmapped, their pages serve the next bitmap instead of being faulted in
// afresh; the most memory held at once stays the same.
void keepFreedBitmapsForReuse() {
  constexpr int kLargestHeapBlock = 1 << 30;
  mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
  mallopt(M_TRIM_THRESHOLD, kLargestHeapBlock);
}

int fail(const Failure& failure) {
  std::cerr << "lumiscope-render: " << failure.message << '\n';
  return failure.status;
}

} // namespace

int main(int argc, char** argv) {
  keepFreedBitmapsForReuse();
  thread_setting::applyEnvironment();
  std::string usageError;
  const std::optional<RenderOptions> options =
      RenderOptionsParser::parse(std::vector<std::string>(argv + 1, argv + argc), &usageError);
  if (!options) return fail({kExitBadUsage, usageError + " (" + RenderOptionsParser::kUsage + ")"});
  if (options->mode == RenderOptions::Mode::Help) {
    std::cout << RenderOptionsParser::kUsage << '\n';
    return kExitDone;
  }

  registerAllEffects();
  // A render reads its photo while the catalogue is built.
  RenderJob::Opening opening;
  if (options->mode == RenderOptions::Mode::Render) opening = RenderJob::startOpening(*options);
  PostProcessesManager& manager = PostProcessesManager::sharedPostProcessesManager();
  std::optional<Failure> failure;
  switch (options->mode) {
  case RenderOptions::Mode::List:
    printCatalogueListing(manager, std::cout);
    break;
  case RenderOptions::Mode::Preset:
    failure = PresetRenderJob(*options, manager).run();
    break;
  case RenderOptions::Mode::Demo:
    failure = DemoJob(options->input, manager, DemoJob::defaultOutputFolder()).run(std::cout);
    break;
  default:
    failure = RenderJob(*options, manager, std::move(opening)).run();
    break;
  }
  std::cout.flush();
  return failure ? fail(*failure) : kExitDone;
}
