/*
 * Draws a round brush dab with a kernel shared by all instances. The constructor declares the
 * inputs with their defaults, and outputImage reads their current values and passes them to the
 * kernel over a square around the centre.
 */
#include "canvas/CIFilterRadialBrush.h"

#include "canvas/CICustomFilter.h"
#include "canvas/MaskKernels.h"

namespace canvas {

using coreimage::CIImage;
using coreimage::CIImageRef;
using coreimage::CIValue;
using coreimage::CIVector;

CIFilterRadialBrush::CIFilterRadialBrush() : CIFilter("RadialBrush") {
  addInput("inputCenter", CIValue::Kind::Vector, CIValue(CIVector{150.0, 150.0}));
  addInput("inputColor0", CIValue::Kind::Color, CIValue(graphics::Color::white()));
  addInput("inputColor1", CIValue::Kind::Color, CIValue(graphics::Color{1, 1, 1, 0}));
  addInput("inputRadius0", CIValue::Kind::Number, CIValue(5.0));
  addInput("inputRadius1", CIValue::Kind::Number, CIValue(100.0));
  addInput("inputSoftness", CIValue::Kind::Number, CIValue(1.0));
  addInput("inputOpacity", CIValue::Kind::Number, CIValue(1.0));
  // The result is not needed here: the first brush made loads the kernel, before any outputImage
  // call.
  sharedKernel();
}

coreimage::CIKernelRef CIFilterRadialBrush::sharedKernel() {
  // Loaded once and kept for the life of the process.
  static const coreimage::CIKernelRef kernel = [] {
    MaskKernels::registerAll();
    auto kernels = coreimage::CIKernel::kernelsWithResourceNamed("RadialBrush");
    if (kernels.empty())
      kernels = coreimage::CIKernel::kernelsWithString(MaskKernels::kernelText("RadialBrush"));
    return kernels.empty() ? coreimage::CIKernelRef() : kernels.front();
  }();
  return kernel;
}

std::unique_ptr<coreimage::CIFilter> CIFilterRadialBrush::filterWithName(const std::string&) {
  return std::make_unique<CIFilterRadialBrush>();
}

bool CIFilterRadialBrush::registerFilter() {
  const auto attributes = CICustomFilter::classAttributesForName("RadialBrush");
  // Kept in a variable so that both names are tried even if the first fails; the result is true
  // only when both succeed.
  const bool registered =
      registerFilterName("RadialBrush", &CIFilterRadialBrush::filterWithName, attributes);
  return registerFilterName("CIFilterRadialBrush", &CIFilterRadialBrush::filterWithName,
                            attributes) &&
         registered;
}

CIImageRef CIFilterRadialBrush::outputImage() const {
  const auto kernel = sharedKernel();
  if (!kernel) return nullptr;
  const CIVector centre = vectorInput("inputCenter");
  const float radius = float(numberInput("inputRadius1"));
  const float cx = float(centre.X()), cy = float(centre.Y());
  // The outer radius sets the size: the defaults, centre 150, 150 and radius 100, give a square
  // from 50, 50 with side 200.
  const graphics::Rect square{cx - radius, cy - radius, 2.0 * radius, 2.0 * radius};
  auto image = kernel->applyWithExtent(
      square, {CIImage::imageWithColor(graphics::Color::white()), centre, colorInput("inputColor0"),
               colorInput("inputColor1"), numberInput("inputRadius0"), numberInput("inputRadius1"),
               numberInput("inputOpacity"), numberInput("inputSoftness")});
  return image ? image->imageByCroppingToRect(square) : nullptr;
}

} // namespace canvas
