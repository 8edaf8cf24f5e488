#include "kernels/VoronoiDiagramGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace {

// Its address marks a half-edge removed from the edge list while the hash table may
// still hold it.
char deletedEdgeStorage;

// Circle events wait in buckets by height, each a short sorted list: enough buckets that a
// bucket holds a few events while they wait just ahead of the sweep.
constexpr int kPQBucketsPerRootSite = 64;

// Bucket of `value` within a table of `size` slots over [low, low + span]; slot 0 when
// the span is empty, monotone in value.
int bucketOf(float value, float low, float span, int size) {
  if (!(span > 0.0f)) return 0;
  const float slot = (value - low) / span * float(size);
  if (!(slot > 0.0f)) return 0;
  if (slot >= float(size)) return size - 1;
  return std::min(int(slot), size - 1);
}

} // namespace

template <class T>
T* VoronoiDiagramGenerator::FreeList<T>::get(size_t blockSize, size_t& bytesAllocated) {
  if (m_free.empty()) {
    blockSize = std::max<size_t>(blockSize, 1);
    m_blocks.emplace_back(new T[blockSize]());
    bytesAllocated += blockSize * sizeof(T);
    for (size_t i = blockSize; i-- > 0;)
      m_free.push_back(&m_blocks.back()[i]);
  }
  T* node = m_free.back();
  m_free.pop_back();
  return node;
}

VoronoiDiagramGenerator::VoronoiDiagramGenerator() = default;

VoronoiDiagramGenerator::~VoronoiDiagramGenerator() {
  reset();
}

void VoronoiDiagramGenerator::reset() {
  cleanup();
  cleanupEdges();
  m_vertexLinks.clear();
  m_linkPairs.clear();
  m_linkCursor = 0;
  m_linkSlot = 0;
}

void VoronoiDiagramGenerator::cleanup() {
  m_sites.reset();
  m_nsites = 0;
  m_hfl.clear();
  m_efl.clear();
  m_sfl.clear();
  m_ELhash.clear();
  m_PQhash.clear();
  m_ELleftend = m_ELrightend = nullptr;
  m_bottomsite = nullptr;
}

void VoronoiDiagramGenerator::cleanupEdges() {
  for (GraphEdge* list : {m_allEdges, m_delaunayEdges})
    while (list) {
      GraphEdge* next = list->next;
      delete list;
      list = next;
    }
  m_allEdges = m_delaunayEdges = nullptr;
}

bool VoronoiDiagramGenerator::generateVoronoi(const float* xValues, const float* yValues,
                                              int numPoints, float minX, float maxX, float minY,
                                              float maxY, float minDist, bool links) {
  reset();
  m_minDistanceBetweenSites = minDist;
  m_nvertices = 0;
  m_nedges = 0;
  m_totalBytes = 0;
  const int count = std::max(numPoints, 0);
  m_sites.reset(new (std::nothrow) Site[size_t(count) + 1]);
  if (!m_sites) return false;
  m_totalBytes += (size_t(count) + 1) * sizeof(Site);

  int kept = 0;
  for (int i = 0; i < count; ++i) {
    if (!std::isfinite(xValues[i]) || !std::isfinite(yValues[i])) continue;
    Site& s = m_sites[kept];
    s.coord = {xValues[i], yValues[i]};
    s.sitenbr = i;
    s.refcnt = 0;
    if (kept == 0) {
      m_xmin = m_xmax = s.coord.x;
      m_ymin = m_ymax = s.coord.y;
    } else {
      if (s.coord.x < m_xmin)
        m_xmin = s.coord.x;
      else if (s.coord.x > m_xmax)
        m_xmax = s.coord.x;
      if (s.coord.y < m_ymin)
        m_ymin = s.coord.y;
      else if (s.coord.y > m_ymax)
        m_ymax = s.coord.y;
    }
    ++kept;
  }
  // Sites in sweep order, y then x; repeats of one place are alike, whichever is kept.
  std::sort(m_sites.get(), m_sites.get() + kept, [](const Site& a, const Site& b) {
    return a.coord.y < b.coord.y || (a.coord.y == b.coord.y && a.coord.x < b.coord.x);
  });
  // A repeated site adds no cell and would give a bisector of zero length.
  m_nsites = 0;
  for (int i = 0; i < kept; ++i)
    if (m_nsites == 0 || m_sites[i].coord.x != m_sites[m_nsites - 1].coord.x ||
        m_sites[i].coord.y != m_sites[m_nsites - 1].coord.y)
      m_sites[m_nsites++] = m_sites[i];
  m_siteidx = 0;

  m_sqrt_nsites = int(std::sqrt(double(m_nsites + 4)));
  m_deltax = m_xmax - m_xmin;
  m_deltay = m_ymax - m_ymin;
  m_borderMinX = std::min(minX, maxX);
  m_borderMaxX = std::max(minX, maxX);
  m_borderMinY = std::min(minY, maxY);
  m_borderMaxY = std::max(minY, maxY);
  m_links = links;

  voronoi(links);
  return true;
}

VoronoiDiagramGenerator::Site* VoronoiDiagramGenerator::nextone() {
  return m_siteidx < m_nsites ? &m_sites[m_siteidx++] : nullptr;
}

// ---- edge list -------------------------------------------------------------------

bool VoronoiDiagramGenerator::ELinitialize() {
  m_ELhashsize = 2 * m_sqrt_nsites;
  m_ELhash.assign(size_t(m_ELhashsize), nullptr);
  m_ELleftend = HEcreate(nullptr, 0);
  m_ELrightend = HEcreate(nullptr, 0);
  m_ELleftend->ELleft = nullptr;
  m_ELleftend->ELright = m_ELrightend;
  m_ELrightend->ELleft = m_ELleftend;
  m_ELrightend->ELright = nullptr;
  m_ELhash[0] = m_ELleftend;
  m_ELhash[m_ELhashsize - 1] = m_ELrightend;
  return true;
}

VoronoiDiagramGenerator::Halfedge* VoronoiDiagramGenerator::HEcreate(Edge* e, int pm) {
  Halfedge* answer = m_hfl.get(size_t(m_sqrt_nsites), m_totalBytes);
  answer->ELleft = answer->ELright = nullptr;
  answer->ELedge = e;
  answer->ELpm = char(pm);
  answer->PQnext = nullptr;
  answer->vertex = nullptr;
  answer->ystar = 0;
  answer->ELrefcnt = 0;
  return answer;
}

void VoronoiDiagramGenerator::ELinsert(Halfedge* lb, Halfedge* newHe) {
  newHe->ELleft = lb;
  newHe->ELright = lb->ELright;
  lb->ELright->ELleft = newHe;
  lb->ELright = newHe;
}

VoronoiDiagramGenerator::Halfedge* VoronoiDiagramGenerator::ELgethash(int b) {
  if (b < 0 || b >= m_ELhashsize) return nullptr;
  Halfedge* he = m_ELhash[b];
  Edge* const deleted = reinterpret_cast<Edge*>(&deletedEdgeStorage);
  if (he == nullptr || he->ELedge != deleted) return he;
  // The slot points at a removed half-edge: drop it.
  m_ELhash[b] = nullptr;
  if (--he->ELrefcnt == 0) m_hfl.release(he);
  return nullptr;
}

VoronoiDiagramGenerator::Halfedge* VoronoiDiagramGenerator::ELleftbnd(const Point& p) {
  const int bucket = bucketOf(p.x, m_xmin, m_deltax, m_ELhashsize);
  Halfedge* he = ELgethash(bucket);
  if (he == nullptr)
    for (int i = 1;; ++i) {
      if ((he = ELgethash(bucket - i)) != nullptr) break;
      if ((he = ELgethash(bucket + i)) != nullptr) break;
    }
  if (he == m_ELleftend || (he != m_ELrightend && right_of(he, p))) {
    do {
      he = he->ELright;
    } while (he != m_ELrightend && right_of(he, p));
    he = he->ELleft;
  } else {
    do {
      he = he->ELleft;
    } while (he != m_ELleftend && !right_of(he, p));
  }
  if (bucket > 0 && bucket < m_ELhashsize - 1) {
    if (m_ELhash[bucket] != nullptr) --m_ELhash[bucket]->ELrefcnt;
    m_ELhash[bucket] = he;
    ++m_ELhash[bucket]->ELrefcnt;
  }
  return he;
}

void VoronoiDiagramGenerator::ELdelete(Halfedge* he) {
  he->ELleft->ELright = he->ELright;
  he->ELright->ELleft = he->ELleft;
  he->ELedge = reinterpret_cast<Edge*>(&deletedEdgeStorage);
  // Out of the queue and the list: unless a hash slot still points at it (the slot drops it
  // later), it serves again at once, while its memory is still in the cache.
  if (he->ELrefcnt == 0) m_hfl.release(he);
}

VoronoiDiagramGenerator::Site* VoronoiDiagramGenerator::leftreg(Halfedge* he) {
  if (he->ELedge == nullptr) return m_bottomsite;
  return he->ELpm == le ? he->ELedge->reg[le] : he->ELedge->reg[re];
}

VoronoiDiagramGenerator::Site* VoronoiDiagramGenerator::rightreg(Halfedge* he) {
  if (he->ELedge == nullptr) return m_bottomsite;
  return he->ELpm == le ? he->ELedge->reg[re] : he->ELedge->reg[le];
}

// Whether p lies right of the half-edge.
bool VoronoiDiagramGenerator::right_of(Halfedge* el, const Point& p) {
  Edge* e = el->ELedge;
  Site* topsite = e->reg[1];
  const bool rightOfSite = p.x > topsite->coord.x;
  if (rightOfSite && el->ELpm == le) return true;
  if (!rightOfSite && el->ELpm == re) return false;

  bool above;
  if (e->a == 1.0f) {
    const float dyp = p.y - topsite->coord.y;
    const float dxp = p.x - topsite->coord.x;
    bool fast = false;
    if ((!rightOfSite && e->b < 0.0f) || (rightOfSite && e->b >= 0.0f)) {
      above = dyp >= e->b * dxp;
      fast = above;
    } else {
      above = p.x + p.y * e->b > e->c;
      if (e->b < 0.0f) above = !above;
      if (!above) fast = true;
    }
    if (!fast) {
      const float dxs = topsite->coord.x - e->reg[0]->coord.x;
      above = e->b * (dxp * dxp - dyp * dyp) < dxs * dyp * (1.0 + 2.0 * dxp / dxs + e->b * e->b);
      if (e->b < 0.0f) above = !above;
    }
  } else {
    const float yl = e->c - e->a * p.x;
    const float t1 = p.y - yl;
    const float t2 = p.x - topsite->coord.x;
    const float t3 = yl - topsite->coord.y;
    above = t1 * t1 > t2 * t2 + t3 * t3;
  }
  return el->ELpm == le ? above : !above;
}

// ---- priority queue of circle events ---------------------------------------------

bool VoronoiDiagramGenerator::PQinitialize() {
  m_PQcount = 0;
  m_PQmin = 0;
  // More buckets only shorten the lists; the order of the events stays the same.
  m_PQhashsize = kPQBucketsPerRootSite * m_sqrt_nsites;
  m_PQhash.assign(size_t(m_PQhashsize), nullptr);
  m_PQbucketsPerUnit = m_deltay > 0.0f ? float(m_PQhashsize) / m_deltay : 0.0f;
  return true;
}

int VoronoiDiagramGenerator::PQbucket(Halfedge* he) {
  // Any order-keeping map of heights to buckets will do: a product in place of a quotient.
  const float slot = (he->ystar - m_ymin) * m_PQbucketsPerUnit;
  int bucket = 0;
  if (slot > 0.0f) bucket = slot >= float(m_PQhashsize) ? m_PQhashsize - 1 : int(slot);
  if (bucket < m_PQmin) m_PQmin = bucket;
  return bucket;
}

void VoronoiDiagramGenerator::PQinsert(Halfedge* he, Site* v, float offset) {
  he->vertex = v;
  ref(v);
  he->ystar = v->coord.y + offset;
  Halfedge** link = &m_PQhash[size_t(PQbucket(he))];
  Halfedge* next;
  while (
      (next = *link) != nullptr &&
      (he->ystar > next->ystar || (he->ystar == next->ystar && v->coord.x > next->vertex->coord.x)))
    link = &next->PQnext;
  he->PQnext = *link;
  *link = he;
  ++m_PQcount;
}

void VoronoiDiagramGenerator::PQdelete(Halfedge* he) {
  if (he->vertex == nullptr) return;
  Halfedge** link = &m_PQhash[size_t(PQbucket(he))];
  while (*link != he)
    link = &(*link)->PQnext;
  *link = he->PQnext;
  --m_PQcount;
  deref(he->vertex);
  he->vertex = nullptr;
}

VoronoiDiagramGenerator::Point VoronoiDiagramGenerator::PQ_min() {
  while (m_PQhash[size_t(m_PQmin)] == nullptr)
    ++m_PQmin;
  const Halfedge* head = m_PQhash[size_t(m_PQmin)];
  return Point{head->vertex->coord.x, head->ystar};
}

VoronoiDiagramGenerator::Halfedge* VoronoiDiagramGenerator::PQextractmin() {
  Halfedge* curr = m_PQhash[size_t(m_PQmin)];
  m_PQhash[size_t(m_PQmin)] = curr->PQnext;
  --m_PQcount;
  return curr;
}

// ---- geometry ----------------------------------------------------------------------

VoronoiDiagramGenerator::Edge* VoronoiDiagramGenerator::bisect(Site* s1, Site* s2) {
  Edge* e = m_efl.get(size_t(m_sqrt_nsites), m_totalBytes);
  e->reg[0] = s1;
  e->reg[1] = s2;
  ref(s1);
  ref(s2);
  e->ep[0] = e->ep[1] = nullptr;

  const float dx = s2->coord.x - s1->coord.x;
  const float dy = s2->coord.y - s1->coord.y;
  const float adx = dx > 0 ? dx : -dx;
  const float ady = dy > 0 ? dy : -dy;
  e->c = float(s1->coord.x * dx + s1->coord.y * dy + (dx * dx + dy * dy) * 0.5f);
  if (adx > ady) {
    e->a = 1.0f;
    e->b = dy / dx;
    e->c /= dx;
  } else {
    e->b = 1.0f;
    e->a = dx / dy;
    e->c /= dy;
  }
  e->edgenbr = m_nedges++;

  if (m_generateDelaunay && !(dist(s1, s2) < m_minDistanceBetweenSites))
    pushDelaunayGraphEdge(s1->coord.x, s1->coord.y, s2->coord.x, s2->coord.y);
  return e;
}

VoronoiDiagramGenerator::Site* VoronoiDiagramGenerator::intersect(Halfedge* el1, Halfedge* el2) {
  Edge* e1 = el1->ELedge;
  Edge* e2 = el2->ELedge;
  if (e1 == nullptr || e2 == nullptr) return nullptr;
  if (e1->reg[1] == e2->reg[1]) return nullptr;

  const float d = e1->a * e2->b - e1->b * e2->a;
  if (-1.0e-10 < d && d < 1.0e-10) return nullptr;
  const float xint = (e1->c * e2->b - e2->c * e1->b) / d;
  const float yint = (e2->c * e1->a - e1->c * e2->a) / d;

  Halfedge* el;
  Edge* e;
  if (e1->reg[1]->coord.y < e2->reg[1]->coord.y ||
      (e1->reg[1]->coord.y == e2->reg[1]->coord.y && e1->reg[1]->coord.x < e2->reg[1]->coord.x)) {
    el = el1;
    e = e1;
  } else {
    el = el2;
    e = e2;
  }
  const bool rightOfSite = xint >= e->reg[1]->coord.x;
  if ((rightOfSite && el->ELpm == le) || (!rightOfSite && el->ELpm == re)) return nullptr;

  Site* v = m_sfl.get(size_t(m_sqrt_nsites), m_totalBytes);
  v->refcnt = 0;
  v->sitenbr = 0;
  v->coord = {xint, yint};
  return v;
}

void VoronoiDiagramGenerator::endpoint(Edge* e, int lr, Site* s) {
  e->ep[lr] = s;
  ref(s);
  if (e->ep[re - lr] == nullptr) return;
  clip_line(e);
  deref(e->reg[le]);
  deref(e->reg[re]);
  m_efl.release(e);
}

void VoronoiDiagramGenerator::makevertex(Site* v) {
  v->sitenbr = m_nvertices++;
  if (m_links) {
    if (int(m_vertexLinks.size()) < m_nvertices) m_vertexLinks.resize(size_t(m_nvertices));
    m_vertexLinks[size_t(v->sitenbr)] = VertexLinks{v->coord.x, v->coord.y, {-1, -1, -1}, 0};
  }
}

void VoronoiDiagramGenerator::deref(Site* v) {
  if (--v->refcnt == 0) m_sfl.release(v);
}

float VoronoiDiagramGenerator::dist(const Site* s, const Site* t) {
  const float dx = s->coord.x - t->coord.x;
  const float dy = s->coord.y - t->coord.y;
  return std::sqrt(dx * dx + dy * dy);
}

// ---- the sweep ---------------------------------------------------------------------

void VoronoiDiagramGenerator::voronoi(bool links) {
  if (!PQinitialize()) return;
  m_bottomsite = nextone();
  if (!ELinitialize()) return;

  Site* newsite = nextone();
  Point newintstar{0, 0};
  for (;;) {
    if (!PQempty()) newintstar = PQ_min();

    if (newsite != nullptr &&
        (PQempty() || newsite->coord.y < newintstar.y ||
         (newsite->coord.y == newintstar.y && newsite->coord.x < newintstar.x))) {
      // The next site comes before the lowest circle event.
      Halfedge* lbnd = ELleftbnd(newsite->coord);
      Halfedge* rbnd = lbnd->ELright;
      Site* bot = rightreg(lbnd);
      Edge* e = bisect(bot, newsite);
      Halfedge* bisector = HEcreate(e, le);
      ELinsert(lbnd, bisector);
      if (Site* p = intersect(lbnd, bisector)) {
        PQdelete(lbnd);
        PQinsert(lbnd, p, dist(p, newsite));
      }
      lbnd = bisector;
      bisector = HEcreate(e, re);
      ELinsert(lbnd, bisector);
      if (Site* p = intersect(bisector, rbnd)) PQinsert(bisector, p, dist(p, newsite));
      newsite = nextone();
    } else if (!PQempty()) {
      // A circle event: an arc vanishes and its two edges meet in a vertex.
      Halfedge* lbnd = PQextractmin();
      Halfedge* llbnd = lbnd->ELleft;
      Halfedge* rbnd = lbnd->ELright;
      Halfedge* rrbnd = rbnd->ELright;
      Site* bot = leftreg(lbnd);
      Site* top = rightreg(rbnd);
      Site* v = lbnd->vertex;
      makevertex(v);
      endpoint(lbnd->ELedge, lbnd->ELpm, v);
      endpoint(rbnd->ELedge, rbnd->ELpm, v);
      ELdelete(lbnd);
      PQdelete(rbnd);
      ELdelete(rbnd);
      int pm = le;
      if (bot->coord.y > top->coord.y) {
        std::swap(bot, top);
        pm = re;
      }
      Edge* e = bisect(bot, top);
      Halfedge* bisector = HEcreate(e, pm);
      ELinsert(llbnd, bisector);
      endpoint(e, re - pm, v);
      deref(v);
      if (Site* p = intersect(llbnd, bisector)) {
        PQdelete(llbnd);
        PQinsert(llbnd, p, dist(p, bot));
      }
      if (Site* p = intersect(bisector, rrbnd)) PQinsert(bisector, p, dist(p, bot));
    } else {
      break;
    }
  }

  for (Halfedge* lbnd = m_ELleftend->ELright; lbnd != m_ELrightend; lbnd = lbnd->ELright)
    clip_line(lbnd->ELedge);

  if (links) generateVertexLinks();
  cleanup();
}

// ---- output ------------------------------------------------------------------------

void VoronoiDiagramGenerator::clip_line(Edge* e) {
  Clipped clipped;
  const bool drawn = clipToBorder(e, clipped);
  if (m_edgeSink) m_edgeSink(recordOf(e, drawn ? &clipped : nullptr));
  if (!drawn) return;
  if (m_generateVoronoi) pushGraphEdge(clipped.x1, clipped.y1, clipped.x2, clipped.y2);
  if (m_links) {
    const int v1 =
        clipped.kept1 ? clipped.s1->sitenbr : insertVertexAddress(clipped.x1, clipped.y1);
    const int v2 =
        clipped.kept2 ? clipped.s2->sitenbr : insertVertexAddress(clipped.x2, clipped.y2);
    m_linkPairs.emplace_back(v1, v2);
  }
}

VoronoiDiagramGenerator::EdgeRecord VoronoiDiagramGenerator::recordOf(const Edge* e,
                                                                      const Clipped* drawn) {
  EdgeRecord record{};
  for (int i = 0; i < 2; ++i) {
    record.siteX[i] = e->reg[i]->coord.x;
    record.siteY[i] = e->reg[i]->coord.y;
    record.hasEnd[i] = e->ep[i] != nullptr;
    if (e->ep[i]) {
      record.endX[i] = e->ep[i]->coord.x;
      record.endY[i] = e->ep[i]->coord.y;
    }
  }
  if (drawn) {
    record.drawn = true;
    record.x1 = drawn->x1;
    record.y1 = drawn->y1;
    record.x2 = drawn->x2;
    record.y2 = drawn->y2;
  }
  return record;
}

// The part of the edge inside the border rectangle; false when none of it is.
bool VoronoiDiagramGenerator::clipToBorder(Edge* e, Clipped& out) const {
  // A distance is never below a limit of 0 or less: no root to take for it.
  if (m_minDistanceBetweenSites > 0.0f && dist(e->reg[0], e->reg[1]) < m_minDistanceBetweenSites)
    return false;
  const float pxmin = m_borderMinX, pxmax = m_borderMaxX;
  const float pymin = m_borderMinY, pymax = m_borderMaxY;

  Site*& s1 = out.s1;
  Site*& s2 = out.s2;
  if (e->a == 1.0f && e->b >= 0.0f) {
    s1 = e->ep[1];
    s2 = e->ep[0];
  } else {
    s1 = e->ep[0];
    s2 = e->ep[1];
  }
  // An end stays its vertex unless it is open or clipped.
  bool& kept1 = out.kept1;
  bool& kept2 = out.kept2;
  kept1 = kept2 = true;
  float& x1 = out.x1;
  float& y1 = out.y1;
  float& x2 = out.x2;
  float& y2 = out.y2;
  if (e->a == 1.0f) {
    y1 = pymin;
    if (s1 != nullptr && s1->coord.y > pymin)
      y1 = s1->coord.y;
    else
      kept1 = false;
    if (y1 > pymax) {
      y1 = pymax;
      kept1 = false;
    }
    x1 = e->c - e->b * y1;
    y2 = pymax;
    if (s2 != nullptr && s2->coord.y < pymax)
      y2 = s2->coord.y;
    else
      kept2 = false;
    if (y2 < pymin) {
      y2 = pymin;
      kept2 = false;
    }
    x2 = e->c - e->b * y2;
    if ((x1 > pxmax && x2 > pxmax) || (x1 < pxmin && x2 < pxmin)) return false;
    auto clampX = [&](float& x, float& y, bool& kept) {
      if (x > pxmax) {
        x = pxmax;
        y = (e->c - x) / e->b;
        kept = false;
      }
      if (x < pxmin) {
        x = pxmin;
        y = (e->c - x) / e->b;
        kept = false;
      }
    };
    clampX(x1, y1, kept1);
    clampX(x2, y2, kept2);
  } else {
    x1 = pxmin;
    if (s1 != nullptr && s1->coord.x > pxmin)
      x1 = s1->coord.x;
    else
      kept1 = false;
    if (x1 > pxmax) {
      x1 = pxmax;
      kept1 = false;
    }
    y1 = e->c - e->a * x1;
    x2 = pxmax;
    if (s2 != nullptr && s2->coord.x < pxmax)
      x2 = s2->coord.x;
    else
      kept2 = false;
    if (x2 < pxmin) {
      x2 = pxmin;
      kept2 = false;
    }
    y2 = e->c - e->a * x2;
    if ((y1 > pymax && y2 > pymax) || (y1 < pymin && y2 < pymin)) return false;
    auto clampY = [&](float& x, float& y, bool& kept) {
      if (y > pymax) {
        y = pymax;
        x = (e->c - y) / e->a;
        kept = false;
      }
      if (y < pymin) {
        y = pymin;
        x = (e->c - y) / e->a;
        kept = false;
      }
    };
    clampY(x1, y1, kept1);
    clampY(x2, y2, kept2);
  }

  // A segment lying on the border adds nothing.
  if (x1 == x2 && (x1 == pxmin || x1 == pxmax)) return false;
  if (y1 == y2 && (y1 == pymin || y1 == pymax)) return false;

  return true;
}

void VoronoiDiagramGenerator::pushGraphEdge(float x1, float y1, float x2, float y2) {
  m_allEdges = new GraphEdge{x1, y1, x2, y2, m_allEdges};
}

void VoronoiDiagramGenerator::pushDelaunayGraphEdge(float x1, float y1, float x2, float y2) {
  m_delaunayEdges = new GraphEdge{x1, y1, x2, y2, m_delaunayEdges};
}

// ---- vertex links ------------------------------------------------------------------

int VoronoiDiagramGenerator::insertVertexAddress(float x, float y) {
  const int number = m_nvertices++;
  if (int(m_vertexLinks.size()) < m_nvertices) m_vertexLinks.resize(size_t(m_nvertices));
  m_vertexLinks[size_t(number)] = VertexLinks{x, y, {-1, -1, -1}, 0};
  return number;
}

void VoronoiDiagramGenerator::insertVertexLink(int a, int b) {
  VertexLinks& links = m_vertexLinks[size_t(a)];
  // Vertices meet at most three edges; anything beyond is a degenerate repeat.
  if (links.count < 3) links.neighbours[links.count++] = b;
}

void VoronoiDiagramGenerator::generateVertexLinks() {
  for (const auto& [a, b] : m_linkPairs) {
    insertVertexLink(a, b);
    insertVertexLink(b, a);
  }
  m_linkCursor = 0;
  m_linkSlot = 0;
}

bool VoronoiDiagramGenerator::getNextVertexPair(float& x, float& y, float& neighbourX,
                                                float& neighbourY) {
  while (m_linkCursor < m_vertexLinks.size()) {
    const VertexLinks& links = m_vertexLinks[m_linkCursor];
    if (m_linkSlot < links.count) {
      const VertexLinks& other = m_vertexLinks[size_t(links.neighbours[m_linkSlot++])];
      x = links.x;
      y = links.y;
      neighbourX = other.x;
      neighbourY = other.y;
      return true;
    }
    ++m_linkCursor;
    m_linkSlot = 0;
  }
  return false;
}
