#pragma once
// The node-and-handle curve that every time-varying quantity follows: an
// ordered list of nodes joined by cubic Bezier segments, held at the first
// node's value before it and repeated with the curve's length after the last.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quellora {

class UndoManager;

// One point of a curve. Handles are offsets from the node, so moving a node
// moves its handles with it. Copied by value everywhere.
struct CurveNode {
  double x = 0.0;        // time, seconds
  double y = 0.0;        // value in the unit of the driven quantity
  double xIn = 0.0;      // incoming handle, time offset (kept <= 0)
  double yIn = 0.0;      // incoming handle, value offset
  double xOut = 0.0;     // outgoing handle, time offset (kept >= 0)
  double yOut = 0.0;     // outgoing handle, value offset
  bool smooth = false;   // both handles stay on one line through the node
  bool selected = false; // selected for editing
  std::int32_t mark = 0; // scratch of curve drawing and editing; never read here

  bool operator==(const CurveNode&) const = default;
};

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
  // Number of nodes whose Selected flag is set.
  int selCount() const;

  // In-place access to a stored node; valid until the list is changed by an
  // add, insert, delete or exchange. Throws std::out_of_range.
  CurveNode& nodes(int index);
  const CurveNode& nodes(int index) const;
  // Every node in order, for a CurveReader; valid as nodes(int) is.
  std::span<const CurveNode> allNodes() const { return m_nodes; }
  // The list that holds them, the same object for the curve's lifetime.
  const std::vector<CurveNode>& nodeList() const { return m_nodes; }

  // Deletes every node, last first, recording nothing.
  void clear();
  // Appends a copy (no sorting) and reports the add; returns its index.
  int addNode(const CurveNode& node);
  // Room for Count nodes in all, so that a reader adding that many does not
  // grow the node list step by step.
  void reserveNodes(int count);
  // Takes over Other's nodes without copying or reporting them; this curve
  // must be empty, Other is left empty.
  void takeNodesOf(Curve& other);
  // Inserts a copy before Index (0..Count) and reports the add.
  void insertNode(int index, const CurveNode& node);
  // Reports the delete, then removes the node.
  void deleteNode(int index);
  // Swaps two nodes and reports the exchange.
  void exchangeNodes(int i, int j);

  void selectNode(int index);
  void toggleSelected(int index);
  void selectAll();
  void deselectAll();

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

  std::vector<CurveNode> m_nodes;
  CurveNode m_changeBuffer;
};

} // namespace quellora
