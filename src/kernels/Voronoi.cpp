#include "kernels/Voronoi.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <queue>
#include <set>
#include <unordered_set>
#include <utility>

#include "platform/foundation/ParallelRows.h"

#include "kernels/VoronoiDiagramGenerator.h"

namespace {

float* allocateFloats(size_t count) {
  // Never a null result for zero edges, so that callers may free it unconditionally.
  return static_cast<float*>(std::malloc(std::max<size_t>(count, 1) * sizeof(float)));
}

} // namespace

float* voronoi_process(const float* points, int count, int* out_count, int width, int height) {
  const int n = std::max(count, 0);
  std::vector<float> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    xs[size_t(i)] = points[2 * i];
    ys[size_t(i)] = points[2 * i + 1];
  }
  VoronoiDiagramGenerator generator;
  // The vertex links are not part of the result.
  generator.generateVoronoi(xs.data(), ys.data(), n, 0.0f, float(width), 0.0f, float(height), 0.0f,
                            false);
  size_t edges = 0;
  for (auto* e = generator.graphEdges(); e; e = e->next)
    ++edges;
  float* result = allocateFloats(edges * 4);
  if (!result) edges = 0;
  size_t at = 0;
  for (auto* e = generator.graphEdges(); e && result; e = e->next) {
    result[at++] = e->x1;
    result[at++] = e->y1;
    result[at++] = e->x2;
    result[at++] = e->y2;
  }
  *out_count = int(edges);
  return result;
}

namespace {

constexpr int kMinSitesForSlabs = 20000;
constexpr int kSlabAttempts = 3;

using EdgeRecord = VoronoiDiagramGenerator::EdgeRecord;

struct SitePair {
  float x0, y0, x1, y1;
  bool operator==(const SitePair&) const = default;
};

struct SitePairHash {
  size_t operator()(const SitePair& p) const {
    uint32_t bits[4];
    std::memcpy(bits, &p, sizeof bits);
    uint64_t h = 1469598103934665603ull;
    for (uint32_t b : bits)
      h = (h ^ b) * 1099511628211ull;
    return size_t(h);
  }
};

// The pair in a fixed order, so that both orders of its sites find it.
SitePair unorderedPair(float xa, float ya, float xb, float yb) {
  if (xb < xa || (xb == xa && yb < ya)) return {xb, yb, xa, ya};
  return {xa, ya, xb, yb};
}

struct Slab {
  float ownLeft, ownRight;     // its own sites: ownLeft <= x < ownRight
  std::vector<float> segments; // drawn parts of the bisectors whose first site is its own
  std::vector<SitePair> open;  // the sites of those that run off to infinity
  std::vector<std::pair<float, float>> hullCandidates; // sites of open bisectors
  bool certain = false;
};

bool isOwn(const Slab& slab, float x) {
  return x >= slab.ownLeft && x < slab.ownRight;
}

// The rows the sites lie in.
struct RowRange {
  double top, bottom;
};

struct Circle {
  double x, y, radius;
  // What float rounding of the centre may hide: a site this near the circle counts as in it.
  double slack() const { return 0.01 + 1e-5 * (std::fabs(x) + std::fabs(y) + radius); }
};

// How far left and right of its centre a circle reaches within the sites' rows: a
// circle centred beyond them (the corners of the cells along the top and bottom) holds
// only the cap that reaches into them.
double circleReach(double centreY, double radius, RowRange rows) {
  const double beyond = centreY > rows.bottom ? centreY - rows.bottom - 1.0
                        : centreY < rows.top  ? rows.top - centreY - 1.0
                                              : 0.0;
  if (beyond <= 0.0) return radius;
  return std::sqrt(std::max(0.0, radius * radius - beyond * beyond));
}

// The sites a slab sweeps: those in its columns, and all along the top and bottom, where
// the cells' corners lie far out and depend on sites far along the row.
struct Cover {
  float left, right;
  double topRows, bottomRows;
  bool holds(float x, float y) const {
    return (x >= left && x <= right) || double(y) <= topRows || double(y) >= bottomRows;
  }
};

// The finite sites in square cells of a fixed size, to find those near a circle.
class SiteGrid {
public:
  // Built on all threads: the sites are many, and a cell's sites may be filed in any
  // order, as only whether one lies near a circle is asked.
  SiteGrid(const float* points, int count, double cellSize) : m_perWidth(1.0 / cellSize) {
    const int chunks =
        std::clamp(count / kPointsPerChunk, 1, 4 * foundation::parallelThreadCount());
    const auto forEachChunk = [&](const auto& body) {
      foundation::runInRowBands(chunks, 1, int64_t(count) / chunks + 1, [&](int first, int end) {
        for (int c = first; c < end; ++c)
          body(c, int(int64_t(count) * c / chunks), int(int64_t(count) * (c + 1) / chunks));
      });
    };
    std::vector<Bounds> bounds(static_cast<size_t>(chunks));
    forEachChunk([&](int chunk, int begin, int end) {
      for (int i = begin; i < end; ++i)
        bounds[size_t(chunk)].add(points[2 * i], points[2 * i + 1]);
    });
    Bounds all;
    for (const Bounds& b : bounds)
      all.add(b);
    rows = {all.top, all.bottom};
    m_left = all.left;
    if (!(all.right >= m_left)) return;
    m_columns = cellOf(all.right, m_left, m_perWidth) + 1;
    // Taller cells where square ones would far outnumber the sites.
    const int64_t maxRows = std::max<int64_t>(1, (4 * int64_t(count) + 1024) / m_columns);
    m_perHeight = 1.0 / std::max(cellSize, (rows.bottom - rows.top) / double(maxRows));
    m_rows = std::min(cellOf(rows.bottom, rows.top, m_perHeight) + 1, maxRows);
    m_cellStart.assign(size_t(m_columns * m_rows) + 1, 0);
    forEachChunk([&](int, int begin, int end) {
      for (int i = begin; i < end; ++i)
        if (std::isfinite(points[2 * i]) && std::isfinite(points[2 * i + 1]))
          std::atomic_ref<int64_t>(
              m_cellStart[size_t(cellIndex(points[2 * i], points[2 * i + 1])) + 1])
              .fetch_add(1, std::memory_order_relaxed);
    });
    for (size_t c = 1; c < m_cellStart.size(); ++c)
      m_cellStart[c] += m_cellStart[c - 1];
    // Left uninitialised: every site is filed below.
    m_pointCount = size_t(m_cellStart.back());
    m_points.reset(new SitePoint[m_pointCount]);
    std::vector<int64_t> next(m_cellStart.begin(), m_cellStart.end() - 1);
    forEachChunk([&](int, int begin, int end) {
      for (int i = begin; i < end; ++i)
        if (std::isfinite(points[2 * i]) && std::isfinite(points[2 * i + 1])) {
          const int64_t at =
              std::atomic_ref<int64_t>(next[size_t(cellIndex(points[2 * i], points[2 * i + 1]))])
                  .fetch_add(1, std::memory_order_relaxed);
          m_points[size_t(at)] = {points[2 * i], points[2 * i + 1]};
        }
    });
  }

  // Whether a site the cover leaves out lies in (or at) the circle.
  bool anyOutsideWithin(const Circle& circle, const Cover& cover) const {
    if (m_pointCount == 0) return false;
    const double reach = circle.radius + circle.slack();
    const int64_t firstColumn = column(circle.x - reach), endColumn = column(circle.x + reach);
    const int64_t firstRow = row(circle.y - reach), endRow = row(circle.y + reach);
    for (int64_t r = firstRow; r <= endRow; ++r)
      for (int64_t i = m_cellStart[size_t(r * m_columns + firstColumn)];
           i < m_cellStart[size_t(r * m_columns + endColumn) + 1]; ++i) {
        const auto& [x, y] = m_points[size_t(i)];
        if (cover.holds(x, y)) continue;
        const double dx = x - circle.x, dy = y - circle.y;
        if (std::sqrt(dx * dx + dy * dy) <= reach) return true;
      }
    return false;
  }

  RowRange rows{};

private:
  static constexpr int kPointsPerChunk = 16384;

  // The finite sites' extent.
  struct Bounds {
    double left = std::numeric_limits<double>::infinity(), right = -left;
    double top = left, bottom = -left;
    void add(double x, double y) {
      if (!std::isfinite(x) || !std::isfinite(y)) return;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
    void add(const Bounds& b) {
      left = std::min(left, b.left);
      right = std::max(right, b.right);
      top = std::min(top, b.top);
      bottom = std::max(bottom, b.bottom);
    }
  };

  // Cells per unit given as their reciprocal: a product finds the cell, in the same order.
  static int64_t cellOf(double v, double low, double cellsPerUnit) {
    return int64_t(std::clamp((v - low) * cellsPerUnit, 0.0, 1e9));
  }
  int64_t column(double x) const { return std::min(cellOf(x, m_left, m_perWidth), m_columns - 1); }
  int64_t row(double y) const { return std::min(cellOf(y, rows.top, m_perHeight), m_rows - 1); }
  int64_t cellIndex(double x, double y) const { return row(y) * m_columns + column(x); }

  double m_perWidth, m_perHeight = 0, m_left = 0;
  int64_t m_columns = 0, m_rows = 0;
  std::vector<int64_t> m_cellStart; // cells in reading order
  struct SitePoint {
    float x, y;
  };
  std::unique_ptr<SitePoint[]> m_points;
  size_t m_pointCount = 0;
};

// Keeps what the slab needs of one bisector of its sweep: the sites of open ones (the
// hull's candidates), the circles of its own cells that reach beyond the margin, and its
// own bisectors' drawn segments and open pairs.
void takeBisector(Slab& slab, const EdgeRecord& r, RowRange rows, float coverLeft, float coverRight,
                  std::vector<Circle>& reaching) {
  if (!r.hasEnd[0] || !r.hasEnd[1])
    for (int i = 0; i < 2; ++i)
      slab.hullCandidates.emplace_back(r.siteX[i], r.siteY[i]);
  if (!isOwn(slab, r.siteX[0]) && !isOwn(slab, r.siteX[1])) return;
  // An own cell's corner is the centre of a circle through its sites that holds no
  // other site: the sweep must have seen every site that circle could hold.
  for (int i = 0; i < 2; ++i) {
    if (!r.hasEnd[i]) continue;
    const double dx = double(r.endX[i]) - r.siteX[0], dy = double(r.endY[i]) - r.siteY[0];
    const Circle circle{r.endX[i], r.endY[i], std::sqrt(dx * dx + dy * dy)};
    const double reach = circleReach(circle.y, circle.radius, rows) + circle.slack();
    if (circle.x - reach <= coverLeft || circle.x + reach >= coverRight) reaching.push_back(circle);
  }
  if (!isOwn(slab, r.siteX[0])) return;
  if (!r.hasEnd[0] || !r.hasEnd[1])
    slab.open.push_back(unorderedPair(r.siteX[0], r.siteY[0], r.siteX[1], r.siteY[1]));
  if (r.drawn) slab.segments.insert(slab.segments.end(), {r.x1, r.y1, r.x2, r.y2});
}

// Sweeps the slab's sites with `margin` of neighbours; false, with the margin the own
// cells' circles ask for, when an own cell could reach beyond it.
bool sweepSlab(Slab& slab, const float* points, int count, int width, int height,
               const SiteGrid& sites, float margin, float& wanted) {
  const float coverLeft = slab.ownLeft - margin, coverRight = slab.ownRight + margin;
  // Along the top and bottom the corners' circles reach into a thin strip of rows only.
  const double rowsAlong = double(margin) / 2.0;
  const Cover cover{coverLeft, coverRight, sites.rows.top + rowsAlong,
                    sites.rows.bottom - rowsAlong};
  std::vector<float> xs, ys;
  xs.reserve(size_t(count) / 4);
  ys.reserve(size_t(count) / 4);
  for (int i = 0; i < count; ++i) {
    if (cover.holds(points[2 * i], points[2 * i + 1])) {
      const float x = points[2 * i];
      xs.push_back(x);
      ys.push_back(points[2 * i + 1]);
    }
  }
  std::vector<Circle> reaching; // own cells' circles that reach beyond the margin
  slab.segments.clear();
  slab.segments.reserve(xs.size() * 12); // about three bisectors a site
  slab.open.clear();
  slab.hullCandidates.clear();
  VoronoiDiagramGenerator generator;
  generator.setGenerateVoronoi(false);
  // Each bisector is taken as the sweep finishes it, while its ends are still at hand.
  generator.setEdgeSink([&](const EdgeRecord& r) {
    takeBisector(slab, r, sites.rows, coverLeft, coverRight, reaching);
  });
  generator.generateVoronoi(xs.data(), ys.data(), int(xs.size()), 0.0f, float(width), 0.0f,
                            float(height), 0.0f, false);

  double wantedLeft = 0, wantedRight = 0;
  for (const Circle& circle : reaching) {
    if (!sites.anyOutsideWithin(circle, cover)) continue;
    const double reach = circle.radius + circle.slack();
    wantedLeft = std::max(wantedLeft, double(slab.ownLeft) - (circle.x - reach));
    wantedRight = std::max(wantedRight, circle.x + reach - double(slab.ownRight));
  }
  if (wantedLeft == 0 && wantedRight == 0) return true;
  wanted = float(std::max(wantedLeft, wantedRight));
  return false;
}

double cross(const std::pair<float, float>& o, const std::pair<float, float>& a,
             const std::pair<float, float>& b) {
  return (double(a.first) - o.first) * (double(b.second) - o.second) -
         (double(a.second) - o.second) * (double(b.first) - o.first);
}

// Pairs of sites next to each other along the convex hull of the points, sites lying on
// a hull side included: exactly the pairs whose bisector runs off to infinity.
std::unordered_set<SitePair, SitePairHash>
hullNeighbours(std::vector<std::pair<float, float>> points) {
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  std::unordered_set<SitePair, SitePairHash> pairs;
  if (points.size() < 2) return pairs;
  std::vector<std::pair<float, float>> hull;
  for (int pass = 0; pass < 2; ++pass) {
    const size_t start = hull.size();
    for (size_t k = 0; k < points.size(); ++k) {
      const auto& p = pass == 0 ? points[k] : points[points.size() - 1 - k];
      while (hull.size() >= start + 2 && cross(hull[hull.size() - 2], hull.back(), p) <= 0)
        hull.pop_back();
      hull.push_back(p);
    }
    hull.pop_back();
  }
  // Each side with the points on it, in order along it.
  for (size_t i = 0; i < hull.size(); ++i) {
    const auto& a = hull[i];
    const auto& b = hull[(i + 1) % hull.size()];
    std::vector<std::pair<double, std::pair<float, float>>> along;
    for (const auto& p : points) {
      if (cross(a, b, p) != 0) continue;
      const double t = (double(p.first) - a.first) * (double(b.first) - a.first) +
                       (double(p.second) - a.second) * (double(b.second) - a.second);
      const double end = (double(b.first) - a.first) * (double(b.first) - a.first) +
                         (double(b.second) - a.second) * (double(b.second) - a.second);
      if (t >= 0 && t <= end) along.push_back({t, p});
    }
    std::sort(along.begin(), along.end());
    for (size_t k = 1; k < along.size(); ++k)
      pairs.insert(unorderedPair(along[k - 1].second.first, along[k - 1].second.second,
                                 along[k].second.first, along[k].second.second));
  }
  return pairs;
}

std::vector<float> edgesOfOneSweep(const float* points, int count, int width, int height) {
  int edgeCount = 0;
  float* edges = voronoi_process(points, count, &edgeCount, width, height);
  std::vector<float> result(edges, edges + size_t(std::max(edgeCount, 0)) * 4);
  std::free(edges);
  return result;
}

} // namespace

std::vector<std::vector<float>> voronoi_edge_pieces_in_slabs(const float* points, int count,
                                                             int width, int height, float margin) {
  margin = std::max(margin, 1.0f);
  const int slabCount =
      std::min(foundation::parallelThreadCount(), int(float(width) / (4.0f * margin)));
  std::vector<std::vector<float>> pieces;
  if (count < kMinSitesForSlabs || slabCount < 2) {
    pieces.push_back(edgesOfOneSweep(points, count, width, height));
    return pieces;
  }

  const SiteGrid sites(points, count, std::max(double(margin) / 2.0, 1.0));
  std::vector<Slab> slabs(static_cast<size_t>(slabCount));
  for (int k = 0; k < slabCount; ++k) {
    slabs[size_t(k)].ownLeft =
        k == 0 ? -std::numeric_limits<float>::infinity() : float(int64_t(width) * k / slabCount);
    slabs[size_t(k)].ownRight = k == slabCount - 1 ? std::numeric_limits<float>::infinity()
                                                   : float(int64_t(width) * (k + 1) / slabCount);
  }
  foundation::runInRowBands(slabCount, 1, int64_t(1) << 20, [&](int first, int end) {
    for (int k = first; k < end; ++k) {
      float slabMargin = margin;
      for (int attempt = 0; attempt < kSlabAttempts && !slabs[size_t(k)].certain; ++attempt) {
        float wanted = 0;
        slabs[size_t(k)].certain =
            sweepSlab(slabs[size_t(k)], points, count, width, height, sites, slabMargin, wanted);
        slabMargin = std::max(slabMargin * 2.0f, wanted * 1.25f);
      }
    }
  });

  const auto oneSweep = [&] {
    pieces.push_back(edgesOfOneSweep(points, count, width, height));
    return pieces;
  };
  std::vector<std::pair<float, float>> candidates;
  for (const Slab& slab : slabs) {
    if (!slab.certain) return oneSweep();
    candidates.insert(candidates.end(), slab.hullCandidates.begin(), slab.hullCandidates.end());
  }
  const auto hullPairs = hullNeighbours(std::move(candidates));
  for (const Slab& slab : slabs)
    for (const SitePair& pair : slab.open)
      if (!hullPairs.count(pair)) return oneSweep();
  for (Slab& slab : slabs)
    pieces.push_back(std::move(slab.segments));
  return pieces;
}

std::vector<float> voronoi_edges_in_slabs(const float* points, int count, int width, int height,
                                          float margin) {
  std::vector<float> edges;
  for (const std::vector<float>& piece :
       voronoi_edge_pieces_in_slabs(points, count, width, height, margin))
    edges.insert(edges.end(), piece.begin(), piece.end());
  return edges;
}

float* voronoi_process1(const float* points, int count, int* out_count) {
  std::vector<Voronoi::Point> sites;
  for (int i = 0; i < count; ++i)
    sites.push_back({points[2 * i], points[2 * i + 1]});
  Voronoi voronoi;
  voronoi.process(sites);
  const auto& segments = Voronoi::output;
  float* result = allocateFloats(segments.size() * 4);
  if (!result) {
    *out_count = 0;
    return nullptr;
  }
  size_t at = 0;
  for (const auto& s : segments) {
    result[at++] = float(s->start.x);
    result[at++] = float(s->start.y);
    result[at++] = float(s->end.x);
    result[at++] = float(s->end.y);
  }
  *out_count = int(segments.size());
  return result;
}

// ---- Voronoi -------------------------------------------------------------------------

std::vector<std::unique_ptr<Voronoi::Segment>> Voronoi::output;

struct Voronoi::Arc {
  Point p;
  Arc* prev;
  Arc* next;
  Event* e = nullptr;
  Segment* s0 = nullptr;
  Segment* s1 = nullptr;
};

struct Voronoi::Event {
  double x;
  Point p;
  Arc* a;
  bool valid = true;
};

struct Voronoi::Queues {
  struct PointLater {
    bool operator()(const Point& a, const Point& b) const {
      return a.x == b.x ? a.y > b.y : a.x > b.x;
    }
  };
  struct EventLater {
    bool operator()(const Event* a, const Event* b) const { return a->x > b->x; }
  };
  std::priority_queue<Point, std::vector<Point>, PointLater> points;
  std::priority_queue<Event*, std::vector<Event*>, EventLater> events;
  std::vector<std::unique_ptr<Event>> eventStore;
};

void Voronoi::Segment::finish(Point p) {
  if (done) return;
  end = p;
  done = true;
}

Voronoi::Voronoi() : m_queues(std::make_unique<Queues>()) {}

Voronoi::~Voronoi() = default;

Voronoi::Segment* Voronoi::newSegment(Point start) {
  output.push_back(std::make_unique<Segment>(Segment{start, {0, 0}, false}));
  return output.back().get();
}

Voronoi::Arc* Voronoi::newArc(Point p, Arc* prev, Arc* next) {
  m_arcs.push_back(std::make_unique<Arc>(Arc{p, prev, next}));
  return m_arcs.back().get();
}

void Voronoi::process(const std::vector<Point>& sites) {
  output.clear();
  m_arcs.clear();
  m_queues = std::make_unique<Queues>();
  m_root = nullptr;
  X0 = X1 = Y0 = Y1 = 0;

  std::set<std::pair<double, double>> seen;
  for (const Point& p : sites) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !seen.insert({p.x, p.y}).second) continue;
    m_queues->points.push(p);
    if (p.x < X0) X0 = p.x;
    if (p.y < Y0) Y0 = p.y;
    if (p.x > X1) X1 = p.x;
    if (p.y > Y1) Y1 = p.y;
  }
  const double dx = (X1 - X0 + 1) / 5.0, dy = (Y1 - Y0 + 1) / 5.0;
  X0 -= dx;
  X1 += dx;
  Y0 -= dy;
  Y1 += dy;

  while (!m_queues->points.empty())
    if (!m_queues->events.empty() && m_queues->events.top()->x <= m_queues->points.top().x)
      process_event();
    else
      process_point();
  while (!m_queues->events.empty())
    process_event();

  finish_edges();
  print_output();
}

void Voronoi::process_point() {
  const Point p = m_queues->points.top();
  m_queues->points.pop();
  front_insert(p);
}

void Voronoi::process_event() {
  Event* e = m_queues->events.top();
  m_queues->events.pop();
  if (!e->valid) return;
  Segment* s = newSegment(e->p);
  Arc* a = e->a;
  // The arc vanishes; its neighbours now meet along the new segment.
  if (a->prev) {
    a->prev->next = a->next;
    a->prev->s1 = s;
  }
  if (a->next) {
    a->next->prev = a->prev;
    a->next->s0 = s;
  }
  if (a->s0) a->s0->finish(e->p);
  if (a->s1) a->s1->finish(e->p);
  if (a->prev) check_circle_event(a->prev, e->x);
  if (a->next) check_circle_event(a->next, e->x);
}

void Voronoi::front_insert(Point p) {
  if (!m_root) {
    m_root = newArc(p, nullptr, nullptr);
    return;
  }
  for (Arc* i = m_root; i; i = i->next) {
    Point z, zz;
    if (!intersect(p, i, &z)) continue;
    // The new parabola cuts arc i: split i in two around a new arc for p.
    if (i->next && !intersect(p, i->next, &zz)) {
      i->next->prev = newArc(i->p, i, i->next);
      i->next = i->next->prev;
    } else {
      i->next = newArc(i->p, i, nullptr);
    }
    i->next->s1 = i->s1;
    i->next->prev = newArc(p, i, i->next);
    i->next = i->next->prev;
    i = i->next;
    i->prev->s1 = i->s0 = newSegment(z);
    i->next->s0 = i->s1 = newSegment(z);
    check_circle_event(i, p.x);
    check_circle_event(i->prev, p.x);
    check_circle_event(i->next, p.x);
    return;
  }
  // p meets no arc (it shares the first sites' x): append it at the end.
  Arc* i = m_root;
  while (i->next)
    i = i->next;
  i->next = newArc(p, i, nullptr);
  const Point start{X0, (i->next->p.y + i->p.y) / 2};
  i->s1 = i->next->s0 = newSegment(start);
}

void Voronoi::check_circle_event(Arc* i, double x0) {
  if (i->e && i->e->x != x0) i->e->valid = false;
  i->e = nullptr;
  if (!i->prev || !i->next) return;
  double x;
  Point o;
  if (circle(i->prev->p, i->p, i->next->p, &x, &o) && x > x0) {
    m_queues->eventStore.push_back(std::make_unique<Event>(Event{x, o, i}));
    i->e = m_queues->eventStore.back().get();
    m_queues->events.push(i->e);
  }
}

// The rightmost point x of the circle through a, b, c and its centre o; false unless
// b, c turn right from a, b.
bool Voronoi::circle(Point a, Point b, Point c, double* x, Point* o) {
  if ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y) > 0) return false;
  const double A = b.x - a.x, B = b.y - a.y, C = c.x - a.x, D = c.y - a.y;
  const double E = A * (a.x + b.x) + B * (a.y + b.y);
  const double F = C * (a.x + c.x) + D * (a.y + c.y);
  const double G = 2 * (A * (c.y - b.y) - B * (c.x - b.x));
  if (G == 0) return false;
  o->x = (D * E - B * F) / G;
  o->y = (A * F - C * E) / G;
  *x = o->x + std::sqrt((a.x - o->x) * (a.x - o->x) + (a.y - o->y) * (a.y - o->y));
  return true;
}

// Where the parabola of p meets arc i, if it does.
bool Voronoi::intersect(Point p, Arc* i, Point* result) const {
  if (i->p.x == p.x) return false;
  double a = 0, b = 0;
  if (i->prev) a = intersection(i->prev->p, i->p, p.x).y;
  if (i->next) b = intersection(i->p, i->next->p, p.x).y;
  if ((!i->prev || a <= p.y) && (!i->next || p.y <= b)) {
    result->y = p.y;
    result->x = (i->p.x * i->p.x + (i->p.y - result->y) * (i->p.y - result->y) - p.x * p.x) /
                (2 * i->p.x - 2 * p.x);
    return true;
  }
  return false;
}

// Where the parabolas of p0 and p1 meet with the sweep line at l.
Voronoi::Point Voronoi::intersection(Point p0, Point p1, double l) {
  Point res{0, 0};
  Point p = p0;
  if (p0.x == p1.x) {
    res.y = (p0.y + p1.y) / 2;
  } else if (p1.x == l) {
    res.y = p1.y;
  } else if (p0.x == l) {
    res.y = p0.y;
    p = p1;
  } else {
    const double z0 = 2 * (p0.x - l);
    const double z1 = 2 * (p1.x - l);
    const double a = 1 / z0 - 1 / z1;
    const double b = -2 * (p0.y / z0 - p1.y / z1);
    const double c =
        (p0.y * p0.y + p0.x * p0.x - l * l) / z0 - (p1.y * p1.y + p1.x * p1.x - l * l) / z1;
    res.y = (-b - std::sqrt(b * b - 4 * a * c)) / (2 * a);
  }
  res.x = (p.x * p.x + (p.y - res.y) * (p.y - res.y) - l * l) / (2 * p.x - 2 * l);
  return res;
}

// Carries every open segment to where its arcs meet well beyond the bounding box.
void Voronoi::finish_edges() {
  const double l = X1 + (X1 - X0) + (Y1 - Y0);
  for (Arc* i = m_root; i && i->next; i = i->next)
    if (i->s1) i->s1->finish(intersection(i->p, i->next->p, l * 2));
}

void Voronoi::print_output() const {
  for (const auto& s : output)
    std::printf("%f %f %f %f\n", s->start.x, s->start.y, s->end.x, s->end.y);
}
