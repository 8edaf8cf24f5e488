#pragma once

#include "effects/ChannelBytes.h"
#include "engine/PostProcess.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Four noise and tint looks chosen by type:
//   0 "Night Vision Cam"  green colour-burn of the grey with random flicker grain
//   1 "Sanibel"           contrast and brightness, overlaid with deep blue, warm scale
//   2 "Mars"              contrasted grey hard-lit with a rust colour
//   3 "Griffin"           clamped contrast and brightness, overlaid with crimson
// Any other type is "PP_NV1", a test look that keeps the source colour.
class PP_Effects_Bundle2 : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  void prepare_for_process() override;
  // Type 0 "Brightness" 1..3 (1.5); types 1 and 3 "Contrast" 1..3 (1.2); type 2
  // "Contrast" 1..10 (4). Null for other types.
  PostProcessParameter* param_1() override;
  // Types 1 and 3 "Brightness" 0..0.5 (0.2); null otherwise.
  PostProcessParameter* param_2() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  // The night-vision grain draws random numbers per pixel in the column-by-column order;
  // a pass rendered in bands draws them all in that order before it starts.
  bool isOrderIndependent() const override { return true; }
  // Frees the flicker of the run.
  void process_ended() override;
  // The flicker of a night-vision pixel that keeps the plain tint.
  static constexpr int16_t kPlainTint = -1;

protected:
  void prepareGridRows(int pass) override;
  void renderGridRow(const GridRow& row) override;

private:
  pixel_t nightVision(int x, int y) const;
  pixel_t nightVisionTint(int x, int y) const;
  // The tint scaled by the flicker draw n (0 .. 5000), or kept for kPlainTint.
  static pixel_t flickered(pixel_t tint, int16_t n);
  // The flicker of the next pixel from the random sequence.
  static int16_t drawFlicker();
  // The scale flickered applies for each draw 0 .. 5000.
  static float flickerScale(int16_t n);
  // Takes drawFlicker's draws for columns × columnLength pixels in a row, worked out on
  // several threads: keeps every draw's plain-tint bit and, for each column, the draw where
  // each band of kFlickerBand rows starts, and claims the draws from the sequence.
  void drawFlickers(uint64_t columns, uint64_t columnLength);
  // The flickers of rows first .. the band's end of grid band `band`, in a tile of this
  // thread laid out as one band of flickerIndex (plus one spare): rebuilt from the band's
  // starting draws when the thread's tile does not hold them.
  const int16_t* flickerTile(uint64_t band, uint64_t first) const;
  pixel_t sanibel(int x, int y) const;
  pixel_t mars(int x, int y) const;
  pixel_t griffin(int x, int y) const;
  // The looks for a source colour (Mars: for its grey).
  pixel_t sanibelOf(const pixel_t& source) const;
  pixel_t marsOf(float grey) const;
  pixel_t griffinOf(const pixel_t& source) const;
  // Rows of the looks that map each channel byte, or the byte sum, through a table.
  void renderSumTable(const GridRow& row) const;

  float m_prm1 = 0.0f;
  float m_prm2 = 0.0f;
  // Night vision in bands of kFlickerBand grid rows: the draws walk down the columns, so a
  // band's flickers are rebuilt per thread from the draw where each column enters the band,
  // column by column (a row's reads step by one cache line).
  static constexpr uint64_t kFlickerBand = 32;
  uint64_t m_flickerBlock = 0;
  uint64_t m_gridColumns = 1;
  uint64_t m_gridRows = 0;
  // Every draw's plain-tint bit (bit i of word w for draw 64 w + i), one spare word.
  std::unique_ptr<uint64_t[]> m_plainWords;
  // The draw where grid row kFlickerBand × band of each column starts, band by band.
  std::unique_ptr<uint64_t[]> m_bandStarts;
  // Tells this run's flicker tiles from an earlier run's.
  uint64_t m_flickerRun = 0;
  // flickerScale of each draw.
  std::vector<float> m_flickerScales;
  // Night vision's tint for each sum of the three source bytes.
  std::vector<pixel_t> m_tintBySum;
  // Sanibel and Griffin: each channel's stored byte for each of its source bytes.
  ChannelBytes m_channelBytes;
  // Mars: the result for each sum of the three source bytes.
  std::vector<pixel_t> m_bySum;
};
