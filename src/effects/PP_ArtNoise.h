#pragma once

#include "engine/PostProcess.h"

#include <string>
#include <vector>

// The triple (r, g, b).
pixel_t make_pixel(float r, float g, float b);

// Noise: every pixel is taken from a random neighbour within a radius that grows with
// Amount and scaled by a random brightness factor in 1 ± Gamma. Draws three random
// numbers per pixel (x offset, y offset, factor) in the order of a column-by-column
// visit. A pass rendered in bands claims all of them before it starts and gives each
// pixel its own three, so the grain is the same as the sequential pass's.
class PP_ArtNoise : public PostProcess {
public:
  std::string get_name() const override { return "Noise"; }
  void prepare_for_process() override;
  // "Amount", 1 .. 40, default 4.8: the radius is trunc(Amount) / 500 of the short side.
  PostProcessParameter* param_1() override;
  // "Gamma", 0 .. 0.6, default 0.2: the spread of the brightness factor.
  PostProcessParameter* param_2() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  std::string get_categorie() const override { return "SFX"; }
  bool isOrderIndependent() const override { return true; }

protected:
  void prepareGridRows(int pass) override;
  void renderGridRow(const GridRow& row) override;

private:
  // The pixel for its three draws.
  pixel_t noisyPixel(int x, int y, long dx, long dy, long factor) const;

  // The first of the pass's draws and the grid rows of its column-by-column order.
  uint64_t m_draws = 0;
  int64_t m_gridRows = 1;
  // The run's brightness factor by the remainder of its draw by 5001.
  std::vector<float> m_factors;
  int32_t m_noise_radius = 0;
  double m_gamma_range = 0.0;
};
