#pragma once

#include "effects/StretchedOverlay.h"
#include "engine/ImageEditable.h"
#include "engine/PostProcess.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct CatalogueRow;
namespace graphics {
class NSImage;
}

// A look that takes its whole identity from its initialiser: a display name, an overlay
// picture from the resources, a blend mode 1..41 and a category. The overlay is stretched
// over the image (sampled transposed when the orientations of image and overlay holder
// disagree) and combined with each source pixel by the mode's arithmetic. Modes 29..41 are
// tone curves on the source alone: their overlay is loaded only to be held through the
// preview period, its colour is never used.
class PP_ImageFilter : public PostProcess {
public:
  static constexpr int kFirstMode = 1;
  static constexpr int kFirstToneCurveMode = 29;
  static constexpr int kLastMode = 41;

  // What a parameter is created with.
  struct ParameterDefinition {
    const char* name; // English literal, localised when the parameter is made
    double minValue;
    double maxValue;
    double defaultValue;
  };
  // The first and second parameter of a blend mode; nothing where the mode has none.
  static std::optional<ParameterDefinition> firstParameterOf(int blend_mode);
  static std::optional<ParameterDefinition> secondParameterOf(int blend_mode);

  // The catalogue's builder: the row's name, picture, blend mode, index and category.
  static std::unique_ptr<PostProcess> buildFromCatalogueRow(const CatalogueRow& row);

  using PostProcess::init;
  void init(const std::string& name, const std::string& image_name, int32_t blend_mode,
            int32_t index, const std::string& categorie);

  bool this_filter_is_simply_color_modify() const override { return true; }
  // Each pixel depends only on its position, the overlay and the working image.
  bool isOrderIndependent() const override { return true; }
  std::string get_categorie() const override { return m_categorie; }
  std::string get_name() const override { return m_name; }
  // The base operation, then the preview period begins: runs keep their overlay.
  void on_preview_entered() override;
  // The base operation; a held overlay is dropped and the preview period ends.
  void on_preview_exit() override;
  void prepare_for_process() override;
  void process_ended() override;
  PostProcessParameter* param_1() override;
  PostProcessParameter* param_2() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;

  const std::string& imageName() const { return m_img_name; }
  int32_t blendMode() const { return m_bm; }
  bool inPreview() const { return m_in_preview; }
  // The overlay of the current or last run; null when none is held. A run that works out
  // its enlargement where sampled draws the holder only when asked here.
  const ImageEditable* overlay() const;

private:
  // The picture (or its "_small" or "_v" twin; null when missing) and the holder size of
  // this run's overlay.
  struct OverlayPlan {
    std::shared_ptr<graphics::NSImage> picture;
    int width = 0;
    int height = 0;
  };
  OverlayPlan planOverlay() const;
  // The overlay holder of a plan: the picture drawn stretched over it.
  static std::unique_ptr<ImageEditable> drawOverlay(const OverlayPlan& plan);
  bool usesOverlayColour() const;
  // The bytes (R, G, B, X) the enlargement gives pixel (x, y); zero outside it.
  void stretchedSample(int x, int y, uint8_t* bytes) const;
  pixel_t overlaySample(int x, int y) const;
  float overlayAlpha(int x, int y) const;
  // Whether the holder is sampled with x and y exchanged.
  bool samplesTransposed() const;

  // ---- the row path: what a run reads per pixel, worked out once per run ----
  void prepareRowTables();
  void prepareOverlayIndices();
  // The holder row (the column, when transposed) that grid row y samples; -1 for none.
  int64_t overlayIndexOfRow(int y) const;
  // The overlay bytes (R, G, B, X) each pixel of a grid row samples; zero bytes (black,
  // alpha 0) where nothing is sampled.
  void fillOverlayRow(const GridRow& row, uint8_t* out) const;
  template <class ChannelOf> void fillChannelBytes(ChannelOf&& channelOf);
  void renderByteTableRow(const GridRow& row, const uint8_t* overlayRow) const;
  void renderTintedGreyRow(const GridRow& row, const uint8_t* overlayRow) const;
  void renderNearWhiteRow(const GridRow& row, const uint8_t* overlayRow) const;
  template <size_t Saturated>
  void renderSaturatingRow(const GridRow& row, const uint8_t* overlayRow) const;
  template <int Mode> void renderBlendRow(const GridRow& row, const uint8_t* overlayRow) const;
  // Mode 15 four pixels at a time; the overlay row holds three pixels more than the grid row.
  void renderGreyProductRow(const GridRow& row, const uint8_t* overlayRow) const;
  void renderToneBytesRow(const GridRow& row) const;
  template <int Mode> void renderToneRow(const GridRow& row) const;
  template <int Mode> void renderCrossMixRow(const GridRow& row) const;
  template <int Mode> void renderLumaCurveRow(const GridRow& row) const;

  mutable std::unique_ptr<ImageEditable> m_filter;
  // In place of a holder nobody keeps after the run: the enlargement, pixel by pixel, and
  // the plan it follows. The run samples it even once the holder is drawn for overlay().
  std::unique_ptr<StretchedOverlay> m_stretched;
  OverlayPlan m_stretchedPlan;
  std::string m_name;
  std::string m_img_name;
  std::string m_categorie;
  int32_t m_bm = 0;
  double m_float_param1 = 0.0;
  double m_float_param2 = 0.0;
  bool m_in_preview = false;

  // Per grid column: the holder column (the row, when transposed) it samples, or -1.
  std::vector<int64_t> m_columnIndices;
  bool m_transposed = false;
  // Modes whose channels are functions of two bytes: result byte [source × 256 + overlay]
  // (mode 4: [sum of the source bytes × 256 + overlay]).
  std::vector<uint8_t> m_channelBytes;
  // Modes 5 and 11: whether an overlay byte counts as near white, and its colour byte.
  std::array<bool, 256> m_overlayNearWhite{};
  std::array<uint8_t, 256> m_overlayBytes{};
  // Modes 12..14: do_saturation's weights times each source byte's channel.
  std::array<std::array<double, 256>, 3> m_saturationWeights{};
  // Tone curves: the contrasted channel and the per-channel stage, by source byte; curves
  // that stay per channel store result bytes per channel.
  std::array<float, 256> m_contrasted{};
  std::array<std::array<float, 256>, 3> m_toneStage{};
  std::array<std::array<uint8_t, 256>, 3> m_toneBytes{};
  // Whether this run's blend rows read the byte tables (made only for runs of many pixels).
  bool m_blendTables = false;
  // Mode and parameters the tables were made for.
  std::optional<std::array<double, 3>> m_tablesKey;

protected:
  void renderGridRow(const GridRow& row) override;
};
