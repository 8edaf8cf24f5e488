#pragma once

#include "platform/coreimage/CIFilter.h"
#include "platform/coreimage/CIKernel.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <string>

// The Core Image filter of an effect that ships a kernel: registered under the effect's
// class name, it runs the first kernel that the resource "<name>.cifilter" declares over
// "inputImage", with the numbers "inputParam1", "inputParam2" and "inputParam3" (0..1,
// default 0.5) as the kernel's further arguments.
class PP_CIFilter : public coreimage::CIFilter {
public:
  explicit PP_CIFilter(const std::string& filterName);

  // Registers the filter `name` when the resource "<name>.cifilter" exists and declares a
  // kernel that is registered here; false otherwise (the effect then keeps its pixel path).
  static bool registerFilter(const std::string& name);
  // The class attributes a registration carries.
  static foundation::Value classAttributes(const std::string& name);
  // Per parameter key: minimum 0, maximum 1, slider 0..1, default 0.5, identity 0, scalar.
  static foundation::Value customAttributes();

  const std::string& filterName() const { return name(); }
  bool hasKernel() const { return bool(filterKernel); }

  // The kernel over the input image's extent; null without an input image or a kernel.
  coreimage::CIImageRef outputImage() const override;

private:
  coreimage::CIKernelRef filterKernel;
};
