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
inline void SetPoints(Curve& curve, Points P) {
  curve.clear();
  for (const auto& [X, Y] : P) {
    CurveNode N;
    N.x = X;
    N.y = Y;
    curve.addNode(N);
  }
}

} // namespace synthtest

} // namespace quellora
