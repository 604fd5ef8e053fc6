// SPDX-License-Identifier: MIT
#include "curve/Curve.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include "curve/Undo.h"

namespace quellora {

namespace {

constexpr double Pi = std::numbers::pi;

} // namespace

Curve::Curve() = default;

// The manager may already be gone when a curve is destroyed, and a destroyed
// curve records nothing anyway, so the nodes are simply released.
Curve::~Curve() = default;

void Curve::checkIndex(int index) const {
  if (index < 0 || index >= count())
    throw std::out_of_range("Node index out of range: " + std::to_string(index) + " (curve \"" +
                            name + "\" has " + std::to_string(count()) + " nodes)");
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

} // namespace quellora
