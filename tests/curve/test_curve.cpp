// Node list, selection and editing operations of TdCurve.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <ostream>
#include <stdexcept>
#include <string>

#include "curve/dpCurve.h"
#include "curve/dpUndo.h"
#include "curve_helpers.h"

namespace quellora {

namespace {

TEST(Curve, StartsEmptyNamedDefault) {
  const TdCurve C;
  EXPECT_EQ(C.Name, "default");
  EXPECT_EQ(C.Color, 0);
  EXPECT_EQ(C.Count(), 0);
  EXPECT_EQ(C.SelCount(), 0);
  EXPECT_EQ(C.Period(), 0.0);
  EXPECT_EQ(C.UndoManager, nullptr);
}

// The list grows from 3, 5 to 9, 3, 5 and then 9, 3, 5, 5. Neither call sorts by time; keeping the
// order is left to the caller, who can use IndexAfter or ReorderNode.
TEST(Curve, AddAndInsertKeepOrderOfCallsAndCountSelection) {
  TdCurve C;
  TdCurveNode Selected = Node(5, 1);
  Selected.Selected = true;
  EXPECT_EQ(C.AddNode(Node(3, 0)), 0);
  EXPECT_EQ(C.AddNode(Selected), 1); // appended, not sorted
  C.InsertNode(0, Node(9, 2));
  // An index equal to Count() is valid for inserting and appends; one more is out of range.
  C.InsertNode(C.Count(), Selected);
  EXPECT_EQ(TimesOf(C), (std::vector<double>{9, 3, 5, 5}));
  EXPECT_EQ(C.SelCount(), 2);

  // Node 1 is the unselected one at time 3, so the count of selected nodes stays at 2. The next
  // deletion removes a selected node and lowers it to 1.
  C.DeleteNode(1);
  EXPECT_EQ(TimesOf(C), (std::vector<double>{9, 5, 5}));
  C.DeleteNode(2);
  EXPECT_EQ(C.SelCount(), 1);
}

// Nodes returns a reference, so a write through it changes the curve directly. It neither records
// undo data nor restores time order; BeginNodeChange with EndNodeChange, and ReorderNode, do that.
TEST(Curve, NodesGivesInPlaceAccess) {
  TdCurve C;
  AddPoints(C, {{0, 0}, {1, 1}});
  C.Nodes(1).Y = 7;
  C.Nodes(1).Mark = 0xFD2C;
  EXPECT_EQ(C.Nodes(1).Y, 7);
  EXPECT_EQ(C.Nodes(1).Mark, 0xFD2C);
}

// SelCount must always match the nodes' Selected flags, so selecting node 1 a second time may not
// count it twice, and Clear has to bring the count back to zero.
TEST(Curve, SelectionOperationsKeepSelCount) {
  TdCurve C;
  AddPoints(C, {{0, 0}, {1, 0}, {2, 0}});
  C.SelectNode(1);
  C.SelectNode(1);
  EXPECT_EQ(C.SelCount(), 1);
  C.ToggleSelected(2);
  EXPECT_EQ(C.SelCount(), 2);
  C.ToggleSelected(1);
  EXPECT_EQ(C.SelCount(), 1);
  EXPECT_TRUE(C.Nodes(2).Selected);
  C.SelectAll();
  EXPECT_EQ(C.SelCount(), 3);
  C.DeselectAll();
  EXPECT_EQ(C.SelCount(), 0);
  C.SelectAll();
  C.Clear();
  EXPECT_EQ(C.SelCount(), 0);
  EXPECT_EQ(C.Count(), 0);
}

TEST(Curve, ExchangeSwapsWholeNodes) {
  TdCurve C;
  AddPoints(C, {{0, 10}, {1, 11}, {2, 12}});
  C.ExchangeNodes(0, 2);
  EXPECT_EQ(TimesOf(C), (std::vector<double>{2, 1, 0}));
  EXPECT_EQ(C.Nodes(0).Y, 12);
}

// Every indexed operation with an index outside the list throws, names the
// index, and leaves the nodes and the history as they were.
struct TBadIndexCase {
  // Name becomes part of the test's name, and Index is the text that must appear in the
  // exception's message.
  const char* Name;
  std::function<void(TdCurve&)> Call;
  std::string Index;
};

// GoogleTest finds this overload by argument lookup and uses it to show the parameter, whose
// std::function has no readable form.
void PrintTo(const TBadIndexCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

class CurveBadIndex : public ::testing::TestWithParam<TBadIndexCase> {};

TEST_P(CurveBadIndex, ThrowsNamingTheIndexAndChangesNothing) {
  TdUndoManager Undo;
  TdCurve C;
  // The manager is attached before the nodes are added, so the history already holds records that
  // a failing call could disturb.
  C.UndoManager = &Undo;
  C.AddNode(Node(0, 0, -0.1, 0, 0.1, 1));
  C.AddNode(Node(1, 1));
  C.AddNode(Node(2, 4));
  Undo.EndStep();
  const std::vector<TdCurveNode> Before = NodesOf(C);
  const std::string DumpBefore = Undo.DumpText();

  // The exception is caught by hand because its message is checked too. FAIL leaves the test when
  // nothing is thrown, and an exception of another type is not caught here.
  try {
    GetParam().Call(C);
    FAIL() << "no exception";
  } catch (const std::out_of_range& E) {
    EXPECT_NE(std::string(E.what()).find(GetParam().Index), std::string::npos) << E.what();
  }
  EXPECT_EQ(NodesOf(C), Before);
  EXPECT_EQ(Undo.DumpText(), DumpBefore);
  // The position still stands behind the last record, so the failed call has neither undone
  // anything nor left the history half stepped.
  EXPECT_EQ(Undo.Position(), static_cast<int>(Undo.Records().size()));
}

// The curve has three nodes, so 0 to 2 are valid, and 0 to 3 for inserting. The exchange is tried
// with each of its two indices wrong in turn, so checking only one of them would be noticed.
INSTANTIATE_TEST_SUITE_P(
    AllIndexedOperations, CurveBadIndex,
    ::testing::Values(
        TBadIndexCase{"Nodes", [](TdCurve& C) { C.Nodes(3).Y = 1; }, "3"},
        TBadIndexCase{"NodesConst", [](TdCurve& C) { static_cast<const TdCurve&>(C).Nodes(-1); },
                      "-1"},
        TBadIndexCase{"InsertPastEnd", [](TdCurve& C) { C.InsertNode(4, Node(9, 9)); }, "4"},
        TBadIndexCase{"InsertNegative", [](TdCurve& C) { C.InsertNode(-2, Node(9, 9)); }, "-2"},
        TBadIndexCase{"Delete", [](TdCurve& C) { C.DeleteNode(3); }, "3"},
        TBadIndexCase{"ExchangeFirst", [](TdCurve& C) { C.ExchangeNodes(-1, 0); }, "-1"},
        TBadIndexCase{"ExchangeSecond", [](TdCurve& C) { C.ExchangeNodes(0, 7); }, "7"},
        TBadIndexCase{"Select", [](TdCurve& C) { C.SelectNode(5); }, "5"},
        TBadIndexCase{"Toggle", [](TdCurve& C) { C.ToggleSelected(6); }, "6"},
        TBadIndexCase{"Reorder",
                      [](TdCurve& C) {
                        // ReorderNode takes its index by reference and needs a variable, not a
                        // literal.
                        int I = 8;
                        C.ReorderNode(I);
                      },
                      "8"},
        TBadIndexCase{
            "MovePart",
            [](TdCurve& C) { C.MoveNodePart(11, TdNodeSide::ns_Node, 1, 1, false, false, 1); },
            "11"},
        TBadIndexCase{"Align", [](TdCurve& C) { C.AlignHandles(12); }, "12"},
        TBadIndexCase{"BeginChange", [](TdCurve& C) { C.BeginNodeChange(13); }, "13"},
        TBadIndexCase{"EndChange",
                      [](TdCurve& C) {
                        // A valid change is opened first, so the exception comes from the index
                        // given to EndNodeChange and not from a missing begin.
                        C.BeginNodeChange(0);
                        C.Nodes(0).Y = 0; // unchanged value: nothing to undo
                        C.EndNodeChange(14);
                      },
                      "14"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// With two nodes, index 2 is just past the end and -1 just before the start; a cursor is checked
// at both limits.
TEST(Curve, BadCursorThrows) {
  TdCurve C;
  AddPoints(C, {{0, 0}, {1, 1}});
  EXPECT_THROW(C.ResetCursor(2), std::out_of_range);
  EXPECT_THROW(C.ValueAt(-1, 0.5), std::out_of_range);
  EXPECT_THROW(C.SelectSegment(2, 0), std::out_of_range);
}

struct TIndexAfterCase {
  double Time;
  int Expected;
};

void PrintTo(const TIndexAfterCase& Case, std::ostream* Out) {
  *Out << "time " << Case.Time << " -> " << Case.Expected;
}

class CurveIndexAfter : public ::testing::TestWithParam<TIndexAfterCase> {};

// The result is the number of nodes whose time is not later than the given one. For time 2 that is
// 2, so a new node goes behind the existing one at the same time.
TEST_P(CurveIndexAfter, FindsInsertionPlaceAfterEqualTimes) {
  TdCurve C;
  AddPoints(C, {{1, 0}, {2, 0}, {3, 0}});
  EXPECT_EQ(C.IndexAfter(GetParam().Time), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(NodesAtOneTwoThree, CurveIndexAfter,
                         ::testing::Values(TIndexAfterCase{0.5, 0}, TIndexAfterCase{1, 1},
                                           TIndexAfterCase{1.5, 1}, TIndexAfterCase{2, 2},
                                           TIndexAfterCase{2.5, 2}, TIndexAfterCase{3, 3},
                                           TIndexAfterCase{9, 3}, TIndexAfterCase{-4, 0}));

TEST(Curve, IndexAfterOnEmptyCurveIsZero) {
  const TdCurve C;
  EXPECT_EQ(C.IndexAfter(1.0), 0);
}

// The moved node travels by swaps of neighbours: 5 2 3 4, then 2 5 3 4, 2 3 5 4 and 2 3 4 5. Each
// swap is reported to the manager, so undo can walk back through the same steps.
TEST(Curve, ReorderMovesFirstNodeBehindLastByReportedExchanges) {
  TdUndoManager Undo;
  TdCurve C;
  C.UndoManager = &Undo;
  AddPoints(C, {{1, 10}, {2, 20}, {3, 30}, {4, 40}});
  Undo.EndStep();
  const std::size_t Before = Undo.Records().size();

  // The direct write leaves no record, which is why exactly three are expected after Before.
  C.Nodes(0).X = 5;
  int I = 0;
  C.ReorderNode(I);
  // The index is updated to follow the node, so a caller can go on working with the same node
  // after the move.
  EXPECT_EQ(I, 3);
  EXPECT_EQ(TimesOf(C), (std::vector<double>{2, 3, 4, 5}));
  EXPECT_EQ(C.Nodes(3).Y, 10);
  ASSERT_EQ(Undo.Records().size(), Before + 3);
  for (int Step = 0; Step < 3; ++Step) {
    const TdUndoRecord& R = Undo.Records()[Before + Step];
    EXPECT_EQ(R.Kind, TdUndoKind::ukExch);
    EXPECT_EQ(R.Index, Step);
    EXPECT_EQ(R.OtherIndex, Step + 1);
  }
}

TEST(Curve, ReorderMovesBackwardAndToleratesTinyOverlap) {
  TdCurve C;
  AddPoints(C, {{1, 0}, {2, 0}, {3, 0}});
  C.Nodes(2).X = 2 - 1e-9; // within tolerance of its predecessor: stays
  int I = 2;
  C.ReorderNode(I);
  EXPECT_EQ(I, 2);
  C.Nodes(2).X = 0.5;
  C.ReorderNode(I);
  EXPECT_EQ(I, 0);
  EXPECT_EQ(TimesOf(C), (std::vector<double>{0.5, 1, 2}));
}

// With fewer than two nodes the call returns before it checks the index, so 3 on an empty curve
// does not throw, although an index outside a longer list does.
TEST(Curve, ReorderOfFewerThanTwoNodesDoesNothing) {
  TdCurve C;
  int I = 3;
  C.ReorderNode(I); // no nodes: nothing to order
  EXPECT_EQ(I, 3);
  AddPoints(C, {{1, 0}});
  I = 0;
  C.ReorderNode(I);
  EXPECT_EQ(I, 0);
}

// The first flag chooses between an absolute position and a delta. The second flag and the aspect
// concern handles only, so true and 7 have no effect in the second call. Handles are offsets from
// their node and therefore keep their numbers when it moves.
TEST(Curve, MoveNodeAbsoluteAndByDelta) {
  TdCurve C;
  C.AddNode(Node(1, 2, -0.5, 1, 0.5, -1));
  C.MoveNodePart(0, TdNodeSide::ns_Node, 3, 4, true, false, 1);
  EXPECT_EQ(C.Nodes(0), Node(3, 4, -0.5, 1, 0.5, -1));
  C.MoveNodePart(0, TdNodeSide::ns_Node, 0.25, -1, false, true, 7);
  EXPECT_EQ(C.Nodes(0), Node(3.25, 3, -0.5, 1, 0.5, -1));
}

// The end at time 6 lies 1 s after the node at 5; the offset of +1 is cut to 0 while the value
// offset of 1 is kept.
TEST(Curve, IncomingHandleNeverPointsForward) {
  TdCurve C;
  C.AddNode(Node(5, 0, -1, 0, 1, 0));
  // A position right of the node as the incoming handle's end.
  C.MoveNodePart(0, TdNodeSide::ns_In, 6, 1, true, false, 2);
  EXPECT_EQ(C.Nodes(0).XIn, 0.0);
  EXPECT_EQ(C.Nodes(0).YIn, 1.0);
  // Outgoing handle dragged backward stops at zero time offset.
  C.MoveNodePart(0, TdNodeSide::ns_Out, -3, 0.5, false, false, 2);
  EXPECT_EQ(C.Nodes(0).XOut, 0.0);
  EXPECT_EQ(C.Nodes(0).YOut, 0.5);
}

TEST(Curve, KeepLengthKeepsScreenLengthOfHandle) {
  TdCurve C;
  C.AddNode(Node(5, 0, -1, 0, 1, 0));
  const double Aspect = 2; // one second is twice as wide as one value unit
  // The time offset is cut to 0 before the length is restored, leaving (0, 1), which is then
  // stretched to the old screen length.
  C.MoveNodePart(0, TdNodeSide::ns_In, 6, 1, true, true, Aspect);
  // Old length on screen: 1 s * 2 = 2; the handle now points straight up.
  EXPECT_EQ(C.Nodes(0).XIn, 0.0);
  EXPECT_DOUBLE_EQ(C.Nodes(0).YIn, 2.0);

  // The offset (1, 0) plus the delta becomes (2, 1), which is about 4.12 long on screen. Scaling
  // it back to 2 gives about (0.970, 0.485).
  C.MoveNodePart(0, TdNodeSide::ns_Out, 1, 1, false, true, Aspect);
  const TdCurveNode& N = C.Nodes(0);
  EXPECT_NEAR(std::hypot(N.XOut * Aspect, N.YOut), 2.0, 1e-12);
  // The handle (2 s, 1) points along (4, 1) on screen.
  EXPECT_NEAR(N.YOut / (N.XOut * Aspect), 0.25, 1e-12);
}

// The incoming handle has length 1 and turns to point opposite the moved one, which gives minus
// the root of one half in both parts. The dragged handle itself goes where it was sent.
TEST(Curve, SmoothNodeTurnsOtherHandleKeepingItsLength) {
  TdCurve C;
  C.AddNode(Node(0, 0, -1, 0, 2, 0, true));
  C.MoveNodePart(0, TdNodeSide::ns_Out, 0, 2, false, false, 1); // to (2, 2)
  const TdCurveNode& N = C.Nodes(0);
  EXPECT_EQ(N.XOut, 2.0);
  EXPECT_EQ(N.YOut, 2.0);
  EXPECT_NEAR(N.XIn, -std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(N.YIn, -std::sqrt(0.5), 1e-12);

  // Now the outgoing handle is the one that turns. Its length is the root of 8 from the move
  // before, so opposite to (-1, 1) it becomes (2, -2).
  C.MoveNodePart(0, TdNodeSide::ns_In, -1, 1, true, false, 1); // to (-1, 1)
  EXPECT_NEAR(N.XOut, 2.0, 1e-12);
  EXPECT_NEAR(N.YOut, -2.0, 1e-12);
}

// The node is smooth and the length is kept, so the aspect enters both into the scaling of the
// dragged handle and into the turning of the other.
TEST(Curve, ZeroAspectIsTakenAsOne) {
  TdCurve C, Reference;
  C.AddNode(Node(0, 0, -1, 0, 1, 0, true));
  Reference.AddNode(C.Nodes(0));
  C.MoveNodePart(0, TdNodeSide::ns_Out, 0, 1, false, true, 0.0);
  Reference.MoveNodePart(0, TdNodeSide::ns_Out, 0, 1, false, true, 1.0);
  EXPECT_EQ(C.Nodes(0), Reference.Nodes(0));
}

struct TAlignCase {
  const char* Name;
  TdCurveNode Before;
  TdCurveNode After;
};

void PrintTo(const TAlignCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

class CurveAlignHandles : public ::testing::TestWithParam<TAlignCase> {};

TEST_P(CurveAlignHandles, NormalisesHandles) {
  TdCurve C;
  C.AddNode(GetParam().Before);
  C.AlignHandles(0);
  const TdCurveNode& N = C.Nodes(0);
  const TdCurveNode& E = GetParam().After;
  EXPECT_NEAR(N.XIn, E.XIn, 1e-12);
  EXPECT_NEAR(N.YIn, E.YIn, 1e-12);
  EXPECT_NEAR(N.XOut, E.XOut, 1e-12);
  EXPECT_NEAR(N.YOut, E.YOut, 1e-12);
  // These bounds are exact, without the tolerance used above: a handle may never point to the
  // wrong side of its node, not even by a rounding error.
  EXPECT_LE(N.XIn, 0.0);
  EXPECT_GE(N.XOut, 0.0);
}

const double Root2 = std::numbers::sqrt2;

// A corner node only has the sign of the time offset turned, so (-2, 5) becomes (2, 5). For a
// smooth node both handles are laid on one line: (-1, 1) and (1, 1) give a horizontal one, and
// each keeps its length, the root of 2. A handle of zero length has no direction, so the other one
// stays as it is.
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

// Both settings are tried because a Clear that switched recording off and then simply on again
// would pass with true and fail with false.
TEST(Curve, ClearRecordsNothingAndKeepsRecordingAsItWas) {
  for (const bool Recording : {true, false}) {
    TdUndoManager Undo;
    TdCurve C;
    C.UndoManager = &Undo;
    AddPoints(C, {{0, 0}, {1, 1}});
    Undo.EndStep();
    const std::size_t Before = Undo.Records().size();
    // The setting changes only after the nodes are added, so both passes start from the same
    // history.
    Undo.Recording = Recording;
    C.Clear();
    EXPECT_EQ(C.Count(), 0);
    EXPECT_EQ(Undo.Records().size(), Before);
    EXPECT_EQ(Undo.Recording, Recording);
  }
}

TEST(Curve, NodeChangeBracketsRecordOnlyWithManager) {
  TdCurve C;
  AddPoints(C, {{0, 0}});
  C.BeginNodeChange(0);
  C.Nodes(0).Y = 3;
  C.EndNodeChange(0); // no manager: nothing to report to
  EXPECT_EQ(C.Nodes(0).Y, 3);

  TdUndoManager Undo;
  // The node and its first change came before the manager was attached, so they are not in the
  // history, and the one record expected is that of the second change.
  C.UndoManager = &Undo;
  C.BeginNodeChange(0);
  C.Nodes(0).Y = 4;
  C.EndNodeChange(0);
  ASSERT_EQ(Undo.Records().size(), 1u);
  // The record holds the whole node before and after: the value 3 as it was at BeginNodeChange and
  // 4 as found at EndNodeChange.
  EXPECT_EQ(Undo.Records()[0].NodeData->Y, 3);
  EXPECT_EQ(Undo.Records()[0].NewData->Y, 4);
}

} // namespace

} // namespace quellora
