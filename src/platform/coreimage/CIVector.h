#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

namespace coreimage {

// A short list of numbers given to a filter: a colour-matrix row, a point, a rectangle
// (x, y, width, height).
class CIVector {
public:
  CIVector() = default;
  CIVector(std::initializer_list<double> values) : values_(values) {}
  explicit CIVector(std::vector<double> values) : values_(std::move(values)) {}

  size_t count() const { return values_.size(); }
  // The component at `index`; 0 beyond the count.
  double at(size_t index) const { return index < values_.size() ? values_[index] : 0.0; }
  double X() const { return at(0); }
  double Y() const { return at(1); }
  double Z() const { return at(2); }
  double W() const { return at(3); }

  bool operator==(const CIVector&) const = default;

private:
  std::vector<double> values_;
};

} // namespace coreimage
