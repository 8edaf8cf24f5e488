#pragma once

#include "effects/StretchedOverlay.h"
#include "engine/ImageEditable.h"
#include "engine/PostProcess.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Nineteen looks that mix a grey or tinted rendering of the photo with an overlay picture
// stretched over the whole image, chosen by type:
//   0 .. 3  "Stencil Poster Red/Blue/Green", "Stencil Poster"   on "red_poster_paper"
//   4 .. 7  "Grunge Rays Sepia/Blue/Green", "Grunge Rays"       on "grunge_rays"
//   8 .. 11 "Stencil Graffiti Black/Red/Green/Blue"             on "wall_texture"
//   12 .. 18 the lo-fi looks "Derby", "Turin", "Napa", "Ancona", "Bilbao", "Ensley",
//            "Lantana", each on its own overlay.
// Any other type is "Test1", a look without overlay that keeps the source colour.
//
// The overlay is made at the render's size (its "_small" twin at the preview size for
// preview runs). Inside a preview period (on_preview_entered .. on_preview_exit) it is
// kept from run to run; outside it each run builds and drops its own.
class PP_Effects_Bundle1 : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  PostProcessParameter* param_1() override;
  // Null for types 13, 16, 18 and every type outside 0 .. 17.
  PostProcessParameter* param_2() override;
  bool this_filter_is_simply_color_modify() const override { return true; }
  void setup_overlays();
  void on_preview_entered() override;
  void prepare_for_process() override;
  void process_ended() override;
  void on_preview_exit() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }

  // The overlay base name of a type, null for a type without overlay.
  static const char* overlayName(int type);
  // The overlay of the current or last run; null when none is held. A run that works out
  // its enlargement where sampled draws the holder only when asked here.
  const ImageEditable* overlay() const;

private:
  // The overlay pixel over image pixel (x, y), read transposed when overlay and image
  // disagree in orientation.
  pixel_t overlayAt(int x, int y) const;
  pixel_t posterOrRays(float lightness, pixel_t overlay) const;
  pixel_t graffiti(float lightness, pixel_t overlay) const;
  pixel_t derby(pixel_t source, pixel_t overlay) const;
  pixel_t turin(pixel_t source, pixel_t overlay) const;
  pixel_t napa(pixel_t source, pixel_t overlay) const;
  pixel_t ancona(pixel_t source, pixel_t overlay) const;
  pixel_t bilbao(pixel_t source, pixel_t overlay) const;
  pixel_t ensley(pixel_t source, pixel_t overlay) const;
  pixel_t lantana(pixel_t source, pixel_t overlay) const;
  // What those looks blend with the overlay (Ancona: saturate), channel by channel.
  pixel_t turinStage(pixel_t source) const;
  pixel_t napaStage(pixel_t source) const;
  pixel_t anconaStage(pixel_t source) const;
  pixel_t lantanaStage(pixel_t source) const;

  // ---- the row path: what a run reads per pixel, worked out once per run ----
  void prepareRowTables();
  void prepareOverlayIndices();
  // Whether the overlay is read with x and y exchanged.
  bool samplesTransposed() const;
  // The overlay bytes (R, G, B, X) each pixel of a grid row samples; zero where none.
  void fillOverlayRow(const GridRow& row, uint8_t* out) const;
  template <class PixelOf>
  void renderRow(const GridRow& row, const uint8_t* overlayRow, PixelOf&& pixelOf) const;
  void renderGreyRow(const GridRow& row, const uint8_t* overlayRow) const;
  // A row in pieces: each channel's input (do_saturation of the staged channels by
  // `saturation` when above 0, else the staged channel) and overlay value (from
  // `overlayValues` by byte) gathered, then `four` turns four of each into four results (with
  // `Roots`, given the square roots of the overlay values).
  template <bool Roots, class Four>
  void renderPieces(const GridRow& row, const uint8_t* overlayRow, float saturation,
                    const double* overlayValues, Four&& four) const;
  // Turin .. Ensley but Derby eight pixels at a time (where avx2_lanes::enabled()).
  void renderPiecesInEightLanes(const GridRow& row, const uint8_t* overlayRow) const;

  mutable std::unique_ptr<ImageEditable> m_filter;
  // Outside a preview period no one keeps the holder after the run: its enlargement is
  // worked out where sampled, and the plan kept to draw it should overlay() be asked.
  std::unique_ptr<StretchedOverlay> m_stretched;
  ImageEditable::OverlayPlan m_stretchedPlan;
  float m_prm1 = 0.0f;
  float m_prm2 = 0.0f;
  bool m_in_preview = false;

  // Per grid column: the overlay column (the row, when transposed) it samples, or -1.
  std::vector<int64_t> m_columnIndices;
  bool m_transposed = false;
  // Types 0 .. 11: what each channel multiplies the overlay by, by the sum of the three
  // source bytes (the grey the looks start from).
  std::array<std::vector<float>, 3> m_greyStage;
  // Per source byte: the channel before the saturation or the overlay step (by channel).
  std::array<std::array<float, 256>, 3> m_byteStage{};
  // do_saturation's luminance weights times each byte's staged channel, in double.
  std::array<std::array<double, 256>, 3> m_saturationWeights{};
  // Per overlay byte: its colour (also widened to double), the colour scaled by the first
  // parameter (widened), its square root.
  std::array<float, 256> m_overlayColour{};
  std::array<double, 256> m_overlayWide{};
  std::array<double, 256> m_scaledOverlay{};
  std::array<double, 256> m_overlayRoot{};

protected:
  void renderGridRow(const GridRow& row) override;
};
