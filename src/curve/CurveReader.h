// SPDX-License-Identifier: MIT
#pragma once
// A reader of a curve's nodes: an evaluation cursor that walks the segments
// forward and caches the value last found. The nodes stay apart from it, so
// any number of readers (a render, the map, the window) read one curve, each
// on its own thread.
//
// A reader keeps no reference to the nodes: each call is handed them. A
// sweep gives every call the nodes its reset was given (a document's curve,
// edited or not, or an immutable array); the period taken at the reset
// stays until the next one, and a segment removed since the reader last
// moved starts the reader over from node 0.

#include <span>

#include "curve/Curve.h"

namespace quellora {

// Where a reader stands.
struct CurveCursor {
  int segIndex = -1;                   // node starting the current segment; -1 after a reset
  double segStart = -1.0;              // start time of the segment, loop offset included
  double segWidth = 0.0;               // time width of the segment
  double segRise = 0.0;                // value rise of the segment
  double xa = 0.0, xb = 0.0, xc = 0.0; // cubic of the time coordinate
  double ya = 0.0, yb = 0.0, yc = 0.0; // cubic of the value coordinate
  double loopOffset = 0.0;             // whole multiple of the period added to node times
  double lastTime = 0.0;               // time of the cached value
  double lastValue = 0.0;              // the cached value
  // Where Time is too far out for the loop offset to place it on a segment
  // that a next read would find holding it, the first value found there, so
  // that every later read at that very time gives it again instead of
  // stepping on through the segments.
  bool parked = false;
  double parkedTime = 0.0;
  double parkedValue = 0.0;
};

using CurveNodes = std::span<const CurveNode>;

class CurveReader;

// One reader and the nodes it reads, for valuesInSegment.
struct CurveRead {
  CurveReader* reader;
  CurveNodes nodes;
};

class CurveReader {
public:
  CurveReader() { clear(); }

  // Starts a new sweep and takes the period (last node's time minus the
  // first's) from Nodes.
  void reset(CurveNodes nodes);
  // The period taken by the last reset; 0 before any.
  double period() const { return m_period; }
  const CurveCursor& cursor() const { return m_c; }

  // Prepares the reader for the segment from node Segment to Segment + 1;
  // ignored unless 0 <= Segment < size - 1.
  void selectSegment(CurveNodes nodes, int segment);
  // Value at Time inside the current segment, clamped to its ends.
  double valueInSegment(CurveNodes nodes, double time);
  // valueInSegment of each of Count (at most MaxBatch) reads at one Time,
  // into Values: the same values and reader states as one call per read,
  // found faster.
  static constexpr int MaxBatch = 3;
  static void valuesInSegment(const CurveRead* reads, int count, double time, double* values);
  // Value of the curve at Time; the reader only moves forward, so a caller
  // starting a new sweep resets it first. 0 on a curve without nodes.
  double valueAt(CurveNodes nodes, double time);

private:
  void clear();
  // The value at offset U of the segment when U lies at or past one of its
  // ends (or the segment is missing): no search is needed.
  bool segmentEndValue(CurveNodes nodes, double u, double& value) const;
  // The value at parameter T of the segment, cached for Time.
  double cacheSegmentValue(CurveNodes nodes, double time, double t);
  // False when the reader could not be placed at Time (see enterPeriodOf).
  bool advance(CurveNodes nodes, double time, double p);
  // The value at Time on the segment selected, kept for every later read at
  // that very time.
  double parkValue(CurveNodes nodes, double time);
  // Wraps into the next period and past every further period that ends
  // before Time, summing the periods one by one as a sweep through them
  // would. False when the period is below the resolution of the loop
  // offset; the reader then stays at node 0 of the period nearest Time.
  bool enterPeriodOf(CurveNodes nodes, double time, double p);
  bool addPeriod(double p);
  static double wholePeriodsBefore(double gap, double p);
  static double latestNodeTime(CurveNodes nodes);

  CurveCursor m_c;
  double m_period = 0.0;
};

// The value of Curve at Time from a fresh sweep, for a single look-up.
double curveValueAt(const Curve& curve, double time);

} // namespace quellora
