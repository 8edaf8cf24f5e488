#pragma once

#include "effects/EdgeGrid.h"
#include "engine/PostProcess.h"

#include <array>
#include <string>

// "Pencil Paint": the picture tinted towards warm paper and washed out by Amount, darkened
// along edges sampled at distance Edges.
class PP_PencilPaint : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Edges", 1 .. 7, default 3: the distance of the edge samples.
  PostProcessParameter* param_1() override;
  // "Amount", 0.3 .. 1, default 0.6: how much of the tinted picture stays (1 - wash).
  PostProcessParameter* param_2() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }
  bool isCanDifferResult() const override { return false; }

private:
  double m_inner_edge = 0.0;
  EdgeGrid m_edges;
  // The colour at (x, y) for its edge value.
  pixel_t colourWith(int x, int y, float edge) const;
  double m_outer_edge = 0.0; // 1 - Amount
  // Per channel and byte: the tint washed out by 1 - Amount.
  std::array<std::array<float, 256>, 3> m_washed{};

protected:
  void renderGridRow(const GridRow& row) override;
  void prepareGridRows(int pass) override;
};
