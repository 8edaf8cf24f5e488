#pragma once

#include "kernels/NLMAABBTreeNode.h"

#include <memory>
#include <vector>

// An axis-aligned bounding-box tree over the pixels of an RGB float image, keyed by patch
// vectors: a pixel's point is the grey values (r + g + b) / 3 of its patch of the given
// radius in row order, centre left out; samples outside the image read 0. Nodes of more
// than 100 pixels are split at the middle of their widest dimension.
class NLMAABBTree {
public:
  // The planes are the caller's and must outlive the tree.
  NLMAABBTree(const float* r, const float* g, const float* b, int width, int height, int radius);
  ~NLMAABBTree();
  NLMAABBTree(const NLMAABBTree&) = delete;
  NLMAABBTree& operator=(const NLMAABBTree&) = delete;

  // Discards any old tree, adds every pixel (rows outer) to a new root and splits it.
  void build();

  // (2 radius + 1)^2 - 1.
  int dimensions() const;
  // Grey value of pixel (x, y); 0 outside the image.
  float get_data_value(int x, int y) const;
  // The patch vector of pixel (x, y) into `point` (dimensions() floats).
  void get_point(int x, int y, float* point) const;

  NLMAABBTreeNode* root() const { return m_root.get(); }
  // The leaves in depth-first order, first child first.
  const std::vector<NLMAABBTreeNode*>& leaves() const { return m_leaves; }

private:
  static constexpr size_t kLeafPixels = 100;
  static constexpr float kSmallestExtent = 1.1754944e-38f;

  void split(NLMAABBTreeNode* node);
  // Splits `node` into two children, or answers false when it stays a leaf.
  bool splitOnce(NLMAABBTreeNode* node);
  void add_leaf(NLMAABBTreeNode* node) { m_leaves.push_back(node); }

  const float* m_r;
  const float* m_g;
  const float* m_b;
  int m_width;
  int m_height;
  int m_radius;
  std::unique_ptr<NLMAABBTreeNode> m_root;
  std::vector<NLMAABBTreeNode*> m_leaves;
};
