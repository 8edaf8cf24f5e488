#pragma once

#include <cstdint>

// Smooth value noise in 0..1 over a lattice of unit cells. With a positive period the
// lattice wraps after that many cells in that direction, so a picture built from it tiles
// without a seam when the picture spans a whole number of periods.
class Noise {
public:
  explicit Noise(uint32_t seed) : seed_(seed) {}

  double value(double x, double y, int periodX = 0, int periodY = 0) const;
  // `octaves` layers, each of twice the frequency (and period) and half the weight of the
  // one before; normalised to 0..1.
  double fbm(double x, double y, int octaves, int periodX = 0, int periodY = 0) const;

private:
  uint32_t seed_;
};
