#pragma once

// The example look: copy this pair (and the four places named below) to add a look.
//
// Invert Image: contrast around mid-grey, then each channel inverted. Its pieces:
//   - this class, deriving from PostProcess (the engine's effect base class);
//   - its registration, one line in effects/registration/RegisterToneLooks.cpp:
//       registerEffectClass("PP_Invert", [] { return std::make_unique<PP_Invert>(); });
//   - its catalogue row in engine/CatalogueTable.cpp, among the looks (which stand before
//     the frames):
//       t.look("PP_Invert", "Invert Image", "Color Fantasy");
//     a new row raises CatalogueTable::kEntryCount and kNonFrameCount by one;
//   - its digests, one row of kDigests in tests/effects/LookBytesTest.cpp, which fails for
//     any catalogue entry that has neither digests nor a written reason for having none;
//   - its worked examples in tests/effects (ToneLooksTest.cpp for this one).

#include "effects/ChannelBytes.h"
#include "engine/PostProcess.h"

#include <string>

class PP_Invert : public PostProcess {
public:
  // The name and category the effect browser shows, both through localized(); they must be
  // the ones the catalogue row records (CatalogueTest checks).
  std::string get_name() const override;
  std::string get_categorie() const override;

  // The look's one slider: "Contrast", 0.5 .. 2.0, default 1. Made on first call and kept;
  // a look with a second slider overrides param_2() the same way, one without any
  // overrides neither.
  PostProcessParameter* param_1() override;

  // Called once per run before any pixel: read the parameters and build whatever the run
  // needs (here the three channel tables the row hook stores from).
  void prepare_for_process() override;

  // The look's definition: the colour (0..1 per channel) of the pixel at (x, y) of the
  // working image. It is the reference every faster path must match byte for byte.
  pixel_t process_pixel_x(int x, int y, int pass) override;

  // True: a pixel depends on nothing another pixel's call left behind (no random draws, no
  // state carried along), so rows may render on several threads.
  bool isOrderIndependent() const override { return true; }
  // True: each result pixel comes from its own source pixel alone, so a full-size run that
  // nothing reads afterwards (the renderer, the batch, a save in place) renders over the
  // picture row by row as the encoder takes it, holding no second picture.
  bool readsOnlyItsOwnPixel() const override { return true; }
  // True: the result is a colour mapping of each pixel alone. A declaration the design
  // keeps; no code reads it today.
  bool this_filter_is_simply_color_modify() const override { return true; }

protected:
  // The row hook: stores a whole row of the render grid at once. Optional; without it the
  // engine calls process_pixel_x per pixel. It must store exactly the bytes the per-pixel
  // path would (the digests and the row-versus-pixel tests check).
  void renderGridRow(const GridRow& row) override;

private:
  // The look's arithmetic, shared by the per-pixel path and the tables of the row hook.
  static pixel_t inverted(pixel_t source, float contrast);

  // Each channel's result byte depends on its source byte alone: a table per channel.
  ChannelBytes m_channelBytes;
};
