// Node list, node identities and editing operations of Curve, and the
// selection that follows the nodes.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <ostream>
#include <stdexcept>
#include <string>

#include "curve/Curve.h"
#include "curve/CurveSelection.h"
#include "curve/Undo.h"
#include "curve_helpers.h"

namespace quellora {

namespace {

TEST(Curve, StartsEmptyNamedDefault) {
  const Curve c;
  EXPECT_EQ(c.name, "default");
  EXPECT_EQ(c.color, 0);
  EXPECT_EQ(c.count(), 0);
  EXPECT_EQ(CurveSelection(c).count(), 0);
  // With no manager attached a curve can still be edited; the tests that look at the history
  // attach one first.
  EXPECT_EQ(c.undoManager, nullptr);
}

// The selection follows nodes rather than positions. Node 5 is selected at index 1, moves to 2
// when 9 is inserted in front, and is joined by the appended copy at 3. Deleting index 1 shifts
// the pair to 1 and 2, and deleting a selected node drops it from the count.
TEST(Curve, AddAndInsertKeepOrderOfCallsAndCountSelection) {
  Curve c;
  CurveSelection selection(c);
  EXPECT_EQ(c.addNode(node(3, 0)), 0);
  EXPECT_EQ(c.addNode(node(5, 1)), 1); // appended, not sorted
  selection.select(1);
  c.insertNode(0, node(9, 2));
  // An index equal to the count is valid for insertion and appends; one more than that is
  // rejected, as the InsertPastEnd case below checks.
  c.insertNode(c.count(), node(5, 1));
  selection.select(3);
  EXPECT_EQ(timesOf(c), (std::vector<double>{9, 3, 5, 5}));
  EXPECT_EQ(selection.count(), 2);

  c.deleteNode(1);
  EXPECT_EQ(timesOf(c), (std::vector<double>{9, 5, 5}));
  EXPECT_EQ(selection.indices(), (std::vector<int>{1, 2}));
  c.deleteNode(2);
  EXPECT_EQ(selection.count(), 1);
}

TEST(Curve, NodesGivesInPlaceAccess) {
  Curve c;
  addPoints(c, {{0, 0}, {1, 1}});
  const NodeId id = c.nodeId(1);
  // The non-const accessor returns a reference, so this writes straight into the curve's list, and
  // the identity does not depend on the coordinates.
  c.nodes(1).y = 7;
  EXPECT_EQ(c.nodes(1).y, 7);
  EXPECT_EQ(c.nodeId(1), id); // a changed node is the same node
}

TEST(Curve, SelectionOperationsKeepSelCount) {
  Curve c;
  addPoints(c, {{0, 0}, {1, 0}, {2, 0}});
  CurveSelection selection(c);
  selection.select(1);
  // Selecting a node that is already selected must not count it twice.
  selection.select(1);
  EXPECT_EQ(selection.count(), 1);
  selection.toggle(2);
  EXPECT_EQ(selection.count(), 2);
  selection.toggle(1);
  EXPECT_EQ(selection.count(), 1);
  EXPECT_TRUE(selection.isSelected(2));
  selection.selectAll();
  EXPECT_EQ(selection.count(), 3);
  selection.clear();
  EXPECT_EQ(selection.count(), 0);
  selection.selectAll();
  // The selection object outlives the nodes it referred to, so it has to report none once the
  // curve is emptied.
  c.clear();
  EXPECT_EQ(selection.count(), 0);
  EXPECT_EQ(c.count(), 0);
}

TEST(Curve, ExchangeSwapsWholeNodes) {
  Curve c;
  addPoints(c, {{0, 10}, {1, 11}, {2, 12}});
  c.exchangeNodes(0, 2);
  EXPECT_EQ(timesOf(c), (std::vector<double>{2, 1, 0}));
  // The value 12 arrives together with time 2. The exchange leaves the times descending, since it
  // does no sorting of its own.
  EXPECT_EQ(c.nodes(0).y, 12);
}

// Every indexed operation with an index outside the list throws, names the
// index, and leaves the nodes and the history as they were.
struct BadIndexCase {
  const char* name;
  std::function<void(Curve&)> call;
  // Searched for as a substring of the exception's message.
  std::string index;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the type
// it prints.
void PrintTo(const BadIndexCase& testCase, std::ostream* out) {
  *out << testCase.name;
}

class CurveBadIndex : public ::testing::TestWithParam<BadIndexCase> {};

TEST_P(CurveBadIndex, ThrowsNamingTheIndexAndChangesNothing) {
  UndoManager undo;
  Curve c;
  c.undoManager = &undo;
  c.addNode(node(0, 0, -0.1, 0, 0.1, 1));
  c.addNode(node(1, 1));
  c.addNode(node(2, 4));
  undo.endStep();
  const std::vector<CurveNode> before = nodesOf(c);
  // Taken after the setup's step is closed, so a difference later can only come from the failing
  // call.
  const std::string dumpBefore = undo.dumpText();

  try {
    GetParam().call(c);
    // FAIL returns from the test instead of throwing, so the handler below sees only what the
    // curve throws. An exception of another type escapes it and fails the test as well.
    FAIL() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().index), std::string::npos) << e.what();
  }
  EXPECT_EQ(nodesOf(c), before);
  EXPECT_EQ(undo.dumpText(), dumpBefore);
  // The position must still stand behind the last record, with nothing left to redo.
  EXPECT_EQ(undo.position(), static_cast<int>(undo.records().size()));
}

// The curve has three nodes, so 0 to 2 are valid, and 3 only for an insertion. Where a call takes
// two indices, one is valid, so each has to be checked on its own. The case names become part of
// the test names and must be unique.
INSTANTIATE_TEST_SUITE_P(
    AllIndexedOperations, CurveBadIndex,
    ::testing::Values(
        BadIndexCase{"Nodes", [](Curve& c) { c.nodes(3).y = 1; }, "3"},
        BadIndexCase{"NodesConst", [](Curve& c) { static_cast<const Curve&>(c).nodes(-1); }, "-1"},
        BadIndexCase{"InsertPastEnd", [](Curve& c) { c.insertNode(4, node(9, 9)); }, "4"},
        BadIndexCase{"InsertNegative", [](Curve& c) { c.insertNode(-2, node(9, 9)); }, "-2"},
        BadIndexCase{"Delete", [](Curve& c) { c.deleteNode(3); }, "3"},
        BadIndexCase{"ExchangeFirst", [](Curve& c) { c.exchangeNodes(-1, 0); }, "-1"},
        BadIndexCase{"ExchangeSecond", [](Curve& c) { c.exchangeNodes(0, 7); }, "7"},
        BadIndexCase{"Select", [](Curve& c) { CurveSelection(c).select(5); }, "5"},
        BadIndexCase{"Toggle", [](Curve& c) { CurveSelection(c).toggle(6); }, "6"},
        BadIndexCase{"IsSelected", [](Curve& c) { CurveSelection(c).isSelected(-1); }, "-1"},
        BadIndexCase{"NodeId", [](Curve& c) { c.nodeId(3); }, "3"},
        BadIndexCase{"Restore", [](Curve& c) { c.restoreNode(5, node(9, 9), 1); }, "5"},
        BadIndexCase{"Reorder",
                     [](Curve& c) {
                       // reorderNode takes its index by reference and updates it, so a literal
                       // cannot be passed.
                       int i = 8;
                       c.reorderNode(i);
                     },
                     "8"},
        BadIndexCase{"MovePart",
                     [](Curve& c) { c.moveNodePart(11, NodeSide::Node, 1, 1, false, false, 1); },
                     "11"},
        BadIndexCase{"Align", [](Curve& c) { c.alignHandles(12); }, "12"},
        BadIndexCase{"BeginChange", [](Curve& c) { c.beginNodeChange(13); }, "13"},
        BadIndexCase{"EndChange",
                     [](Curve& c) {
                       // Opened on a valid index, so that the 14 in the message can only come from
                       // the closing call.
                       c.beginNodeChange(0);
                       c.nodes(0).y = 0; // unchanged value: nothing to undo
                       c.endNodeChange(14);
                     },
                     "14"}),
    [](const auto& info) { return std::string(info.param.name); });

struct IndexAfterCase {
  double time;
  int expected;
};

void PrintTo(const IndexAfterCase& testCase, std::ostream* out) {
  *out << "time " << testCase.time << " -> " << testCase.expected;
}

class CurveIndexAfter : public ::testing::TestWithParam<IndexAfterCase> {};

// The result equals the number of nodes at or before the time: 1.5 gives 1, while 2 gives 2,
// behind the node already there. A node inserted at that index keeps the list in time order.
TEST_P(CurveIndexAfter, FindsInsertionPlaceAfterEqualTimes) {
  Curve c;
  addPoints(c, {{1, 0}, {2, 0}, {3, 0}});
  EXPECT_EQ(c.indexAfter(GetParam().time), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(NodesAtOneTwoThree, CurveIndexAfter,
                         ::testing::Values(IndexAfterCase{0.5, 0}, IndexAfterCase{1, 1},
                                           IndexAfterCase{1.5, 1}, IndexAfterCase{2, 2},
                                           IndexAfterCase{2.5, 2}, IndexAfterCase{3, 3},
                                           IndexAfterCase{9, 3}, IndexAfterCase{-4, 0}));

TEST(Curve, IndexAfterOnEmptyCurveIsZero) {
  const Curve c;
  // Zero is also the one index at which an empty curve accepts an insertion.
  EXPECT_EQ(c.indexAfter(1.0), 0);
}

TEST(Curve, ReorderMovesFirstNodeBehindLastByReportedExchanges) {
  UndoManager undo;
  Curve c;
  c.undoManager = &undo;
  addPoints(c, {{1, 10}, {2, 20}, {3, 30}, {4, 40}});
  undo.endStep();
  const std::size_t before = undo.records().size();

  // Writing through the reference leaves no record of its own, so the three exchanges are all that
  // is added.
  c.nodes(0).x = 5;
  int i = 0;
  c.reorderNode(i);
  EXPECT_EQ(i, 3);
  EXPECT_EQ(timesOf(c), (std::vector<double>{2, 3, 4, 5}));
  EXPECT_EQ(c.nodes(3).y, 10);
  ASSERT_EQ(undo.records().size(), before + 3);
  // Times 5, 2, 3, 4 are put in order by swapping neighbours: 0 with 1, 1 with 2, then 2 with 3.
  // The moved node's index goes from 0 to 3 along the way.
  for (int step = 0; step < 3; ++step) {
    const UndoRecord& r = undo.records()[before + step];
    EXPECT_EQ(r.kind, UndoKind::Exch);
    EXPECT_EQ(r.index, step);
    EXPECT_EQ(r.otherIndex, step + 1);
  }
}

TEST(Curve, ReorderMovesBackwardAndToleratesTinyOverlap) {
  Curve c;
  addPoints(c, {{1, 0}, {2, 0}, {3, 0}});
  c.nodes(2).x = 2 - 1e-9; // within tolerance of its predecessor: stays
  int i = 2;
  c.reorderNode(i);
  EXPECT_EQ(i, 2);
  // Now clearly out of order, the node passes both 2 and 1 and ends at index 0.
  c.nodes(2).x = 0.5;
  c.reorderNode(i);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(timesOf(c), (std::vector<double>{0.5, 1, 2}));
}

TEST(Curve, ReorderOfFewerThanTwoNodesDoesNothing) {
  Curve c;
  int i = 3;
  c.reorderNode(i); // no nodes: nothing to order
  // The early return comes before the index check: with three nodes an index outside the list
  // throws instead.
  EXPECT_EQ(i, 3);
  addPoints(c, {{1, 0}});
  i = 0;
  c.reorderNode(i);
  EXPECT_EQ(i, 0);
}

TEST(Curve, MoveNodeAbsoluteAndByDelta) {
  Curve c;
  c.addNode(node(1, 2, -0.5, 1, 0.5, -1));
  c.moveNodePart(0, NodeSide::Node, 3, 4, true, false, 1);
  EXPECT_EQ(c.nodes(0), node(3, 4, -0.5, 1, 0.5, -1));
  // The first flag chooses between a position and a delta, here 3 + 0.25 and 4 - 1. Keeping the
  // length and the aspect concern handles only, and handles are offsets from the node, so they
  // stay unchanged.
  c.moveNodePart(0, NodeSide::Node, 0.25, -1, false, true, 7);
  EXPECT_EQ(c.nodes(0), node(3.25, 3, -0.5, 1, 0.5, -1));
}

TEST(Curve, IncomingHandleNeverPointsForward) {
  Curve c;
  c.addNode(node(5, 0, -1, 0, 1, 0));
  // A position right of the node as the incoming handle's end.
  c.moveNodePart(0, NodeSide::In, 6, 1, true, false, 2);
  // Time 6 less the node's 5 would be an offset of +1, which is clamped to 0; the value offset is
  // kept.
  EXPECT_EQ(c.nodes(0).xIn, 0.0);
  EXPECT_EQ(c.nodes(0).yIn, 1.0);
  // Outgoing handle dragged backward stops at zero time offset.
  c.moveNodePart(0, NodeSide::Out, -3, 0.5, false, false, 2);
  // The offset 1 - 3 = -2 is clamped to 0.
  EXPECT_EQ(c.nodes(0).xOut, 0.0);
  EXPECT_EQ(c.nodes(0).yOut, 0.5);
}

TEST(Curve, KeepLengthKeepsScreenLengthOfHandle) {
  Curve c;
  c.addNode(node(5, 0, -1, 0, 1, 0));
  const double aspect = 2; // one second is twice as wide as one value unit
  c.moveNodePart(0, NodeSide::In, 6, 1, true, true, aspect);
  // Old length on screen: 1 s * 2 = 2; the handle now points straight up.
  EXPECT_EQ(c.nodes(0).xIn, 0.0);
  // Clamping comes before scaling: the offset (1, 1) becomes (0, 1), and is then stretched from
  // length 1 to 2.
  EXPECT_DOUBLE_EQ(c.nodes(0).yIn, 2.0);

  c.moveNodePart(0, NodeSide::Out, 1, 1, false, true, aspect);
  const CurveNode& n = c.nodes(0);
  // The delta makes the handle (2, 1), which is √17 long on screen, and it is scaled back by 2/√17
  // to about (0.970, 0.485).
  EXPECT_NEAR(std::hypot(n.xOut * aspect, n.yOut), 2.0, 1e-12);
  // The handle (2 s, 1) points along (4, 1) on screen.
  EXPECT_NEAR(n.yOut / (n.xOut * aspect), 0.25, 1e-12);
}

TEST(Curve, SmoothNodeTurnsOtherHandleKeepingItsLength) {
  Curve c;
  c.addNode(node(0, 0, -1, 0, 2, 0, true));
  c.moveNodePart(0, NodeSide::Out, 0, 2, false, false, 1); // to (2, 2)
  const CurveNode& n = c.nodes(0);
  EXPECT_EQ(n.xOut, 2.0);
  EXPECT_EQ(n.yOut, 2.0);
  // The incoming handle turns to face away from (2, 2) but keeps its own length of 1, giving -√0.5
  // on both axes.
  EXPECT_NEAR(n.xIn, -std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(n.yIn, -std::sqrt(0.5), 1e-12);

  c.moveNodePart(0, NodeSide::In, -1, 1, true, false, 1); // to (-1, 1)
  // The outgoing handle is √8 long, so opposite to (-1, 1) it becomes (2, -2). The reference n
  // sees this move too, as no node was added or removed.
  EXPECT_NEAR(n.xOut, 2.0, 1e-12);
  EXPECT_NEAR(n.yOut, -2.0, 1e-12);
}

TEST(Curve, ZeroAspectIsTakenAsOne) {
  Curve c, reference;
  c.addNode(node(0, 0, -1, 0, 1, 0, true));
  reference.addNode(c.nodes(0));
  // A zero aspect would take the time offset out of the screen length, so the result is compared
  // with that of aspect 1.
  c.moveNodePart(0, NodeSide::Out, 0, 1, false, true, 0.0);
  reference.moveNodePart(0, NodeSide::Out, 0, 1, false, true, 1.0);
  EXPECT_EQ(c.nodes(0), reference.nodes(0));
}

struct AlignCase {
  const char* name;
  CurveNode before;
  CurveNode after;
};

void PrintTo(const AlignCase& testCase, std::ostream* out) {
  *out << testCase.name;
}

class CurveAlignHandles : public ::testing::TestWithParam<AlignCase> {};

TEST_P(CurveAlignHandles, NormalisesHandles) {
  Curve c;
  c.addNode(GetParam().before);
  c.alignHandles(0);
  const CurveNode& n = c.nodes(0);
  const CurveNode& e = GetParam().after;
  EXPECT_NEAR(n.xIn, e.xIn, 1e-12);
  EXPECT_NEAR(n.yIn, e.yIn, 1e-12);
  EXPECT_NEAR(n.xOut, e.xOut, 1e-12);
  EXPECT_NEAR(n.yOut, e.yOut, 1e-12);
  // Whatever the case, the incoming handle must not point forward in time, nor the outgoing one
  // backward.
  EXPECT_LE(n.xIn, 0.0);
  EXPECT_GE(n.xOut, 0.0);
}

const double Root2 = std::numbers::sqrt2;

// A corner handle on the wrong side has its time offset mirrored, -2 to 2, not clamped to 0 as in
// a move. Smooth handles (-1, 1) and (1, 1) turn onto one horizontal line, each keeping its length
// √2. A zero-length handle has no direction, so the other one is left as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, CurveAlignHandles,
    ::testing::Values(
        AlignCase{"CornerOutgoingBackward", node(0, 0, -1, 3, -2, 5), node(0, 0, -1, 3, 2, 5)},
        AlignCase{"CornerIncomingForward", node(0, 0, 1, 3, 2, 5), node(0, 0, -1, 3, 2, 5)},
        AlignCase{"SmoothBisector", node(0, 0, -1, 1, 1, 1, true),
                  node(0, 0, -Root2, 0, Root2, 0, true)},
        AlignCase{"SmoothAloneOutgoingKeepsDirection", node(0, 0, 0, 0, 1, 1, true),
                  node(0, 0, 0, 0, 1, 1, true)},
        AlignCase{"SmoothAloneIncomingKeepsDirection", node(0, 0, -1, 2, 0, 0, true),
                  node(0, 0, -1, 2, 0, 0, true)},
        AlignCase{"SmoothWithoutHandles", node(0, 0, 0, 0, 0, 0, true),
                  node(0, 0, 0, 0, 0, 0, true)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Curve, ClearRecordsNothingAndKeepsRecordingAsItWas) {
  // Both settings are tried because a clear that simply switched recording on at its end would
  // pass with true alone.
  for (const bool recording : {true, false}) {
    UndoManager undo;
    Curve c;
    c.undoManager = &undo;
    addPoints(c, {{0, 0}, {1, 1}});
    undo.endStep();
    const std::size_t before = undo.records().size();
    undo.recording = recording;
    c.clear();
    EXPECT_EQ(c.count(), 0);
    EXPECT_EQ(undo.records().size(), before);
    EXPECT_EQ(undo.recording, recording);
  }
}

TEST(Curve, NodeChangeBracketsRecordOnlyWithManager) {
  Curve c;
  addPoints(c, {{0, 0}});
  c.beginNodeChange(0);
  c.nodes(0).y = 3;
  c.endNodeChange(0); // no manager: nothing to report to
  EXPECT_EQ(c.nodes(0).y, 3);

  UndoManager undo;
  c.undoManager = &undo;
  // Must come before the write, since the record needs the old value as well as the new one.
  c.beginNodeChange(0);
  c.nodes(0).y = 4;
  c.endNodeChange(0);
  // A single record, from 3 to 4: the earlier change was made without a manager and is not added
  // afterwards.
  ASSERT_EQ(undo.records().size(), 1u);
  EXPECT_EQ(undo.records()[0].nodeData->y, 3);
  EXPECT_EQ(undo.records()[0].newData->y, 4);
}

} // namespace

} // namespace quellora
