#pragma once
// Small builders shared by the curve and undo tests.

#include <initializer_list>
#include <utility>
#include <vector>

#include "curve/Curve.h"

namespace quellora {

inline CurveNode Node(double X, double Y) {
  CurveNode N;
  N.x = X;
  N.y = Y;
  return N;
}

inline CurveNode Node(double X, double Y, double XIn, double YIn, double XOut, double YOut,
                      bool Smooth = false) {
  CurveNode N = Node(X, Y);
  N.xIn = XIn;
  N.yIn = YIn;
  N.xOut = XOut;
  N.yOut = YOut;
  N.smooth = Smooth;
  return N;
}

// Fills Curve with nodes of zero-length handles at the given (time, value)
// pairs.
inline void AddPoints(Curve& curve, std::initializer_list<std::pair<double, double>> Points) {
  for (const auto& [X, Y] : Points)
    curve.addNode(Node(X, Y));
}

inline std::vector<CurveNode> NodesOf(const Curve& curve) {
  std::vector<CurveNode> Result;
  for (int I = 0; I < curve.count(); ++I)
    Result.push_back(curve.nodes(I));
  return Result;
}

inline std::vector<double> TimesOf(const Curve& curve) {
  std::vector<double> Result;
  for (int I = 0; I < curve.count(); ++I)
    Result.push_back(curve.nodes(I).x);
  return Result;
}

} // namespace quellora
