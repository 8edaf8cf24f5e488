#pragma once

#include "platform/coreimage/CIFilter.h"
#include "platform/coreimage/CIKernel.h"

namespace canvas {

// One round soft dab: inputColor0 inside inputRadius0 fading to inputColor1 at
// inputRadius1, scaled by inputOpacity, around inputCenter. Defined only on the square of
// side 2 × inputRadius1 around the centre.
class CIFilterRadialBrush : public coreimage::CIFilter {
public:
  CIFilterRadialBrush();

  // Registers the brush as "RadialBrush" and under its class name "CIFilterRadialBrush".
  static bool registerFilter();
  static std::unique_ptr<coreimage::CIFilter> filterWithName(const std::string& name);

  coreimage::CIImageRef outputImage() const override;

private:
  static coreimage::CIKernelRef sharedKernel();
};

} // namespace canvas
