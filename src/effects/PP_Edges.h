#pragma once

#include "engine/PostProcess.h"

#include <string>

// Six neighbourhood operators chosen by type; d below is the integer part of "Amount":
//   0 "Dark Contours on White"  the darkening towards the box mean of radius d, inverted
//   1 "Color Contours on Black" the brightening above the box mean of radius d
//   2 "Dark Engraving"          two Sobel-like differences at distance d plus
//                               Background times the pixel
//   3 "Art Contours"            squared spread of the 6 x 6 window times Brightness
//   4 "Bumpmapping"             grey differences at distance d plus Background
//   5 "Bumpmapping 2"           the differences of type 2 plus Background as a constant
// Any other type passes the source through.
class PP_Edges : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  PostProcessParameter* param_1() override;
  PostProcessParameter* param_2() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }

private:
  pixel_t darkContours(int x, int y, pixel_t p) const;
  pixel_t colorContours(int x, int y, pixel_t p) const;
  // (Sl - Sr) + (St - Sb) per channel: the sums of type 2 at distance d.
  pixel_t engravingDifferences(int x, int y) const;
  pixel_t artContours(int x, int y) const;
  pixel_t bumpmap(int x, int y) const;
  int distance() const { return int(m_float_param1); }

  double m_float_param1 = 0.0;
  double m_float_param2 = 0.0;

protected:
  void renderGridRow(const GridRow& row) override;
  // Bumpmapping's rows: clampedGrey of each byte sum from a table, columns clamped once.
  void renderBumpmapRow(const GridRow& row) const;
  // Rows of types 2 and 5: the neighbour rows and columns at distance d clamped once.
  void renderEngravingRow(const GridRow& row) const;
  void renderEngravingFullRow(const GridRow& row, const uint8_t* above, const uint8_t* level,
                              const uint8_t* below) const;
};
