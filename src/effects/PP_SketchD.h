#pragma once

#include "effects/PencilSketchLook.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

// "Charcoal Sketch": the brightness posterized to eight levels and contrasted, with a
// dark charcoal grain stretched once over the image.
// Parameters "Contrast", 1 .. 8, default 4.5; "Brightness", −0.3 .. 0.3, default 0.
class PP_SketchD : public PencilSketchLook {
public:
  PP_SketchD();
  std::string get_name() const override;
  pixel_t process_pixel_x(int x, int y, int pass) override;

  // The charcoal tone before the grain: the level of brightness m (0..1) in steps of 32
  // of 255, contrasted by `contrast` around mid-grey and clamped.
  static float posterizedLevel(float m, double contrast);
  // posterizedLevel of a level (0, 32, ..., 224).
  static float toneOfLevel(int level, double contrast);
  // The step (0 .. 7) of posterizedLevel's level for brightness m.
  // Brightness is 0 .. 1, where the conversion truncates as std::trunc does.
  static int levelStep(float m) { return (int(m * 255.0f) & 224) >> 5; }
  // For each level step and grain byte, the grain (byte ÷ 255) plus the step's
  // posterizedLevel, then plus b, as colourWith adds them, not yet limited.
  using GrainTones = std::array<std::array<float, 256>, 8>;
  static GrainTones grainTones(double contrast, double b);
  // levelStep of the mean of the channels (each byte ÷ 255) of the pixels x = 0 .. count - 1
  // whose four bytes (skip, red, green, blue) follow one another from `pixels` on.
  static void levelStepsOfRow(const uint8_t* pixels, int count, uint8_t* steps);

private:
  sketch::TextureGrid m_grainGrid;
  // grainTones clamped to 0 .. 1, for a run's parameters.
  GrainTones m_tones{};
  // The stored byte of each of m_tones.
  std::array<std::array<uint8_t, 256>, 8> m_toneBytes{};
  // The colour at (x, y) for its grain sample.
  pixel_t colourWith(int x, int y, uint32_t grainSample, double contrast, double b) const;

  // renderGridRow of a row that takes every pixel, for its grain samples.
  void renderWholeRow(const GridRow& row, const uint32_t* grains) const;

protected:
  void renderGridRow(const GridRow& row) override;
  void prepareGridRows(int pass) override;
};
