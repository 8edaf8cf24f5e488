#include "effects/PP_Sepia.h"

#include "effects/IntegerHsv.h"

std::string PP_Sepia::get_name() const {
  return localized("Sepia");
}

std::string PP_Sepia::get_categorie() const {
  return localized("Vintage");
}

PostProcessParameter* PP_Sepia::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Amount"), 0.0, 1.1, 1.0);
  return m_param_1.get();
}

void PP_Sepia::prepare_for_process() {
  int value = 0;
  getHsv(kSepiaRed, kSepiaGreen, kSepiaBlue, &sepiaH, &sepiaS, &value);
  param_1(); // create it before the pixels are visited, possibly on several threads
}

pixel_t PP_Sepia::process_pixel_x(int x, int y, int) {
  const pixel_t p = sourcePixel(x, y);
  const float luminance = float((0.3 * p.r + 0.59 * p.g) + 0.11 * p.b);
  const int value = int(double(luminance) * 255.0);
  const uint32_t packed = hsvToRGB(sepiaH, sepiaS, value);
  const pixel_t n = {float(double(packed & 0xff) / 255.0),
                     float(double((packed >> 8) & 0xff) / 255.0),
                     float(double((packed >> 16) & 0xff) / 255.0)};
  const float amount = float(param_1()->value());
  return {p.r + (n.r - p.r) * amount, p.g + (n.g - p.g) * amount, p.b + (n.b - p.b) * amount};
}
