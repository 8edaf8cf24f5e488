#pragma once

#include "effects/EdgeGrid.h"
#include "engine/PostProcess.h"

#include <string>

// "Pencil Paint 2": grey pencil lines on white, from edges sampled at distance Edges + 2.
class PP_PencilPaint2 : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Edges", 1 .. 3, default 1.
  PostProcessParameter* param_1() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }
  bool isCanDifferResult() const override { return false; }

private:
  double m_inner_edge = 0.0;
  EdgeGrid m_edges;
  double m_outer_edge = 0.0; // the look has no second parameter: always 0

protected:
  void renderGridRow(const GridRow& row) override;
  void prepareGridRows(int pass) override;
};
