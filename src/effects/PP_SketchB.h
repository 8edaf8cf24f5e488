#pragma once

#include "effects/PencilSketchLook.h"
#include "engine/ImageEditable.h"

#include <array>
#include <memory>
#include <string>

// "Color Pencil Sketch": the photo's colour, brightened along a tone curve, laid in where
// the coloured hatching is dark; white paper elsewhere; darkened along edges.
// Parameters "Edges", 1 .. 10, default 1; "Contrast", 1 .. 5, default 2, of which the look
// uses the inverted value (6 − value).
class PP_SketchB : public PencilSketchLook {
public:
  PP_SketchB();
  std::string get_name() const override;
  pixel_t process_pixel_x(int x, int y, int pass) override;

private:
  // The colour scaled by the tone curve's ratio of new to old brightness at level j.
  pixel_t toneCurved(pixel_t colour, int level) const;
  // A paper byte stretched around the tint level by the inverted contrast k.
  static float stretchedPaper(uint32_t paperByte, float k);
  // The colour at (x, y) for its stretched paper and edge term.
  pixel_t colourWith(int x, int y, const pixel_t& stretched, float edge) const;
  // Reads the tone curve.
  void preparePencilRun() override;
  void endPencilRun() override;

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
