#pragma once
// Curves through given points, for the synthesis tests and benchmarks (no
// test framework here, so that the benchmarks can use it too).

#include <initializer_list>
#include <utility>

#include "curve/Curve.h"

namespace quellora {

namespace synthtest {

using Points = std::initializer_list<std::pair<double, double>>;

// Replaces the nodes by nodes at the given (time, value) points, handles of
// length zero.
inline void setPoints(Curve& curve, Points p) {
  curve.clear();
  for (const auto& [x, y] : p) {
    CurveNode n;
    n.x = x;
    n.y = y;
    curve.addNode(n);
  }
}

} // namespace synthtest

} // namespace quellora
