#pragma once
// Placing the nodes a reader adds in time order in O(log n) each, with the
// order that adding them one by one and moving each to its place by
// exchanges gives (nodes closer than the node tolerance keep their file
// order, as ReorderNode leaves them).

#include <cstdint>
#include <vector>

#include "curve/dpCurve.h"

namespace quellora {

class TdReadOrder {
public:
  // Starts from the curve's present nodes.
  explicit TdReadOrder(const TdCurve& Curve);

  // Takes a node that would be appended and then moved back past every node
  // lying more than the tolerance after it.
  void Add(const TdCurveNode& Node);
  int Count() const { return static_cast<int>(FNodes.size()); }
  // The nodes in their resulting order.
  std::vector<TdCurveNode> Ordered() const;

private:
  struct TItem {
    int Left = -1;
    int Right = -1;
    std::uint64_t Priority = 0;
    double MinX = 0.0; // earliest node time in the subtree
  };
  void Update(int Item);
  // Splits Tree into the part up to the last node at or before Time (within
  // the tolerance) and the part after it.
  void Split(int Tree, double Time, int& Before, int& After);
  int Merge(int A, int B);
  bool HoldsNodeNotAfter(int Tree, double Time) const;

  std::vector<TdCurveNode> FNodes;
  std::vector<TItem> FItems;
  int FRoot = -1;
  std::uint64_t FSeed = 0x9E3779B97F4A7C15ull;
};

} // namespace quellora
