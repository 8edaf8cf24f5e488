/*
 * Blends hashed lattice values into smooth noise, then stacks such layers into fractal noise whose
 * periods double with the frequency so that tiling survives.
 */
#include "Noise.h"

#include "Random.h"

#include <cmath>

namespace {

// C++ `%` keeps the sign of the dividend, so -1 with period 4 gives -1, which is lifted to 3.
int wrapped(int i, int period) {
  if (period <= 0) return i;
  const int m = i % period;
  return m < 0 ? m + period : m;
}

double fade(double t) {
  return t * t * t * (t * (t * 6 - 15) + 10);
}

} // namespace

double Noise::value(double x, double y, int periodX, int periodY) const {
  const double fx = std::floor(x), fy = std::floor(y);
  const int ix = int(fx), iy = int(fy);
  const double tx = fade(x - fx), ty = fade(y - fy);
  const int x0 = wrapped(ix, periodX), x1 = wrapped(ix + 1, periodX);
  const int y0 = wrapped(iy, periodY), y1 = wrapped(iy + 1, periodY);
  const double a = hash01(x0, y0, seed_), b = hash01(x1, y0, seed_);
  const double c = hash01(x0, y1, seed_), d = hash01(x1, y1, seed_);
  const double top = a + (b - a) * tx, bottom = c + (d - c) * tx;
  return top + (bottom - top) * ty;
}

double Noise::fbm(double x, double y, int octaves, int periodX, int periodY) const {
  double sum = 0, weight = 1, total = 0;
  for (int i = 0; i < octaves; ++i) {
    // A separate seed per layer stops the octaves from sharing hash values where their lattice
    // points coincide.
    const Noise layer(seed_ + uint32_t(i) * 1013u);
    sum += weight * layer.value(x, y, periodX, periodY);
    total += weight;
    weight *= 0.5;
    x *= 2;
    y *= 2;
    periodX *= 2;
    periodY *= 2;
  }
  return sum / total;
}
