#pragma once

#include "platform/coreimage/CIKernelSampler.h"
#include "platform/coreimage/CIValue.h"

#include <vector>

namespace coreimage {

// The arguments of one kernel run, in the order they were given to applyWithExtent; valid
// for the duration of that run.
class CIKernelArguments {
public:
  CIKernelArguments(const std::vector<CIValue>& values, std::vector<CIKernelSampler> samplers);

  size_t count() const { return values_.size(); }
  // The sampler of an image argument; nullptr when argument `index` is not an image.
  const CIKernelSampler* sampler(size_t index) const;
  // Typed reads: 0, an empty vector or clear when the argument has another kind.
  double number(size_t index) const;
  CIVector vector(size_t index) const;
  graphics::Color color(size_t index) const;
  // The argument as given; empty beyond the count.
  const CIValue& value(size_t index) const;

private:
  const std::vector<CIValue>& values_;
  std::vector<CIKernelSampler> samplers_; // one per image argument
  std::vector<int> samplerIndex_;         // per argument; -1 for values
};

} // namespace coreimage
