/*
 * Gives a kernel typed reads of its arguments by position, with image arguments routed to their
 * samplers through an index table built once at construction. A read of the wrong kind or beyond
 * the count yields a neutral value.
 */
#include "platform/coreimage/CIKernelArguments.h"

namespace coreimage {

// `values` is kept by reference, so it must outlive this object. `samplers` must hold one entry
// per image argument, in argument order.
CIKernelArguments::CIKernelArguments(const std::vector<CIValue>& values,
                                     std::vector<CIKernelSampler> samplers)
    : values_(values), samplers_(std::move(samplers)) {
  int next = 0;
  // Image, number, image gives 0, -1, 1. A null image has kind None, so it takes no sampler.
  for (const CIValue& value : values_)
    samplerIndex_.push_back(value.kind() == CIValue::Kind::Image ? next++ : -1);
}

const CIKernelSampler* CIKernelArguments::sampler(size_t index) const {
  if (index >= samplerIndex_.size() || samplerIndex_[index] < 0) return nullptr;
  return &samplers_[size_t(samplerIndex_[index])];
}

const CIValue& CIKernelArguments::value(size_t index) const {
  static const CIValue none;
  return index < count() ? values_[index] : none;
}

double CIKernelArguments::number(size_t index) const {
  const double* n = index < count() ? values_[index].number() : nullptr;
  return n ? *n : 0.0;
}

CIVector CIKernelArguments::vector(size_t index) const {
  const CIVector* v = index < count() ? values_[index].vector() : nullptr;
  return v ? *v : CIVector();
}

graphics::Color CIKernelArguments::color(size_t index) const {
  const graphics::Color* c = index < count() ? values_[index].color() : nullptr;
  return c ? *c : graphics::Color::clear();
}

} // namespace coreimage
