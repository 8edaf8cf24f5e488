/*
 * Gives filters a kernel found by their name. The constructor registers the mask kernels, loads
 * the resource, and turns to the kernel text from MaskKernels if that yields nothing.
 */
#include "canvas/CICustomFilter.h"

#include "canvas/MaskKernels.h"
#include "platform/foundation/Bundle.h"

namespace canvas {

CICustomFilter::CICustomFilter(const std::string& name) : CIFilter(name), filterName_(name) {
  MaskKernels::registerAll();
  auto kernels = coreimage::CIKernel::kernelsWithResourceNamed(name);
  // A damaged or missing resource must not leave the painter with a dead brush.
  if (kernels.empty())
    kernels = coreimage::CIKernel::kernelsWithString(MaskKernels::kernelText(name));
  // Only the first kernel is used. With none from either source the member stays empty, so users
  // must test it.
  if (!kernels.empty()) filterKernel_ = kernels.front();
}

foundation::Value CICustomFilter::classAttributesForName(const std::string& name) {
  return foundation::Dictionary{
      {"CIAttributeFilterDisplayName", name},
      {"CIAttributeFilterCategories",
       foundation::Array{"CICategoryColorAdjustment", "CICategoryVideo", "CICategoryStillImage",
                         "CICategoryInterlaced", "CICategoryNonSquarePixels"}}};
}

bool CICustomFilter::registerFilter(const std::string& name, Constructor constructor) {
  // The resource must exist for registration; the constructor's fallback text does not count here.
  if (!foundation::Bundle::mainBundle().pathForResource(name, "cifilter")) return false;
  return registerFilterName(name, std::move(constructor), classAttributesForName(name));
}

} // namespace canvas
