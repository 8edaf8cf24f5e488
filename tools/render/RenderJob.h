#pragma once

#include "ExitStatus.h"
#include "RenderOptions.h"

#include <optional>

class PostProcess;
class PostProcessesManager;

// One render from the command line: INPUT through one catalogue entry into OUTPUT.
class RenderJob {
public:
  RenderJob(const RenderOptions& options, PostProcessesManager& manager)
      : options_(options), manager_(manager) {}

  // Nothing when the output was written; else why not.
  std::optional<Failure> run();

private:
  std::optional<Failure> findEffect(PostProcess** effect) const;

  const RenderOptions& options_;
  PostProcessesManager& manager_;
};
