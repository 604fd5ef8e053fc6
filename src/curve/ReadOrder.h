// SPDX-License-Identifier: MIT
#pragma once
// Placing the nodes a reader adds in time order in O(log n) each, with the
// order that adding them one by one and moving each to its place by
// exchanges gives (nodes closer than the node tolerance keep their file
// order, as reorderNode leaves them).

#include <cstdint>
#include <vector>

#include "curve/Curve.h"

namespace quellora {

class ReadOrder {
public:
  // Starts from the curve's present nodes.
  explicit ReadOrder(const Curve& curve);

  // Takes a node that would be appended and then moved back past every node
  // lying more than the tolerance after it.
  void add(const CurveNode& node);
  int count() const { return static_cast<int>(m_nodes.size()); }
  // The nodes in their resulting order.
  std::vector<CurveNode> ordered() const;

private:
  struct Item {
    int left = -1;
    int right = -1;
    std::uint64_t priority = 0;
    double minX = 0.0; // earliest node time in the subtree
  };
  void update(int item);
  // Splits Tree into the part up to the last node at or before Time (within
  // the tolerance) and the part after it.
  void split(int tree, double time, int& before, int& after);
  int merge(int a, int b);
  bool holdsNodeNotAfter(int tree, double time) const;

  std::vector<CurveNode> m_nodes;
  std::vector<Item> m_items;
  int m_root = -1;
  std::uint64_t m_seed = 0x9E3779B97F4A7C15ull;
};

} // namespace quellora
