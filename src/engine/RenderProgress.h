#pragma once

#include <cstddef>
#include <cstdint>

// How the percent of one run becomes the percent the delegate sees: the steps of a preset
// share the range equally, and when a frame follows, the render fills 0 .. 80 and the
// frame 80 .. 100.
class RenderProgress {
public:
  // `percent` of the run in flight; `presetSteps` the number of steps of the preset being
  // rendered (0 for an effect) and `finishedSteps` how many of them are done; `frameFollows`
  // whether the progress is shared with a frame; `frameRun` whether the run is that frame.
  static int percentForDelegate(int64_t percent, size_t presetSteps, uint64_t finishedSteps,
                                bool frameFollows, bool frameRun);
};
