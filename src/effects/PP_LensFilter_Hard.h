#pragma once

#include "engine/PostProcess.h"

#include <string>

// The mono twin of PP_LensFilter: the contrast-raised brightness of the pixel seen
// through the lens colour of the same type.
class PP_LensFilter_Hard : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Contrast", -0.4 .. 0.4, default 0: added to the built-in contrast of 1.35.
  PostProcessParameter* param_1() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }

protected:
  void renderGridRow(const GridRow& row) override;

private:
  // The run's contrast and lens colour, read once in prepare_for_process.
  float m_contrast = 1.35f;
  pixel_t m_lens{};
};
