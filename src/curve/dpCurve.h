#pragma once
// The node-and-handle curve that every time-varying quantity follows: an
// ordered list of nodes joined by cubic Bezier segments, held at the first
// node's value before it and repeated with the curve's length after the last.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace quellora {

class TdUndoManager;

// One point of a curve. Handles are offsets from the node, so moving a node
// moves its handles with it. Copied by value everywhere.
struct TdCurveNode {
  double X = 0.0;        // time, seconds
  double Y = 0.0;        // value in the unit of the driven quantity
  double XIn = 0.0;      // incoming handle, time offset (kept <= 0)
  double YIn = 0.0;      // incoming handle, value offset
  double XOut = 0.0;     // outgoing handle, time offset (kept >= 0)
  double YOut = 0.0;     // outgoing handle, value offset
  bool Smooth = false;   // both handles stay on one line through the node
  bool Selected = false; // selected for editing
  std::int32_t Mark = 0; // scratch of curve drawing and editing; never read here

  bool operator==(const TdCurveNode&) const = default;
};

// Which part of a node an edit addresses.
enum class TdNodeSide : int { ns_In = -1, ns_Node = 0, ns_Out = 1 };

// State of one evaluation cursor. Each cursor is used by one thread only.
struct TdCurveCursor {
  int SegIndex = -1;                   // node starting the current segment; -1 after a reset
  double SegStart = -1.0;              // start time of the segment, loop offset included
  double SegWidth = 0.0;               // time width of the segment
  double SegRise = 0.0;                // value rise of the segment
  double XA = 0.0, XB = 0.0, XC = 0.0; // cubic of the time coordinate
  double YA = 0.0, YB = 0.0, YC = 0.0; // cubic of the value coordinate
  double LoopOffset = 0.0;             // whole multiple of Period added to node times
  double LastTime = 0.0;               // time of the cached value
  double LastValue = 0.0;              // the cached value
  // Where Time is too far out for the loop offset to place it on a segment
  // that a next read would find holding it, the first value found there, so
  // that every later read at that very time gives it again instead of
  // stepping on through the segments.
  bool Parked = false;
  double ParkedTime = 0.0;
  double ParkedValue = 0.0;
};

class TdCurve {
public:
  static constexpr int CursorCount = 2; // 0: window thread, 1: playback
  // Node times closer than this count as equal when ordering and evaluating.
  static constexpr double TimeTolerance = 1e-8;

  TdCurve();
  // Releases the nodes without reporting anything to the undo manager.
  virtual ~TdCurve();
  TdCurve(const TdCurve&) = delete;
  TdCurve& operator=(const TdCurve&) = delete;

  std::string Name = "default";
  std::int32_t Color = 0;               // red in the low byte; negative: a system colour
  TdUndoManager* UndoManager = nullptr; // where node changes go; not owned

  int Count() const { return static_cast<int>(FNodes.size()); }
  // Number of nodes whose Selected flag is set.
  int SelCount() const;
  // Last node's time minus the first node's, as taken by the last ResetCursor.
  double Period() const { return FPeriod.load(std::memory_order_relaxed); }

  // In-place access to a stored node; valid until the list is changed by an
  // add, insert, delete or exchange. Throws std::out_of_range.
  TdCurveNode& Nodes(int Index);
  const TdCurveNode& Nodes(int Index) const;

  // Deletes every node, last first, recording nothing.
  void Clear();
  // Appends a copy (no sorting) and reports the add; returns its index.
  int AddNode(const TdCurveNode& Node);
  // Room for Count nodes in all, so that a reader adding that many does not
  // grow the node list step by step.
  void ReserveNodes(int Count);
  // Takes over Other's nodes without copying or reporting them; this curve
  // must be empty, Other is left empty.
  void TakeNodesOf(TdCurve& Other);
  // Inserts a copy before Index (0..Count) and reports the add.
  void InsertNode(int Index, const TdCurveNode& Node);
  // Reports the delete, then removes the node.
  void DeleteNode(int Index);
  // Swaps two nodes and reports the exchange.
  void ExchangeNodes(int I, int J);

  void SelectNode(int Index);
  void ToggleSelected(int Index);
  void SelectAll();
  void DeselectAll();

  // Insertion place for a node at Time: for distinct node times the index of
  // the first node later than Time.
  int IndexAfter(double Time) const;
  // Moves node Index to its place in time order by reported exchanges and
  // updates Index to where it ended.
  void ReorderNode(int& Index);
  // Moves the node (ns_Node) or one of its handles. X, Y are a position when
  // Absolute, else a delta. Aspect is the time-axis scale over the value-axis
  // scale of the plot (pixels per second / pixels per unit). Not reported.
  void MoveNodePart(int Index, TdNodeSide Part, double X, double Y, bool Absolute, bool KeepLength,
                    double Aspect);
  // Points XIn backward and XOut forward; for a smooth node puts both handles
  // on one line. Not reported.
  void AlignHandles(int Index);
  // The same for a node that is not in a curve.
  static void AlignNodeHandles(TdCurveNode& N);
  // Bracket an in-place change of a node so that the undo manager records it;
  // a bracket that leaves the node as it was records nothing.
  void BeginNodeChange(int Index);
  void EndNodeChange(int Index);

  // Starts a new sweep on a cursor and takes Period from the present nodes.
  void ResetCursor(int Cursor);
  // Prepares the cursor for the segment from node Segment to Segment + 1;
  // ignored unless 0 <= Segment < Count - 1.
  void SelectSegment(int Cursor, int Segment);
  // Value at Time inside the cursor's current segment, clamped to its ends.
  double ValueInSegment(int Cursor, double Time);
  // ValueInSegment of each of Count (at most MaxBatch) curves at
  // one Time through one cursor, into Values: the same values and cursor
  // states as one call per curve, found faster.
  static constexpr int MaxBatch = 3;
  static void ValuesInSegment(TdCurve* const* Curves, int Count, int Cursor, double Time,
                              double* Values);
  // Value of the curve at Time; the cursor only moves forward, so a caller
  // starting a new sweep resets it first. 0 on a curve without nodes.
  double ValueAt(int Cursor, double Time);
  const TdCurveCursor& CursorState(int Cursor) const;

private:
  void CheckIndex(int Index) const;
  static void CheckCursor(int Cursor);
  static void ClearCursor(TdCurveCursor& C);
  // The value at offset U of the cursor's segment when U lies at or past
  // one of its ends (or the segment is missing): no search is needed.
  bool SegmentEndValue(const TdCurveCursor& C, double U, double& Value) const;
  // The value at parameter T of the cursor's segment, cached for Time.
  double CacheSegmentValue(TdCurveCursor& C, double Time, double T) const;
  // False when the cursor could not be placed at Time (see EnterPeriodOf).
  bool AdvanceCursor(TdCurveCursor& C, double Time, double P) const;
  // The value at Time on the segment selected, kept for every later read at
  // that very time.
  double ParkValue(int Cursor, double Time);
  // Wraps the cursor into the next period and past every further period
  // that ends before Time, summing the periods one by one as a sweep through
  // them would. False when the period is below the resolution of the loop
  // offset; the cursor then stays at node 0 of the period nearest Time.
  bool EnterPeriodOf(TdCurveCursor& C, double Time, double P) const;
  static bool AddPeriod(TdCurveCursor& C, double P);
  static double WholePeriodsBefore(double Gap, double P);
  double LatestNodeTime() const;

  std::vector<TdCurveNode> FNodes;
  TdCurveCursor FCursors[CursorCount];
  // Written by ResetCursor on either thread, read by both cursors.
  std::atomic<double> FPeriod{0.0};
  TdCurveNode FChangeBuffer;
};

} // namespace quellora
