#include "kernels/Voronoi.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <queue>
#include <set>
#include <utility>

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
