#include "effects/PP_Edges.h"

#include "engine/GridRowLoop.h"

#include "effects/EdgeLookFunctions.h"
#include "kernels/Neighbourhood.h"

#include <algorithm>
#include <array>

namespace {

struct Range {
  const char* name;
  double min, max, value;
};

struct Look {
  const char* name;
  const char* category;
  Range first;
  Range second; // no second parameter when the name is null
};

const Look kLooks[] = {
    {"Dark Contours on White", "Trash", {"Amount", 2, 8, 3}, {"Contrast", 0.2, 2, 1}},
    {"Color Contours on Black", "Trash", {"Amount", 2, 8, 3}, {"Brightness", 2, 20, 8}},
    {"Dark Engraving", "Art", {"Amount", 1, 5, 2}, {"Background", 0, 0.7, 0.5}},
    {"Art Contours", "Trash", {"Brightness", 3, 25, 7}, {nullptr, 0, 0, 0}},
    {"Bumpmapping", "SFX", {"Amount", 1, 5, 2}, {"Background", 0, 0.7, 0.5}},
    {"Bumpmapping 2", "SFX", {"Amount", 1, 5, 2}, {"Background", 0, 0.7, 0.5}},
};
constexpr int kLookCount = int(sizeof kLooks / sizeof kLooks[0]);

const Look* lookOf(int type) {
  return type >= 0 && type < kLookCount ? &kLooks[type] : nullptr;
}

std::unique_ptr<PostProcessParameter> makeParameter(const Range& range) {
  return std::make_unique<PostProcessParameter>(PostProcess::localized(range.name), range.min,
                                                range.max, range.value);
}

float clampUnit(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

// a + 2b + c per channel, summed in double precision.
pixel_t weightedSum(pixel_t a, pixel_t b, pixel_t c) {
  return {float(double(a.r) + 2.0 * b.r + c.r), float(double(a.g) + 2.0 * b.g + c.g),
          float(double(a.b) + 2.0 * b.b + c.b)};
}

} // namespace

std::string PP_Edges::get_name() const {
  const Look* look = lookOf(m_type);
  return localized(look ? look->name : "none");
}

std::string PP_Edges::get_categorie() const {
  const Look* look = lookOf(m_type);
  return localized(look ? look->category : "none");
}

PostProcessParameter* PP_Edges::param_1() {
  const Look* look = lookOf(m_type);
  if (!m_param_1 && look) m_param_1 = makeParameter(look->first);
  return m_param_1.get();
}

PostProcessParameter* PP_Edges::param_2() {
  const Look* look = lookOf(m_type);
  if (!m_param_2 && look && look->second.name) m_param_2 = makeParameter(look->second);
  return m_param_2.get();
}

void PP_Edges::prepare_for_process() {
  if (PostProcessParameter* p = param_1()) m_float_param1 = p->value();
  if (PostProcessParameter* p = param_2()) m_float_param2 = p->value();
}

pixel_t PP_Edges::darkContours(int x, int y, pixel_t p) const {
  const pixel_t q = do_blur2(x, y, distance());
  const float contrast = float(m_float_param2);
  auto channel = [contrast](float mean, float v) {
    const float e = clampUnit(mean - v);
    const float inverse = 1.0f - e;
    const float fourth = inverse * inverse * inverse * inverse;
    return (fourth - 0.5f) * contrast + 0.5f;
  };
  return {channel(q.r, p.r), channel(q.g, p.g), channel(q.b, p.b)};
}

pixel_t PP_Edges::colorContours(int x, int y, pixel_t p) const {
  const pixel_t q = do_blur2(x, y, distance());
  const double brightness = m_float_param2;
  auto channel = [brightness](float v, float mean) {
    return float(double(clampUnit(v - mean)) * brightness);
  };
  return {channel(p.r, q.r), channel(p.g, q.g), channel(p.b, q.b)};
}

pixel_t PP_Edges::engravingDifferences(int x, int y) const {
  const int d = distance();
  const pixel_t topLeft = clampedSourcePixel(x - d, y - d);
  const pixel_t topRight = clampedSourcePixel(x + d, y - d);
  const pixel_t bottomLeft = clampedSourcePixel(x - d, y + d);
  const pixel_t bottomRight = clampedSourcePixel(x + d, y + d);
  const pixel_t left = weightedSum(topLeft, clampedSourcePixel(x - d, y), bottomLeft);
  const pixel_t right = weightedSum(topRight, clampedSourcePixel(x + d, y), bottomRight);
  const pixel_t top = weightedSum(topLeft, clampedSourcePixel(x, y - d), topRight);
  const pixel_t bottom = weightedSum(bottomLeft, clampedSourcePixel(x, y + d), bottomRight);
  return {(left.r - right.r) + (top.r - bottom.r), (left.g - right.g) + (top.g - bottom.g),
          (left.b - right.b) + (top.b - bottom.b)};
}

pixel_t PP_Edges::artContours(int x, int y) const {
  float min[3], max[3];
  get_flat_min_max(x - 3, y - 3, x + 3, y + 3, min, max);
  const double brightness = m_float_param1;
  auto channel = [&](int c) {
    const float spread = min[c] - max[c];
    return float(double(spread * spread) * brightness);
  };
  return {channel(0), channel(1), channel(2)};
}

pixel_t PP_Edges::bumpmap(int x, int y) const {
  const int d = distance();
  const double v = (clampedGrey(x - d, y) - clampedGrey(x + d, y)) +
                   (clampedGrey(x, y - d) - clampedGrey(x, y + d)) + m_float_param2;
  return {float(v), float(v), float(v)};
}

pixel_t PP_Edges::process_pixel_x(int x, int y, int) {
  const pixel_t p = sourcePixel(x, y);
  switch (m_type) {
  case 0:
    return darkContours(x, y, p);
  case 1:
    return colorContours(x, y, p);
  case 2: {
    const pixel_t s = engravingDifferences(x, y);
    const pixel_t c = clampedSourcePixel(x, y);
    const double background = m_float_param2;
    return {float(s.r + background * c.r), float(s.g + background * c.g),
            float(s.b + background * c.b)};
  }
  case 3:
    return artContours(x, y);
  case 4:
    return bumpmap(x, y);
  case 5: {
    const pixel_t s = engravingDifferences(x, y);
    const double background = m_float_param2;
    return {float(s.r + background), float(s.g + background), float(s.b + background)};
  }
  default:
    return p;
  }
}

void PP_Edges::renderBumpmapRow(const GridRow& row) const {
  static const auto greyOfSum = [] {
    std::array<double, 766> greys{};
    for (int sum = 0; sum < 766; ++sum)
      greys[size_t(sum)] = double(sum) * (1.0 / 255.0) * (1.0 / 3.0);
    return greys;
  }();
  const int d = distance();
  const int width = g_width, height = g_height;
  const size_t bytesPerPixel = size_t(g_bpp_dv);
  const size_t rowBytes = size_t(width) * bytesPerPixel;
  auto clampTo = [](int v, int size) { return std::clamp(v, 0, size - 1); };
  const uint8_t* above = gp_data + size_t(clampTo(row.y - d, height)) * rowBytes;
  const uint8_t* level = gp_data + size_t(row.y) * rowBytes;
  const uint8_t* below = gp_data + size_t(clampTo(row.y + d, height)) * rowBytes;
  auto grey = [&](const uint8_t* rowStart, int x) {
    const uint8_t* p = rowStart + size_t(x) * bytesPerPixel;
    return greyOfSum[size_t(p[1] + p[2] + p[3])];
  };
  const double background = m_float_param2;
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  for (int32_t x = 0; x < row.width; x += row.step) {
    const double v = (grey(level, clampTo(x - d, width)) - grey(level, clampTo(x + d, width))) +
                     (grey(above, x) - grey(below, x)) + background;
    storePixel(target, *source, {float(v), float(v), float(v)});
    source += row.sourceStep;
    target += row.targetStep;
  }
}

void PP_Edges::renderGridRow(const GridRow& row) {
  if (m_type == 4 && gp_data && g_width > 0 && g_height > 0) {
    renderBumpmapRow(row);
    return;
  }
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_Edges::process_pixel_x(x, y, pass); });
}
