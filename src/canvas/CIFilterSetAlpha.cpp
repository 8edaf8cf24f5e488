/*
 * Feeds an image and one number to the kernel held by the base class. registerFilter passes the
 * factory to the base class under a name, and that factory is how an instance comes to exist,
 * since the constructor is private.
 */
#include "canvas/CIFilterSetAlpha.h"

namespace canvas {

using coreimage::CIImageRef;
using coreimage::CIValue;

CIFilterSetAlpha::CIFilterSetAlpha(const std::string& name) : CICustomFilter(name) {
  addInput("inputImage", CIValue::Kind::Image);
  // The same default stands in customAttributes; change the two together.
  addInput("inputParam1", CIValue::Kind::Number, CIValue(0.5));
}

std::unique_ptr<coreimage::CIFilter> CIFilterSetAlpha::filterWithName(const std::string& name) {
  return std::unique_ptr<coreimage::CIFilter>(new CIFilterSetAlpha(name));
}

bool CIFilterSetAlpha::registerFilter(const std::string& name) {
  return CICustomFilter::registerFilter(name, &CIFilterSetAlpha::filterWithName);
}

foundation::Value CIFilterSetAlpha::customAttributes() {
  return foundation::Dictionary{
      {"inputParam1", foundation::Dictionary{{"CIAttributeMin", 0.0},
                                             {"CIAttributeMax", 1.0},
                                             {"CIAttributeSliderMin", 0.0},
                                             {"CIAttributeSliderMax", 1.0},
                                             {"CIAttributeDefault", 0.5},
                                             {"CIAttributeIdentity", 0.0},
                                             {"CIAttributeType", "CIAttributeTypeScalar"}}}};
}

CIImageRef CIFilterSetAlpha::outputImage() const {
  const CIImageRef image = imageInput("inputImage");
  // Null when the image or the kernel is absent, so callers must test the result.
  if (!image || !filterKernel()) return nullptr;
  const auto extent = image->extent();
  auto result = filterKernel()->applyWithExtent(extent, {image, numberInput("inputParam1")});
  // The crop holds the result to the input's extent.
  return result ? result->imageByCroppingToRect(extent) : nullptr;
}

} // namespace canvas
