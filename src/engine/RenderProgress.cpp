#include "engine/RenderProgress.h"

#include <cmath>

int RenderProgress::percentForDelegate(int64_t percent, size_t presetSteps, uint64_t finishedSteps,
                                       bool frameFollows, bool frameRun) {
  double value = double(percent);
  // A frame drawn after a preset reports its own run, not a step of the preset.
  if (presetSteps > 0 && !frameRun) {
    const float step = 100.0f / float(presetSteps);
    value = std::trunc(float(percent) * step / 100.0f + float(finishedSteps) * step);
  }
  if (frameFollows) value = frameRun ? std::trunc(value * 0.2) + 80.0 : std::trunc(value * 0.8);
  return int(value);
}
