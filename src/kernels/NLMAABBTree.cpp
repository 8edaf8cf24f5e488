/*
 * Sorts pixels into boxes of similar patches: build() puts each pixel's patch vector into one root
 * node, then halves nodes until they are small or cannot be divided. Nodes keep only pixel
 * coordinates and bounds, so vectors are recomputed from the planes at each split, and the planes
 * must not change during a build.
 */
#include "kernels/NLMAABBTree.h"

#include <algorithm>

NLMAABBTree::NLMAABBTree(const float* r, const float* g, const float* b, int width, int height,
                         int radius)
    : m_r(r), m_g(g), m_b(b), m_width(std::max(0, width)), m_height(std::max(0, height)),
      m_radius(std::max(0, radius)) {}

NLMAABBTree::~NLMAABBTree() = default;

int NLMAABBTree::dimensions() const {
  const int side = 2 * m_radius + 1;
  return side * side - 1;
}

float NLMAABBTree::get_data_value(int x, int y) const {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0.0f;
  const size_t i = size_t(y) * size_t(m_width) + size_t(x);
  return (m_r[i] + m_g[i] + m_b[i]) * 0.33333334f;
}

void NLMAABBTree::get_point(int x, int y, float* point) const {
  int n = 0;
  for (int dy = -m_radius; dy <= m_radius; ++dy)
    for (int dx = -m_radius; dx <= m_radius; ++dx)
      if (dy != 0 || dx != 0) point[n++] = get_data_value(x + dx, y + dy);
}

void NLMAABBTree::build() {
  // The list holds bare pointers into the old tree, so it is emptied before the old root is
  // destroyed.
  m_leaves.clear();
  m_root = std::make_unique<NLMAABBTreeNode>(dimensions());
  std::vector<float> point(static_cast<size_t>(dimensions()));
  for (int y = 0; y < m_height; ++y)
    for (int x = 0; x < m_width; ++x) {
      get_point(x, y, point.data());
      m_root->add(x, y, point.data());
    }
  split(m_root.get());
}

// Depth first, first child before second, without recursion.
void NLMAABBTree::split(NLMAABBTreeNode* node) {
  std::vector<NLMAABBTreeNode*> pending{node};
  while (!pending.empty()) {
    NLMAABBTreeNode* current = pending.back();
    pending.pop_back();
    if (!splitOnce(current)) {
      add_leaf(current);
      continue;
    }
    // The stack pops its newest entry, so the second child goes in first to put the first child's
    // leaves earlier in m_leaves.
    pending.push_back(current->second());
    pending.push_back(current->first());
  }
}

bool NLMAABBTree::splitOnce(NLMAABBTreeNode* node) {
  float extent = 0.0f;
  const int widest = node->widestDimension(&extent);
  // Radius 0 gives no dimensions, so widest is -1 and the root becomes the only leaf.
  if (node->pixels().size() <= kLeafPixels || widest < 0 || !(extent > kSmallestExtent))
    return false;
  // Values from 0 to 1 give 0.5, and a pixel exactly on 0.5 goes to the second child.
  const float middle = node->minimum()[size_t(widest)] + extent / 2.0f;
  auto first = std::make_unique<NLMAABBTreeNode>(dimensions());
  auto second = std::make_unique<NLMAABBTreeNode>(dimensions());
  std::vector<float> point(static_cast<size_t>(dimensions()));
  for (const auto& [x, y] : node->pixels()) {
    get_point(x, y, point.data());
    (point[size_t(widest)] < middle ? first : second)->add(x, y, point.data());
  }
  // A middle that rounds onto the smallest value sends every pixel to one side; such a
  // node stays a leaf instead of splitting forever.
  if (first->pixels().empty() || second->pixels().empty()) return false;
  // Dropped only once both children have pixels, so a refused split leaves the node intact.
  node->clearPixels();
  node->setChildren(std::move(first), std::move(second));
  return true;
}
