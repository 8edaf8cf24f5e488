#pragma once

#include "engine/PostProcess.h"

#include <string>

// The photo four times at half size, one copy per quarter, each quarter tinted with its
// own colour, framed and separated by a border of "Width" pixels. Types 0 .. 9 are ten
// tint styles ("Art Quad 1" .. "Art Quad 10"); any other type gives black.
class PP_ArtQuad : public PostProcess {
public:
  static constexpr int kLookCount = 10;
  enum Quarter { TopLeft, TopRight, BottomRight, Other };

  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Width", 5 .. 30, default 10: the border width in pixels; read at every pixel.
  PostProcessParameter* param_1() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }

  // The tint colour of a quarter for `type` (black for a type outside 0 .. 9).
  static pixel_t quarterColor(int type, Quarter quarter);

private:
  bool isBorder(int x, int y, int borderWidth) const;
  Quarter quarterOf(int x, int y) const;
  pixel_t tint(pixel_t source, pixel_t color, int sourceX, int sourceY) const;

protected:
  void renderGridRow(const GridRow& row) override;
};
