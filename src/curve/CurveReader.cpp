// SPDX-License-Identifier: MIT
#include "curve/CurveReader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <string>

#include "curve/LoopOffset.h"

namespace quellora {

namespace {

constexpr double Pi = std::numbers::pi;
constexpr int NewtonRounds = 6;
constexpr double TimeTolerance = Curve::TimeTolerance;

int lastIndex(CurveNodes nodes) {
  return static_cast<int>(nodes.size()) - 1;
}

} // namespace

void CurveReader::clear() {
  m_c.segIndex = -1;
  m_c.segStart = -1.0;
  m_c.segWidth = 0.0;
  m_c.segRise = 0.0;
  m_c.loopOffset = 0.0;
  m_c.lastTime = Pi; // no cached value can match
  m_c.parked = false;
}

void CurveReader::reset(CurveNodes nodes) {
  clear();
  m_period = nodes.empty() ? 0.0 : nodes.back().x - nodes.front().x;
}

void CurveReader::selectSegment(CurveNodes nodes, int segment) {
  if (segment < 0 || segment >= lastIndex(nodes))
    return;
  CurveCursor& c = m_c;
  const CurveNode& n = nodes[static_cast<std::size_t>(segment)];
  const CurveNode& m = nodes[static_cast<std::size_t>(segment) + 1];
  c.lastTime = Pi;
  c.parked = false;
  c.segIndex = segment;
  c.segStart = n.x + c.loopOffset;
  const double w = m.x - n.x;
  const double h = m.y - n.y;
  c.segWidth = w;
  c.segRise = h;

  // Handles longer in time than the segment are shortened to its width in
  // the same direction. These working copies stay local: other readers may
  // be evaluating the same nodes on other threads.
  double a = n.xOut;
  double b = n.yOut;
  if (a > w) {
    if (a == 0.0)
      a = 1.0;
    const double s = w / a;
    a = a * s;
    b = b * s;
  }
  double p = m.xIn;
  double q = m.yIn;
  if (p < -w) {
    if (p == 0.0)
      p = 1.0;
    const double s = -w / p;
    p = p * s;
    q = q * s;
  }
  // Control points (0, 0), (A, B), (P, Q), (W, H) relative to node N.
  p = p + w;
  q = q + h;
  c.xa = 3.0 * a - 3.0 * p + w;
  c.xb = -6.0 * a + 3.0 * p;
  c.xc = 3.0 * a;
  c.ya = 3.0 * b - 3.0 * q + h;
  c.yb = -6.0 * b + 3.0 * q;
  c.yc = 3.0 * b;
}

bool CurveReader::segmentEndValue(CurveNodes nodes, double u, double& value) const {
  const int last = lastIndex(nodes);
  // A time that is not a number counts as before the segment, so a reader
  // that has not selected one yet never reaches the cubic.
  if (!(u > 0.0)) {
    value = nodes[static_cast<std::size_t>(std::clamp(m_c.segIndex, 0, last))].y;
    return true;
  }
  if (u >= m_c.segWidth || m_c.segIndex >= last) {
    value = nodes[static_cast<std::size_t>(std::clamp(m_c.segIndex + 1, 0, last))].y;
    return true;
  }
  return false;
}

double CurveReader::cacheSegmentValue(CurveNodes nodes, double time, double t) {
  const double t2 = t * t;
  const double t3 = t2 * t;
  m_c.lastTime = time;
  m_c.lastValue =
      nodes[static_cast<std::size_t>(m_c.segIndex)].y + m_c.ya * t3 + m_c.yb * t2 + m_c.yc * t;
  return m_c.lastValue;
}

double CurveReader::valueInSegment(CurveNodes nodes, double time) {
  if (nodes.empty())
    return 0.0;
  const CurveCursor& c = m_c;
  const double u = time - c.segStart;
  double value = 0.0;
  if (segmentEndValue(nodes, u, value))
    return value;

  // The time coordinate never decreases along the segment, so Newton's
  // method from the linear guess finds the one parameter t for U.
  double t = u / c.segWidth;
  for (int round = 0; round < NewtonRounds; ++round) {
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double d = 3.0 * c.xa * t2 + 2.0 * c.xb * t + c.xc;
    if (std::fabs(d) < 1e-8)
      break;
    const double next = std::clamp(t - (c.xa * t3 + c.xb * t2 + c.xc * t - u) / d, 0.0, 1.0);
    // No stop once a round returns its own start (every later round would
    // return it too): where that happens varies from call to call, and the
    // mispredicted exit costs more than the rounds it saves. The render reads
    // its curves through valuesInSegment, which does stop there.
    t = next;
  }
  return cacheSegmentValue(nodes, time, t);
}

namespace {

// Two Newton searches of valuesInSegment side by side in one register
// each: the time cubics, the time offsets U into the segments and the
// parameters T found so far. Element by element the operations round as the
// scalar ones of valueInSegment do.
using Pair = double __attribute__((vector_size(16)));
using PairMask = std::int64_t __attribute__((vector_size(16)));

struct NewtonPair {
  // An unused lane starts at a fixed point: slope 1, T 0 at U 0.
  Pair xa{0.0, 0.0}, xb{0.0, 0.0}, xc{1.0, 1.0}, u{0.0, 0.0}, t{0.0, 0.0};
};

inline Pair select(PairMask mask, Pair ifSet, Pair ifClear) {
  return std::bit_cast<Pair>((mask & std::bit_cast<PairMask>(ifSet)) |
                             (~mask & std::bit_cast<PairMask>(ifClear)));
}

// One round of two searches: the step valueInSegment takes (clamp
// included: below 0 gives 0, above 1 gives 1, anything else, a non-number
// too, stays), or the lane keeps T where the rounds of valueInSegment no
// longer change it (a slope too flat to divide by, where it stops, or a
// round that returns its own start, which T, never -0.0, then equals bit
// for bit). A lane that keeps T once keeps it in every later round, since
// each round depends on T alone. True when both lanes keep T.
inline bool newtonRound(NewtonPair& l) {
  const Pair t = l.t;
  const Pair t2 = t * t;
  const Pair t3 = t2 * t;
  const Pair d = 3.0 * l.xa * t2 + 2.0 * l.xb * t + l.xc;
  const Pair step = t - (l.xa * t3 + l.xb * t2 + l.xc * t - l.u) / d;
  const Pair zero{0.0, 0.0}, one{1.0, 1.0};
  const Pair next = select(step < zero, zero, select(one < step, one, step));
  const PairMask signBit{INT64_MIN, INT64_MIN};
  const Pair slope = std::bit_cast<Pair>(std::bit_cast<PairMask>(d) & ~signBit);
  const Pair flat{1e-8, 1e-8};
  const PairMask keep = (slope < flat) | (next == t);
  l.t = select(keep, t, next);
  return keep[0] != 0 && keep[1] != 0;
}

} // namespace

void CurveReader::valuesInSegment(const CurveRead* reads, int count, double time, double* values) {
  if (count < 0 || count > MaxBatch)
    throw std::out_of_range("Curve batch of " + std::to_string(count) + " curves");
  NewtonPair pairs[2];
  bool searching[MaxBatch] = {};
  for (int k = 0; k < count; ++k) {
    const CurveRead& read = reads[k];
    values[k] = 0.0;
    if (read.nodes.empty())
      continue;
    const CurveCursor& c = read.reader->m_c;
    const double u = time - c.segStart;
    if (read.reader->segmentEndValue(read.nodes, u, values[k]))
      continue;
    searching[k] = true;
    NewtonPair& p = pairs[k / 2];
    const int e = k % 2;
    p.xa[e] = c.xa;
    p.xb[e] = c.xb;
    p.xc[e] = c.xc;
    p.u[e] = u;
    p.t[e] = u / c.segWidth;
  }
  // The searches run side by side, so that their rounds, each waiting on
  // its own division, overlap; they end together once every lane keeps its
  // T, which leaves each lane's result as a search of its own would.
  for (int round = 0; round < NewtonRounds; ++round) {
    const bool kept0 = newtonRound(pairs[0]);
    const bool kept1 = newtonRound(pairs[1]);
    if (kept0 && kept1)
      break;
  }
  for (int k = 0; k < count; ++k)
    if (searching[k])
      values[k] = reads[k].reader->cacheSegmentValue(reads[k].nodes, time, pairs[k / 2].t[k % 2]);
}

bool CurveReader::advance(CurveNodes nodes, double time, double p) {
  const int last = lastIndex(nodes);
  do {
    ++m_c.segIndex;
    if (m_c.segIndex >= last) {
      m_c.segIndex = 0;
      if (!enterPeriodOf(nodes, time, p))
        return false;
    }
  } while (nodes[static_cast<std::size_t>(m_c.segIndex) + 1].x <=
           time - m_c.loopOffset + TimeTolerance);
  return true;
}

bool CurveReader::enterPeriodOf(CurveNodes nodes, double time, double p) {
  if (!addPeriod(p))
    return false;
  // The usual case: Time lies in the period just entered.
  if (!(nodes.back().x <= time - m_c.loopOffset + TimeTolerance))
    return true;
  // The advance would step through every segment of this period exactly when
  // no node after the first lies beyond the tolerance past Time.
  const double latest = latestNodeTime(nodes);
  const auto passed = [&](double offset) { return latest <= time - offset + TimeTolerance; };
  if (addPeriodsWhile(m_c.loopOffset, p, passed))
    return true;
  // The period is below the resolution of the offset, so no sum of periods
  // reaches Time: jump there by whole periods computed at once.
  const double gap = time - m_c.loopOffset + TimeTolerance - latest;
  if (gap > p)
    m_c.loopOffset = m_c.loopOffset + wholePeriodsBefore(gap, p);
  return false;
}

bool CurveReader::addPeriod(double p) {
  const double next = m_c.loopOffset + p;
  if (next == m_c.loopOffset)
    return false; // the period is below the resolution of the offset
  m_c.loopOffset = next;
  return true;
}

double CurveReader::wholePeriodsBefore(double gap, double p) {
  // fmod is exact, so this is a whole multiple of P even where Gap / P
  // overflows (a period of a denormal number of seconds); one period short,
  // so that rounding cannot carry the offset past Time.
  return gap - std::fmod(gap, p) - p;
}

double CurveReader::latestNodeTime(CurveNodes nodes) {
  double latest = nodes[1].x;
  for (std::size_t i = 2; i < nodes.size(); ++i)
    latest = std::max(latest, nodes[i].x);
  return latest;
}

double CurveReader::valueAt(CurveNodes nodes, double time) {
  if (nodes.empty())
    return 0.0;
  CurveCursor& c = m_c;
  const double u = time - c.segStart;
  if (time == c.lastTime && u + TimeTolerance < c.segWidth)
    return c.lastValue;
  if (c.parked && time == c.parkedTime)
    return c.parkedValue;
  const double p = m_period;
  // A period that is not positive (one node, nodes at one time, or nodes out
  // of order) and a time that is not finite would never end the advance.
  if (time < nodes.front().x || !(p > 0.0) || !std::isfinite(p) || !std::isfinite(time) ||
      nodes.size() < 2)
    return nodes.front().y;
  // A segment removed since the reader last moved: start over from node 0.
  if (c.segIndex > lastIndex(nodes) - 1)
    clear();
  if (time - c.segStart + TimeTolerance >= c.segWidth) {
    const bool placed = advance(nodes, time, p);
    selectSegment(nodes, c.segIndex);
    // Far out, the segment found may still look passed to the next read:
    // its start, node time plus loop offset, rounds at the offset's
    // magnitude, and can fall on or past Time (nodes at one time then each
    // look passed in turn). Two readers of one time (the two channels'
    // readers of a filter) must read the same value.
    if (!placed || time - c.segStart + TimeTolerance >= c.segWidth)
      return parkValue(nodes, time);
  }
  return valueInSegment(nodes, time);
}

double CurveReader::parkValue(CurveNodes nodes, double time) {
  m_c.parkedValue = valueInSegment(nodes, time);
  m_c.parkedTime = time;
  m_c.parked = true;
  return m_c.parkedValue;
}

double curveValueAt(const Curve& curve, double time) {
  CurveReader reader;
  reader.reset(curve.allNodes());
  return reader.valueAt(curve.allNodes(), time);
}

} // namespace quellora
