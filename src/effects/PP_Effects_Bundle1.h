#pragma once

#include "engine/ImageEditable.h"
#include "engine/PostProcess.h"

#include <memory>
#include <string>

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
  const ImageEditable* overlay() const { return m_filter.get(); }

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

  std::unique_ptr<ImageEditable> m_filter;
  float m_prm1 = 0.0f;
  float m_prm2 = 0.0f;
  bool m_in_preview = false;

protected:
  void renderGridRow(const GridRow& row) override;
};
