#pragma once

namespace graphics {

// A colour with straight (not premultiplied) components from 0 to 1.
struct Color {
  double r = 0, g = 0, b = 0, a = 1;

  bool operator==(const Color&) const = default;

  static Color black() { return {0, 0, 0, 1}; }
  static Color white() { return {1, 1, 1, 1}; }
  static Color clear() { return {0, 0, 0, 0}; }
};

} // namespace graphics
