#pragma once

#include "platform/coreimage/CIImage.h"
#include "platform/coreimage/CIVector.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

#include <variant>

namespace coreimage {

// A filter input: an image, a number, a vector, a colour (straight components), an affine
// transform or a rectangle; or nothing.
class CIValue {
public:
  enum class Kind { None, Image, Number, Vector, Color, Transform, Rect };

  CIValue() = default;
  CIValue(CIImageRef image) : v_(std::move(image)) {}
  CIValue(double number) : v_(number) {}
  CIValue(float number) : v_(double(number)) {}
  CIValue(int number) : v_(double(number)) {}
  CIValue(CIVector vector) : v_(std::move(vector)) {}
  CIValue(graphics::Color color) : v_(color) {}
  CIValue(graphics::AffineTransform transform) : v_(transform) {}
  CIValue(graphics::Rect rect) : v_(rect) {}

  // A null image counts as nothing.
  Kind kind() const {
    if (auto image = std::get_if<CIImageRef>(&v_); image && !*image) return Kind::None;
    return Kind(v_.index());
  }
  bool isNone() const { return kind() == Kind::None; }

  // The stored value, or nullptr when the kind differs.
  const CIImageRef* image() const { return std::get_if<CIImageRef>(&v_); }
  const double* number() const { return std::get_if<double>(&v_); }
  const CIVector* vector() const { return std::get_if<CIVector>(&v_); }
  const graphics::Color* color() const { return std::get_if<graphics::Color>(&v_); }
  const graphics::AffineTransform* transform() const {
    return std::get_if<graphics::AffineTransform>(&v_);
  }
  const graphics::Rect* rect() const { return std::get_if<graphics::Rect>(&v_); }

  bool operator==(const CIValue&) const = default;

private:
  std::variant<std::monostate, CIImageRef, double, CIVector, graphics::Color,
               graphics::AffineTransform, graphics::Rect>
      v_;
};

} // namespace coreimage
