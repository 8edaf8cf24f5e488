#pragma once

#include "engine/PostProcess.h"

#include <string>

// A parameter shell without a pixel operation: it passes the picture through.
class PP_NV1 : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "br", 0 .. 0.5, default 0.22.
  PostProcessParameter* param_1() override;
  // "contr", 1 .. 2, default 1.2.
  PostProcessParameter* param_2() override;
  uint64_t passes() const override { return 1; }
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }

private:
  double m_contrast = 0.0;
  double m_gamma_range = 0.0;

protected:
  void renderGridRow(const GridRow& row) override;
};
