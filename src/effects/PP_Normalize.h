#pragma once

#include "engine/PostProcess.h"

#include <string>

// Normalize: passes the image through unchanged while it records the per-channel
// extremes it has seen (across runs; nothing resets them and nothing reads them yet).
class PP_Normalize : public PostProcess {
public:
  std::string get_name() const override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool this_filter_is_simply_color_modify() const override { return true; }

private:
  float m_min_r = 0, m_min_g = 0, m_min_b = 0;
  float m_max_r = 0, m_max_g = 0, m_max_b = 0;
};
