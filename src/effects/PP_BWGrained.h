#pragma once

#include "engine/PostProcess.h"

#include <string>

// B&W Grained: the channel mean with contrast around mid-grey, brightened by random film
// grain of up to half the Grain value. Draws one random number per pixel, in the order
// of a column-by-column visit; a pass rendered in bands claims them all before it starts
// and gives each pixel its own, so the grain is that of the sequential pass.
class PP_BWGrained : public PostProcess {
public:
  bool this_filter_is_simply_color_modify() const override { return true; }
  std::string get_name() const override;
  std::string get_categorie() const override;
  void prepare_for_process() override;
  // "Grain", 0 .. 1, default 0.5.
  PostProcessParameter* param_1() override;
  // "Contrast", 0 .. 1, default 0.5: a contrast factor of value + 0.5.
  PostProcessParameter* param_2() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }

protected:
  void prepareGridRows(int pass) override;
  void renderGridRow(const GridRow& row) override;

private:
  // The grey of source pixel (x, y) with the grain of draw n.
  pixel_t grainedPixel(int x, int y, int n) const;

  // The first of the pass's draws and the grid rows of its column-by-column order.
  uint64_t m_draws = 0;
  int64_t m_gridRows = 1;
  float m_grain = 0.0f;
  float m_contrast = 0.0f;
};
