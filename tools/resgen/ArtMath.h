#pragma once

#include "Colour.h"

#include <cmath>

// Positions in a picture, as fractions (u across, v down) and relative to the centre.
struct Spot {
  double u = 0, v = 0; // 0..1 across and down
  double aspect = 1;   // width ÷ height of the picture

  // Distance from the centre: 0 there, 1 in the corners.
  double radial() const {
    const double dx = (u - 0.5) * 2, dy = (v - 0.5) * 2;
    return std::sqrt(dx * dx + dy * dy) / std::sqrt(2.0);
  }
  // A rounded-rectangle distance: 0 at the centre, 1 at the middle of every side;
  // a larger `power` gives squarer corners.
  double boxy(double power) const {
    const double dx = std::abs(u - 0.5) * 2, dy = std::abs(v - 0.5) * 2;
    return std::pow(std::pow(dx, power) + std::pow(dy, power), 1.0 / power);
  }
  // Distance to (cu, cv) in units of the picture's height.
  double distanceTo(double cu, double cv) const {
    const double dx = (u - cu) * aspect, dy = v - cv;
    return std::sqrt(dx * dx + dy * dy);
  }
};

constexpr double kPi = 3.14159265358979323846;

inline double gaussian(double d, double radius) {
  return std::exp(-(d * d) / (radius * radius));
}
