/*
 * Fills two lookup tables in a private constructor, reached through one shared instance, and keeps
 * them unchanged from then on. Two static functions work without that instance: one picks a light
 * colour from the constant arrays at the top, the other writes a levels map into an array the
 * caller owns.
 */
#include "effects/SuperFilterTables.h"

#include <algorithm>
#include <cmath>

namespace {

// Rows 0-26 are (1, G, B), rows 27 and 28 neutral, rows 29-56 (R, G, 1).
const float kWarmLights[27][2] = {
    {.6636f, .3583f}, {.6789f, .3823f}, {.6938f, .4066f}, {.7083f, .4310f}, {.7223f, .4556f},
    {.7360f, .4803f}, {.7494f, .5051f}, {.7623f, .5299f}, {.7750f, .5548f}, {.7872f, .5797f},
    {.7992f, .6045f}, {.8108f, .6293f}, {.8221f, .6541f}, {.8330f, .6787f}, {.8437f, .7032f},
    {.8541f, .7277f}, {.8642f, .7519f}, {.8740f, .7760f}, {.8836f, .8000f}, {.8929f, .8238f},
    {.9019f, .8473f}, {.9107f, .8707f}, {.9193f, .8939f}, {.9276f, .9168f}, {.9357f, .9396f},
    {.9436f, .9621f}, {.9513f, .9844f}};
const float kColdLights[28][2] = {
    {.9937f, .9526f}, {.9726f, .9395f}, {.9526f, .9270f}, {.9337f, .9150f}, {.9157f, .9035f},
    {.8986f, .8925f}, {.8823f, .8819f}, {.8668f, .8718f}, {.8520f, .8621f}, {.8379f, .8527f},
    {.8244f, .8437f}, {.8115f, .8351f}, {.7992f, .8268f}, {.7874f, .8187f}, {.7761f, .8110f},
    {.7652f, .8035f}, {.7548f, .7963f}, {.7449f, .7894f}, {.7353f, .7827f}, {.7260f, .7762f},
    {.7172f, .7699f}, {.7086f, .7638f}, {.7004f, .7579f}, {.6925f, .7522f}, {.6848f, .7467f},
    {.6774f, .7414f}, {.6703f, .7362f}, {.6635f, .7311f}};

} // namespace

const SuperFilterTables& SuperFilterTables::shared() {
  // The language runs this initialiser once, even when several threads arrive together, so the
  // tables are complete before a reference gets out.
  static const SuperFilterTables tables;
  return tables;
}

SuperFilterTables::SuperFilterTables() {
  build_gamma_table();
  build_gamma_distrib_table();
}

void SuperFilterTables::build_gamma_table() {
  g_gamma_table.resize(size_t(256) * kGammaColumns);
  for (int v = 0; v < 256; ++v)
    for (int j = 0; j < kGammaColumns; ++j) {
      // 0.00390625 is 1/256. Column 0 divides by zero and gets an infinite exponent, which leaves
      // 0 in its rows except for 255 in row 255. In column 512 the exponent is 0.5, so value 64
      // gives 127.75 + 0.5, stored as 128.
      const float exponent = 1.0f / (float(j) * 0.00390625f);
      const double scaled = double(std::pow(float(v) / 255.0f, exponent)) * 255.0 + 0.5;
      g_gamma_table[size_t(v) * kGammaColumns + size_t(j)] =
          scaled >= 256.0 ? 255 : uint8_t(int(scaled));
    }
}

void SuperFilterTables::build_gamma_distrib_table() {
  g_gamma_distrib_table.assign(size_t(256) * 256, 0.0);
  for (int i = 1; i < 256; ++i)
    for (int j = 1; j < 256; ++j) {
      // The divisor a runs from about 2.793 at j = 1 down to about 1.007 at j = 255, so dividing
      // by it below cannot meet zero. Row 0 and column 0 are not visited and keep their 0.0.
      const double a = 2.8 - 0.00703125 * j;
      const double u = i * a;
      const double u2 = u * u, u3 = u2 * u, u4 = u3 * u, u5 = u4 * u;
      const double numerator =
          0.013205 * u5 - 27.4195 * u4 + 19094 * u3 - 5417240 * u2 + 5.3082e8 * u + 1.67815e9;
      const double denominator = u4 - 360.368 * u3 + 58260.9 * u2 - 3.5541e6 * u + 2.06322e8;
      g_gamma_distrib_table[size_t(i) * 256 + size_t(j)] = numerator / denominator / a * 0.00390625;
    }
}

pixel_t SuperFilterTables::blackBodyWhiteBalance(int row) {
  // The clamp keeps both array indices in range: row 100 becomes 56 and reads the last cold pair,
  // giving (.6635, .7311, 1).
  row = std::clamp(row, 0, kBlackBodyRows - 1);
  if (row < 27) return {1.0f, kWarmLights[row][0], kWarmLights[row][1]};
  if (row < 29) return {1.0f, 1.0f, 1.0f};
  return {kColdLights[row - 29][0], kColdLights[row - 29][1], 1.0f};
}

void SuperFilterTables::buildLevelsMap(float lo, float hi, uint8_t map[256]) {
  // A NaN bound falls back to its end of the full range; left in, it would reach the float to int
  // conversions below, which are undefined for NaN.
  if (std::isnan(lo)) lo = 0.0f;
  if (std::isnan(hi)) hi = 255.0f;
  std::fill_n(map, 256, uint8_t(0));
  int i = 0;
  for (; i < 256 && float(i) < lo; ++i)
    map[i] = 0;
  // Bounds from outside 0..255 (values set by hand) only move the ramp off the table.
  const float start = std::clamp(std::trunc(lo), -1.0e6f, 1.0e6f);
  if (hi > start) {
    const float step = 256.0f / (hi - lo);
    float acc = 0.0f;
    // Entries below 0 are stepped through without a write, so that acc is right on reaching entry
    // 0: bounds -100 and 156 give a step of 1 and map[0] = 100. Bounds 64 and 192 give a step of
    // 2, so map[65] = 2 and map[191] = 254.
    for (int index = int(start); index < 256 && float(index) < hi; ++index) {
      const float rounded = acc + 0.5f;
      if (index >= 0) map[index] = rounded >= 255.0f ? 255 : uint8_t(int(rounded));
      acc += step;
    }
  }
  const float top = std::trunc(hi);
  // Runs last, so it wins over the ramp and the zeros: with hi = 192.5 entry 192 becomes 255, and
  // with lo = 200 and hi = 100 the entries from 100 on are 255. The limits are applied while top
  // is still a float, since converting an out-of-range float to int is undefined.
  for (int index = top < 0.0f ? 0 : (top > 256.0f ? 256 : int(top)); index < 256; ++index)
    map[index] = 255;
}
