#pragma once

#include "effects/ChannelBytes.h"
#include "engine/PostProcess.h"

#include <string>

// Invert Image: contrast around mid-grey, then each channel inverted.
class PP_Invert : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Contrast", 0.5 .. 2.0, default 1; read on every pixel asked for alone, once per
  // row-rendered run.
  PostProcessParameter* param_1() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }
  bool this_filter_is_simply_color_modify() const override { return true; }

protected:
  void renderGridRow(const GridRow& row) override;

private:
  static pixel_t inverted(pixel_t source, float contrast);

  // Each channel's result byte depends on its source byte alone.
  ChannelBytes m_channelBytes;
};
