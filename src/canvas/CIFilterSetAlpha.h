#pragma once

#include "canvas/CICustomFilter.h"

namespace canvas {

// The input's colour with its alpha replaced by inputParam1 (0…1), registered as "SetAlpha".
class CIFilterSetAlpha : public CICustomFilter {
public:
  static std::unique_ptr<coreimage::CIFilter> filterWithName(const std::string& name);
  static bool registerFilter(const std::string& name = "SetAlpha");
  // Slider attributes of inputParam1.
  static foundation::Value customAttributes();

  coreimage::CIImageRef outputImage() const override;

private:
  explicit CIFilterSetAlpha(const std::string& name);
};

} // namespace canvas
