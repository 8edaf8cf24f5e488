#pragma once

#include "effects/caches/PrecomputedLook.h"

#include <string>

// Oil colours: every pixel takes the dominant colour of a disc around it, at the preview
// size in preview runs (the disc keeps its size in pixels).
class PP_Oilify : public PrecomputedLook {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Size", 0 .. 1, default 0.2: the disc diameter, × 50 pixels.
  PostProcessParameter* param_1() override;
  void prepare_for_process() override;
};
