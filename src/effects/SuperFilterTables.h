#pragma once

#include "kernels/Pixel.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The tables of the adjustments effect (PP_SuperFilter): the gamma table that its levels
// stage reads, the black-body white balance of its colour temperature, and the levels
// map. Built once on first use and only read afterwards, so any thread may share them.
class SuperFilterTables {
public:
  static constexpr int kGammaColumns = 768;
  static constexpr int kBlackBodyRows = 57; // 4000 K .. 9600 K in steps of 100 K

  static const SuperFilterTables& shared();

  // Entry [v][j]: round(255 (v / 255)^(256 / j)), at most 255; column j applies the
  // exponent 256 / j (column 256 leaves values as they are).
  uint8_t gamma(int value, int column) const {
    return g_gamma_table[size_t(value) * kGammaColumns + size_t(column)];
  }
  // A rational fit kept with the gamma table; nothing reads it.
  double gammaDistrib(int i, int j) const {
    return g_gamma_distrib_table[size_t(i) * 256 + size_t(j)];
  }

  // The colour (R, G, B) of the light of 4000 K + row x 100 K; rows clamp to 0 .. 56.
  static pixel_t blackBodyWhiteBalance(int row);

  // The levels map for the bounds lo and hi: 0 below lo, a ramp from lo rising by
  // 256 / (hi - lo) per entry, 255 from hi on.
  static void buildLevelsMap(float lo, float hi, uint8_t map[256]);

private:
  SuperFilterTables();
  void build_gamma_table();
  void build_gamma_distrib_table();

  std::vector<uint8_t> g_gamma_table;        // 256 rows x 768 columns
  std::vector<double> g_gamma_distrib_table; // 256 x 256
};
