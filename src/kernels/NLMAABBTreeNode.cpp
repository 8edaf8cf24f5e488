/*
 * Keeps a bounding box that grows with each added pixel and owns the two child nodes that replace
 * those pixels after a split.
 */
#include "kernels/NLMAABBTreeNode.h"

#include <algorithm>

std::atomic<int> NLMAABBTreeNode::m_nodes_all{0};

// The inverted start lets the first point set both bounds, as long as its values lie within plus
// or minus 10,000,000.
NLMAABBTreeNode::NLMAABBTreeNode(int dimensions)
    : m_min(size_t(std::max(0, dimensions)), 10000000.0f),
      m_max(size_t(std::max(0, dimensions)), -10000000.0f) {
  ++m_nodes_all;
}

NLMAABBTreeNode::~NLMAABBTreeNode() {
  // Children go first, one level at a time, so a deep tree cannot exhaust the stack.
  std::vector<std::unique_ptr<NLMAABBTreeNode>> pending;
  if (m_first) pending.push_back(std::move(m_first));
  if (m_second) pending.push_back(std::move(m_second));
  while (!pending.empty()) {
    // When this pointer dies at the end of the pass its children have been moved out, so the
    // nested destructor has nothing to descend into.
    std::unique_ptr<NLMAABBTreeNode> node = std::move(pending.back());
    pending.pop_back();
    if (node->m_first) pending.push_back(std::move(node->m_first));
    if (node->m_second) pending.push_back(std::move(node->m_second));
  }
  --m_nodes_all;
}

void NLMAABBTreeNode::add(int x, int y, const float* point) {
  m_pixels.emplace_back(x, y);
  for (size_t d = 0; d < m_min.size(); ++d) {
    m_min[d] = std::min(m_min[d], point[d]);
    m_max[d] = std::max(m_max[d], point[d]);
  }
}

void NLMAABBTreeNode::clearPixels() {
  m_pixels.clear();
  m_pixels.shrink_to_fit();
}

int NLMAABBTreeNode::widestDimension(float* extent) const {
  int widest = -1;
  float best = 0.0f;
  for (size_t d = 0; d < m_min.size(); ++d) {
    const float span = m_max[d] - m_min[d];
    // The first dimension is taken whatever its span, and the strict comparison keeps the earliest
    // of equal spans.
    if (widest < 0 || span > best) {
      widest = int(d);
      best = span;
    }
  }
  if (extent) *extent = best;
  return widest;
}

void NLMAABBTreeNode::setChildren(std::unique_ptr<NLMAABBTreeNode> first,
                                  std::unique_ptr<NLMAABBTreeNode> second) {
  m_first = std::move(first);
  m_second = std::move(second);
}
