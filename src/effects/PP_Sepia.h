#pragma once

#include "engine/PostProcess.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Re-colours the luminance of every pixel with a fixed sepia hue and saturation.
class PP_Sepia : public PostProcess {
public:
  // The sepia colour whose hue and saturation the look uses.
  static constexpr int kSepiaRed = 162, kSepiaGreen = 128, kSepiaBlue = 101;
  static constexpr int kLuminanceSums = 30 * 255 + 59 * 255 + 11 * 255 + 1;

  // The value (0..255) of the sepia colour for a pixel: its luminance 0.3 r + 0.59 g +
  // 0.11 b of the channels ÷ 255, summed in double, rounded to float and scaled back to
  // 0..255 with truncation, which is the exact integer quotient below for every byte
  // triple.
  static int luminanceValue(uint8_t r, uint8_t g, uint8_t b) { return luminanceSum(r, g, b) / 100; }
  static int luminanceSum(uint8_t r, uint8_t g, uint8_t b) { return 30 * r + 59 * g + 11 * b; }

  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Amount", 0.0 .. 1.1, default 1: how far to move towards the sepia colour.
  PostProcessParameter* param_1() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }
  bool readsOnlyItsOwnPixel() const override { return true; }
  bool this_filter_is_simply_color_modify() const override { return true; }

protected:
  void renderGridRow(const GridRow& row) override;

private:
  int sepiaH = 0;
  int sepiaS = 0;
  // The sepia colour (packed as hsvToRGB packs it) for each luminance sum 30 r + 59 g + 11 b.
  std::vector<uint32_t> m_sepiaBySum = std::vector<uint32_t>(kLuminanceSums);
  std::array<uint32_t, 256> m_sepiaByValue{};
  // The result of a channel, at source × 256 + sepia: its source byte moved Amount of the
  // way to the sepia byte.
  std::vector<uint8_t> m_blendBytes = std::vector<uint8_t>(256 * 256);
};
