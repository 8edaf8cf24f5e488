#pragma once

#include "effects/PP_SketchD.h"
#include "effects/PencilSketchLook.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// "Color Charcoal Sketch": the charcoal tone soft-lit by the photo's colour.
// Parameters "Contrast", 1 .. 8, default 4.5; "Brightness", −0.3 .. 0.3, default 0.
class PP_SketchE : public PencilSketchLook {
public:
  PP_SketchE();
  std::string get_name() const override;
  pixel_t process_pixel_x(int x, int y, int pass) override;

  // Runs of more grid pixels than this soft-light through a table of every step, grain
  // and channel byte (tests lower it to check the table against the pixel path).
  static void setLitTableMinimumPixels(int64_t pixels);

private:
  static int64_t s_litTableMinimumPixels;
  sketch::TextureGrid m_grainGrid;
  // PP_SketchD::grainTones limited below by 0, for a run's parameters.
  PP_SketchD::GrainTones m_tones{};
  // The square root of each of m_tones.
  std::array<std::array<double, 256>, 8> m_toneRoots{};
  // For runs of many pixels: the stored byte of each level step, grain byte and photo
  // channel byte, at ((step × 256) + grain) × 256 + channel; empty for small runs.
  std::vector<uint8_t> m_litBytes;
  void buildLitBytes();
  // renderGridRow of a row that takes every pixel, for its grain samples, through
  // m_litBytes.
  void renderWholeRow(const GridRow& row, const uint32_t* grains) const;
  // The colour at (x, y) for its grain sample.
  pixel_t colourWith(int x, int y, uint32_t grainSample, double contrast, double b) const;

protected:
  void renderGridRow(const GridRow& row) override;
  void prepareGridRows(int pass) override;
};
