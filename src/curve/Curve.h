// SPDX-License-Identifier: MIT
#pragma once
// The node-and-handle curve that every time-varying quantity follows: an
// ordered list of nodes joined by cubic Bezier segments, held at the first
// node's value before it and repeated with the curve's length after the last.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quellora {

class UndoManager;

// One point of a curve. Handles are offsets from the node, so moving a node
// moves its handles with it. Copied by value everywhere. What an editor
// shows of a node (selected or not) is its own state, kept by NodeId.
struct CurveNode {
  double x = 0.0;      // time, seconds
  double y = 0.0;      // value in the unit of the driven quantity
  double xIn = 0.0;    // incoming handle, time offset (kept <= 0)
  double yIn = 0.0;    // incoming handle, value offset
  double xOut = 0.0;   // outgoing handle, time offset (kept >= 0)
  double yOut = 0.0;   // outgoing handle, value offset
  bool smooth = false; // both handles stay on one line through the node

  bool operator==(const CurveNode&) const = default;
};

// A node's identity within its curve: it stays with the node through moves,
// changes and exchanges, and the history gives it back to a node it
// restores, so that state kept per node outside the curve (an editor's
// selection) follows the node through every edit, undo and redo. No two
// nodes a curve ever held share one; 0 names none.
using NodeId = std::uint64_t;

// Which part of a node an edit addresses.
enum class NodeSide : int { In = -1, Node = 0, Out = 1 };

class Curve {
public:
  // Node times closer than this count as equal when ordering and evaluating.
  static constexpr double TimeTolerance = 1e-8;

  Curve();
  // Releases the nodes without reporting anything to the undo manager.
  virtual ~Curve();
  Curve(const Curve&) = delete;
  Curve& operator=(const Curve&) = delete;

  std::string name = "default";
  std::int32_t color = 0;             // red in the low byte; negative: a system colour
  UndoManager* undoManager = nullptr; // where node changes go; not owned

  int count() const { return static_cast<int>(m_nodes.size()); }

  // In-place access to a stored node; valid until the list is changed by an
  // add, insert, delete or exchange. Throws std::out_of_range.
  CurveNode& nodes(int index);
  const CurveNode& nodes(int index) const;
  // Every node in order, for a CurveReader; valid as nodes(int) is.
  std::span<const CurveNode> allNodes() const { return m_nodes; }
  // The list that holds them, the same object for the curve's lifetime.
  const std::vector<CurveNode>& nodeList() const { return m_nodes; }
  // The identity of node Index. Throws std::out_of_range. Inline: the
  // painting asks it of every node.
  NodeId nodeId(int index) const {
    if (index < 0 || index >= count())
      checkIndex(index);
    return m_ids[static_cast<std::size_t>(index)];
  }
  // Tells this curve from any later one made at the same address, for state
  // kept apart from it; expires with the curve.
  std::weak_ptr<const void> identity() const { return m_identity; }

  // Deletes every node, last first, recording nothing.
  void clear();
  // Appends a copy (no sorting) and reports the add; returns its index.
  int addNode(const CurveNode& node);
  // Room for Count nodes in all, so that a reader adding that many does not
  // grow the node list step by step.
  void reserveNodes(int count);
  // Takes over Other's nodes without copying or reporting them; this curve
  // must be empty, Other is left empty. The nodes get new identities here.
  void takeNodesOf(Curve& other);
  // Inserts a copy before Index (0..Count) and reports the add.
  void insertNode(int index, const CurveNode& node);
  // The same for a node the history brings back, with the identity Id it
  // had (a new one when Id is 0 or one this curve never gave out).
  void restoreNode(int index, const CurveNode& node, NodeId id);
  // Reports the delete, then removes the node.
  void deleteNode(int index);
  // Swaps two nodes and reports the exchange.
  void exchangeNodes(int i, int j);

  // Insertion place for a node at Time: for distinct node times the index of
  // the first node later than Time.
  int indexAfter(double time) const;
  // Moves node Index to its place in time order by reported exchanges and
  // updates Index to where it ended.
  void reorderNode(int& index);
  // Moves the node (Node) or one of its handles. X, Y are a position when
  // Absolute, else a delta. Aspect is the time-axis scale over the value-axis
  // scale of the plot (pixels per second / pixels per unit). Not reported.
  void moveNodePart(int index, NodeSide part, double x, double y, bool absolute, bool keepLength,
                    double aspect);
  // Points XIn backward and XOut forward; for a smooth node puts both handles
  // on one line. Not reported.
  void alignHandles(int index);
  // The same for a node that is not in a curve.
  static void alignNodeHandles(CurveNode& n);
  // Bracket an in-place change of a node so that the undo manager records it;
  // a bracket that leaves the node as it was records nothing.
  void beginNodeChange(int index);
  void endNodeChange(int index);

private:
  void checkIndex(int index) const;
  void makeRoomForId();

  std::vector<CurveNode> m_nodes;
  std::vector<NodeId> m_ids; // beside m_nodes, one per node
  NodeId m_lastId = 0;
  std::shared_ptr<const int> m_identity = std::make_shared<const int>(0);
  CurveNode m_changeBuffer;
};

} // namespace quellora
