#pragma once

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

// A node of an NLMAABBTree: the bounding box of the patch vectors of its pixels, the
// pixels themselves (until it is split) and its two children.
class NLMAABBTreeNode {
public:
  explicit NLMAABBTreeNode(int dimensions);
  ~NLMAABBTreeNode();
  NLMAABBTreeNode(const NLMAABBTreeNode&) = delete;
  NLMAABBTreeNode& operator=(const NLMAABBTreeNode&) = delete;

  // Appends pixel (x, y) with its patch vector and widens the box to hold it.
  void add(int x, int y, const float* point);

  int dimensions() const { return int(m_min.size()); }
  // Per dimension, the box starts at min 10,000,000 and max -10,000,000.
  const std::vector<float>& minimum() const { return m_min; }
  const std::vector<float>& maximum() const { return m_max; }
  const std::vector<std::pair<int, int>>& pixels() const { return m_pixels; }
  void clearPixels();

  // The first dimension of greatest extent (max - min), with that extent; -1 without
  // dimensions.
  int widestDimension(float* extent) const;

  NLMAABBTreeNode* first() const { return m_first.get(); }
  NLMAABBTreeNode* second() const { return m_second.get(); }
  void setChildren(std::unique_ptr<NLMAABBTreeNode> first, std::unique_ptr<NLMAABBTreeNode> second);

  // How many nodes exist in the process.
  static int nodesAll() { return m_nodes_all.load(); }

private:
  static std::atomic<int> m_nodes_all;

  std::vector<float> m_min;
  std::vector<float> m_max;
  std::vector<std::pair<int, int>> m_pixels;
  std::unique_ptr<NLMAABBTreeNode> m_first;
  std::unique_ptr<NLMAABBTreeNode> m_second;
};
