#include "effects/PP_ArtNoise.h"

#include "engine/GridRowLoop.h"
#include "kernels/RandomStreams.h"

#include <algorithm>

pixel_t make_pixel(float r, float g, float b) {
  return {r, g, b};
}

void PP_ArtNoise::prepare_for_process() {
  m_noise_radius = int32_t(param_1()->value());
  m_gamma_range = param_2()->value();
}

PostProcessParameter* PP_ArtNoise::param_1() {
  if (!m_param_1) m_param_1 = std::make_unique<PostProcessParameter>("Amount", 1.0, 40.0, 4.8);
  return m_param_1.get();
}

PostProcessParameter* PP_ArtNoise::param_2() {
  if (!m_param_2) m_param_2 = std::make_unique<PostProcessParameter>("Gamma", 0.0, 0.6, 0.2);
  return m_param_2.get();
}

void PP_ArtNoise::prepareGridRows(int) {
  const int64_t columns = (int64_t(g_width) + step_x - 1) / step_x;
  m_gridRows = (int64_t(g_height) + step_y - 1) / step_y;
  m_draws = lumi_random_claim(uint64_t(columns * m_gridRows) * 3);
}

pixel_t PP_ArtNoise::process_pixel_x(int x, int y, int) {
  const long dx = lumi_random();
  const long dy = lumi_random();
  return noisyPixel(x, y, dx, dy, lumi_random());
}

pixel_t PP_ArtNoise::noisyPixel(int x, int y, long dx, long dy, long factor) const {
  const int r = int(double(float(std::min(m_width, m_height))) * (double(m_noise_radius) / 500.0));
  const long span = 2L * r + 1;
  int sx = x + int(dx % span - r);
  int sy = y + int(dy % span - r);
  if (sx < 0 || sx >= g_width) sx = x;
  if (sy < 0 || sy >= g_height) sy = y;
  const pixel_t po = sourcePixel(sx, sy);

  const float lo = float(1.0 - m_gamma_range);
  const float hi = float(1.0 + m_gamma_range);
  const float t = float(factor % 5001) / 5000.0f;
  const float f = (hi - lo) * t + lo;
  return make_pixel(po.r * f, po.g * f, po.b * f);
}

namespace {

// n % divisor for every 32-bit n without a division (Lemire's remainder by a 64-bit
// reciprocal, exact for 32-bit operands).
class Remainder {
public:
  explicit Remainder(uint32_t divisor)
      : reciprocal_(~uint64_t(0) / divisor + 1), divisor_(divisor) {}
  uint32_t of(uint32_t n) const {
    const uint64_t fraction = reciprocal_ * n;
    return uint32_t((static_cast<unsigned __int128>(fraction) * divisor_) >> 64);
  }

private:
  uint64_t reciprocal_;
  uint32_t divisor_;
};

} // namespace

void PP_ArtNoise::renderGridRow(const GridRow& row) {
  // The draws are 0 .. 2^31 - 1, so their remainders fit 32-bit arithmetic.
  const int r = int(double(float(std::min(m_width, m_height))) * (double(m_noise_radius) / 500.0));
  const Remainder bySpan(uint32_t(2L * r + 1));
  const Remainder byFactorRange(5001);
  const float lo = float(1.0 - m_gamma_range);
  const float hi = float(1.0 + m_gamma_range);
  const int32_t width = g_width;
  const int32_t height = g_height;
  const uint8_t* data = gp_data;
  const size_t bytesPerPixel = size_t(g_bpp_dv);
  const int y = row.y;
  const uint64_t gridRow = uint64_t(y / step_y);
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  for (int32_t x = 0; x < row.width; x += row.step) {
    const uint64_t first = (uint64_t(x / step_x) * uint64_t(m_gridRows) + gridRow) * 3;
    const uint32_t dx = uint32_t(lumi_random_claimed(m_draws, first));
    const uint32_t dy = uint32_t(lumi_random_claimed(m_draws, first + 1));
    const uint32_t factor = uint32_t(lumi_random_claimed(m_draws, first + 2));
    int sx = x + (int(bySpan.of(dx)) - r);
    int sy = y + (int(bySpan.of(dy)) - r);
    if (sx < 0 || sx >= width) sx = x;
    if (sy < 0 || sy >= height) sy = y;
    const uint8_t* p = data + (size_t(width) * size_t(sy) + size_t(sx)) * bytesPerPixel;
    constexpr float k = 1.0f / 255.0f;
    const float t = float(byFactorRange.of(factor)) / 5000.0f;
    const float f = (hi - lo) * t + lo;
    storePixel(target, *source,
               make_pixel((float(p[1]) * k) * f, (float(p[2]) * k) * f, (float(p[3]) * k) * f));
    source += row.sourceStep;
    target += row.targetStep;
  }
}
