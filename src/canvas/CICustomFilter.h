#pragma once

#include "platform/coreimage/CIFilter.h"
#include "platform/coreimage/CIKernel.h"

#include <string>

namespace canvas {

// A filter whose kernel is the bundle resource named after the filter (type "cifilter").
class CICustomFilter : public coreimage::CIFilter {
public:
  // Registers `name` with Core Image, built by `constructor`; false (nothing registered)
  // when the bundle has no kernel resource of that name.
  static bool registerFilter(const std::string& name, Constructor constructor);
  // The attributes every custom filter is registered with.
  static foundation::Value classAttributesForName(const std::string& name);

  const std::string& filterName() const { return filterName_; }
  const coreimage::CIKernelRef& filterKernel() const { return filterKernel_; }

protected:
  explicit CICustomFilter(const std::string& name);

private:
  std::string filterName_;
  coreimage::CIKernelRef filterKernel_;
};

} // namespace canvas
