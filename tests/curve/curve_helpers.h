#pragma once
// Small builders shared by the curve and undo tests.

#include <initializer_list>
#include <utility>
#include <vector>

#include "curve/dpCurve.h"

namespace quellora {

inline TdCurveNode Node(double X, double Y) {
  TdCurveNode N;
  N.X = X;
  N.Y = Y;
  return N;
}

inline TdCurveNode Node(double X, double Y, double XIn, double YIn, double XOut, double YOut,
                        bool Smooth = false) {
  TdCurveNode N = Node(X, Y);
  N.XIn = XIn;
  N.YIn = YIn;
  N.XOut = XOut;
  N.YOut = YOut;
  N.Smooth = Smooth;
  return N;
}

// Fills Curve with nodes of zero-length handles at the given (time, value)
// pairs.
inline void AddPoints(TdCurve& Curve, std::initializer_list<std::pair<double, double>> Points) {
  for (const auto& [X, Y] : Points)
    Curve.AddNode(Node(X, Y));
}

inline std::vector<TdCurveNode> NodesOf(const TdCurve& Curve) {
  std::vector<TdCurveNode> Result;
  for (int I = 0; I < Curve.Count(); ++I)
    Result.push_back(Curve.Nodes(I));
  return Result;
}

inline std::vector<double> TimesOf(const TdCurve& Curve) {
  std::vector<double> Result;
  for (int I = 0; I < Curve.Count(); ++I)
    Result.push_back(Curve.Nodes(I).X);
  return Result;
}

} // namespace quellora
