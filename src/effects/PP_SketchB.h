#pragma once

#include "effects/SketchStrokes.h"
#include "engine/ImageEditable.h"
#include "engine/PostProcess.h"

#include <array>
#include <memory>
#include <string>

// "Color Pencil Sketch": the photo's colour, brightened along a tone curve, laid in where
// the coloured hatching is dark; white paper elsewhere; darkened along edges.
class PP_SketchB : public PostProcess {
public:
  bool this_filter_is_simply_color_modify() const override { return true; }
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Edges", 1 .. 10, default 1.
  PostProcessParameter* param_1() override;
  // "Contrast", 1 .. 5, default 2; the look uses its inverted value (6 − value).
  PostProcessParameter* param_2() override;
  void prepare_for_process() override;
  void process_ended() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }

private:
  // The colour scaled by the tone curve's ratio of new to old brightness at level j.
  pixel_t toneCurved(pixel_t colour, int level) const;
  // A paper byte stretched around the tint level by the inverted contrast k.
  static float stretchedPaper(uint32_t paperByte, float k);
  // The colour at (x, y) for its stretched paper and edge term.
  pixel_t colourWith(int x, int y, const pixel_t& stretched, float edge) const;

  sketch::TexturePtr m_scrapes1;
  sketch::TexturePtr m_scrapes2;
  sketch::TexturePtr m_scrapes3;
  sketch::TextureGrid m_paperGrids[3];
  std::unique_ptr<ImageEditable> m_gradient;
  // The tone curve's ratio at each level 1 .. 255, where the curve has that level.
  std::array<float, 256> m_curveRatios{};
  std::array<bool, 256> m_hasCurveRatio{};
  // m_curveRatios where the curve has the level, else −1.
  std::array<float, 256> m_laneCurveRatios{};

protected:
  void renderGridRow(const GridRow& row) override;
  void prepareGridRows(int pass) override;
};
