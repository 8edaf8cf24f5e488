#pragma once

#include "engine/PostProcess.h"
#include "kernels/LargePageBuffer.h"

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
  // Fills `flickers` with drawFlicker's values for columns × columnLength pixels in a row,
  // taking the same draws from the sequence, worked out on several threads. The pixels draw
  // column by column and are stored at flickerIndex.
  static void drawFlickers(int16_t* flickers, uint64_t columns, uint64_t columnLength);
  pixel_t sanibel(int x, int y) const;
  pixel_t mars(int x, int y) const;
  pixel_t griffin(int x, int y) const;
  // The looks for a source colour (Mars: for its grey).
  pixel_t sanibelOf(const pixel_t& source) const;
  pixel_t marsOf(float grey) const;
  pixel_t griffinOf(const pixel_t& source) const;
  // Rows of the looks that map each channel byte, or the byte sum, through a table.
  void renderChannelTables(const GridRow& row) const;
  void renderSumTable(const GridRow& row) const;

  float m_prm1 = 0.0f;
  float m_prm2 = 0.0f;
  // Night vision in bands: each grid pixel's flicker, in bands of kFlickerBand grid rows,
  // each band column by column: the draws walk down the columns and a row's reads step by
  // one cache line, so both go through memory in order.
  static constexpr uint64_t kFlickerBand = 32;
  // Past the last flicker: eight-lane rows gather each flicker with the one after it.
  static constexpr uint64_t kSpareFlickers = 1;
  static uint64_t flickerBandsOf(uint64_t rows) { return (rows + kFlickerBand - 1) / kFlickerBand; }
  static uint64_t flickerIndex(uint64_t row, uint64_t column, uint64_t columns) {
    return (row / kFlickerBand * columns + column) * kFlickerBand + row % kFlickerBand;
  }
  LargePageBuffer m_flicker;
  int16_t* flickerData() const { return reinterpret_cast<int16_t*>(m_flicker.data()); }
  int64_t m_gridColumns = 1;
  // flickerScale of each draw.
  std::vector<float> m_flickerScales;
  // Night vision's tint for each sum of the three source bytes.
  std::vector<pixel_t> m_tintBySum;
  // Sanibel and Griffin: each channel's result for each of its source bytes.
  std::array<std::array<float, 256>, 3> m_byChannelByte{};
  // Mars: the result for each sum of the three source bytes.
  std::vector<pixel_t> m_bySum;
};
