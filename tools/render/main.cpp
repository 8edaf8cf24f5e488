// lumiscope-render: lists the effect catalogue and renders any entry from the shell.

#include "CatalogueListing.h"
#include "DemoJob.h"
#include "ExitStatus.h"
#include "PresetRenderJob.h"
#include "RenderJob.h"
#include "RenderOptions.h"

#include "effects/RegisterEffects.h"
#include "engine/PostProcessesManager.h"

#include <iostream>
#include <vector>

namespace {

int fail(const Failure& failure) {
  std::cerr << "lumiscope-render: " << failure.message << '\n';
  return failure.status;
}

} // namespace

int main(int argc, char** argv) {
  std::string usageError;
  const std::optional<RenderOptions> options =
      RenderOptionsParser::parse(std::vector<std::string>(argv + 1, argv + argc), &usageError);
  if (!options) return fail({kExitBadUsage, usageError + " (" + RenderOptionsParser::kUsage + ")"});
  if (options->mode == RenderOptions::Mode::Help) {
    std::cout << RenderOptionsParser::kUsage << '\n';
    return kExitDone;
  }

  registerAllEffects();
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
    failure = RenderJob(*options, manager).run();
    break;
  }
  std::cout.flush();
  return failure ? fail(*failure) : kExitDone;
}
