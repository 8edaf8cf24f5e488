#pragma once

#include "platform/coreimage/CIFilter.h"

#include <memory>
#include <string>

// The filters every CIFilter lookup knows; not part of the public API.
namespace coreimage::detail {

bool isBuiltinFilterName(const std::string& name);
// nullptr for a name that is not built in.
std::unique_ptr<CIFilter> makeBuiltinFilter(const std::string& name);

} // namespace coreimage::detail
