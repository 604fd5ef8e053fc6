#pragma once
// Small builders shared by the curve and undo tests.

#include <initializer_list>
#include <utility>
#include <vector>

#include "curve/Curve.h"

namespace quellora {

inline CurveNode node(double x, double y) {
  CurveNode n;
  n.x = x;
  n.y = y;
  return n;
}

inline CurveNode node(double x, double y, double xIn, double yIn, double xOut, double yOut,
                      bool smooth = false) {
  CurveNode n = node(x, y);
  n.xIn = xIn;
  n.yIn = yIn;
  n.xOut = xOut;
  n.yOut = yOut;
  n.smooth = smooth;
  return n;
}

// Fills Curve with nodes of zero-length handles at the given (time, value)
// pairs.
inline void addPoints(Curve& curve, std::initializer_list<std::pair<double, double>> points) {
  for (const auto& [x, y] : points)
    curve.addNode(node(x, y));
}

inline std::vector<CurveNode> nodesOf(const Curve& curve) {
  std::vector<CurveNode> result;
  for (int i = 0; i < curve.count(); ++i)
    result.push_back(curve.nodes(i));
  return result;
}

inline std::vector<double> timesOf(const Curve& curve) {
  std::vector<double> result;
  for (int i = 0; i < curve.count(); ++i)
    result.push_back(curve.nodes(i).x);
  return result;
}

} // namespace quellora
