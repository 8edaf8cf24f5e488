/*
 * Wraps a kernel found by resource name as a Core Image filter with one image input and three
 * number inputs. registerFilter checks the resource and registers a factory; the factory builds a
 * PP_CIFilter, whose constructor looks the kernels up again by the same name and keeps the first.
 * outputImage reads the current inputs and applies that kernel.
 */
#include "engine/PP_CIFilter.h"

#include "platform/foundation/Bundle.h"

#include <cstdio>

namespace {

// The constructor and customAttributes both walk this list, but outputImage spells the three keys
// out, so a new key has to be added there too.
constexpr const char* kParameterKeys[] = {"inputParam1", "inputParam2", "inputParam3"};

} // namespace

PP_CIFilter::PP_CIFilter(const std::string& filterName) : CIFilter(filterName) {
  addInput("inputImage", coreimage::CIValue::Kind::Image);
  for (const char* key : kParameterKeys)
    addInput(key, coreimage::CIValue::Kind::Number, 0.5);
  const auto kernels = coreimage::CIKernel::kernelsWithResourceNamed(filterName);
  // Without a kernel filterKernel stays null, and outputImage then returns null.
  if (!kernels.empty()) filterKernel = kernels.front();
}

bool PP_CIFilter::registerFilter(const std::string& name) {
  if (!foundation::Bundle::mainBundle().pathForResource(name, "cifilter")) return false;
  // A text that declares no kernel known here cannot render: keep the pixel path.
  if (coreimage::CIKernel::kernelsWithResourceNamed(name).empty()) {
    std::fprintf(stderr, "%s.cifilter declares no known kernel; the effect renders by pixel\n",
                 name.c_str());
    return false;
  }
  return coreimage::CIFilter::registerFilterName(
      name,
      [](const std::string& filterName) -> std::unique_ptr<coreimage::CIFilter> {
        return std::make_unique<PP_CIFilter>(filterName);
      },
      classAttributes(name));
}

foundation::Value PP_CIFilter::classAttributes(const std::string& name) {
  foundation::Array categories{"CICategoryColorAdjustment", "CICategoryVideo",
                               "CICategoryStillImage", "CICategoryInterlaced",
                               "CICategoryNonSquarePixels"};
  return foundation::Dictionary{{"CIAttributeFilterDisplayName", name},
                                {"CIAttributeFilterCategories", categories}};
}

foundation::Value PP_CIFilter::customAttributes() {
  foundation::Dictionary attributes;
  for (const char* key : kParameterKeys)
    attributes[key] = foundation::Dictionary{{"CIAttributeMin", 0.0},
                                             {"CIAttributeMax", 1.0},
                                             {"CIAttributeSliderMin", 0.0},
                                             {"CIAttributeSliderMax", 1.0},
                                             {"CIAttributeDefault", 0.5},
                                             {"CIAttributeIdentity", 0.0},
                                             {"CIAttributeType", "CIAttributeTypeScalar"}};
  return attributes;
}

coreimage::CIImageRef PP_CIFilter::outputImage() const {
  const coreimage::CIImageRef image = imageInput("inputImage");
  if (!image || !filterKernel) return nullptr;
  // The argument order is the kernel's own: the image first, then the three numbers. The result
  // covers exactly the input's extent.
  return filterKernel->applyWithExtent(
      image->extent(),
      {image, numberInput("inputParam1"), numberInput("inputParam2"), numberInput("inputParam3")});
}
