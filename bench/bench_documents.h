#pragma once
// Curves and documents the benchmarks measure on, so that the benchmarks
// of one kind of document measure the same one.

#include <cmath>

#include "curve/Curve.h"
#include "doc/Document.h"
#include "synth/Filter.h"

namespace quellora::bench {

// A smooth curve through Count nodes over Length seconds, alternating
// between Low and High, in place of the curve's nodes.
inline void fillMovingCurve(Curve& curve, double low, double high, int count, double length) {
  curve.clear();
  for (int i = 0; i < count; ++i) {
    CurveNode n;
    n.x = length * i / (count - 1);
    n.y = i % 2 == 0 ? low : high;
    n.xIn = -length / count / 3.0;
    n.xOut = length / count / 3.0;
    n.smooth = true;
    curve.addNode(n);
  }
}

inline constexpr FilterType MixedTypes[] = {
    FilterType::LowPass, FilterType::Peak,     FilterType::HighPass,  FilterType::LowShelf,
    FilterType::Notch,   FilterType::BandPass, FilterType::HighShelf, FilterType::Peak};

inline void addSmoothNode(Curve& curve, double x, double y) {
  CurveNode node;
  node.x = x;
  node.y = y;
  node.xIn = -0.5;
  node.xOut = 0.5;
  node.smooth = true;
  curve.addNode(node);
}

// The window's benchmark document: filterCount filters of every type with
// moving curves, and an amplitude curve.
inline void fillWindowDocument(Document& doc, int filterCount) {
  addSmoothNode(doc.ampCurve(), 0.0, -6.0);
  addSmoothNode(doc.ampCurve(), 4.0, 0.0);
  for (int i = 0; i < filterCount; ++i) {
    const int index = doc.addFilter();
    doc.setFilterType(index, static_cast<FilterType>(1 + i % 7));
    Filter& filter = doc.filter(index);
    addSmoothNode(filter.curve(0), 0.0, 200.0 + 300.0 * i);
    addSmoothNode(filter.curve(0), 3.0, 400.0 + 500.0 * i);
    addSmoothNode(filter.curve(1), 0.0, 30.0);
    addSmoothNode(filter.curve(1), 3.0, 50.0);
    addSmoothNode(filter.curve(2), 0.0, -1.0);
    addSmoothNode(filter.curve(2), 3.0, 1.0);
  }
}

// A smooth sweep between Low and High over Seconds, Nodes + 1 nodes.
inline void fillSweep(Curve& curve, double low, double high, int nodes, double phase,
                      double seconds) {
  for (int i = 0; i <= nodes; ++i) {
    CurveNode n;
    n.x = seconds * i / nodes;
    n.y = low + (high - low) * 0.5 * (1 + std::sin(phase + i * 1.3));
    n.xIn = -seconds / nodes / 3;
    n.xOut = seconds / nodes / 3;
    n.smooth = true;
    curve.addNode(n);
  }
}

// The render benchmarks' document: eight filters of every kind, all three
// curves moving over Seconds, and a moving amplitude.
inline void fillEightSweeps(Document& doc, double seconds) {
  fillSweep(doc.ampCurve(), -12, -3, 12, 0, seconds);
  const FilterType types[] = {FilterType::LowPass,   FilterType::HighPass, FilterType::BandPass,
                              FilterType::Notch,     FilterType::Peak,     FilterType::LowShelf,
                              FilterType::HighShelf, FilterType::Peak};
  for (int j = 0; j < 8; ++j) {
    doc.addFilter();
    doc.setFilterType(j, types[j]);
    fillSweep(doc.filter(j).curve(0), 200 + 100 * j, 4000 + 500 * j, 15 + j, j, seconds);
    fillSweep(doc.filter(j).curve(1), 10, 60, 9 + j, j * 0.7, seconds);
    fillSweep(doc.filter(j).curve(2), -6, 6, 7 + j, j * 0.3, seconds);
  }
}

} // namespace quellora::bench
