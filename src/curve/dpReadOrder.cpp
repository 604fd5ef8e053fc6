#include "curve/dpReadOrder.h"

#include <algorithm>

namespace quellora {

namespace {

// As in ReorderNode: a node moves back past a node whose time less the
// tolerance is still later than its own.
bool IsAfter(double Earlier, double Time) {
  return Earlier - TdCurve::TimeTolerance > Time;
}

std::uint64_t NextRandom(std::uint64_t& Seed) {
  // splitmix64: balanced trees without a random device, the same on every run.
  std::uint64_t Z = (Seed += 0x9E3779B97F4A7C15ull);
  Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
  Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
  return Z ^ (Z >> 31);
}

} // namespace

TdReadOrder::TdReadOrder(const TdCurve& Curve) {
  // Present nodes keep their order whatever their times: they only come
  // first.
  for (int I = 0; I < Curve.Count(); ++I) {
    FNodes.push_back(Curve.Nodes(I));
    FItems.push_back({-1, -1, NextRandom(FSeed), Curve.Nodes(I).X});
    FRoot = Merge(FRoot, I);
  }
}

void TdReadOrder::Update(int Item) {
  TItem& T = FItems[Item];
  T.MinX = FNodes[Item].X;
  if (T.Left >= 0)
    T.MinX = std::min(T.MinX, FItems[T.Left].MinX);
  if (T.Right >= 0)
    T.MinX = std::min(T.MinX, FItems[T.Right].MinX);
}

bool TdReadOrder::HoldsNodeNotAfter(int Tree, double Time) const {
  // Subtracting the tolerance keeps the order of times, so the earliest
  // node of a subtree decides for all of it.
  return Tree >= 0 && !IsAfter(FItems[Tree].MinX, Time);
}

void TdReadOrder::Split(int Tree, double Time, int& Before, int& After) {
  if (Tree < 0) {
    Before = After = -1;
    return;
  }
  TItem& T = FItems[Tree];
  if (HoldsNodeNotAfter(T.Right, Time)) {
    Split(T.Right, Time, FItems[Tree].Right, After);
    Before = Tree;
  } else if (!IsAfter(FNodes[Tree].X, Time)) {
    After = T.Right;
    T.Right = -1;
    Before = Tree;
  } else {
    Split(T.Left, Time, Before, FItems[Tree].Left);
    After = Tree;
  }
  Update(Tree);
}

int TdReadOrder::Merge(int A, int B) {
  if (A < 0)
    return B;
  if (B < 0)
    return A;
  if (FItems[A].Priority > FItems[B].Priority) {
    FItems[A].Right = Merge(FItems[A].Right, B);
    Update(A);
    return A;
  }
  FItems[B].Left = Merge(A, FItems[B].Left);
  Update(B);
  return B;
}

void TdReadOrder::Add(const TdCurveNode& Node) {
  const int Item = Count();
  FNodes.push_back(Node);
  FItems.push_back({-1, -1, NextRandom(FSeed), Node.X});
  int Before = -1;
  int After = -1;
  Split(FRoot, Node.X, Before, After);
  FRoot = Merge(Merge(Before, Item), After);
}

std::vector<TdCurveNode> TdReadOrder::Ordered() const {
  std::vector<TdCurveNode> Result;
  Result.reserve(FNodes.size());
  std::vector<int> Path;
  int T = FRoot;
  while (T >= 0 || !Path.empty()) {
    while (T >= 0) {
      Path.push_back(T);
      T = FItems[T].Left;
    }
    T = Path.back();
    Path.pop_back();
    Result.push_back(FNodes[T]);
    T = FItems[T].Right;
  }
  return Result;
}

} // namespace quellora
