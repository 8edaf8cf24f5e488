/*
 * Keeps one colour family and turns the rest grey. A family struct supplies a distance from its
 * pure colour and a tolerance, and strokeColor turns these into a blend between grey and the
 * saturated colour before raising contrast. prepare_for_process has to fill m_stroke before
 * drawing; process_pixel_x and renderGridRow then each pick the family from m_type. With SSE2,
 * rows go through a four-lane copy of the same arithmetic, so the scalar and lane versions must be
 * changed together.
 */
#include "effects/PP_CS.h"

#include "effects/lanes/ColourLanesRowLoop.h"
#include "effects/lanes/PixelBytesRowLoop.h"
#include "engine/GridRowLoop.h"

#include "kernels/Neighbourhood.h"

#include <cmath>

namespace {

const char* const kNames[] = {"Red Stroke",    "Green Stroke",   "Blue Stroke",
                              "Yellow Stroke", "Magenta Stroke", "Cyan Stroke"};
// Bounds the lookup in get_name only; a new type also needs a case in both switches on m_type.
constexpr int kTypeCount = int(sizeof(kNames) / sizeof(kNames[0]));

float square(float v) {
  return v * v;
}

// Keeps the colour in proportion to how close it lies to the selected family (distance
// below the tolerance k × toleranceScale), greys the rest, and stretches the contrast.
pixel_t strokeColor(pixel_t p, float distance, float k, float saturation, float toleranceScale) {
  // The double weights make the sum run in double precision, rounded to float once at the end.
  // They add up to 1, so a grey pixel keeps its level.
  const float Y = float((0.3 * p.r + 0.59 * p.g) + 0.11 * p.b);
  const float tolerance = toleranceScale * k;
  pixel_t o{Y, Y, Y};
  if (distance < tolerance) {
    // The weight falls linearly from 1 at the pure colour to 0 at the tolerance, so there is no
    // visible jump where grey takes over. For the red family at Color Range 1, (0.55, 0, 0) has
    // distance 0.45 against a tolerance of 0.9, so w = 0.5.
    const float w = 1.0f - distance / tolerance;
    const pixel_t s = do_saturation(p, saturation);
    o = {Y + (s.r - Y) * w, Y + (s.g - Y) * w, Y + (s.b - Y) * w};
  }
  // Mid-grey stays put and the rest moves away from it, which can leave 0 .. 1: a grey of 0.1
  // becomes -0.06.
  return {(o.r - 0.5f) * 1.4f + 0.5f, (o.g - 0.5f) * 1.4f + 0.5f, (o.b - 0.5f) * 1.4f + 0.5f};
}

// Each family's distance from its pure colour and its tolerance.
struct RedFamily {
  static constexpr float kTolerance = 0.9f;
  static float distance(pixel_t p) {
    // The second term penalises a lean towards yellow or magenta. Orange (1, 0.5, 0) scores 0.5 +
    // 0.5 = 1.0 and turns grey at Color Range 1, although the root alone would lie within 0.9.
    return std::sqrt(square(p.r - 1.0f) + square(p.g) + square(p.b)) + std::fabs(p.g - p.b);
  }
};
struct GreenFamily {
  static constexpr float kTolerance = 0.9f;
  static float distance(pixel_t p) {
    return std::sqrt(square(p.r) + square(p.g - 1.0f) + square(p.b)) + std::fabs(p.r - p.b);
  }
};
struct BlueFamily {
  static constexpr float kTolerance = 0.9f;
  static float distance(pixel_t p) {
    const float root = std::sqrt(square(p.r) + square(p.g) + square(p.b - 1.0f));
    // The lean counts for only 0.35 here, so blue accepts wider hues than red or green: (0, 0.5,
    // 1) scores 0.5 + 0.175 = 0.675 and is partly kept. The sum is made in double and then
    // rounded, which distance4 repeats.
    return float(double(root) + 0.35 * double(std::fabs(p.g - p.r)));
  }
};
struct YellowFamily {
  // The three mixed colours have no lean term and use a smaller tolerance instead.
  static constexpr float kTolerance = 0.73f;
  static float distance(pixel_t p) {
    return std::sqrt(square(p.r - 1.0f) + square(p.g - 1.0f) + square(p.b));
  }
};
struct MagentaFamily {
  static constexpr float kTolerance = 0.73f;
  static float distance(pixel_t p) {
    return std::sqrt(square(p.r - 1.0f) + square(p.g) + square(p.b - 1.0f));
  }
};
struct CyanFamily {
  static constexpr float kTolerance = 0.73f;
  static float distance(pixel_t p) {
    return std::sqrt(square(p.r) + square(p.g - 1.0f) + square(p.b - 1.0f));
  }
};

template <class Family> pixel_t strokePixel(pixel_t p, const PP_CS::Stroke& stroke) {
  return strokeColor(p, Family::distance(p), Family::kTolerance, stroke.saturation,
                     stroke.toleranceScale);
}

#if defined(__SSE2__)

[[gnu::always_inline]] inline __m128 square4(__m128 v) {
  return _mm_mul_ps(v, v);
}

[[gnu::always_inline]] inline __m128 minusOne(__m128 v) {
  return _mm_sub_ps(v, _mm_set1_ps(1.0f));
}

[[gnu::always_inline]] inline __m128 absolute4(__m128 v) {
  // -0.0f has only the sign bit set, so clearing that bit gives the absolute value.
  return _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
}

// The root of the three squares, summed left to right.
[[gnu::always_inline]] inline __m128 root4(__m128 a, __m128 b, __m128 c) {
  // Float addition is not associative, so regrouping these sums could make lanes round differently
  // from the scalar distance.
  return _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(square4(a), square4(b)), square4(c)));
}

// Each family's distance in four lanes, the operations of its distance in their order.
template <class Family> __m128 distance4(const ColourLanes& p);
template <> [[gnu::always_inline]] inline __m128 distance4<RedFamily>(const ColourLanes& p) {
  return _mm_add_ps(root4(minusOne(p.r), p.g, p.b), absolute4(_mm_sub_ps(p.g, p.b)));
}
template <> [[gnu::always_inline]] inline __m128 distance4<GreenFamily>(const ColourLanes& p) {
  return _mm_add_ps(root4(p.r, minusOne(p.g), p.b), absolute4(_mm_sub_ps(p.r, p.b)));
}
template <> [[gnu::always_inline]] inline __m128 distance4<BlueFamily>(const ColourLanes& p) {
  const __m128 root = root4(p.r, p.g, minusOne(p.b));
  const __m128 spread = absolute4(_mm_sub_ps(p.g, p.r));
  const __m128d weight = _mm_set1_pd(0.35);
  // Widened to double in two halves of two lanes, because the scalar version weights and adds in
  // double; doing this in float could change the last bit.
  const __m128d spreadLow = _mm_mul_pd(weight, _mm_cvtps_pd(spread));
  const __m128d spreadHigh = _mm_mul_pd(weight, _mm_cvtps_pd(_mm_movehl_ps(spread, spread)));
  const __m128d low = _mm_add_pd(_mm_cvtps_pd(root), spreadLow);
  const __m128d high = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(root, root)), spreadHigh);
  // Rejoins the halves in their original lane order, low pair first.
  return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}
template <> [[gnu::always_inline]] inline __m128 distance4<YellowFamily>(const ColourLanes& p) {
  return root4(minusOne(p.r), minusOne(p.g), p.b);
}
template <> [[gnu::always_inline]] inline __m128 distance4<MagentaFamily>(const ColourLanes& p) {
  return root4(minusOne(p.r), p.g, minusOne(p.b));
}
template <> [[gnu::always_inline]] inline __m128 distance4<CyanFamily>(const ColourLanes& p) {
  return root4(p.r, minusOne(p.g), minusOne(p.b));
}

// strokeColor in four lanes: both ways worked out, each lane's taken by a mask.
[[gnu::always_inline]] inline ColourLanes strokeColour4(const ColourLanes& p, __m128 distance,
                                                        float k, float saturation,
                                                        float toleranceScale) {
  const __m128 Y = weightedSum4(p, 0.3, 0.59, 0.11);
  const __m128 tolerance = _mm_set1_ps(toleranceScale * k);
  const __m128 kept = _mm_cmplt_ps(distance, tolerance);
  // Computed for rejected lanes too: a distance of 1.8 against a tolerance of 0.9 gives w = -1,
  // which the mask in channel discards in favour of Y.
  const __m128 w = _mm_sub_ps(_mm_set1_ps(1.0f), _mm_div_ps(distance, tolerance));
  const ColourLanes saturated = saturated4(p, saturation);
  auto channel = [&](__m128 c, __m128 s) {
    const __m128 o = selected4(kept, _mm_add_ps(Y, _mm_mul_ps(_mm_sub_ps(s, Y), w)), Y);
    return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(o, _mm_set1_ps(0.5f)), _mm_set1_ps(1.4f)),
                      _mm_set1_ps(0.5f));
  };
  return {channel(p.r, saturated.r), channel(p.g, saturated.g), channel(p.b, saturated.b)};
}

// Four pixels at a time; the parameters are read once per row.
template <class Family> void renderStrokeRow(const GridRow& row, const PP_CS::Stroke& stroke) {
  const float saturation = stroke.saturation, toleranceScale = stroke.toleranceScale;
  // Distance and colour are both derived from the same four loaded pixels; the lane callback's
  // second argument is not needed, as the look does not depend on position.
  renderColourLanesRow(row, [saturation, toleranceScale](const ColourLanes& p, int32_t) {
    return strokeColour4(p, distance4<Family>(p), Family::kTolerance, saturation, toleranceScale);
  });
}

#else

// The parameters are read once per row.
template <class Family> void renderStrokeRow(const GridRow& row, const PP_CS::Stroke& stroke) {
  const float saturation = stroke.saturation, toleranceScale = stroke.toleranceScale;
  renderPixelBytesRow(row, [saturation, toleranceScale](const uint8_t* source, uint8_t* target) {
    const pixel_t p = pixelOfBytes(source);
    storeColourBytes(target, strokeColor(p, Family::distance(p), Family::kTolerance, saturation,
                                         toleranceScale));
  });
}

#endif

} // namespace

std::string PP_CS::get_name() const {
  return localized(m_type >= 0 && m_type < kTypeCount ? kNames[m_type] : "CS");
}

std::string PP_CS::get_categorie() const {
  return localized("Color Strokes");
}

// Created on first use and kept, so prepare_for_process can read the value even if nothing asked
// for the parameter earlier.
PostProcessParameter* PP_CS::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Saturation"), 1.7, 4.0, 2.1);
  return m_param_1.get();
}

PostProcessParameter* PP_CS::param_2() {
  if (!m_param_2)
    m_param_2 = std::make_unique<PostProcessParameter>(localized("Color Range"), 0.6, 1.4, 1.0);
  return m_param_2.get();
}

void PP_CS::prepare_for_process() {
  m_saturation = param_1()->value();
  // Narrowed to float once here, so single pixels and rows work from identical numbers. A
  // parameter changed later has no effect until this runs again.
  m_stroke = {float(m_saturation), float(param_2()->value())};
}

pixel_t PP_CS::process_pixel_x(int x, int y, int) {
  switch (m_type) {
  case 0:
    return strokePixel<RedFamily>(sourcePixel(x, y), m_stroke);
  case 1:
    return strokePixel<GreenFamily>(sourcePixel(x, y), m_stroke);
  case 2:
    return strokePixel<BlueFamily>(sourcePixel(x, y), m_stroke);
  case 3:
    return strokePixel<YellowFamily>(sourcePixel(x, y), m_stroke);
  case 4:
    return strokePixel<MagentaFamily>(sourcePixel(x, y), m_stroke);
  case 5:
    return strokePixel<CyanFamily>(sourcePixel(x, y), m_stroke);
  // An unknown type returns the source colour as it is, without the contrast step the six families
  // get.
  default:
    return sourcePixel(x, y);
  }
}

void PP_CS::renderGridRow(const GridRow& row) {
  switch (m_type) {
  case 0:
    return renderStrokeRow<RedFamily>(row, m_stroke);
  case 1:
    return renderStrokeRow<GreenFamily>(row, m_stroke);
  case 2:
    return renderStrokeRow<BlueFamily>(row, m_stroke);
  case 3:
    return renderStrokeRow<YellowFamily>(row, m_stroke);
  case 4:
    return renderStrokeRow<MagentaFamily>(row, m_stroke);
  case 5:
    return renderStrokeRow<CyanFamily>(row, m_stroke);
  default:
    // Unknown types have no family to instantiate a row loop with, so they go pixel by pixel. The
    // qualified name calls this class's version directly, without virtual dispatch.
    renderGridRowWith(
        row, [this](int x, int y, int pass) { return PP_CS::process_pixel_x(x, y, pass); });
  }
}
