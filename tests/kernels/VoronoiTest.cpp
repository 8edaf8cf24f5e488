/*
 * Tests the Voronoi kernels by geometry rather than by stored output. Small layouts are compared
 * with edges worked out by hand; larger ones are checked for the property that defines an edge,
 * being equally far from its two nearest sites. Further tests draw the edges and flood the cells,
 * walk the generator's edge lists and vertex links, and compare the slab version with the single
 * sweep. Sites travel as a flat x, y list and edges as flat groups of four floats. The random
 * layouts use fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <vector>

#include "KernelTestSupport.h"
#include "kernels/LineRaster.h"
#include "kernels/Voronoi.h"
#include "kernels/VoronoiDiagramGenerator.h"

namespace {

struct Segment {
  float x1, y1, x2, y2;
};

std::vector<Segment> edgesOf(const std::vector<float>& sites, int width, int height) {
  // Starting at -1 lets the loop below run zero times if the call leaves the count alone.
  int count = -1;
  float* raw = voronoi_process(sites.data(), int(sites.size() / 2), &count, width, height);
  std::vector<Segment> edges;
  for (int i = 0; i < count; ++i)
    edges.push_back({raw[4 * i], raw[4 * i + 1], raw[4 * i + 2], raw[4 * i + 3]});
  // The kernel hands over a C-allocated array, so it is released with free and not delete.
  std::free(raw);
  return edges;
}

// The segment with its ends in (x, y) order, rounded to 1/1000.
std::vector<float> canonical(const Segment& s) {
  auto r = [](float v) { return std::round(v * 1000.0f) / 1000.0f; };
  std::vector<float> a{r(s.x1), r(s.y1)}, b{r(s.x2), r(s.y2)};
  // An edge may be reported from either end: (50, 100)-(50, 0) and (50, 0)-(50, 100) both become
  // 50, 0, 50, 100.
  if (b < a) std::swap(a, b);
  return {a[0], a[1], b[0], b[1]};
}

// Being a set, this hides both the order of the edges and any repeats, so comparisons built on it
// say nothing about the edge count.
std::set<std::vector<float>> canonicalSet(const std::vector<Segment>& edges) {
  std::set<std::vector<float>> out;
  for (const auto& e : edges)
    out.insert(canonical(e));
  return out;
}

TEST(Voronoi, SmallConfigurations) {
  using Edges = std::set<std::vector<float>>;
  struct Case {
    const char* what;
    std::vector<float> sites;
    Edges edges;
  } cases[] = {
      {"none", {}, {}},
      {"one", {40, 40}, {}},
      {"two", {25, 50, 75, 50}, {{50, 0, 50, 100}}},
      {"two repeated", {25, 50, 75, 50, 25, 50}, {{50, 0, 50, 100}}},
      {"row",
       {10, 50, 30, 50, 50, 50, 70, 50, 90, 50},
       {{20, 0, 20, 100}, {40, 0, 40, 100}, {60, 0, 60, 100}, {80, 0, 80, 100}}},
      {"column",
       {50, 10, 50, 30, 50, 50, 50, 70},
       {{0, 20, 100, 20}, {0, 40, 100, 40}, {0, 60, 100, 60}}},
      {"bisector outside", {10, 10, 10, 300}, {}},
      {"bisector on the border", {50, -10, 50, 10}, {}},
  };
  // The two empty results at the end come from bisectors at y = (10 + 300) / 2 = 155, beyond the
  // height of 100, and at y = 0, exactly on the border. A repeated site must not add an edge of
  // its own.
  for (const auto& c : cases)
    EXPECT_EQ(canonicalSet(edgesOf(c.sites, 100, 100)), c.edges) << c.what;
}

// Distance from (x, y) to the nearest and second-nearest site.
std::pair<double, double> twoNearest(const std::vector<float>& sites, double x, double y) {
  double best = 1e30, second = 1e30;
  for (size_t i = 0; i < sites.size(); i += 2) {
    const double d = std::hypot(sites[i] - x, sites[i + 1] - y);
    // A site exactly as far away as the best one falls through to the second test, so a tie yields
    // two equal distances, which is what a point on an edge should give.
    if (d < best) {
      second = best;
      best = d;
    } else if (d < second) {
      second = d;
    }
  }
  return {best, second};
}

TEST(Voronoi, EdgesLieInsideTheRectangleAndBetweenTwoNearestSites) {
  constexpr int kW = 200, kH = 150;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> ux(0, kW), uy(0, kH);
  std::vector<float> scattered, grid, jittered;
  for (int i = 0; i < 300; ++i)
    scattered.insert(scattered.end(), {ux(rng), uy(rng)});
  // A regular grid: four sites on every circle, the sweep's degenerate case.
  for (int y = 5; y < kH; y += 10)
    for (int x = 5; x < kW; x += 10)
      grid.insert(grid.end(), {float(x), float(y)});
  // Whole-pixel sites as the mosaic makes them, clamped against the borders.
  for (int y = 0; y < kH; y += 9)
    for (int x = 0; x < kW; x += 9)
      jittered.insert(jittered.end(), {float(std::clamp(x - 4 + int(rng() % 8), 0, kW - 1)),
                                       float(std::clamp(y - 4 + int(rng() % 8), 0, kH - 1))});
  for (const auto* sites : {&scattered, &grid, &jittered}) {
    const size_t n = sites->size() / 2;
    const auto edges = edgesOf(*sites, kW, kH);
    EXPECT_GE(edges.size(), n);
    // A planar diagram of n sites has fewer than 3n edges. The regular grid has 20 * 15 = 300
    // sites and 19 * 15 + 20 * 14 = 565 borders between neighbours, well between the two limits.
    EXPECT_LE(edges.size(), 3 * n);
    for (const auto& e : edges) {
      for (auto [x, y] : {std::pair{e.x1, e.y1}, {e.x2, e.y2}}) {
        ASSERT_TRUE(x >= 0 && x <= kW && y >= 0 && y <= kH) << x << "," << y;
      }
      // Inner points are sampled, not just the ends, because an end can be right while the line
      // between runs through a cell. The tolerance covers edges stored as floats.
      for (double t : {0.25, 0.5, 0.75}) {
        const auto [best, second] =
            twoNearest(*sites, e.x1 + t * (e.x2 - e.x1), e.y1 + t * (e.y2 - e.y1));
        ASSERT_NEAR(best, second, 1e-2) << "a point of an edge lies between two sites";
      }
    }
  }
}

TEST(Voronoi, DrawnEdgesSeparateEveryCell) {
  // Jittered grid sites; drawn borders must keep each site's fill away from the others.
  constexpr int kW = 250, kH = 200, kCell = 25;
  std::mt19937 rng(3);
  std::vector<float> sites;
  // Each site sits 7 to 17 pixels into its cell, so neighbours in a row or column are at least 25
  // + 7 - 17 = 15 pixels apart along it, leaving room for a drawn border between them.
  for (int cy = 0; cy < kH; cy += kCell)
    for (int cx = 0; cx < kW; cx += kCell)
      sites.insert(sites.end(), {float(cx + 7 + rng() % 11), float(cy + 7 + rng() % 11)});
  const auto edges = edgesOf(sites, kW, kH);
  std::vector<uint8_t> texture(kW * kH * 4, 0);
  for (const auto& e : edges)
    draw_line_alpha(texture.data(), kW, kH, kW * 4, int(e.x1), int(e.y1), int(e.x2), int(e.y2),
                    255);
  const int n = int(sites.size() / 2);
  for (int i = 0; i < n; ++i) {
    const int x = int(sites[2 * i]), y = int(sites[2 * i + 1]);
    ASSERT_EQ(texture[(y * kW + x) * 4], 0) << "site on a border";
    // Byte 0 becomes 1, which marks the pixel as taken, and byte 1 holds the site number plus one.
    // With 10 * 8 = 80 sites the number fits in a byte and stays unique.
    flood_fill(texture.data(), kW, kH, kW * 4, x, y, 1u | (uint32_t(i + 1) << 8));
  }
  // Checked in a second pass, after all the fills, so that a leak shows whether the flood came
  // from an earlier or a later site.
  for (int i = 0; i < n; ++i) {
    const uint8_t* p = &texture[(int(sites[2 * i + 1]) * kW + int(sites[2 * i])) * 4];
    EXPECT_EQ(p[1], (i + 1) & 0xFF) << "cell " << i << " was flooded from another site";
  }
}

TEST(Voronoi, GeneratorDelaunayEdgesAndVertexLinks) {
  // A triangle: three Voronoi edges meeting at the circumcentre (50, 28.75).
  const float xs[] = {20, 80, 50}, ys[] = {20, 20, 60};
  VoronoiDiagramGenerator generator;
  generator.setGenerateDelaunay(true);
  ASSERT_TRUE(generator.generateVoronoi(xs, ys, 3, 0, 100, 0, 100, 0, true));
  int voronoiEdges = 0, delaunayEdges = 0;
  for (auto* e = generator.graphEdges(); e; e = e->next) {
    ++voronoiEdges;
    const bool fromCentre = std::hypot(e->x1 - 50, e->y1 - 28.75f) < 1e-3 ||
                            std::hypot(e->x2 - 50, e->y2 - 28.75f) < 1e-3;
    EXPECT_TRUE(fromCentre);
  }
  for (auto* e = generator.delaunayEdges(); e; e = e->next)
    ++delaunayEdges;
  EXPECT_EQ(voronoiEdges, 3);
  EXPECT_EQ(delaunayEdges, 3);

  int links = 0, centreLinks = 0;
  float x, y, nx, ny;
  while (generator.getNextVertexPair(x, y, nx, ny)) {
    ++links;
    centreLinks += std::hypot(x - 50, y - 28.75f) < 1e-3;
  }
  EXPECT_EQ(links, 6); // each edge seen from both ends
  // Each of the three edges has one end at the centre, so half of the six links start there.
  EXPECT_EQ(centreLinks, 3);
}

TEST(Voronoi, TheSweepAlongXGivesTheSameDiagramUnclipped) {
  const std::vector<float> two{25, 50, 75, 50};
  const std::vector<float> triangle{20, 20, 80, 20, 50, 60};
  for (int run = 0; run < 2; ++run) { // results do not pile up from call to call
    // Two sites: the bisector in two halves running out from where the arcs first met.
    int count = -1;
    float* raw = voronoi_process1(two.data(), 2, &count);
    ASSERT_EQ(count, 2);
    for (int i = 0; i < 8; i += 2)
      EXPECT_FLOAT_EQ(raw[i], 50);
    // Both halves start at the same point. Which one runs up and which down is left open, hence
    // the min and max over the far ends.
    EXPECT_FLOAT_EQ(raw[1], raw[5]);
    EXPECT_LT(std::min(raw[3], raw[7]), -100.0f);
    EXPECT_GT(std::max(raw[3], raw[7]), 200.0f);
    std::free(raw);

    raw = voronoi_process1(triangle.data(), 3, &count);
    int fromCentre = 0;
    for (int i = 0; i < count; ++i)
      for (int end = 0; end < 2; ++end)
        fromCentre +=
            std::hypot(raw[4 * i + 2 * end] - 50, raw[4 * i + 2 * end + 1] - 28.75f) < 1e-3;
    EXPECT_EQ(fromCentre, 3);
    std::free(raw);
  }
  int count = -1;
  // With no sites a null pointer is accepted and the count must still be written, replacing the
  // -1.
  float* raw = voronoi_process1(nullptr, 0, &count);
  EXPECT_EQ(count, 0);
  std::free(raw);
}

// Sites one per square cell at a random place in it, clamped into the picture like the
// tiles of a mosaic; or, with `cell` 0, `count` sites anywhere.
std::vector<float> scatteredSites(int width, int height, int cell, int count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<float> sites;
  if (cell == 0) {
    for (int i = 0; i < count; ++i) {
      sites.push_back(float(random() % unsigned(width)));
      sites.push_back(float(random() % unsigned(height)));
    }
    return sites;
  }
  // For a cell of 9 the offset runs from -4 to +3, for a cell of 5 from -2 to +1; sites pushed
  // over the border are clamped back in.
  const int half = (cell - 1) / 2;
  for (int cy = 0; cy < height; cy += cell)
    for (int cx = 0; cx < width; cx += cell) {
      sites.push_back(
          float(std::clamp(cx - half + int(random() % unsigned(cell - 1)), 0, width - 1)));
      sites.push_back(
          float(std::clamp(cy - half + int(random() % unsigned(cell - 1)), 0, height - 1)));
    }
  return sites;
}

TEST(Voronoi, SlabsFindTheVeryEdgesOfTheOneSweep) {
  struct Case {
    int width, height, cell, count;
    float margin;
  } cases[] = {
      {2300, 1500, 9, 0, 36},    // the mosaic's grid
      {1500, 2300, 5, 0, 20},    // tall, small cells
      {1200, 800, 0, 30000, 16}, // anywhere: wide empty circles make slabs widen or give up
  };
  kerneltest::ScopedKernelThreads threads(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width * 10000 + c.cell);
    const std::vector<float> sites = scatteredSites(c.width, c.height, c.cell, c.count, 3);
    std::vector<std::array<float, 4>> one, slabs;
    for (const Segment& e : edgesOf(sites, c.width, c.height))
      one.push_back({e.x1, e.y1, e.x2, e.y2});
    const std::vector<float> raw =
        voronoi_edges_in_slabs(sites.data(), int(sites.size() / 2), c.width, c.height, c.margin);
    ASSERT_EQ(raw.size() % 4, 0u);
    for (size_t i = 0; i < raw.size(); i += 4)
      slabs.push_back({raw[i], raw[i + 1], raw[i + 2], raw[i + 3]});
    // The slabs may deliver edges in another order, so both lists are sorted. The floats are then
    // compared exactly, ends included and unrounded: the same edge given from its other end would
    // count as different.
    std::sort(one.begin(), one.end());
    std::sort(slabs.begin(), slabs.end());
    // Keeps two empty or nearly empty lists from passing as equal.
    ASSERT_GT(one.size(), 1000u);
    EXPECT_TRUE(one == slabs) << one.size() << " against " << slabs.size();
  }
}

} // namespace
