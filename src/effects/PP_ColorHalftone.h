#pragma once

#include "effects/OverlaidHalftone.h"

#include <string>

// A three-screen dot halftone of the picture, overlaid on the picture itself.
class PP_ColorHalftone : public OverlaidHalftone {
public:
  PP_ColorHalftone() : OverlaidHalftone(halftone::DotBase::Colour) {}

  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Size" (plain), 0 .. 0.3, default 0.1: the cell radius, × 20 pixels.
  PostProcessParameter* param_1() override;
};
