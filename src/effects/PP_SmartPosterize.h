#pragma once

#include "effects/caches/PrecomputedLook.h"

#include <string>

// Flat regions of their mean colour, found on a blurred, posterised copy, with dark
// outlines where the picture is darker than its surroundings.
class PP_SmartPosterize : public PrecomputedLook {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Colors", 0 .. 1, default 0.5: fewer colour levels towards 0.
  PostProcessParameter* param_1() override;
  // "Softness", 0 .. 1, default 0.5: the contrast of the copy the regions are found on.
  PostProcessParameter* param_2() override;
  void prepare_for_process() override;
};
