#include "curve/Curve.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <string>

#include "curve/LoopOffset.h"
#include "curve/Undo.h"

namespace quellora {

namespace {

constexpr double Pi = std::numbers::pi;
constexpr int NewtonRounds = 6;

} // namespace

Curve::Curve() {
  for (CurveCursor& c : m_cursors)
    clearCursor(c);
}

// The manager may already be gone when a curve is destroyed, and a destroyed
// curve records nothing anyway, so the nodes are simply released.
Curve::~Curve() = default;

void Curve::checkIndex(int index) const {
  if (index < 0 || index >= count())
    throw std::out_of_range("Node index out of range: " + std::to_string(index) + " (curve \"" +
                            name + "\" has " + std::to_string(count()) + " nodes)");
}

void Curve::checkCursor(int cursor) {
  if (cursor < 0 || cursor >= CursorCount)
    throw std::out_of_range("Evaluation cursor out of range: " + std::to_string(cursor));
}

CurveNode& Curve::nodes(int index) {
  checkIndex(index);
  return m_nodes[index];
}

const CurveNode& Curve::nodes(int index) const {
  checkIndex(index);
  return m_nodes[index];
}

void Curve::clear() {
  if (undoManager == nullptr) {
    m_nodes.clear();
    m_ids.clear();
    return;
  }
  const bool wasRecording = undoManager->recording;
  undoManager->recording = false;
  while (!m_nodes.empty())
    deleteNode(count() - 1);
  undoManager->recording = wasRecording;
}

int Curve::addNode(const CurveNode& node) {
  makeRoomForId();
  m_nodes.push_back(node);
  m_ids.push_back(++m_lastId);
  const int index = count() - 1;
  if (undoManager != nullptr)
    undoManager->recordAdd(*this, index);
  return index;
}

void Curve::reserveNodes(int count) {
  if (count > 0) {
    m_nodes.reserve(static_cast<std::size_t>(count));
    m_ids.reserve(static_cast<std::size_t>(count));
  }
}

void Curve::takeNodesOf(Curve& other) {
  if (!m_nodes.empty())
    throw std::logic_error("TakeNodesOf needs an empty curve");
  // Other's identities could equal ones this curve gave out before.
  std::vector<NodeId> ids(other.m_nodes.size());
  for (NodeId& id : ids)
    id = ++m_lastId;
  m_nodes.swap(other.m_nodes);
  m_ids.swap(ids);
  other.m_ids.clear();
}

void Curve::insertNode(int index, const CurveNode& node) {
  restoreNode(index, node, 0);
}

void Curve::restoreNode(int index, const CurveNode& node, NodeId id) {
  if (index != count())
    checkIndex(index);
  if (id == 0 || id > m_lastId)
    id = ++m_lastId;
  makeRoomForId();
  m_nodes.insert(m_nodes.begin() + index, node);
  m_ids.insert(m_ids.begin() + index, id);
  if (undoManager != nullptr)
    undoManager->recordAdd(*this, index);
}

void Curve::makeRoomForId() {
  // Before the node goes in, so that its identity cannot fail to follow it.
  if (m_ids.size() == m_ids.capacity())
    m_ids.reserve(std::max<std::size_t>(16, 2 * m_ids.capacity()));
}

void Curve::deleteNode(int index) {
  checkIndex(index);
  if (undoManager != nullptr)
    undoManager->recordDelete(*this, index);
  m_nodes.erase(m_nodes.begin() + index);
  m_ids.erase(m_ids.begin() + index);
}

void Curve::exchangeNodes(int i, int j) {
  checkIndex(i);
  checkIndex(j);
  std::swap(m_nodes[i], m_nodes[j]);
  std::swap(m_ids[i], m_ids[j]);
  if (undoManager != nullptr)
    undoManager->recordExchange(*this, i, j);
}

int Curve::indexAfter(double time) const {
  if (count() <= 0)
    return 0;
  int lo = 0;
  int hi = count() - 1;
  int mid = 0;
  double v = 0.0;
  do {
    mid = (lo + hi) / 2;
    v = m_nodes[mid].x;
    if (time > v)
      lo = mid + 1;
    else
      hi = mid - 1;
  } while (v != time && hi >= lo);
  // A node at exactly Time: the place is after it.
  return v == time ? mid + 1 : lo;
}

void Curve::reorderNode(int& index) {
  if (count() < 2)
    return;
  checkIndex(index);
  const double x = m_nodes[index].x;
  while (index >= 1 && m_nodes[index - 1].x - TimeTolerance > x) {
    exchangeNodes(index, index - 1);
    --index;
  }
  while (index <= count() - 2 && m_nodes[index + 1].x + TimeTolerance < x) {
    exchangeNodes(index, index + 1);
    ++index;
  }
}

namespace {

double handleLength(double dx, double dy, double aspect) {
  return std::sqrt(dx * aspect * (dx * aspect) + dy * dy);
}

// Scales (NX, NY) to length L on screen; a zero vector or a zero length
// leaves a vertical handle of length L.
void keepHandleLength(double& nx, double& ny, double l, double aspect) {
  const double m = handleLength(nx, ny, aspect);
  if (l != 0.0 && m != 0.0) {
    nx = nx * (l / m);
    ny = ny * (l / m);
  } else {
    nx = 0.0;
    ny = l;
  }
}

} // namespace

void Curve::moveNodePart(int index, NodeSide part, double x, double y, bool absolute,
                         bool keepLength, double aspect) {
  CurveNode& n = nodes(index);
  // An aspect of 0 (or worse) would divide the other handle by zero.
  const double a = (aspect > 0.0 && std::isfinite(aspect)) ? aspect : 1.0;

  double nx = 0.0;
  double ny = 0.0;
  if (absolute) {
    nx = part == NodeSide::Node ? x : x - n.x;
    ny = part == NodeSide::Node ? y : y - n.y;
  } else if (part == NodeSide::Node) {
    nx = n.x + x;
    ny = n.y + y;
  } else if (part == NodeSide::In) {
    nx = n.xIn + x;
    ny = n.yIn + y;
  } else {
    nx = n.xOut + x;
    ny = n.yOut + y;
  }

  switch (part) {
  case NodeSide::Node:
    n.x = nx;
    n.y = ny;
    return;
  case NodeSide::In: {
    const double l = keepLength ? handleLength(n.xIn, n.yIn, a) : 0.0;
    if (nx > 0.0)
      nx = 0.0; // an incoming handle never points forward in time
    if (keepLength)
      keepHandleLength(nx, ny, l, a);
    n.xIn = nx;
    n.yIn = ny;
    if (n.smooth) {
      // The outgoing handle turns to the opposite direction, keeping its length.
      const double theta = (nx == 0.0 && ny == 0.0) ? 0.0 : std::atan2(ny, nx * a) + Pi;
      const double lo = handleLength(n.xOut, n.yOut, a);
      n.xOut = std::cos(theta) * lo / a;
      n.yOut = std::sin(theta) * lo;
      if (n.xOut < 0.0)
        n.xOut = 0.0;
    }
    return;
  }
  case NodeSide::Out: {
    const double l = keepLength ? handleLength(n.xOut, n.yOut, a) : 0.0;
    if (nx < 0.0)
      nx = 0.0;
    if (keepLength)
      keepHandleLength(nx, ny, l, a);
    n.xOut = nx;
    n.yOut = ny;
    if (n.smooth) {
      const double theta = (nx == 0.0 && ny == 0.0) ? Pi : std::atan2(ny, nx * a) + Pi;
      const double li = handleLength(n.xIn, n.yIn, a);
      n.xIn = std::cos(theta) * li / a;
      n.yIn = std::sin(theta) * li;
      if (n.xIn > 0.0)
        n.xIn = 0.0;
    }
    return;
  }
  }
  throw std::out_of_range("Node side out of range: " + std::to_string(static_cast<int>(part)));
}

void Curve::alignHandles(int index) {
  alignNodeHandles(nodes(index));
}

void Curve::alignNodeHandles(CurveNode& n) {
  if (n.xOut < 0.0)
    n.xOut = -n.xOut;
  if (n.xIn > 0.0)
    n.xIn = -n.xIn;
  if (!n.smooth)
    return;

  double aIn = std::atan2(n.yIn, n.xIn);
  double aOut = std::atan2(n.yOut, n.xOut);
  const double lenIn = std::sqrt(n.xIn * n.xIn + n.yIn * n.yIn);
  const double lenOut = std::sqrt(n.xOut * n.xOut + n.yOut * n.yOut);
  // A missing handle does not take part in the mean direction.
  int present = 2;
  if (lenIn == 0.0) {
    aIn = 0.0;
    --present;
  }
  if (lenOut == 0.0) {
    aOut = Pi;
    --present;
  }
  if (present <= 0)
    present = 1;
  // Bisector of the incoming direction and the one opposite the outgoing.
  double a = (aIn + aOut + Pi) / present;
  if (aIn < aOut)
    a = a + Pi;
  if (std::cos(a) > 0.001)
    a = a + Pi; // the incoming handle must point backward in time
  n.xIn = std::cos(a) * lenIn;
  n.yIn = std::sin(a) * lenIn;
  n.xOut = std::cos(a + Pi) * lenOut;
  n.yOut = std::sin(a + Pi) * lenOut;
}

void Curve::beginNodeChange(int index) {
  const CurveNode& n = nodes(index);
  if (undoManager != nullptr)
    m_changeBuffer = n;
}

void Curve::endNodeChange(int index) {
  checkIndex(index);
  // A change that left the node as it was is no change: a right-button pan
  // that holds a node keeps it in place, and must not make an undo step.
  if (undoManager != nullptr && !(m_changeBuffer == nodes(index)))
    undoManager->recordModify(*this, index, m_changeBuffer);
}

void Curve::clearCursor(CurveCursor& c) {
  c.segIndex = -1;
  c.segStart = -1.0;
  c.segWidth = 0.0;
  c.segRise = 0.0;
  c.loopOffset = 0.0;
  c.lastTime = Pi; // no cached value can match
  c.parked = false;
}

void Curve::resetCursor(int cursor) {
  checkCursor(cursor);
  clearCursor(m_cursors[cursor]);
  const double p = m_nodes.empty() ? 0.0 : m_nodes.back().x - m_nodes.front().x;
  m_period.store(p, std::memory_order_relaxed);
}

const CurveCursor& Curve::cursorState(int cursor) const {
  checkCursor(cursor);
  return m_cursors[cursor];
}

void Curve::selectSegment(int cursor, int segment) {
  checkCursor(cursor);
  if (segment < 0 || segment >= count() - 1)
    return;
  CurveCursor& c = m_cursors[cursor];
  const CurveNode& n = m_nodes[segment];
  const CurveNode& m = m_nodes[segment + 1];
  c.lastTime = Pi;
  c.parked = false;
  c.segIndex = segment;
  c.segStart = n.x + c.loopOffset;
  const double w = m.x - n.x;
  const double h = m.y - n.y;
  c.segWidth = w;
  c.segRise = h;

  // Handles longer in time than the segment are shortened to its width in
  // the same direction. These working copies stay local: the other cursor
  // may be evaluating the same nodes on another thread.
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

bool Curve::segmentEndValue(const CurveCursor& c, double u, double& value) const {
  const int last = count() - 1;
  // A time that is not a number counts as before the segment, so a cursor
  // that has not selected one yet never reaches the cubic.
  if (!(u > 0.0)) {
    value = m_nodes[std::clamp(c.segIndex, 0, last)].y;
    return true;
  }
  if (u >= c.segWidth || c.segIndex >= last) {
    value = m_nodes[std::clamp(c.segIndex + 1, 0, last)].y;
    return true;
  }
  return false;
}

double Curve::cacheSegmentValue(CurveCursor& c, double time, double t) const {
  const double t2 = t * t;
  const double t3 = t2 * t;
  c.lastTime = time;
  c.lastValue = m_nodes[c.segIndex].y + c.ya * t3 + c.yb * t2 + c.yc * t;
  return c.lastValue;
}

double Curve::valueInSegment(int cursor, double time) {
  checkCursor(cursor);
  if (m_nodes.empty())
    return 0.0;
  CurveCursor& c = m_cursors[cursor];
  const double u = time - c.segStart;
  double value = 0.0;
  if (segmentEndValue(c, u, value))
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
  return cacheSegmentValue(c, time, t);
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

void Curve::valuesInSegment(Curve* const* curves, int count, int cursor, double time,
                            double* values) {
  checkCursor(cursor);
  if (count < 0 || count > MaxBatch)
    throw std::out_of_range("Curve batch of " + std::to_string(count) + " curves");
  NewtonPair pairs[2];
  bool searching[MaxBatch] = {};
  for (int k = 0; k < count; ++k) {
    Curve& curve = *curves[k];
    values[k] = 0.0;
    if (curve.m_nodes.empty())
      continue;
    const CurveCursor& c = curve.m_cursors[cursor];
    const double u = time - c.segStart;
    if (curve.segmentEndValue(c, u, values[k]))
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
      values[k] =
          curves[k]->cacheSegmentValue(curves[k]->m_cursors[cursor], time, pairs[k / 2].t[k % 2]);
}

bool Curve::advanceCursor(CurveCursor& c, double time, double p) const {
  const int last = count() - 1;
  do {
    ++c.segIndex;
    if (c.segIndex >= last) {
      c.segIndex = 0;
      if (!enterPeriodOf(c, time, p))
        return false;
    }
  } while (m_nodes[c.segIndex + 1].x <= time - c.loopOffset + TimeTolerance);
  return true;
}

bool Curve::enterPeriodOf(CurveCursor& c, double time, double p) const {
  if (!addPeriod(c, p))
    return false;
  // The usual case: Time lies in the period just entered.
  if (!(m_nodes.back().x <= time - c.loopOffset + TimeTolerance))
    return true;
  // The advance would step through every segment of this period exactly when
  // no node after the first lies beyond the tolerance past Time.
  const double latest = latestNodeTime();
  const auto passed = [&](double offset) { return latest <= time - offset + TimeTolerance; };
  if (addPeriodsWhile(c.loopOffset, p, passed))
    return true;
  // The period is below the resolution of the offset, so no sum of periods
  // reaches Time: jump there by whole periods computed at once.
  const double gap = time - c.loopOffset + TimeTolerance - latest;
  if (gap > p)
    c.loopOffset = c.loopOffset + wholePeriodsBefore(gap, p);
  return false;
}

bool Curve::addPeriod(CurveCursor& c, double p) {
  const double next = c.loopOffset + p;
  if (next == c.loopOffset)
    return false; // the period is below the resolution of the offset
  c.loopOffset = next;
  return true;
}

double Curve::wholePeriodsBefore(double gap, double p) {
  // fmod is exact, so this is a whole multiple of P even where Gap / P
  // overflows (a period of a denormal number of seconds); one period short,
  // so that rounding cannot carry the offset past Time.
  return gap - std::fmod(gap, p) - p;
}

double Curve::latestNodeTime() const {
  double latest = m_nodes[1].x;
  for (std::size_t i = 2; i < m_nodes.size(); ++i)
    latest = std::max(latest, m_nodes[i].x);
  return latest;
}

double Curve::valueAt(int cursor, double time) {
  checkCursor(cursor);
  if (m_nodes.empty())
    return 0.0;
  CurveCursor& c = m_cursors[cursor];
  const double u = time - c.segStart;
  if (time == c.lastTime && u + TimeTolerance < c.segWidth)
    return c.lastValue;
  if (c.parked && time == c.parkedTime)
    return c.parkedValue;
  const double p = period();
  // A period that is not positive (one node, nodes at one time, or nodes out
  // of order) and a time that is not finite would never end the advance.
  if (time < m_nodes.front().x || !(p > 0.0) || !std::isfinite(p) || !std::isfinite(time) ||
      count() < 2)
    return m_nodes.front().y;
  // A segment removed since the cursor last moved: start over from node 0.
  if (c.segIndex > count() - 2)
    clearCursor(c);
  if (time - c.segStart + TimeTolerance >= c.segWidth) {
    const bool placed = advanceCursor(c, time, p);
    selectSegment(cursor, c.segIndex);
    // Far out, the segment found may still look passed to the next read:
    // its start, node time plus loop offset, rounds at the offset's
    // magnitude, and can fall on or past Time (nodes at one time then each
    // look passed in turn). Two readers of one time (the left and right copy
    // of a filter) must read the same value.
    if (!placed || time - c.segStart + TimeTolerance >= c.segWidth)
      return parkValue(cursor, time);
  }
  return valueInSegment(cursor, time);
}

double Curve::parkValue(int cursor, double time) {
  CurveCursor& c = m_cursors[cursor];
  c.parkedValue = valueInSegment(cursor, time);
  c.parkedTime = time;
  c.parked = true;
  return c.parkedValue;
}

} // namespace quellora
