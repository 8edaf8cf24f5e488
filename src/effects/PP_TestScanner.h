#pragma once

#include "engine/PostProcess.h"

#include <string>

// "Test Scanner": a median filter ordered by grey over the 10 x 10 window around each
// pixel (samples outside the picture count as black).
class PP_TestScanner : public PostProcess {
public:
  static constexpr int kRadius = 5;

  std::string get_name() const override;
  std::string get_categorie() const override;
  uint64_t passes() const override { return 1; }
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }

  // The colour of the median-grey sample among columns x - r .. x + r - 1 and rows
  // y - r .. y + r - 1. A radius below 1 has no window and gives the pixel itself.
  pixel_t do_median_filer_x_y_radius(int x, int y, int radius) const;

private:
  float kernel = 0.0f; // 1.5 for pictures up to 800 x 800, else 2

protected:
  void renderGridRow(const GridRow& row) override;
};
