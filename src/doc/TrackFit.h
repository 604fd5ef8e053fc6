// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A parameter's course over time, sampled densely, made into a curve a
// person edits: as few smooth nodes as hold it within a tolerance, never
// more than a given number, never two closer than a given gap, each
// segment a cubic whose handles reach a third of the way to the next node
// (so that the value follows the nodes' values and slopes), and every
// value and handle inside the quantity's range.

#include <vector>

#include "curve/Curve.h"
#include "curve/GustGenerator.h"

namespace quellora {

struct TrackFitSettings {
  double end = 0.0;     // the last node's time; the first lies at 0
  int maxNodes = 2;     // at least 2
  double minGap = 0.05; // seconds between nodes
  double grid = 0.05;   // node times lie on multiples of it
  ValueLimits limits;
};

// Nodes for a track of Values at Times (ascending, inside 0..End), each
// held within its Tolerance (in the track's unit, above 0). A track that a
// constant holds so gets two nodes of one value.
std::vector<CurveNode> fitTrack(const std::vector<double>& times, const std::vector<double>& values,
                                const std::vector<double>& tolerances,
                                const TrackFitSettings& settings);

} // namespace quellora
