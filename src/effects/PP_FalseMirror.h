#pragma once

#include "engine/PostProcess.h"

#include <string>
#include <vector>

// Wave, ripple and false-mirror distortions chosen by type, each sampling the source
// bilinearly at a displaced position:
//   0..3 "False Mirror 1".."False Mirror 4", 4..5 "Rippled Glass 1".."2",
//   6 "Rippled Glass Dotted", 7 "Fish Eye" (no distortion of its own).
// Displaced positions outside the image are folded back at its edges (once) and then
// clamped into it.
class PP_FalseMirror : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Distortion" (the amplitude) for types 0..6; null for the others.
  PostProcessParameter* param_1() override;
  // "Frequency" (the period divisor) for types 0, 2, 4, 5, 6; null for the others.
  PostProcessParameter* param_2() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }

  // The bilinear sample of the working image at (sx, sy), the position first clamped
  // into the image. Black without a working image.
  pixel_t bilinearSample(float sx, float sy) const;

private:
  bool rowsTakeLanes() const;

  double m_float_param1 = 0.0;
  double m_float_param2 = 0.0;
  // The displacement terms of each column and row for the row path.
  std::vector<double> m_columnX, m_columnY, m_rowX, m_rowY;
  std::vector<float> m_columnCos, m_rowCos;

protected:
  void renderGridRow(const GridRow& row) override;
  void prepareGridRows(int pass) override;
};
