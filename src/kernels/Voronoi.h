#pragma once

#include <memory>
#include <vector>

// Voronoi edges of `count` sites given as (x, y) float pairs, clipped to the rectangle
// 0..width x 0..height: a newly allocated array of 4 floats per edge (x1, y1, x2, y2),
// newest edge first, released by the caller with free(); the edge count goes to
// *out_count. With no edges the array is empty and *out_count is 0.
float* voronoi_process(const float* points, int count, int* out_count, int width, int height);

// The edges voronoi_process finds, the very same floats, in another order (4 floats per
// edge), computed in vertical slabs on several threads: each slab sweeps its own sites
// with a margin of `margin` pixels of neighbours on both sides, keeps the bisectors whose
// first site is its own and checks that none of its own cells can reach a site beyond
// the margin. A slab that fails the check sweeps again with a wider margin; when one
// still fails, the single sweep of voronoi_process gives the result.
std::vector<float> voronoi_edges_in_slabs(const float* points, int count, int width, int height,
                                          float margin);
// The same edges in pieces, one per slab (or the single sweep's), for a caller that can
// take them so without their being gathered into one array first.
std::vector<std::vector<float>> voronoi_edge_pieces_in_slabs(const float* points, int count,
                                                             int width, int height, float margin);

// The same sites through the beach-line sweep along x of class Voronoi: 4 floats per
// segment (start x, start y, end x, end y), free()d by the caller. Segments are not
// clipped; unbounded ones end beyond the widened bounding box of the sites.
float* voronoi_process1(const float* points, int count, int* out_count);

// Fortune's sweep along x with a doubly linked beach line of parabolic arcs and two
// priority queues (sites and circle events). Results collect in the class-wide
// `output`, which each process() starts afresh.
class Voronoi {
public:
  struct Point {
    double x, y;
  };
  struct Segment {
    Point start, end;
    bool done;
    void finish(Point p);
  };

  static std::vector<std::unique_ptr<Segment>> output;

  Voronoi();
  ~Voronoi();
  Voronoi(const Voronoi&) = delete;
  Voronoi& operator=(const Voronoi&) = delete;

  void process(const std::vector<Point>& sites);

private:
  struct Arc;
  struct Event;
  struct Queues;

  void process_point();
  void process_event();
  void front_insert(Point p);
  bool intersect(Point p, Arc* i, Point* result) const;
  static Point intersection(Point p0, Point p1, double l);
  void check_circle_event(Arc* i, double x0);
  static bool circle(Point a, Point b, Point c, double* x, Point* o);
  void finish_edges();
  void print_output() const;
  Segment* newSegment(Point start);
  Arc* newArc(Point p, Arc* prev, Arc* next);

  Arc* m_root = nullptr;
  double X0 = 0, X1 = 0, Y0 = 0, Y1 = 0;
  std::unique_ptr<Queues> m_queues;
  std::vector<std::unique_ptr<Arc>> m_arcs;
};
