#pragma once

#include "engine/PostProcess.h"
#include "kernels/RowClaims.h"

#include <string>

// Explosion: a radial streak blur away from the user-placed centre. Each pixel averages
// 35 samples on the line back toward the centre; the streak grows with the square of
// the distance, so the middle stays sharp.
class PP_Explosion : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Amount", 2 .. 10, default 5: the spacing of the samples.
  PostProcessParameter* param_1() override;
  // "Radius", 1 .. 10, default 5: a larger radius keeps a wider sharp centre.
  PostProcessParameter* param_2() override;
  bool isCenterSupported() const override { return true; }
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }

private:
  // A pixel's unit direction away from the centre and its sample spacing factor.
  struct Streak {
    float ux = 0.0f, uy = 0.0f, f = 0.0f;
    bool atCentre = false;
  };
  Streak streakAt(int x, int y) const;
  // Grid pixels first .. end - 1 of `row`, sixteen at a time where the processor gathers.
  void renderRowSpan(const GridRow& row, int32_t first, int32_t end);
  // Sixteen grid pixels from `first` through the gathered streaks; false when one of them
  // is the centre, which has no direction. `avx512` works the streaks out in AVX-512 lanes.
  bool renderGatheredLanes(const GridRow& row, int32_t first, bool avx512);
  // Grid pixels first .. end - 1 of `row` one by one through the pixel function.
  void renderPixels(const GridRow& row, int32_t first, int32_t end);

  double m_blur_scale = 0.0;
  double m_canter_radius = 0.0;
  // The centre in working-image pixels, taken once per run so that every pixel of one
  // render streaks toward the same point.
  int m_center_x = 0;
  int m_center_y = 0;
  RowClaims m_claims; // the blocks of grid rows the bands render in column tiles

protected:
  void prepareGridRows(int pass) override;
  void renderGridRow(const GridRow& row) override;
};
