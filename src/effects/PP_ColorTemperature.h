#pragma once

#include "effects/ChannelBytes.h"
#include "engine/PostProcess.h"

#include <string>

// White balance towards the colour of a black-body light: each channel is multiplied by
// the reciprocal of the light's colour, normalised so the smallest multiplier is 1.
// Types 0..5 go from cold blue to hot yellow; any other type uses the coldest light.
class PP_ColorTemperature : public PostProcess {
public:
  // The light's colour for `type` (R, G, B of the black-body table).
  static pixel_t lightColor(int type);

  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Amount", 0.1 .. 2.0, default 1: 1 applies the multipliers, above 1 overshoots.
  PostProcessParameter* param_1() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }
  bool this_filter_is_simply_color_modify() const override { return true; }

  // The per-channel multipliers of the last prepare_for_process.
  pixel_t rgbMultipliers() const { return m_rgb_mult; }

private:
  pixel_t temperedColour(pixel_t source) const;

  pixel_t m_rgb_mult{1.0f, 1.0f, 1.0f};
  double m_float_param1 = 1.0;
  ChannelBytes m_bytes;

protected:
  void prepareGridRows(int pass) override;
  void renderGridRow(const GridRow& row) override;
};
