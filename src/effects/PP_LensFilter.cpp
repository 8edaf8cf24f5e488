#include "effects/PP_LensFilter.h"

namespace {

struct Lens {
  const char* name;
  pixel_t color;
};

constexpr float kByte = 1.0f / 255.0f;

const Lens kLenses[PP_LensFilter::kLensCount] = {
    {"Red Lense", {255 * kByte, 49 * kByte, 49 * kByte}},
    {"Green Lense", {107 * kByte, 255 * kByte, 49 * kByte}},
    {"Blue Lense", {88 * kByte, 88 * kByte, 255 * kByte}},
    {"Lilac Lense", {180 * kByte, 135 * kByte, 255 * kByte}},
    {"Violet Lense", {255 * kByte, 49 * kByte, 251 * kByte}},
    {"Pink Lense", {255 * kByte, 141 * kByte, 137 * kByte}},
    {"Orange Lense", {255 * kByte, 100 * kByte, 49 * kByte}},
    {"Yellow Lense", {255 * kByte, 241 * kByte, 49 * kByte}},
    {"Light Green Lense", {196 * kByte, 255 * kByte, 49 * kByte}},
    {"Turquoise Lense", {49 * kByte, 254 * kByte, 255 * kByte}},
};

constexpr int kTurquoise = 9;

} // namespace

pixel_t PP_LensFilter::lensColor(int type) {
  return kLenses[type >= 0 && type < kLensCount ? type : kTurquoise].color;
}

const char* PP_LensFilter::lensName(int type) {
  return type >= 0 && type < kLensCount ? kLenses[type].name : nullptr;
}

std::string PP_LensFilter::get_name() const {
  const char* name = lensName(m_type);
  return localized(name ? name : "Lenses Light");
}

std::string PP_LensFilter::get_categorie() const {
  return localized("Color Lenses");
}

PostProcessParameter* PP_LensFilter::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Contrast"), -0.4, 0.4, 0.0);
  return m_param_1.get();
}

void PP_LensFilter::prepare_for_process() {
  param_1(); // create it before the pixels are visited, possibly on several threads
}

pixel_t PP_LensFilter::process_pixel_x(int x, int y, int) {
  const pixel_t p = sourcePixel(x, y);
  const float k = float(param_1()->value() + 1.35);
  const pixel_t L = lensColor(m_type);
  return {((p.r - 0.5f) * k + 0.5f) * L.r, ((p.g - 0.5f) * k + 0.5f) * L.g,
          ((p.b - 0.5f) * k + 0.5f) * L.b};
}
