// Node list, selection and editing operations of Curve.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <ostream>
#include <stdexcept>
#include <string>

#include "curve/Curve.h"
#include "curve/Undo.h"
#include "curve_helpers.h"

namespace quellora {

namespace {

TEST(Curve, StartsEmptyNamedDefault) {
  const Curve C;
  EXPECT_EQ(C.name, "default");
  EXPECT_EQ(C.color, 0);
  EXPECT_EQ(C.count(), 0);
  EXPECT_EQ(C.selCount(), 0);
  EXPECT_EQ(C.period(), 0.0);
  EXPECT_EQ(C.undoManager, nullptr);
}

TEST(Curve, AddAndInsertKeepOrderOfCallsAndCountSelection) {
  Curve C;
  CurveNode Selected = Node(5, 1);
  Selected.selected = true;
  EXPECT_EQ(C.addNode(Node(3, 0)), 0);
  EXPECT_EQ(C.addNode(Selected), 1); // appended, not sorted
  C.insertNode(0, Node(9, 2));
  C.insertNode(C.count(), Selected);
  EXPECT_EQ(TimesOf(C), (std::vector<double>{9, 3, 5, 5}));
  EXPECT_EQ(C.selCount(), 2);

  C.deleteNode(1);
  EXPECT_EQ(TimesOf(C), (std::vector<double>{9, 5, 5}));
  C.deleteNode(2);
  EXPECT_EQ(C.selCount(), 1);
}

TEST(Curve, NodesGivesInPlaceAccess) {
  Curve C;
  AddPoints(C, {{0, 0}, {1, 1}});
  C.nodes(1).y = 7;
  C.nodes(1).mark = 0xFD2C;
  EXPECT_EQ(C.nodes(1).y, 7);
  EXPECT_EQ(C.nodes(1).mark, 0xFD2C);
}

TEST(Curve, SelectionOperationsKeepSelCount) {
  Curve C;
  AddPoints(C, {{0, 0}, {1, 0}, {2, 0}});
  C.selectNode(1);
  C.selectNode(1);
  EXPECT_EQ(C.selCount(), 1);
  C.toggleSelected(2);
  EXPECT_EQ(C.selCount(), 2);
  C.toggleSelected(1);
  EXPECT_EQ(C.selCount(), 1);
  EXPECT_TRUE(C.nodes(2).selected);
  C.selectAll();
  EXPECT_EQ(C.selCount(), 3);
  C.deselectAll();
  EXPECT_EQ(C.selCount(), 0);
  C.selectAll();
  C.clear();
  EXPECT_EQ(C.selCount(), 0);
  EXPECT_EQ(C.count(), 0);
}

TEST(Curve, ExchangeSwapsWholeNodes) {
  Curve C;
  AddPoints(C, {{0, 10}, {1, 11}, {2, 12}});
  C.exchangeNodes(0, 2);
  EXPECT_EQ(TimesOf(C), (std::vector<double>{2, 1, 0}));
  EXPECT_EQ(C.nodes(0).y, 12);
}

// Every indexed operation with an index outside the list throws, names the
// index, and leaves the nodes and the history as they were.
struct TBadIndexCase {
  const char* Name;
  std::function<void(Curve&)> Call;
  std::string Index;
};

void PrintTo(const TBadIndexCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

class CurveBadIndex : public ::testing::TestWithParam<TBadIndexCase> {};

TEST_P(CurveBadIndex, ThrowsNamingTheIndexAndChangesNothing) {
  UndoManager Undo;
  Curve C;
  C.undoManager = &Undo;
  C.addNode(Node(0, 0, -0.1, 0, 0.1, 1));
  C.addNode(Node(1, 1));
  C.addNode(Node(2, 4));
  Undo.endStep();
  const std::vector<CurveNode> Before = NodesOf(C);
  const std::string DumpBefore = Undo.dumpText();

  try {
    GetParam().Call(C);
    FAIL() << "no exception";
  } catch (const std::out_of_range& E) {
    EXPECT_NE(std::string(E.what()).find(GetParam().Index), std::string::npos) << E.what();
  }
  EXPECT_EQ(NodesOf(C), Before);
  EXPECT_EQ(Undo.dumpText(), DumpBefore);
  EXPECT_EQ(Undo.position(), static_cast<int>(Undo.records().size()));
}

INSTANTIATE_TEST_SUITE_P(
    AllIndexedOperations, CurveBadIndex,
    ::testing::Values(
        TBadIndexCase{"Nodes", [](Curve& C) { C.nodes(3).y = 1; }, "3"},
        TBadIndexCase{"NodesConst", [](Curve& C) { static_cast<const Curve&>(C).nodes(-1); }, "-1"},
        TBadIndexCase{"InsertPastEnd", [](Curve& C) { C.insertNode(4, Node(9, 9)); }, "4"},
        TBadIndexCase{"InsertNegative", [](Curve& C) { C.insertNode(-2, Node(9, 9)); }, "-2"},
        TBadIndexCase{"Delete", [](Curve& C) { C.deleteNode(3); }, "3"},
        TBadIndexCase{"ExchangeFirst", [](Curve& C) { C.exchangeNodes(-1, 0); }, "-1"},
        TBadIndexCase{"ExchangeSecond", [](Curve& C) { C.exchangeNodes(0, 7); }, "7"},
        TBadIndexCase{"Select", [](Curve& C) { C.selectNode(5); }, "5"},
        TBadIndexCase{"Toggle", [](Curve& C) { C.toggleSelected(6); }, "6"},
        TBadIndexCase{"Reorder",
                      [](Curve& C) {
                        int I = 8;
                        C.reorderNode(I);
                      },
                      "8"},
        TBadIndexCase{"MovePart",
                      [](Curve& C) { C.moveNodePart(11, NodeSide::Node, 1, 1, false, false, 1); },
                      "11"},
        TBadIndexCase{"Align", [](Curve& C) { C.alignHandles(12); }, "12"},
        TBadIndexCase{"BeginChange", [](Curve& C) { C.beginNodeChange(13); }, "13"},
        TBadIndexCase{"EndChange",
                      [](Curve& C) {
                        C.beginNodeChange(0);
                        C.nodes(0).y = 0; // unchanged value: nothing to undo
                        C.endNodeChange(14);
                      },
                      "14"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Curve, BadCursorThrows) {
  Curve C;
  AddPoints(C, {{0, 0}, {1, 1}});
  EXPECT_THROW(C.resetCursor(2), std::out_of_range);
  EXPECT_THROW(C.valueAt(-1, 0.5), std::out_of_range);
  EXPECT_THROW(C.selectSegment(2, 0), std::out_of_range);
}

struct TIndexAfterCase {
  double time;
  int Expected;
};

void PrintTo(const TIndexAfterCase& Case, std::ostream* Out) {
  *Out << "time " << Case.time << " -> " << Case.Expected;
}

class CurveIndexAfter : public ::testing::TestWithParam<TIndexAfterCase> {};

TEST_P(CurveIndexAfter, FindsInsertionPlaceAfterEqualTimes) {
  Curve C;
  AddPoints(C, {{1, 0}, {2, 0}, {3, 0}});
  EXPECT_EQ(C.indexAfter(GetParam().time), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(NodesAtOneTwoThree, CurveIndexAfter,
                         ::testing::Values(TIndexAfterCase{0.5, 0}, TIndexAfterCase{1, 1},
                                           TIndexAfterCase{1.5, 1}, TIndexAfterCase{2, 2},
                                           TIndexAfterCase{2.5, 2}, TIndexAfterCase{3, 3},
                                           TIndexAfterCase{9, 3}, TIndexAfterCase{-4, 0}));

TEST(Curve, IndexAfterOnEmptyCurveIsZero) {
  const Curve C;
  EXPECT_EQ(C.indexAfter(1.0), 0);
}

TEST(Curve, ReorderMovesFirstNodeBehindLastByReportedExchanges) {
  UndoManager Undo;
  Curve C;
  C.undoManager = &Undo;
  AddPoints(C, {{1, 10}, {2, 20}, {3, 30}, {4, 40}});
  Undo.endStep();
  const std::size_t Before = Undo.records().size();

  C.nodes(0).x = 5;
  int I = 0;
  C.reorderNode(I);
  EXPECT_EQ(I, 3);
  EXPECT_EQ(TimesOf(C), (std::vector<double>{2, 3, 4, 5}));
  EXPECT_EQ(C.nodes(3).y, 10);
  ASSERT_EQ(Undo.records().size(), Before + 3);
  for (int Step = 0; Step < 3; ++Step) {
    const UndoRecord& R = Undo.records()[Before + Step];
    EXPECT_EQ(R.kind, UndoKind::Exch);
    EXPECT_EQ(R.index, Step);
    EXPECT_EQ(R.otherIndex, Step + 1);
  }
}

TEST(Curve, ReorderMovesBackwardAndToleratesTinyOverlap) {
  Curve C;
  AddPoints(C, {{1, 0}, {2, 0}, {3, 0}});
  C.nodes(2).x = 2 - 1e-9; // within tolerance of its predecessor: stays
  int I = 2;
  C.reorderNode(I);
  EXPECT_EQ(I, 2);
  C.nodes(2).x = 0.5;
  C.reorderNode(I);
  EXPECT_EQ(I, 0);
  EXPECT_EQ(TimesOf(C), (std::vector<double>{0.5, 1, 2}));
}

TEST(Curve, ReorderOfFewerThanTwoNodesDoesNothing) {
  Curve C;
  int I = 3;
  C.reorderNode(I); // no nodes: nothing to order
  EXPECT_EQ(I, 3);
  AddPoints(C, {{1, 0}});
  I = 0;
  C.reorderNode(I);
  EXPECT_EQ(I, 0);
}

TEST(Curve, MoveNodeAbsoluteAndByDelta) {
  Curve C;
  C.addNode(Node(1, 2, -0.5, 1, 0.5, -1));
  C.moveNodePart(0, NodeSide::Node, 3, 4, true, false, 1);
  EXPECT_EQ(C.nodes(0), Node(3, 4, -0.5, 1, 0.5, -1));
  C.moveNodePart(0, NodeSide::Node, 0.25, -1, false, true, 7);
  EXPECT_EQ(C.nodes(0), Node(3.25, 3, -0.5, 1, 0.5, -1));
}

TEST(Curve, IncomingHandleNeverPointsForward) {
  Curve C;
  C.addNode(Node(5, 0, -1, 0, 1, 0));
  // A position right of the node as the incoming handle's end.
  C.moveNodePart(0, NodeSide::In, 6, 1, true, false, 2);
  EXPECT_EQ(C.nodes(0).xIn, 0.0);
  EXPECT_EQ(C.nodes(0).yIn, 1.0);
  // Outgoing handle dragged backward stops at zero time offset.
  C.moveNodePart(0, NodeSide::Out, -3, 0.5, false, false, 2);
  EXPECT_EQ(C.nodes(0).xOut, 0.0);
  EXPECT_EQ(C.nodes(0).yOut, 0.5);
}

TEST(Curve, KeepLengthKeepsScreenLengthOfHandle) {
  Curve C;
  C.addNode(Node(5, 0, -1, 0, 1, 0));
  const double Aspect = 2; // one second is twice as wide as one value unit
  C.moveNodePart(0, NodeSide::In, 6, 1, true, true, Aspect);
  // Old length on screen: 1 s * 2 = 2; the handle now points straight up.
  EXPECT_EQ(C.nodes(0).xIn, 0.0);
  EXPECT_DOUBLE_EQ(C.nodes(0).yIn, 2.0);

  C.moveNodePart(0, NodeSide::Out, 1, 1, false, true, Aspect);
  const CurveNode& N = C.nodes(0);
  EXPECT_NEAR(std::hypot(N.xOut * Aspect, N.yOut), 2.0, 1e-12);
  // The handle (2 s, 1) points along (4, 1) on screen.
  EXPECT_NEAR(N.yOut / (N.xOut * Aspect), 0.25, 1e-12);
}

TEST(Curve, SmoothNodeTurnsOtherHandleKeepingItsLength) {
  Curve C;
  C.addNode(Node(0, 0, -1, 0, 2, 0, true));
  C.moveNodePart(0, NodeSide::Out, 0, 2, false, false, 1); // to (2, 2)
  const CurveNode& N = C.nodes(0);
  EXPECT_EQ(N.xOut, 2.0);
  EXPECT_EQ(N.yOut, 2.0);
  EXPECT_NEAR(N.xIn, -std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(N.yIn, -std::sqrt(0.5), 1e-12);

  C.moveNodePart(0, NodeSide::In, -1, 1, true, false, 1); // to (-1, 1)
  EXPECT_NEAR(N.xOut, 2.0, 1e-12);
  EXPECT_NEAR(N.yOut, -2.0, 1e-12);
}

TEST(Curve, ZeroAspectIsTakenAsOne) {
  Curve C, Reference;
  C.addNode(Node(0, 0, -1, 0, 1, 0, true));
  Reference.addNode(C.nodes(0));
  C.moveNodePart(0, NodeSide::Out, 0, 1, false, true, 0.0);
  Reference.moveNodePart(0, NodeSide::Out, 0, 1, false, true, 1.0);
  EXPECT_EQ(C.nodes(0), Reference.nodes(0));
}

struct TAlignCase {
  const char* Name;
  CurveNode Before;
  CurveNode After;
};

void PrintTo(const TAlignCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

class CurveAlignHandles : public ::testing::TestWithParam<TAlignCase> {};

TEST_P(CurveAlignHandles, NormalisesHandles) {
  Curve C;
  C.addNode(GetParam().Before);
  C.alignHandles(0);
  const CurveNode& N = C.nodes(0);
  const CurveNode& E = GetParam().After;
  EXPECT_NEAR(N.xIn, E.xIn, 1e-12);
  EXPECT_NEAR(N.yIn, E.yIn, 1e-12);
  EXPECT_NEAR(N.xOut, E.xOut, 1e-12);
  EXPECT_NEAR(N.yOut, E.yOut, 1e-12);
  EXPECT_LE(N.xIn, 0.0);
  EXPECT_GE(N.xOut, 0.0);
}

const double Root2 = std::numbers::sqrt2;

INSTANTIATE_TEST_SUITE_P(
    Cases, CurveAlignHandles,
    ::testing::Values(
        TAlignCase{"CornerOutgoingBackward", Node(0, 0, -1, 3, -2, 5), Node(0, 0, -1, 3, 2, 5)},
        TAlignCase{"CornerIncomingForward", Node(0, 0, 1, 3, 2, 5), Node(0, 0, -1, 3, 2, 5)},
        TAlignCase{"SmoothBisector", Node(0, 0, -1, 1, 1, 1, true),
                   Node(0, 0, -Root2, 0, Root2, 0, true)},
        TAlignCase{"SmoothAloneOutgoingKeepsDirection", Node(0, 0, 0, 0, 1, 1, true),
                   Node(0, 0, 0, 0, 1, 1, true)},
        TAlignCase{"SmoothAloneIncomingKeepsDirection", Node(0, 0, -1, 2, 0, 0, true),
                   Node(0, 0, -1, 2, 0, 0, true)},
        TAlignCase{"SmoothWithoutHandles", Node(0, 0, 0, 0, 0, 0, true),
                   Node(0, 0, 0, 0, 0, 0, true)}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Curve, ClearRecordsNothingAndKeepsRecordingAsItWas) {
  for (const bool Recording : {true, false}) {
    UndoManager Undo;
    Curve C;
    C.undoManager = &Undo;
    AddPoints(C, {{0, 0}, {1, 1}});
    Undo.endStep();
    const std::size_t Before = Undo.records().size();
    Undo.recording = Recording;
    C.clear();
    EXPECT_EQ(C.count(), 0);
    EXPECT_EQ(Undo.records().size(), Before);
    EXPECT_EQ(Undo.recording, Recording);
  }
}

TEST(Curve, NodeChangeBracketsRecordOnlyWithManager) {
  Curve C;
  AddPoints(C, {{0, 0}});
  C.beginNodeChange(0);
  C.nodes(0).y = 3;
  C.endNodeChange(0); // no manager: nothing to report to
  EXPECT_EQ(C.nodes(0).y, 3);

  UndoManager Undo;
  C.undoManager = &Undo;
  C.beginNodeChange(0);
  C.nodes(0).y = 4;
  C.endNodeChange(0);
  ASSERT_EQ(Undo.records().size(), 1u);
  EXPECT_EQ(Undo.records()[0].nodeData->y, 3);
  EXPECT_EQ(Undo.records()[0].newData->y, 4);
}

} // namespace

} // namespace quellora
