#pragma once

#include "Raster.h"

#include <string>

// Papers and tools of the sketch looks: hatching papers that tile without a seam, the
// charcoal grain, an old sheet of paper, and the tone curve of the colour-pencil look.
class PaperArt {
public:
  static constexpr int kHatchingSize = 768; // square tiles
  static constexpr int kSheetWidth = 1024;
  static constexpr int kSheetHeight = 768;
  static constexpr int kToneCurveWidth = 256;
  static constexpr int kToneCurveHeight = 16;

  // The hatching paper of that file name (one of ResourceNames::hatchingPapers()).
  static Raster hatching(const std::string& fileName);
  static Raster charcoal();
  static Raster oldPaper();
  // Every row the same: pixel j holds the new level of brightness j in all three channels.
  static Raster toneCurve();
};
