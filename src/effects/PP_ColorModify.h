#pragma once

#include "engine/PostProcess.h"
#include "kernels/LargePageBuffer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Five catalogue looks and four offset looks chosen by type:
//   0 "Color Reprint"     three self-overlays plus half the source, mixed by Amount
//   1 "Abstract Contours" white jittered edges on black; Scale widens the sample spread
//   2 "B&W Magazine"      contrast around mid-grey, then grey
//   3 "Amsterdam"         the same contrast, then reduced saturation
//   4 "Hippie"            a stronger contrast, then raised saturation
//   5 .. 8                the source shifted by a fixed colour offset times Scale
// Any other type passes the source through.
class PP_ColorModify : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  PostProcessParameter* param_1() override;
  PostProcessParameter* param_2() override;
  void prepare_for_process() override;
  // Frees Abstract Contours' grey copy of the picture.
  void process_ended() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  // Abstract Contours draws sixteen random numbers per pixel in the order of a
  // column-by-column visit; a pass rendered in bands claims them all before it starts and
  // gives each pixel its own, so the contours are the same as the sequential pass's. The
  // others read only their pixel.
  bool isOrderIndependent() const override { return true; }
  bool this_filter_is_simply_color_modify() const override { return m_type != 1; }

protected:
  void prepareGridRows(int pass) override;
  void renderGridRow(const GridRow& row) override;

private:
  void renderContourRow(const GridRow& row) const;
  template <class Grey> void renderContourRowFrom(const GridRow& row, const Grey& grey) const;

  void prepareReprintTables();
  void prepareStretchTable();
  void renderReprintRow(const GridRow& row) const;
  void renderStretchRow(const GridRow& row, float saturation) const;

  pixel_t colorReprint(pixel_t c) const;
  pixel_t contrastThenSaturation(pixel_t c, double gain, float saturation) const;

  double m_float_param1 = 0.0;
  double m_float_param2 = 0.0;
  // Abstract Contours: the first of the pass's draws, the grid rows of its
  // column-by-column order, each neighbour's distance per draw value, the farthest a
  // neighbour can lie (+ 1), and the grey of every pixel and which rows are wholly opaque
  // in full-size passes.
  uint64_t m_draws = 0;
  int64_t m_gridRows = 1;
  std::vector<float> m_jitteredReach;
  float m_jitterSpan = 0.0f; // the Scale less the least jitter factor
  int32_t m_contourMargin = 0;
  LargePageBuffer m_grey;
  std::vector<uint8_t> m_opaqueRows;
  // Color Reprint, per source byte: the overlaid channel value and the result bytes of a
  // plain and of a dark pixel.
  std::array<float, 256> m_reprintOverlaid{};
  std::array<uint8_t, 256> m_reprintPlainBytes{};
  std::array<uint8_t, 256> m_reprintDarkBytes{};
  // B&W Magazine, Amsterdam, Hippie: the contrasted channel value of each source byte.
  std::array<float, 256> m_stretchOfByte{};
};
