#pragma once

#include "engine/PostProcess.h"

#include <string>

// "Color Strokes": one colour family keeps (and gains) its saturation, everything else
// turns grey, then contrast rises around mid-grey. Types 0..5 keep red, green, blue,
// yellow, magenta, cyan; any other type passes the picture through unchanged.
class PP_CS : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Saturation", 1.7 .. 4.0, default 2.1: saturation of the kept colours.
  PostProcessParameter* param_1() override;
  // "Color Range", 0.6 .. 1.4, default 1: scales how far from the pure colour still counts.
  PostProcessParameter* param_2() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }

  // What a run's pixels read: the parameters as prepare_for_process found them.
  struct Stroke {
    float saturation = 1.0f;
    float toleranceScale = 1.0f;
  };

private:
  double m_saturation = 2.1;
  Stroke m_stroke;

protected:
  void renderGridRow(const GridRow& row) override;
};
