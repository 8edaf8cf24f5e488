#pragma once

#include "engine/PostProcess.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ImageEditable.h"
#include "kernels/OilPaintBrush.h"

// Repaints the picture with brush strokes (the oil-paint kernel, brushes from the
// resources) before the pixel pass, then adjusts the painted picture's contrast, and in
// the vivid look its saturation. Types: 0 "Brush Strokes", 1 "Brush Strokes Vivid"; any
// other type is "None" and returns the painted pixel.
class PP_BrushStrokes : public PostProcess {
public:
  ~PP_BrushStrokes() override;

  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Scale", 0.4 .. 2.5, default 0.5: the stroke size.
  PostProcessParameter* param_1() override;
  // "Contrast", 0.5 .. 3, default 1 (type 0 only).
  PostProcessParameter* param_2() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  void process_ended() override;
  // The strokes are drawn from the random sequence once, before the pixels are visited.
  bool isOrderIndependent() const override { return true; }

  // The kernel's stroke scale for an image of width × height at the Scale value:
  // the shorter side × 0.7 ÷ 640 × Scale.
  static float strokeScale(int width, int height, double scaleValue);

private:
  void freePainting();
  void loadBrushes();
  void paintFullSize(bool inPlace);
  void paintPreview(const std::vector<image_t>& shapes, float scale, int32_t step);
  void prepareLevels();
  // The painting's pixel for picture pixel (x, y).
  const uint8_t* paintedPixel(int x, int y) const;
  // The result bytes of a row of the painting (which may be the row's target).
  void storeResultRow(const GridRow& row);
  static void storePaintedRow(const uint8_t* painted, const uint8_t* source, uint8_t* target,
                              int32_t count);

  float m_contrast = 1.0f;
  // Per painted byte: the colour value before saturation, and the stored byte.
  std::array<float, 256> m_levels{};
  std::array<uint8_t, 256> m_levelBytes{};
  bool m_levelsKeepBytes = false;  // every byte's level stores that byte (Contrast 1)
  bool m_ownsPainting = false;     // workingImage().scratch holds this look's painting
  bool m_paintingIsOutput = false; // the run renders into the painting and owns it
  bool m_paintingPending = false;  // the full-size painting is still to be made
  bool m_rowsFinished = false;     // the painting's rows already hold the result
  // The brushes, kept until the full-size painting is made.
  std::vector<std::unique_ptr<ImageEditable>> m_brushes;
  std::vector<image_t> m_shapes;
  float m_scale = 0.0f;
  // The painting holds the picture pixels whose column and row are multiples of the
  // step, side by side, m_paintWidth to a row.
  int32_t m_paintStep = 1;
  int32_t m_paintWidth = 0;

protected:
  void renderGridRow(const GridRow& row) override;
  void prepareGridRows(int pass) override;
  uint8_t* takeOutputBuffer(size_t bytes) override;
};
