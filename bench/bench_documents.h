#pragma once
// Curves and documents the benchmarks measure on, so that the benchmarks
// of one kind of document measure the same one.

#include "curve/Curve.h"
#include "doc/Document.h"
#include "synth/Filter.h"

namespace quellora::bench {

// A smooth curve through Count nodes over Length seconds, alternating
// between Low and High, in place of the curve's nodes.
inline void FillMovingCurve(Curve& curve, double Low, double High, int count, double Length) {
  curve.clear();
  for (int I = 0; I < count; ++I) {
    CurveNode N;
    N.x = Length * I / (count - 1);
    N.y = I % 2 == 0 ? Low : High;
    N.xIn = -Length / count / 3.0;
    N.xOut = Length / count / 3.0;
    N.smooth = true;
    curve.addNode(N);
  }
}

inline constexpr FilterType MixedTypes[] = {
    FilterType::LowPass, FilterType::Peak,     FilterType::HighPass,  FilterType::LowShelf,
    FilterType::Notch,   FilterType::BandPass, FilterType::HighShelf, FilterType::Peak};

inline void AddSmoothNode(Curve& curve, double X, double Y) {
  CurveNode Node;
  Node.x = X;
  Node.y = Y;
  Node.xIn = -0.5;
  Node.xOut = 0.5;
  Node.smooth = true;
  curve.addNode(Node);
}

// The window's benchmark document: filterCount filters of every type with
// moving curves, and an amplitude curve.
inline void FillWindowDocument(Document& Doc, int FilterCount) {
  AddSmoothNode(Doc.ampCurve(), 0.0, -6.0);
  AddSmoothNode(Doc.ampCurve(), 4.0, 0.0);
  for (int I = 0; I < FilterCount; ++I) {
    const int Index = Doc.addFilter();
    Doc.setFilterType(Index, static_cast<FilterType>(1 + I % 7));
    Filter& filter = Doc.filter(Index);
    AddSmoothNode(filter.curve(0), 0.0, 200.0 + 300.0 * I);
    AddSmoothNode(filter.curve(0), 3.0, 400.0 + 500.0 * I);
    AddSmoothNode(filter.curve(1), 0.0, 30.0);
    AddSmoothNode(filter.curve(1), 3.0, 50.0);
    AddSmoothNode(filter.curve(2), 0.0, -1.0);
    AddSmoothNode(filter.curve(2), 3.0, 1.0);
  }
}

} // namespace quellora::bench
