/*
 * Converts single samples between linear light and the sRGB curve, both ways, holding results to 0
 * to 1 and turning NaN into 0.
 */
#include "platform/imageio/SrgbTransfer.h"

#include <cmath>

namespace imageio {

double linearToSrgb(double linear) {
  if (!(linear > 0)) return 0; // also NaN
  if (linear >= 1) return 1;
  return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

double srgbToLinear(double encoded) {
  if (!(encoded > 0)) return 0;
  if (encoded >= 1) return 1;
  return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

} // namespace imageio
