#pragma once

#include "effects/OverlayGridSampler.h"
#include "effects/caches/BlurredSourceCache.h"
#include "engine/ImageEditable.h"
#include "engine/PostProcess.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Seven looks that mix the photo, a heavily blurred copy of it and an overlay picture read
// at its own size, chosen by type:
//   0 "Kenai", 2 "Conley"       contrast on half photo, half blur, hard/linear-lit overlay
//   1 "Noir Blue", 3 "Noir Red", 4 "Noir Sepia"
//                               tinted grey of photo and blur, times the "horror" overlay
//   5 "Tokyo"                   saturated contrast dodged by the overlay (no blurred copy)
//   6 "Dixon"                   grey hard light with the overlay read upside down
// Any other type is "tmp", a look without overlay or copy that keeps the source colour.
//
// The overlay ("_small" twin in preview runs) is decoded once per process; the copy is
// built per full-size run; inside a preview period (on_preview_entered .. on_preview_exit)
// previews reuse it.
class PP_Effects_Bundle3 : public PostProcess {
public:
  PP_Effects_Bundle3() = default;
  ~PP_Effects_Bundle3() override;

  std::string get_name() const override;
  std::string get_categorie() const override;
  // Every parameter is named "Contrast". Null for types outside 0 .. 6.
  PostProcessParameter* param_1() override;
  // Null for type 6 and every type outside 0 .. 5.
  PostProcessParameter* param_2() override;
  bool this_filter_is_simply_color_modify() const override { return true; }
  void setup_overlays();
  void prepare_for_process() override;
  void process_ended() override;
  void on_preview_exit() override;
  void on_preview_entered() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }

  static const char* overlayName(int type);
  // The divisor of the blur radius (short side ÷ divisor); 0 for a type without copy.
  static int blurDivisor(int type);
  // The radius of the copy's blur for an image of width × height.
  static int blurRadius(int type, int width, int height);

  const ImageEditable* overlay() const { return m_filter.get(); }
  const BlurredPicture& blurredCopy() const { return m_copy; }

private:
  void freeCopy();
  void buildCopy();
  // Whether the copy was made from the working image as it is now and holds every pixel
  // this run reads.
  bool copyMatchesWorkingImage() const;
  pixel_t overlayAt(int x, int y) const;
  // The blurred copy at (x, y): its colour and its integer grey; black outside it.
  pixel_t copyAt(int x, int y, double* grey) const;

  pixel_t kenaiOrConley(int x, int y, pixel_t overlay) const;
  pixel_t noir(int x, int y, pixel_t overlay) const;
  // The noir colour before the overlay, for a source grey and the copy's grey.
  pixel_t noirTone(float sourceGrey, double blurredGrey) const;
  // The noir colour times the overlay, as the look's channels take it.
  pixel_t noirOverlaid(pixel_t tone, pixel_t overlay) const;
  pixel_t tokyo(int x, int y, pixel_t overlay) const;
  // A grid row of the noir looks from the tone table and the overlay grid.
  void renderNoirRow(const GridRow& row) const;
  pixel_t dixon(int x, int y, pixel_t overlay) const;
  // Kenai's, Conley's and Dixon's contrast table for the run's first parameter.
  void prepareContrastTable();
  bool isNoir() const;
  // The row loop of the look: 0 Kenai, 1 Conley, 2 Tokyo, 3 Dixon, 4 the noir looks.
  int loFiKind() const;
  // A row of any of the seven looks, four pixels at a time where the processor allows.
  void renderLoFiRow(const GridRow& row) const;

  // The blurred copy, at the pixels of the run's grid; shared with other renders of the
  // photo when it comes from the cache.
  BlurredPicture m_copy;
  // Shared with the other runs of the process (DecodedOverlays).
  std::shared_ptr<const ImageEditable> m_filter;
  float m_prm1 = 0.0f;
  float m_prm2 = 0.0f;
  bool m_in_preview = false;
  uint64_t m_copy_fingerprint = 0;
  OverlayGridSampler m_overlayGrid;
  // Tells the rows' kept overlay blends of each prepared grid apart.
  uint64_t m_overlaySerial = 0;
  // The noir looks' tones by the copy's integer grey (256), then the source byte sum (766):
  // the copy changes slowly across a row, so a row's look-ups stay in a few table rows.
  std::vector<pixel_t> m_noirTones;
  // The type and the bits of the two parameters the table was made for.
  std::array<uint32_t, 3> m_noirTonesKey{};
  // The look's contrast of its mix of a source byte and a copy byte, for every pair
  // (source byte × 256 + copy byte); made for the bits of the mix weight and the contrast.
  std::vector<float> m_contrastOfMix;
  std::array<uint32_t, 2> m_contrastTableKey{};

protected:
  void renderGridRow(const GridRow& row) override;
  void prepareGridRows(int pass) override;
};
