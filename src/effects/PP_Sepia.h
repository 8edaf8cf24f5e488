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

  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Amount", 0.0 .. 1.1, default 1: how far to move towards the sepia colour.
  PostProcessParameter* param_1() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }
  bool this_filter_is_simply_color_modify() const override { return true; }

protected:
  void renderGridRow(const GridRow& row) override;

private:
  // The result of a channel: its source byte moved Amount of the way to the sepia byte.
  uint8_t blendedByte(uint8_t source, uint8_t sepia) const {
    return m_blendBytes[size_t(source) * 256 + sepia];
  }
  // The sepia colour (packed as hsvToRGB packs it) for the luminance of a source pixel.
  uint32_t sepiaFor(const uint8_t* xrgb) const;

  int sepiaH = 0;
  int sepiaS = 0;
  // The luminance weights times each channel byte ÷ 255, in double as the look sums them.
  std::array<double, 256> m_redWeights{}, m_greenWeights{}, m_blueWeights{};
  std::array<uint32_t, 256> m_sepiaByValue{};
  std::vector<uint8_t> m_blendBytes = std::vector<uint8_t>(256 * 256);
};
