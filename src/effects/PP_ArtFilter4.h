#pragma once

#include "engine/PostProcess.h"

#include <string>

// Posterize: each channel cut down to Amount + 1 levels (0, 1/n, ..., 1).
class PP_ArtFilter4 : public PostProcess {
public:
  std::string get_name() const override { return "Posterize"; }
  std::string get_categorie() const override { return "Art"; }
  // "Amount", 2 .. 8, default 5: the number of steps between black and full channel.
  PostProcessParameter* param_1() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }

private:
  int m_amount = 0;

protected:
  void renderGridRow(const GridRow& row) override;
};
