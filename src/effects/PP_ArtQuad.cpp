/*
 * Shows the picture in four tinted copies with a border. For each pixel, process_pixel_x first
 * tests isBorder and may return a fixed border colour; otherwise it maps the position to a source
 * pixel, picks the quarter's palette colour and lets tint combine the two. m_type selects the
 * border colour, the palette row and the blend alike, so a new type needs an entry in each of them
 * and a higher kLookCount.
 */
#include "effects/PP_ArtQuad.h"

#include "engine/GridRowLoop.h"

#include "kernels/ColorBlend.h"
#include "kernels/Neighbourhood.h"

#include <algorithm>
#include <optional>

namespace {

struct Rgb256 {
  int r, g, b;
};

// Quarter colours in 256ths: top-left, top-right, bottom-right, then bottom-left and the
// centre lines.
const Rgb256 kPalettes[PP_ArtQuad::kLookCount][4] = {
    {{150, 150, 150}, {118, 118, 118}, {96, 96, 96}, {134, 134, 134}},    // 0: lightness
    {{250, 128, 114}, {100, 180, 240}, {140, 230, 100}, {240, 210, 90}},  // 1
    {{198, 60, 57}, {162, 57, 198}, {66, 198, 57}, {42, 141, 121}},       // 2
    {{129, 224, 56}, {56, 143, 224}, {224, 129, 56}, {180, 130, 233}},    // 3
    {{230, 40, 120}, {40, 170, 230}, {250, 200, 30}, {120, 220, 80}},     // 4
    {{255, 60, 200}, {60, 255, 120}, {80, 160, 255}, {255, 230, 60}},     // 5
    {{126, 234, 9}, {9, 141, 234}, {234, 114, 9}, {168, 126, 211}},       // 6
    {{255, 200, 120}, {150, 220, 255}, {200, 255, 150}, {255, 170, 210}}, // 7
    {{8, 250, 22}, {230, 7, 24}, {241, 41, 201}, {252, 186, 25}},         // 8
    {{8, 210, 250}, {216, 225, 0}, {241, 101, 41}, {67, 252, 25}},        // 9
};

// Types 0 and 3 have no case and fall to the default, so their border area is filled with tinted
// picture.
std::optional<pixel_t> borderColor(int type) {
  switch (type) {
  case 1:
  case 4:
  case 6:
  case 7:
    return pixel_t{1, 1, 1};
  case 2:
  case 8:
  case 9:
    return pixel_t{0.5f, 0.5f, 0.5f};
  case 5:
    return pixel_t{0, 0, 0};
  default:
    return std::nullopt; // the border shows the picture like the rest
  }
}

pixel_t uniform(float v) {
  return {v, v, v};
}

// The grey of the source with its contrast raised by `contrast` around mid-grey.
pixel_t contrastGrey(pixel_t source, float contrast, bool inverted) {
  // The mean is inverted before the contrast is applied. The result is not clamped: a contrast of
  // 3 turns white into 2.0 and black into -1.0, and the blend functions receive those values.
  float g = (source.r + source.g + source.b) * (1.0f / 3.0f);
  if (inverted) g = 1.0f - g;
  return uniform((g - 0.5f) * contrast + 0.5f);
}

} // namespace

std::string PP_ArtQuad::get_name() const {
  // Types count from 0 and names from 1, so type 0 is "Art Quad 1". The same range check guards
  // the palette lookup in quarterColor.
  if (m_type < 0 || m_type >= kLookCount) return "none";
  return "Art Quad " + std::to_string(m_type + 1);
}

std::string PP_ArtQuad::get_categorie() const {
  return "Art Quads";
}

PostProcessParameter* PP_ArtQuad::param_1() {
  if (!m_param_1) m_param_1 = std::make_unique<PostProcessParameter>("Width", 5.0, 30.0, 10.0);
  return m_param_1.get();
}

void PP_ArtQuad::prepare_for_process() {
  param_1(); // create it before the pixels are visited, possibly on several threads
}

pixel_t PP_ArtQuad::quarterColor(int type, Quarter quarter) {
  if (type < 0 || type >= kLookCount) return {0, 0, 0};
  const Rgb256 c = kPalettes[type][quarter];
  return {float(c.r) / 256.0f, float(c.g) / 256.0f, float(c.b) / 256.0f};
}

bool PP_ArtQuad::isBorder(int x, int y, int w) const {
  // The comparisons are strict: at a width of 100 with w = 10, columns 11 .. 89 are inside, so the
  // border covers 11 columns on the left and 10 on the right. The centre line spans 45 .. 55, both
  // ends included.
  const bool inside = w < x && x < m_width - w && w < y && y < m_height - w;
  const bool onVerticalLine = m_width / 2 - w / 2 <= x && x <= m_width / 2 + w / 2;
  const bool onHorizontalLine = m_height / 2 - w / 2 <= y && y <= m_height / 2 + w / 2;
  return !inside || onVerticalLine || onHorizontalLine;
}

PP_ArtQuad::Quarter PP_ArtQuad::quarterOf(int x, int y) const {
  const int midX = m_width / 2, midY = m_height / 2;
  // The strict tests leave the bottom-left quarter and all pixels exactly on a middle line to
  // Other, which uses the fourth palette colour.
  if (x < midX && y < midY) return TopLeft;
  if (x > midX && y < midY) return TopRight;
  if (x > midX && y > midY) return BottomRight;
  return Other;
}

pixel_t PP_ArtQuad::tint(pixel_t source, pixel_t color, int sourceX, int sourceY) const {
  switch (m_type) {
  case 0:
    return blend_luminocity(source, color);
  case 1:
    return blend_vivid_light(source, color);
  case 2:
    return blend_vivid_light(contrastGrey(source, 2.0f, false), color);
  case 3:
    return blend_darken(contrastGrey(source, 2.0f, false), color);
  case 4:
    return blend_overlay(do_saturation(source, 0.0f), color);
  case 5: {
    // Contours of the picture in the quarter's colour on black.
    const float e = do_edge_detection(workingImage(), sourceX, sourceY, false, 2.0f, 1.0f, 1.0f);
    const float strength = std::min(1.0f, 2.0f * e);
    return {color.r * strength, color.g * strength, color.b * strength};
  }
  case 6:
    return blend_hard_light(contrastGrey(source, 3.0f, true), color);
  case 7:
    return blend_darken(source, color);
  case 8:
    return blend_difference(contrastGrey(source, 2.0f, false), color);
  case 9:
    return blend_lighten(contrastGrey(source, 3.0f, false), color);
  default:
    return {0, 0, 0};
  }
}

pixel_t PP_ArtQuad::process_pixel_x(int x, int y, int) {
  const int borderWidth = int(param_1()->value());
  if (isBorder(x, y, borderWidth))
    if (const std::optional<pixel_t> color = borderColor(m_type)) return *color;
  // Doubling the coordinate halves the copy, and subtracting the width starts the second one: at a
  // width of 100, x = 30 reads column 60 and x = 70 reads 140 - 100 = 40. Rows work the same way.
  const int sourceX = 2 * x - (2 * x > m_width ? m_width : 0);
  const int sourceY = 2 * y - (2 * y > m_height ? m_height : 0);
  const pixel_t source = sourcePixel(sourceX, sourceY);
  return tint(source, quarterColor(m_type, quarterOf(x, y)), sourceX, sourceY);
}

void PP_ArtQuad::renderGridRow(const GridRow& row) {
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_ArtQuad::process_pixel_x(x, y, pass); });
}
