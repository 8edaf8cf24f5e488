// The mirror and distortion looks: symmetries, the false mirrors and rippled glass, and
// the explosion blur.

#include "support/LookProbe.h"

#include "effects/PP_Explosion.h"
#include "effects/PP_FalseMirror.h"
#include "effects/PP_SimmetryHorizontal.h"
#include "effects/PP_SimmetryQuad.h"
#include "effects/PP_SimmetryVertical.h"

#include <cmath>
#include <limits>

namespace {

using namespace looktest;

using Rgb = std::array<uint8_t, 3>;

// ---- symmetry --------------------------------------------------------------------------------

TEST(SymmetryLooks, HorizontalMirrorsTheTopHalfAboutTheMiddleRow) {
  // Ten rows put the axis at row 10 / 2 = 5. A row y below it copies row 2 * 5 - y, so row 6 shows
  // row 4 and row 9 shows row 1, while the axis row is its own source.
  auto look = makeLook<PP_SimmetryHorizontal>();
  const auto source = harness::ramp(7, 10);
  const auto in = bytesOf(source);
  const auto out = harness::renderFullSize(*look, source);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.rgb(3, 6), in.rgb(3, 4));
  EXPECT_EQ(out.rgb(3, 9), in.rgb(3, 1));
  EXPECT_EQ(out.rgb(3, 5), in.rgb(3, 5));
  // Rows 0 to 5 must come through untouched. Row 0 has no partner at this height, because its
  // mirror would be row 10.
  for (int y = 0; y <= 5; ++y)
    EXPECT_EQ(out.rgb(0, y), in.rgb(0, y)) << y;
}

// Both axes sit at 5 here, so (9, 9) reads (1, 1). The other two pixels cross a single axis: (9,
// 2) changes its column alone and (2, 9) its row alone.
TEST(SymmetryLooks, QuadFillsEveryQuarterFromTheTopLeft) {
  auto look = makeLook<PP_SimmetryQuad>();
  const auto source = harness::ramp(10, 10);
  const auto in = bytesOf(source);
  const auto out = harness::renderFullSize(*look, source);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.rgb(9, 9), in.rgb(1, 1));
  EXPECT_EQ(out.rgb(9, 2), in.rgb(1, 2));
  EXPECT_EQ(out.rgb(2, 9), in.rgb(2, 1));
}

// Runs the three symmetries over odd, even and tiny pictures and compares them with the source
// byte for byte. No tolerance is allowed, since mirroring copies pixels and computes no new
// colours.
TEST(SymmetryLooks, ResultsAreExactlySymmetric) {
  const std::pair<int, int> sizes[] = {{37, 23}, {40, 30}, {2, 3}, {1, 1}};
  for (const auto& [W, H] : sizes) {
    SCOPED_TRACE(std::to_string(W) + " x " + std::to_string(H));
    const auto source = harness::ramp(W, H);
    const auto in = bytesOf(source);
    // Integer halves put the axis on a pixel, not between two. At width 37 the axis is column 18
    // and column 36 reads column 0; at width 40 it is column 20 and column 39 reads column 1. At 1
    // x 1 both halves are 0 and nothing is mirrored.
    const int w = W / 2, h = H / 2;
    auto vertical = makeLook<PP_SimmetryVertical>();
    auto horizontal = makeLook<PP_SimmetryHorizontal>();
    auto quad = makeLook<PP_SimmetryQuad>();
    const auto v = harness::renderFullSize(*vertical, source);
    const auto hz = harness::renderFullSize(*horizontal, source);
    const auto q = harness::renderFullSize(*quad, source);
    ASSERT_TRUE(v.ok() && hz.ok() && q.ok());
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // The axis pixel belongs to the kept side, hence <= and not <. Past it the result stays
        // within the picture: the largest x is at most 2 * w, so mx never falls below 0.
        const int mx = x <= w ? x : 2 * w - x;
        const int my = y <= h ? y : 2 * h - y;
        ASSERT_EQ(v.rgb(x, y), in.rgb(mx, y)) << x << ", " << y;
        ASSERT_EQ(hz.rgb(x, y), in.rgb(x, my)) << x << ", " << y;
        ASSERT_EQ(q.rgb(x, y), in.rgb(mx, my)) << x << ", " << y;
        // Compares the output with itself across the axis. The partner column 2 * w - x lies to
        // the left and was already matched with the source earlier in this row.
        if (x > w) {
          ASSERT_EQ(v.rgb(x, y), v.rgb(2 * w - x, y));
        }
        if (y > h) {
          ASSERT_EQ(hz.rgb(x, y), hz.rgb(x, 2 * h - y));
        }
      }
  }
}

// ---- false mirror and rippled glass -------------------------------------------------------------

TEST(FalseMirror, NamesAndParametersByType) {
  // One row of expected values per type. The numbers are compared exactly as doubles, so a bound
  // that had passed through a float would fail: 0.6 would come back slightly off.
  struct Case {
    int type;
    const char* name;
    double dMin, dMax, dDef;
    double fMin, fMax, fDef; // fMax 0: no frequency
  };
  const Case cases[] = {
      {0, "False Mirror 1", 0.6, 2.0, 1.0, 0.5, 1.5, 1.0},
      {1, "False Mirror 2", 0.5, 1.4, 1.0, 0, 0, 0},
      {2, "False Mirror 3", 0.6, 2.0, 1.0, 0.5, 1.5, 1.0},
      {3, "False Mirror 4", 0.3, 3.0, 1.0, 0, 0, 0},
      {4, "Rippled Glass 1", 0.3, 4.0, 2.0, 0.2, 4.0, 2.0},
      {5, "Rippled Glass 2", 0.3, 3.5, 2.2, 0.2, 4.0, 3.0},
      {6, "Rippled Glass Dotted", 1.5, 4.0, 2.5, 2.0, 5.0, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto look = makeLook<PP_FalseMirror>(c.type);
    EXPECT_EQ(look->get_name(), c.name);
    EXPECT_EQ(look->get_categorie(), "Distortion");
    const PostProcessParameter* d = look->param_1();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->name(), "Distortion");
    EXPECT_EQ(d->min_value(), c.dMin);
    EXPECT_EQ(d->max_value(), c.dMax);
    EXPECT_EQ(d->default_value(), c.dDef);
    const PostProcessParameter* f = look->param_2();
    // A second parameter must exist exactly where the table gives a frequency range, so one that
    // appears on types 1 or 3 fails as surely as one missing elsewhere.
    ASSERT_EQ(f != nullptr, c.fMax > 0);
    if (!f) continue;
    EXPECT_EQ(f->name(), "Frequency");
    EXPECT_EQ(f->min_value(), c.fMin);
    EXPECT_EQ(f->max_value(), c.fMax);
    EXPECT_EQ(f->default_value(), c.fDef);
  }
  // Type 7 has a name but no parameter, and type 8 falls through to the name "none". Loops that
  // touch param_1 therefore have to stop at type 6.
  auto fishEye = makeLook<PP_FalseMirror>(7);
  EXPECT_EQ(fishEye->get_name(), "Fish Eye");
  EXPECT_EQ(fishEye->param_1(), nullptr);
  EXPECT_EQ(makeLook<PP_FalseMirror>(8)->get_name(), "none");
  // A type without a distortion of its own keeps the picture.
  const auto source = harness::ramp(13, 9);
  const auto out = harness::renderFullSize(*fishEye, source);
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out.bytes == bytesOf(source).bytes);
}

TEST(FalseMirror, SecondTypeShiftsRowsAndKeepsVerticalLinesStraight) {
  auto look = makeLook<PP_FalseMirror>(1);
  look->param_1()->setValue(1.4);
  DefaultParameters restore(*look);
  auto stripes = [](int x, int) {
    // Red jumps by 210 at the stripe borders and green holds the column number, which fits a byte
    // because the picture is 240 wide. Sampling from another column therefore shows up in at least
    // one channel.
    const uint8_t v = uint8_t((x / 4) % 2 ? 230 : 20);
    return harness::Bytes{255, v, uint8_t(x), 90};
  };
  const auto out = harness::renderFullSize(*look, harness::picture(240, 90, stripes));
  ASSERT_TRUE(out.ok());
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      // The generator is called again as the reference. Its bytes start with alpha, so colour
      // channel c is found at index c + 1.
      const harness::Bytes expected = stripes(x, y);
      for (int c = 0; c < 3; ++c)
        ASSERT_LE(std::abs(out.rgb(x, y)[c] - expected[c + 1]), 1) << x << ", " << y;
    }
  // Rows do move: horizontal bands are displaced.
  const auto source = harness::ramp(240, 90);
  const auto moved = harness::renderFullSize(*look, source);
  ASSERT_TRUE(moved.ok());
  // Without this check a look that did nothing would pass the stripe comparison above, because
  // stripes are the same in all rows.
  EXPECT_FALSE(moved.bytes == bytesOf(source).bytes);
}

TEST(FalseMirror, SecondTypeOnPicturesNarrowerThanThirtyPixelsKeepsThePicture) {
  auto look = makeLook<PP_FalseMirror>(1);
  // 29 is the widest picture under the limit, and 1 and 5 cover widths far below it. The
  // comparison is byte for byte, so even a rounding step in the sampling would be noticed.
  for (int width : {1, 5, 29}) {
    SCOPED_TRACE(width);
    const auto source = harness::ramp(width, 40);
    const auto out = harness::renderFullSize(*look, source);
    ASSERT_TRUE(out.ok());
    EXPECT_TRUE(out.bytes == bytesOf(source).bytes);
  }
}

TEST(FalseMirror, EveryTypeKeepsAUniformPictureUniformAtAnySize) {
  // Wide, flat pictures push the displacement far past one fold; one-pixel pictures
  // leave no neighbour to interpolate with.
  const std::pair<int, int> sizes[] = {{600, 3}, {3, 600}, {1, 1}, {1, 50}, {50, 1}, {64, 48}};
  for (int type = 0; type <= 6; ++type) {
    auto look = makeLook<PP_FalseMirror>(type);
    // The strongest distortion gives the hardest case for the folding of coordinates. Types 0 to 6
    // all have this parameter, which the table test establishes.
    look->param_1()->setValue(look->param_1()->max_value());
    for (const auto& [w, h] : sizes) {
      SCOPED_TRACE("type " + std::to_string(type) + ", " + std::to_string(w) + " x " +
                   std::to_string(h));
      const auto out = harness::renderFullSize(*look, harness::patch(w, h, 40, 120, 200));
      ASSERT_TRUE(out.ok());
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const Rgb p = out.rgb(x, y);
          // Any weighted mean of equal pixels is that same colour, so a deviation above one byte
          // step means that a sample came from outside the picture or that the weights do not add
          // up to one.
          ASSERT_NEAR(p[0], 40, 1);
          ASSERT_NEAR(p[1], 120, 1);
          ASSERT_NEAR(p[2], 200, 1);
        }
    }
  }
}

TEST(FalseMirror, SamplesOutsideThePictureComeFromItsEdge) {
  auto look = makeLook<PP_FalseMirror>(0);
  const auto source = harness::ramp(20, 10);
  const auto in = bytesOf(source);
  // The probe prepares the look for this source, and bilinearSample reads from that prepared
  // state. It has to stay alive until the last sample below.
  PixelProbe probe(*look, source);
  ASSERT_TRUE(probe.ready());
  // Rounds to the nearest byte. Truncating could lose a step where a channel such as 7 / 255 comes
  // back from float arithmetic just under 7.
  auto bytes = [](pixel_t p) {
    return Rgb{uint8_t(std::lround(p.r * 255)), uint8_t(std::lround(p.g * 255)),
               uint8_t(std::lround(p.b * 255))};
  };
  // NaN compares false with every number, so a clamp made of plain comparisons can let it through
  // and turn it into a wild index. The look has to map it to column 0 and row 0.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(bytes(look->bilinearSample(-50, -50)), in.rgb(0, 0));
  EXPECT_EQ(bytes(look->bilinearSample(nan, nan)), in.rgb(0, 0));
  EXPECT_EQ(bytes(look->bilinearSample(1e9f, 4)), in.rgb(19, 4));
  // The last pixel has no neighbour to its right or below. The sample must still return it
  // unchanged and not reach for column 20 or row 10.
  EXPECT_EQ(bytes(look->bilinearSample(19, 9)), in.rgb(19, 9));
  EXPECT_EQ(bytes(look->bilinearSample(7, 3)), in.rgb(7, 3));
  // Half way between two columns: the mean.
  const pixel_t mid = look->bilinearSample(7.5f, 3);
  EXPECT_NEAR(mid.r * 255, (in.rgb(7, 3)[0] + in.rgb(8, 3)[0]) / 2.0f, 1e-3f);
}

// ---- explosion ---------------------------------------------------------------------------------

TEST(Explosion, TheCentreKeepsItsColourAndTheFarPixelsStreak) {
  auto look = makeLook<PP_Explosion>();
  EXPECT_TRUE(look->isCenterSupported());
  // Columns alternate in pairs, so any streak that is not vertical mixes them.
  const auto source = harness::picture(101, 101, [](int x, int) {
    // Columns 0 and 1 are black, 2 and 3 white, and so on. Column 50 is white because 50 / 2 = 25
    // is odd.
    const uint8_t v = (x / 2) % 2 ? 255 : 0;
    return harness::Bytes{255, v, v, v};
  });
  const auto in = bytesOf(source);
  const auto out = harness::renderFullSize(*look, source);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.rgb(50, 50), in.rgb(50, 50));
  // All five points are black in the source, as columns 0 and 100 both fall in black pairs. A
  // value above 40 proves that white was mixed in, and one below 215 that black still counts. None
  // of them lies straight above or below the centre, where a streak would stay within one column.
  for (const auto& [x, y] : {std::pair{0, 0}, {100, 0}, {0, 100}, {100, 100}, {0, 50}}) {
    const int v = out.rgb(x, y)[0];
    EXPECT_GT(v, 40) << x << ", " << y;
    EXPECT_LT(v, 215) << x << ", " << y;
  }
}

TEST(Explosion, ACentreOnAnyPixelLeavesThatPixelAlone) {
  auto look = makeLook<PP_Explosion>();
  const auto source = harness::ramp(40, 30);
  const auto in = bytesOf(source);
  struct Case {
    graphics::Point center;
    int x, y;
  };
  // Centres are fractions of the picture size, rounded down to a pixel: 0.5 gives (20, 15), and
  // 0.99 gives 39.6 and 29.7, thus (39, 29), the last pixel.
  const Case cases[] = {{{0, 0}, 0, 0}, {{0.5, 0.5}, 20, 15}, {{0.99, 0.99}, 39, 29}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    // The same look serves all three centres, so anything it kept from the previous centre would
    // show here as a changed pixel.
    look->setEffectCenter(c.center);
    const auto out = harness::renderFullSize(*look, source);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out.rgb(c.x, c.y), in.rgb(c.x, c.y));
  }
}

// The distortions' rows sample four or sixteen pixels at a time, in runs of spans; odd widths
// leave tails, pictures one or two pixels across bring the corners together, and previews
// step over columns.
TEST(FalseMirror, EveryTypeRendersRowByRowAsPixelByPixel) {
  struct Case {
    int width, height;
    harness::Mode mode;
  };
  const Case cases[] = {
      {37, 23, harness::Mode::FullSize},    {2, 2, harness::Mode::FullSize},
      {1, 5, harness::Mode::FullSize},      {5, 1, harness::Mode::FullSize},
      {1996, 1200, harness::Mode::Preview}, {1996, 1200, harness::Mode::SmallPreview},
      {301, 17, harness::Mode::FullSize}};
  for (const Case& c : cases) {
    const auto photo = harness::grainyPhoto(c.width, c.height);
    for (int type = 0; type < 7; ++type) {
      SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " type " << type);
      auto look = makeLook<PP_FalseMirror>(type);
      // With the bands off the look renders pixel by pixel, which is the reference. The switch is
      // static and affects other looks too, so it is turned on again before the assertion that
      // could leave the test early.
      PostProcess::setParallelBandsEnabled(false);
      const harness::Render pixelByPixel = harness::render(*look, photo, c.mode);
      PostProcess::setParallelBandsEnabled(true);
      const harness::Render rowByRow = harness::render(*look, photo, c.mode);
      ASSERT_TRUE(pixelByPixel.ok() && rowByRow.ok());
      EXPECT_TRUE(pixelByPixel.bytes == rowByRow.bytes);
    }
  }
  looktest::cleanWorkingImages();
}

TEST(Explosion, UniformPicturesStayUniform) {
  auto look = makeLook<PP_Explosion>();
  // In a 90 x 70 picture this puts the centre at (18, 49). Its distances to the four borders all
  // differ, so streaks of many lengths and directions are covered.
  look->setEffectCenter({0.2, 0.7});
  const auto out = harness::renderFullSize(*look, harness::patch(90, 70, 30, 140, 250));
  ASSERT_TRUE(out.ok());
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      const Rgb p = out.rgb(x, y);
      ASSERT_NEAR(p[0], 30, 1) << x << ", " << y;
      ASSERT_NEAR(p[1], 140, 1) << x << ", " << y;
      ASSERT_NEAR(p[2], 250, 1) << x << ", " << y;
    }
}

TEST(Explosion, NamesAndParameters) {
  auto look = makeLook<PP_Explosion>();
  EXPECT_EQ(look->get_name(), "Explosion");
  EXPECT_EQ(look->get_categorie(), "Blur");
  EXPECT_EQ(look->param_1()->name(), "Amount");
  EXPECT_EQ(look->param_1()->default_value(), 5.0);
  EXPECT_EQ(look->param_2()->name(), "Radius");
  EXPECT_EQ(look->param_2()->min_value(), 1.0);
  EXPECT_EQ(look->param_2()->max_value(), 10.0);
}

} // namespace
