#include "effects/PP_ColorModify.h"

#include "kernels/ColorBlend.h"
#include "kernels/Neighbourhood.h"

namespace {

struct Look {
  const char* name;
  const char* category;
};

constexpr Look kLooks[] = {
    {"Color Reprint", "Art"},      {"Abstract Contours", "Art"}, {"B&W Magazine", "Black&White"},
    {"Amsterdam", "Photo Styles"}, {"Hippie", "Photo Styles"},
};
constexpr int kNamedLooks = int(sizeof kLooks / sizeof kLooks[0]);
constexpr int kFirstOffsetLook = 5;
constexpr int kLastOffsetLook = 8;

// Colour offsets of the types 5 .. 8, applied times Scale.
const pixel_t kOffsets[] = {
    {-24.0f / 255.0f, -1.0f / 255.0f, -0.4f},
    {-126.0f / 255.0f, -1.0f / 255.0f, -1.0f / 255.0f},
    {-1.0f / 255.0f, -106.0f / 255.0f, -119.0f / 255.0f},
    {-12.0f / 255.0f, -127.0f / 255.0f, -1.0f / 255.0f},
};

bool isOffsetLook(int type) {
  return type >= kFirstOffsetLook && type <= kLastOffsetLook;
}

pixel_t mix(pixel_t from, pixel_t to, float amount) {
  return {from.r + (to.r - from.r) * amount, from.g + (to.g - from.g) * amount,
          from.b + (to.b - from.b) * amount};
}

} // namespace

std::string PP_ColorModify::get_name() const {
  if (m_type >= 0 && m_type < kNamedLooks) return localized(kLooks[m_type].name);
  return localized("none");
}

std::string PP_ColorModify::get_categorie() const {
  if (m_type >= 0 && m_type < kNamedLooks) return localized(kLooks[m_type].category);
  return localized("none");
}

PostProcessParameter* PP_ColorModify::param_1() {
  if (!m_param_1) {
    switch (m_type) {
    case 0:
      m_param_1 = std::make_unique<PostProcessParameter>(localized("Amount"), 0.7, 2.0, 1.0);
      break;
    case 1:
      m_param_1 = std::make_unique<PostProcessParameter>(localized("Scale"), 2.0, 20.0, 4.0);
      break;
    case 2:
    case 3:
    case 4:
      m_param_1 = std::make_unique<PostProcessParameter>(localized("Contrast"), 1.2, 3.0, 1.7);
      break;
    default:
      if (isOffsetLook(m_type))
        m_param_1 = std::make_unique<PostProcessParameter>(localized("Scale"), 1.5, 3.0, 2.0);
    }
  }
  return m_param_1.get();
}

PostProcessParameter* PP_ColorModify::param_2() {
  if (!m_param_2) {
    if (m_type == 3)
      m_param_2 = std::make_unique<PostProcessParameter>(localized("Saturation"), 0.1, 0.7, 0.5);
    else if (m_type == 4)
      m_param_2 = std::make_unique<PostProcessParameter>(localized("Saturation"), 1.0, 3.0, 1.5);
  }
  return m_param_2.get();
}

void PP_ColorModify::prepare_for_process() {
  if (PostProcessParameter* p = param_1()) m_float_param1 = p->value();
  if (PostProcessParameter* p = param_2()) m_float_param2 = p->value();
}

pixel_t PP_ColorModify::colorReprint(pixel_t c) const {
  pixel_t o = blend_overlay(c, c);
  o = blend_overlay(o, o);
  o = blend_overlay(o, o);
  pixel_t t = {float(o.r + 0.5 * c.r), float(o.g + 0.5 * c.g), float(o.b + 0.5 * c.b)};
  if ((t.r + t.g + t.b) / 3.0f < 0.3)
    t = {float(t.r + 0.2 * c.r), float(t.g + 0.2 * c.g), float(t.b + 0.2 * c.b)};
  return mix(c, t, float(m_float_param1));
}

pixel_t PP_ColorModify::contrastThenSaturation(pixel_t c, double gain, float saturation) const {
  const float contrast = float(m_float_param1);
  auto stretch = [&](float v) { return float(((v - 0.5f) * contrast + 0.5f) * gain); };
  return do_saturation({stretch(c.r), stretch(c.g), stretch(c.b)}, saturation);
}

pixel_t PP_ColorModify::process_pixel_x(int x, int y, int) {
  const pixel_t c = sourcePixel(x, y);
  switch (m_type) {
  case 0:
    return colorReprint(c);
  case 1: {
    const float e = do_edge_detection(x, y, true, 3.0f, 0.2f, float(m_float_param1));
    return {e, e, e};
  }
  case 2:
    return contrastThenSaturation(c, 1.24, 0.0f);
  case 3:
    return contrastThenSaturation(c, 1.24, float(m_float_param2));
  case 4:
    return contrastThenSaturation(c, 1.26, float(m_float_param2));
  default:
    break;
  }
  if (!isOffsetLook(m_type)) return c;
  const pixel_t d = kOffsets[m_type - kFirstOffsetLook];
  const float scale = float(m_float_param1);
  return {c.r + scale * d.r, c.g + scale * d.g, c.b + scale * d.b};
}
