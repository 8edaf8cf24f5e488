#include <gtest/gtest.h>

#include "effects/EdgeTermPlanes.h"
#include "effects/lanes/Avx2Lanes.h"
#include "effects/lanes/IfmaDrawLanes.h"
#include "effects/lanes/MirrorRowLanes512.h"
#include "effects/lanes/PixelLanes.h"
#include "kernels/ColumnSums.h"
#include "kernels/FloatMathLanes.h"
#include "kernels/GaussianPairSums.h"
#include "kernels/ProcessorFeatures.h"

namespace {

using processor_features::Level;

struct WiderRoad {
  const char* name;
  Level level;
  bool (*taken)();
};

// The roads' own questions, several of which once kept their first answer for good.
const WiderRoad kRoads[] = {
    {"eight-lane looks", Level::avx2, avx2_lanes::enabled},
    {"pixel lanes", Level::avx2, pixel_lanes::available},
    {"float maths lanes", Level::avx2, float_math_lanes::enabled},
    {"box blur sums", Level::avx2, box_blurs_use_avx2},
#if PIXEL_LANES
    {"wide draw lanes", Level::avx512, wide_draw_lanes::available},
    {"IFMA draw lanes", Level::avx512, ifma_draw_lanes::available},
#endif
    {"Gaussian pair sums", Level::avx512, GaussianPairSums::available},
    {"edge term planes", Level::avx512, EdgeTermPlanes::available},
    {"mirror rows", Level::avx512, mirror_row_lanes512::available},
};

// Asked first uncapped, as a render would ask them, then capped lower and higher again: no
// road above the cap is taken, and lifting the cap gives back every road first taken.
TEST(VectorSwitch, EveryWiderRoadFollowsTheCapWheneverItMoves) {
  processor_features::setLevelCap(Level::avx512);
  bool takenUncapped[std::size(kRoads)];
  for (size_t i = 0; i < std::size(kRoads); ++i)
    takenUncapped[i] = kRoads[i].taken();
  for (Level cap : {Level::sse, Level::avx2, Level::none, Level::avx512}) {
    processor_features::setLevelCap(cap);
    for (size_t i = 0; i < std::size(kRoads); ++i) {
      const WiderRoad& road = kRoads[i];
      if (road.level > cap)
        EXPECT_FALSE(road.taken()) << road.name << " under the cap " << int(cap);
      else
        EXPECT_EQ(road.taken(), takenUncapped[i]) << road.name << " under the cap " << int(cap);
    }
  }
  processor_features::setLevelCap(Level::avx512);
}

} // namespace
