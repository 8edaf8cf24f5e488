#pragma once

#include "effects/StretchedOverlay.h"
#include "engine/ImageEditable.h"
#include "engine/PostProcess.h"
#include "kernels/VectorMath.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

// An old photograph: each pixel is contrast-adjusted, keeps its luma under a fixed warm
// chroma, and is darkened towards the edges by a vignette picture.
class PP_OldCamera : public PostProcess {
public:
  // The chroma every pixel is given, in YIQ.
  static constexpr float kToneI = 0.3f;
  static constexpr float kToneQ = 0.0f;

  std::string get_name() const override;
  bool this_filter_is_simply_color_modify() const override { return true; }
  // Builds the vignette at the run's size: the "_small" picture for previews.
  void setup_overlays();
  // The base operation, then the preview period begins: runs keep their vignette.
  void on_preview_entered() override;
  // The base operation; the preview period ends and a held vignette is dropped.
  void on_preview_exit() override;
  void prepare_for_process() override;
  void process_ended() override;
  // "Contrast", 0.4 .. 2, default 1.2.
  PostProcessParameter* param_1() override;
  // "Brightness", 0 .. 1, default 0.5: the vignette's strength (0 is black).
  PostProcessParameter* param_2() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  std::string get_categorie() const override;
  // Each pixel depends only on its position, the vignette and the working image.
  bool isOrderIndependent() const override { return true; }

  bool inPreview() const { return m_in_preview; }
  // The vignette of the current or last run; null when none is held. A full-size run's
  // vignette is drawn only when asked for.
  const ImageEditable* overlay() const;

private:
  pixel_t vignetteSample(int x, int y) const;
  pixel_t stretchedSample(int x, int y) const;
  // The stretched vignette's R, G, B, X under each grid column of the row (zero where
  // none), or null when the row reads the drawn vignette.
  const uint8_t* stretchedLine(const GridRow& row) const;

  // Outside the preview period no one keeps the vignette after the run: its enlargement
  // is then worked out where it is sampled instead of drawn whole first.
  mutable std::unique_ptr<ImageEditable> m_filter;
  std::unique_ptr<StretchedOverlay> m_stretched;
  ImageEditable::OverlayPlan m_stretchedPlan;
  matr4_t YIQMatrix{};
  matr4_t inverseYIQ{};
  double m_contrast = 0.0;
  double m_vignette = 0.0;
  bool m_in_preview = false;
  // The row path's tables.
  std::array<std::array<float, 256>, 3> m_lumaTerms{};
  std::array<double, 256> m_darkening{};
  std::vector<int64_t> m_vignetteColumns, m_vignetteRows;
  // The vignette's cell of each grid column, for the stretched vignette's lines.
  std::vector<int64_t> m_gridVignetteColumns;
  bool m_vignetteTransposed = false;

protected:
  void renderGridRow(const GridRow& row) override;
  void prepareGridRows(int pass) override;
};
