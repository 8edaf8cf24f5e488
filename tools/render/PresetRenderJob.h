#pragma once

#include "ExitStatus.h"
#include "RenderOptions.h"

#include <memory>
#include <optional>
#include <vector>

class CustomPreset;
class PostProcess;
class PostProcessesManager;

// One preset render from the command line: INPUT through each step of the preset in
// --preset FILE, in order, each step with its stored values and centre, into OUTPUT.
class PresetRenderJob {
public:
  PresetRenderJob(const RenderOptions& options, PostProcessesManager& manager)
      : options_(options), manager_(manager) {}

  // Nothing when the output was written; else why not.
  std::optional<Failure> run();

private:
  std::optional<Failure> readPreset(std::shared_ptr<CustomPreset>* preset) const;
  // The effect of every step, or the first step whose effect cannot render.
  std::optional<Failure> findEffects(const CustomPreset& preset,
                                     std::vector<PostProcess*>* effects) const;

  const RenderOptions& options_;
  PostProcessesManager& manager_;
};
