#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

// Voronoi edges of a set of sites, clipped to a border rectangle, by Fortune's sweep
// line with a hashed edge list and a bucketed priority queue. One object per diagram;
// results stay readable until the next generateVoronoi, reset or destruction.
class VoronoiDiagramGenerator {
public:
  struct GraphEdge {
    float x1, y1, x2, y2;
    GraphEdge* next;
  };

  // One bisector as the sweep finished it: its two sites (first the one the sweep met
  // first), its ends (vertices of the diagram; an open end is absent) and, when some of
  // it lies inside the border rectangle, the segment the edge list receives.
  struct EdgeRecord {
    float siteX[2], siteY[2];
    float endX[2], endY[2];
    bool hasEnd[2];
    bool drawn;
    float x1, y1, x2, y2;
  };

  VoronoiDiagramGenerator();
  ~VoronoiDiagramGenerator();
  VoronoiDiagramGenerator(const VoronoiDiagramGenerator&) = delete;
  VoronoiDiagramGenerator& operator=(const VoronoiDiagramGenerator&) = delete;

  // Sites are (xValues[i], yValues[i]); repeated and non-finite sites are skipped.
  // Returns false only when the site array cannot be allocated. With `links`, the
  // vertex-link table is built as well (read with getNextVertexPair).
  bool generateVoronoi(const float* xValues, const float* yValues, int numPoints, float minX,
                       float maxX, float minY, float maxY, float minDist = 0, bool links = true);

  void setGenerateVoronoi(bool on) { m_generateVoronoi = on; }
  void setGenerateDelaunay(bool on) { m_generateDelaunay = on; }
  // Every finished bisector also goes to `sink` (empty: none), drawn or not, as it is
  // finished.
  void setEdgeSink(std::function<void(const EdgeRecord&)> sink) { m_edgeSink = std::move(sink); }

  // Heads of the output lists; newest edge first.
  const GraphEdge* graphEdges() const { return m_allEdges; }
  const GraphEdge* delaunayEdges() const { return m_delaunayEdges; }

  // The next (vertex, neighbour) entry of the vertex-link table; false at the end.
  bool getNextVertexPair(float& x, float& y, float& neighbourX, float& neighbourY);

  void reset();

private:
  struct Point {
    float x, y;
  };
  struct Site {
    Point coord;
    int sitenbr;
    int refcnt;
  };
  struct Edge {
    float a, b, c;
    Site* ep[2];
    Site* reg[2];
    int edgenbr;
  };
  struct Halfedge {
    Halfedge* ELleft;
    Halfedge* ELright;
    Edge* ELedge;
    int ELrefcnt;
    char ELpm;
    Site* vertex;
    float ystar;
    Halfedge* PQnext;
  };
  struct VertexLinks {
    float x, y;
    int neighbours[3];
    int count;
  };

  // Nodes of one kind handed out from a free list refilled a block at a time; every
  // block is released by clear().
  template <class T> class FreeList {
  public:
    T* get(size_t blockSize, size_t& bytesAllocated);
    void release(T* node) { m_free.push_back(node); }
    void clear() {
      m_free.clear();
      m_blocks.clear();
    }

  private:
    std::vector<T*> m_free;
    std::vector<std::unique_ptr<T[]>> m_blocks;
  };

  static constexpr int le = 0;
  static constexpr int re = 1;

  void cleanup();
  void cleanupEdges();

  Site* nextone();
  void voronoi(bool links);

  bool ELinitialize();
  Halfedge* HEcreate(Edge* e, int pm);
  void ELinsert(Halfedge* lb, Halfedge* newHe);
  Halfedge* ELgethash(int b);
  Halfedge* ELleftbnd(const Point& p);
  void ELdelete(Halfedge* he);
  Site* leftreg(Halfedge* he);
  Site* rightreg(Halfedge* he);
  bool right_of(Halfedge* el, const Point& p);

  bool PQinitialize();
  int PQbucket(Halfedge* he);
  void PQinsert(Halfedge* he, Site* v, float offset);
  void PQdelete(Halfedge* he);
  bool PQempty() const { return m_PQcount == 0; }
  Point PQ_min();
  Halfedge* PQextractmin();

  Edge* bisect(Site* s1, Site* s2);
  Site* intersect(Halfedge* el1, Halfedge* el2);
  void endpoint(Edge* e, int lr, Site* s);
  void makevertex(Site* v);
  void deref(Site* v);
  void ref(Site* v) { ++v->refcnt; }
  static float dist(const Site* s, const Site* t);

  // An edge's part inside the border rectangle, and the ends it kept.
  struct Clipped {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool kept1 = true, kept2 = true;
    Site* s1 = nullptr;
    Site* s2 = nullptr;
  };

  void clip_line(Edge* e);
  bool clipToBorder(Edge* e, Clipped& out) const;
  static EdgeRecord recordOf(const Edge* e, const Clipped* drawn);
  void pushGraphEdge(float x1, float y1, float x2, float y2);
  void pushDelaunayGraphEdge(float x1, float y1, float x2, float y2);

  int insertVertexAddress(float x, float y);
  void insertVertexLink(int a, int b);
  void generateVertexLinks();

  std::unique_ptr<Site[]> m_sites;
  int m_nsites = 0;
  int m_siteidx = 0;
  int m_sqrt_nsites = 0;
  int m_nvertices = 0;
  int m_nedges = 0;
  size_t m_totalBytes = 0;
  float m_xmin = 0, m_xmax = 0, m_ymin = 0, m_ymax = 0, m_deltax = 0, m_deltay = 0;
  float m_borderMinX = 0, m_borderMaxX = 0, m_borderMinY = 0, m_borderMaxY = 0;
  float m_minDistanceBetweenSites = 0;
  bool m_generateVoronoi = true;
  bool m_generateDelaunay = false;
  bool m_links = false;
  Site* m_bottomsite = nullptr;

  FreeList<Halfedge> m_hfl;
  FreeList<Edge> m_efl;
  FreeList<Site> m_sfl;

  int m_ELhashsize = 0;
  std::vector<Halfedge*> m_ELhash;
  Halfedge* m_ELleftend = nullptr;
  Halfedge* m_ELrightend = nullptr;

  int m_PQhashsize = 0;
  float m_PQbucketsPerUnit = 0;
  int m_PQcount = 0;
  int m_PQmin = 0;
  std::vector<Halfedge*> m_PQhash; // bucket heads

  std::function<void(const EdgeRecord&)> m_edgeSink;
  GraphEdge* m_allEdges = nullptr;
  GraphEdge* m_delaunayEdges = nullptr;

  std::vector<VertexLinks> m_vertexLinks;
  std::vector<std::pair<int, int>> m_linkPairs;
  size_t m_linkCursor = 0;
  int m_linkSlot = 0;
};
