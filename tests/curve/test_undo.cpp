// The undo history: recording, merging, cancelling, undo and redo.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "curve/dpCurve.h"
#include "curve/dpUndo.h"
#include "curve_helpers.h"

namespace quellora {

namespace {

// Edits curves that report to an undo history and compares their nodes before the edit, after it,
// after Undo and after Redo. Edits gather in an open step until EndStep closes it with a mark
// record. The tests read the record list to see what was merged or cancelled, and UndoCount
// against StepCount to see how many closed steps are done and how many wait for a redo. Events
// collects the directions given to OnChange: +1, -1 or 0. Undo is declared before C, so the curve
// is destroyed first and its manager outlives it.
class UndoTest : public ::testing::Test {
protected:
  void SetUp() override {
    Undo.OnChange = [this](TdUndoManager& Sender, int Direction) {
      EXPECT_EQ(&Sender, &Undo);
      Events.push_back(Direction);
    };
    C.UndoManager = &Undo;
  }

  // One pointer move of a drag as the plots make it: the node changes in
  // brackets, then goes to its place in time order.
  int DragMove(int Index, double DX, double DY) {
    // The change is closed before ReorderNode runs, so it is recorded under the index it began
    // with and the move to a new place is recorded separately. ReorderNode writes the new place
    // back into Index, which the caller needs for its next move: a node at index 1 and time 1,
    // moved by 1.5, passes a neighbour at time 2 and comes back as 2.
    C.BeginNodeChange(Index);
    C.MoveNodePart(Index, TdNodeSide::ns_Node, DX, DY, false, false, 1.0);
    C.EndNodeChange(Index);
    C.ReorderNode(Index);
    return Index;
  }

  int CountKind(TdUndoKind Kind) const {
    int N = 0;
    // Undone records are counted too, since they stay in the list until something cuts them off.
    for (const TdUndoRecord& R : Undo.Records())
      N += R.Kind == Kind;
    return N;
  }

  TdUndoManager Undo;
  TdCurve C;
  std::vector<int> Events;
};

// The node goes from time 1 to 1.2 in twenty moves of 0.01 and so stays between its neighbours at
// 0 and 2: no exchange is recorded. The twenty changes merge into record 4, which keeps the node
// from before the first move and the node after the last.
TEST_F(UndoTest, TwentyMoveDragMakesOneChangeRecord) {
  AddPoints(C, {{0, 0}, {1, 1}, {2, 2}});
  Undo.EndStep();
  const TdCurveNode Before = C.Nodes(1);
  int I = 1;
  for (int Move = 0; Move < 20; ++Move)
    I = DragMove(I, 0.01, 0.5);
  const TdCurveNode After = C.Nodes(1);
  Undo.EndStep();

  ASSERT_EQ(Undo.Records().size(), 6u); // three adds, mark, change, mark
  const TdUndoRecord& R = Undo.Records()[4];
  EXPECT_EQ(R.Kind, TdUndoKind::ukModify);
  EXPECT_EQ(*R.NodeData, Before);
  EXPECT_EQ(*R.NewData, After);
  EXPECT_EQ(Undo.StepCount(), 2);

  Undo.Undo();
  EXPECT_EQ(C.Nodes(1), Before);
  // The step with the three adds is still done, so one of two steps counts as done and one is left
  // to redo.
  EXPECT_EQ(Undo.UndoCount(), 1);
  EXPECT_EQ(Undo.StepCount() - Undo.UndoCount(), 1);
  Undo.Redo();
  EXPECT_EQ(C.Nodes(1), After);
}

TEST_F(UndoTest, DragUndoneAloneLeavesOneStepToRedo) {
  // The two adds stay out of the history, which makes the drag its first and only step. Y rises
  // from 1 to 6 and must come back to 1 in a single Undo.
  Undo.Recording = false;
  AddPoints(C, {{0, 0}, {1, 1}});
  Undo.Recording = true;
  for (int Move = 0; Move < 20; ++Move)
    DragMove(1, 0, 0.25);
  Undo.EndStep();
  Undo.Undo();
  EXPECT_EQ(C.Nodes(1).Y, 1.0);
  EXPECT_EQ(Undo.UndoCount(), 0);
  EXPECT_EQ(Undo.StepCount(), 1);
}

// Seven moves of 0.5 take node 0 to time 3.5, past the nodes at 1, 2 and 3 but not the one at 4.
// The changes are reported under indices that shift with each exchange and still have to merge
// into one record, while the three exchanges stay.
TEST_F(UndoTest, DragOverThreeNeighboursUndoesPlaceAndContent) {
  AddPoints(C, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}});
  Undo.EndStep();
  const std::vector<TdCurveNode> Before = NodesOf(C);
  int I = 0;
  for (int Move = 0; Move < 7; ++Move)
    I = DragMove(I, 0.5, -0.1);
  EXPECT_EQ(I, 3);
  const std::vector<TdCurveNode> After = NodesOf(C);
  Undo.EndStep();

  EXPECT_EQ(CountKind(TdUndoKind::ukModify), 1);
  EXPECT_EQ(CountKind(TdUndoKind::ukExch), 3);
  Undo.Undo();
  EXPECT_EQ(NodesOf(C), Before);
  Undo.Redo();
  EXPECT_EQ(NodesOf(C), After);
}

// The node goes from time 1 to 2.5 and back to 1.5. The second exchange of places 1 and 2 takes
// back the first, so both vanish and a single change record remains.
TEST_F(UndoTest, DragPastNeighbourAndBackLeavesNoExchange) {
  AddPoints(C, {{0, 0}, {1, 1}, {2, 2}});
  Undo.EndStep();
  const std::vector<TdCurveNode> Before = NodesOf(C);
  int I = DragMove(1, 1.5, 0.5); // past node 2
  EXPECT_EQ(I, 2);
  I = DragMove(I, -1.0, 0.5); // and back
  EXPECT_EQ(I, 1);
  Undo.EndStep();

  EXPECT_EQ(CountKind(TdUndoKind::ukModify), 1);
  EXPECT_EQ(CountKind(TdUndoKind::ukExch), 0);
  Undo.Undo();
  EXPECT_EQ(NodesOf(C), Before);
}

// The exchange brings node (2, 2) to place 1, where its Y becomes 9, and the second exchange
// returns it to place 2. Once the two exchanges cancel, the change recorded at index 1 has to say
// index 2, or Undo would write the old node over its neighbour.
TEST_F(UndoTest, CancelledExchangeRenamesChangesMadeInBetween) {
  AddPoints(C, {{0, 0}, {1, 1}, {2, 2}});
  Undo.EndStep();
  const std::vector<TdCurveNode> Before = NodesOf(C);
  C.ExchangeNodes(1, 2);
  C.BeginNodeChange(1); // the node that came from place 2
  C.Nodes(1).Y = 9;
  C.EndNodeChange(1);
  C.ExchangeNodes(2, 1);
  Undo.EndStep();

  ASSERT_EQ(CountKind(TdUndoKind::ukExch), 0);
  // The last record is the mark of the closed step, so the change is the one before it.
  const TdUndoRecord& R = Undo.Records()[Undo.Records().size() - 2];
  EXPECT_EQ(R.Kind, TdUndoKind::ukModify);
  EXPECT_EQ(R.Index, 2);
  const std::vector<TdCurveNode> After = NodesOf(C);
  EXPECT_EQ(After[2].Y, 9);
  Undo.Undo();
  EXPECT_EQ(NodesOf(C), Before);
  Undo.Redo();
  EXPECT_EQ(NodesOf(C), After);
}

// Exchanges that share an index cannot be swapped in order. Nodes a b c become b a c, then b c a,
// then c b a; dropping the first and third exchange would leave only (1, 2) and give a c b.
TEST_F(UndoTest, ExchangeSharingOneIndexStopsTheCancelling) {
  AddPoints(C, {{0, 0}, {1, 1}, {2, 2}});
  Undo.EndStep();
  const std::vector<TdCurveNode> Before = NodesOf(C);
  C.ExchangeNodes(0, 1);
  C.ExchangeNodes(1, 2);
  C.ExchangeNodes(0, 1); // same pair as the first, but (1, 2) lies between
  const std::vector<TdCurveNode> After = NodesOf(C);
  Undo.EndStep();
  EXPECT_EQ(CountKind(TdUndoKind::ukExch), 3);
  Undo.Undo();
  EXPECT_EQ(NodesOf(C), Before);
  Undo.Redo();
  EXPECT_EQ(NodesOf(C), After);
}

// Both exchanges name the same pair, but a mark lies between them. Cancelling across it would take
// a record out of a closed step, and each step must be undoable by itself.
TEST_F(UndoTest, ExchangeInAnEarlierStepIsNotCancelled) {
  AddPoints(C, {{0, 0}, {1, 1}});
  C.ExchangeNodes(0, 1);
  Undo.EndStep();
  C.ExchangeNodes(0, 1);
  Undo.EndStep();
  EXPECT_EQ(CountKind(TdUndoKind::ukExch), 2);
}

// Both curves use the same indices in one open step, so only the curve in a record tells them
// apart. Matching by index alone would cancel C's exchange against D's and merge the two changes
// at index 1. One Undo then restores both curves, since a step may span several.
TEST_F(UndoTest, OtherCurvesRecordsNeitherMergeNorCancel) {
  TdCurve D;
  D.UndoManager = &Undo;
  AddPoints(C, {{0, 0}, {1, 1}});
  AddPoints(D, {{0, 5}, {1, 6}});
  Undo.EndStep();
  const std::vector<TdCurveNode> BeforeC = NodesOf(C), BeforeD = NodesOf(D);

  C.ExchangeNodes(0, 1);
  D.ExchangeNodes(0, 1);
  D.BeginNodeChange(1);
  D.Nodes(1).Y = 50;
  D.EndNodeChange(1);
  C.BeginNodeChange(1);
  C.Nodes(1).Y = 10;
  C.EndNodeChange(1);
  Undo.EndStep();

  EXPECT_EQ(CountKind(TdUndoKind::ukExch), 2);
  EXPECT_EQ(CountKind(TdUndoKind::ukModify), 2);
  Undo.Undo();
  EXPECT_EQ(NodesOf(C), BeforeC);
  EXPECT_EQ(NodesOf(D), BeforeD);
}

// The first change is to node (2, 2), which the insert moves to index 3; index 2 then holds (1,
// 1). Merging by index would fold two different nodes into one record and lose the old content of
// one of them.
TEST_F(UndoTest, ChangesAcrossAnAddAreKeptApart) {
  AddPoints(C, {{0, 0}, {1, 1}, {2, 2}});
  Undo.EndStep();
  const std::vector<TdCurveNode> Before = NodesOf(C);
  C.BeginNodeChange(2);
  C.Nodes(2).Y = 20;
  C.EndNodeChange(2);
  C.InsertNode(0, Node(-1, -1)); // the changed node is now at 3
  C.BeginNodeChange(2);          // a different node, now at the old index
  C.Nodes(2).Y = 10;
  C.EndNodeChange(2);
  const std::vector<TdCurveNode> After = NodesOf(C);
  Undo.EndStep();

  EXPECT_EQ(CountKind(TdUndoKind::ukModify), 2);
  Undo.Undo();
  EXPECT_EQ(NodesOf(C), Before);
  Undo.Redo();
  EXPECT_EQ(NodesOf(C), After);
}

// An insert in front of an exchanged pair shifts it: a later exchange of the
// same indices swaps two other nodes and does not cancel the first one.
TEST_F(UndoTest, ExchangesAcrossAnAddAreNotCancelled) {
  AddPoints(C, {{0, 0}, {1, 1}, {2, 2}});
  Undo.EndStep();
  const std::vector<TdCurveNode> Before = NodesOf(C);
  C.ExchangeNodes(1, 2);
  C.InsertNode(0, Node(-1, -1));
  // Nodes a b c are a c b after the first exchange and n a c b after the insert, so this one swaps
  // a and c and gives n c a b. Cancelling the two would replay to n a b c.
  C.ExchangeNodes(1, 2);
  const std::vector<TdCurveNode> After = NodesOf(C);
  Undo.EndStep();

  EXPECT_EQ(CountKind(TdUndoKind::ukExch), 2);
  Undo.Undo();
  EXPECT_EQ(NodesOf(C), Before);
  Undo.Redo();
  EXPECT_EQ(NodesOf(C), After);
}

// One edit to run through undo and redo. Edit must change the curve and must leave the step open,
// because the test closes it and expects exactly two steps. Name becomes part of the test's name,
// so it has to be unique and made of letters and digits.
struct TRoundTripCase {
  const char* Name;
  std::function<void(TdCurve&)> Edit;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in its messages
// instead of raw bytes.
void PrintTo(const TRoundTripCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

class UndoRoundTrip : public ::testing::TestWithParam<TRoundTripCase> {};

// Each edit starts from three nodes with different handles and smooth flags, so a record that
// loses part of a node shows up in the comparison.
TEST_P(UndoRoundTrip, UndoRestoresAndRedoRepeats) {
  TdUndoManager Undo;
  TdCurve C;
  C.UndoManager = &Undo;
  C.AddNode(Node(0, 0, -0.1, 0, 0.1, 0, true));
  C.AddNode(Node(1, 1, -0.2, 0.3, 0.2, -0.3));
  C.AddNode(Node(2, 4));
  Undo.EndStep();
  const std::vector<TdCurveNode> Before = NodesOf(C);
  GetParam().Edit(C);
  const std::vector<TdCurveNode> After = NodesOf(C);
  Undo.EndStep();
  // An edit that did nothing would pass every comparison below without testing anything.
  ASSERT_NE(After, Before);

  // The second round checks that replaying leaves the records usable: a redone step must be
  // undoable again with the same result.
  for (int Round = 0; Round < 2; ++Round) {
    EXPECT_EQ(Undo.UndoCurve(), &C);
    Undo.Undo();
    EXPECT_EQ(NodesOf(C), Before);
    EXPECT_EQ(Undo.RedoCurve(), &C);
    Undo.Redo();
    EXPECT_EQ(NodesOf(C), After);
  }
  EXPECT_EQ(Undo.UndoCount(), 2);
  EXPECT_EQ(Undo.StepCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, UndoRoundTrip,
    ::testing::Values(TRoundTripCase{"Add", [](TdCurve& C) { C.AddNode(Node(3, 9)); }},
                      TRoundTripCase{"Insert", [](TdCurve& C) { C.InsertNode(1, Node(0.5, 9)); }},
                      TRoundTripCase{"Delete", [](TdCurve& C) { C.DeleteNode(1); }},
                      TRoundTripCase{"Modify",
                                     [](TdCurve& C) {
                                       C.BeginNodeChange(2);
                                       C.Nodes(2).Smooth = true;
                                       C.Nodes(2).XOut = 0.4;
                                       // Stays inside the bracket so that whatever it changes on
                                       // the node belongs to the same record.
                                       C.AlignHandles(2);
                                       C.EndNodeChange(2);
                                     }},
                      TRoundTripCase{"Exchange", [](TdCurve& C) { C.ExchangeNodes(0, 2); }},
                      TRoundTripCase{"DeleteSeveral",
                                     [](TdCurve& C) {
                                       // Deletes the higher index first, so that 0 and 2 both
                                       // refer to the original places. Undo goes backwards: the
                                       // node at 0 returns first, and then index 2 is valid again.
                                       C.DeleteNode(2);
                                       C.DeleteNode(0);
                                     }},
                      TRoundTripCase{"Mixed",
                                     [](TdCurve& C) {
                                       // The insert makes the times -1, 0, 1, 2. Node 3 then moves
                                       // to 0.5 and is put at index 2, and deleting node 0 leaves
                                       // 0, 0.5, 1. Insert, change, reorder and delete have to be
                                       // undone in reverse, as each index is valid only after the
                                       // records before it.
                                       C.InsertNode(0, Node(-1, 3));
                                       C.BeginNodeChange(3);
                                       C.Nodes(3).X = 0.5;
                                       C.EndNodeChange(3);
                                       int I = 3;
                                       C.ReorderNode(I);
                                       C.DeleteNode(0);
                                     }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// EndStep without new records adds no mark and raises no event, so three calls here leave one step
// and a single +1.
TEST_F(UndoTest, StepsAreNeverEmpty) {
  Undo.EndStep(); // nothing recorded at all
  EXPECT_TRUE(Undo.Records().empty());
  AddPoints(C, {{0, 0}});
  Undo.EndStep();
  Undo.EndStep();
  EXPECT_EQ(Undo.StepCount(), 1);
  EXPECT_EQ(CountKind(TdUndoKind::ukMark), 1);
  EXPECT_EQ(Events, (std::vector<int>{+1}));
}

// Even without a new step, EndStep cuts off what could be redone: the step count falls from 2 to
// 1, and the Redo that follows changes nothing and stays silent.
TEST_F(UndoTest, EmptyStepAfterUndoDropsTheRedoRecords) {
  AddPoints(C, {{0, 0}});
  Undo.EndStep();
  AddPoints(C, {{1, 1}});
  Undo.EndStep();
  Undo.Undo();
  Undo.EndStep(); // a click that changed nothing
  EXPECT_EQ(Undo.StepCount(), 1);
  EXPECT_EQ(Undo.UndoCount(), 1);
  Events.clear();
  Undo.Redo();
  EXPECT_EQ(C.Count(), 1);
  EXPECT_TRUE(Events.empty());
}

TEST_F(UndoTest, NewReportDropsTheRedoRecords) {
  AddPoints(C, {{0, 0}});
  Undo.EndStep();
  AddPoints(C, {{1, 1}});
  Undo.EndStep();
  Undo.Undo();
  // Recording this add removes the undone one at time 1, so the history ends with the steps for
  // times 0 and 2.
  AddPoints(C, {{2, 2}});
  Undo.EndStep();
  EXPECT_EQ(Undo.StepCount(), 2);
  EXPECT_EQ(Undo.UndoCount(), 2);
  EXPECT_EQ(TimesOf(C), (std::vector<double>{0, 2}));
}

// Undo first takes back the open drag and then goes on through the closed step before it, stopping
// behind the mark of the first step.
TEST_F(UndoTest, UndoWithOpenStepTakesTheLastClosedStepAlong) {
  AddPoints(C, {{0, 0}});
  Undo.EndStep();
  AddPoints(C, {{1, 1}});
  Undo.EndStep();
  DragMove(1, 0, 5); // open: no mark yet
  Undo.Undo();
  EXPECT_EQ(TimesOf(C), (std::vector<double>{0}));
  EXPECT_EQ(Undo.UndoCount(), 1);
}

// Without a mark, Undo goes back to the start and Redo forward to the end of the records, yet both
// counts stay 0.
TEST_F(UndoTest, OnlyClosedStepsCount) {
  AddPoints(C, {{0, 0}});
  DragMove(0, 0, 1); // nothing closed yet
  Undo.Undo();
  EXPECT_EQ(C.Count(), 0);
  EXPECT_EQ(Undo.UndoCount(), 0);
  Undo.Redo();
  EXPECT_EQ(C.Count(), 1);
  EXPECT_EQ(C.Nodes(0).Y, 1.0);
  EXPECT_EQ(Undo.UndoCount(), 0);
  EXPECT_EQ(Undo.StepCount(), 0);

  // A closed step redone, then the open records that followed it.
  Undo.EndStep();
  AddPoints(C, {{1, 1}});
  Undo.Undo();
  EXPECT_EQ(Undo.UndoCount(), 0);
  Undo.Redo();
  EXPECT_EQ(Undo.UndoCount(), 1);
  // The Redo before this one stopped behind the mark. This one replays the open add, which has no
  // mark and therefore leaves UndoCount at 1.
  Undo.Redo();
  EXPECT_EQ(C.Count(), 2);
  EXPECT_LE(Undo.UndoCount(), Undo.StepCount());
}

TEST_F(UndoTest, EventsAndNothingToDo) {
  Undo.Undo();
  Undo.Redo();
  EXPECT_TRUE(Events.empty());
  AddPoints(C, {{0, 0}});
  Undo.EndStep();
  Undo.Redo(); // nothing undone
  Undo.Undo();
  Undo.Undo(); // nothing done
  Undo.Redo();
  // The +1 comes from EndStep, then one event each from the Undo and the Redo that found a step;
  // the calls with nothing to do raise none.
  EXPECT_EQ(Events, (std::vector<int>{+1, -1, +1}));
  EXPECT_TRUE(Undo.Recording);
}

// Undo and Redo replay records with recording off and switch it on when
// done, also when a record no longer fits its curve.
TEST_F(UndoTest, UndoAndRedoLeaveRecordingOn) {
  AddPoints(C, {{0, 0}});
  Undo.EndStep();
  // Switched off first, so that true afterwards shows that Undo set it and did not merely leave it
  // alone.
  Undo.Recording = false;
  Undo.Undo();
  EXPECT_TRUE(Undo.Recording);
  Undo.Recording = false;
  Undo.Redo();
  EXPECT_TRUE(Undo.Recording);

  Undo.Recording = false;
  C.DeleteNode(0); // unrecorded: the add of the history has no node left
  EXPECT_THROW(Undo.Undo(), std::out_of_range);
  EXPECT_TRUE(Undo.Recording);
}

TEST_F(UndoTest, ReportsWhileNotRecordingAreDropped) {
  AddPoints(C, {{0, 0}, {1, 1}});
  Undo.Clear();
  Undo.Recording = false;
  C.AddNode(Node(2, 2));
  C.ExchangeNodes(0, 1);
  C.BeginNodeChange(0);
  C.Nodes(0).Y = 3;
  C.EndNodeChange(0);
  C.DeleteNode(2);
  Undo.Recording = true;
  // With nothing recorded since Clear there is no step to close, and so no curve to name on either
  // side.
  Undo.EndStep();
  EXPECT_TRUE(Undo.Records().empty());
  EXPECT_EQ(Undo.UndoCurve(), nullptr);
  EXPECT_EQ(Undo.RedoCurve(), nullptr);
}

TEST_F(UndoTest, ClearResetsCountsSilently) {
  AddPoints(C, {{0, 0}});
  Undo.EndStep();
  AddPoints(C, {{1, 0}});
  Undo.EndStep();
  // Leaves one step done and one undone, so Clear has records on both sides of the position to
  // drop.
  Undo.Undo();
  Events.clear();
  Undo.Clear();
  EXPECT_EQ(Undo.UndoCount(), 0);
  EXPECT_EQ(Undo.StepCount(), 0);
  EXPECT_EQ(Undo.Position(), 0);
  EXPECT_TRUE(Undo.Records().empty());
  EXPECT_TRUE(Events.empty());
}

// A curve's first step still counts as its own: undoing D's step makes C the next to undo and D
// the next to redo.
TEST_F(UndoTest, UndoCurveAndRedoCurveNameTheNextStepsCurve) {
  TdCurve D;
  D.UndoManager = &Undo;
  AddPoints(C, {{0, 0}});
  Undo.EndStep();
  AddPoints(D, {{0, 0}});
  Undo.EndStep();
  EXPECT_EQ(Undo.UndoCurve(), &D);
  EXPECT_EQ(Undo.RedoCurve(), nullptr);
  Undo.Undo();
  EXPECT_EQ(Undo.UndoCurve(), &C);
  EXPECT_EQ(Undo.RedoCurve(), &D);
}

// Forgetting a curve: a history interleaving two curves keeps working for
// the one that stays after the other is destroyed.
class UndoForget : public UndoTest {
protected:
  // Interleaves the curves so that forgetting B meets each situation: steps that vanish whole (2
  // and 5), a step that keeps half its records (3) and steps left as they are (1 and 4). The base
  // SetUp has to run first, as it attaches C to the history.
  void SetUp() override {
    UndoTest::SetUp();
    B = std::make_unique<TdCurve>();
    B->UndoManager = &Undo;
    AddPoints(C, {{0, 0}}); // step 1: A
    Undo.EndStep();
    AddPoints(*B, {{0, 5}, {1, 6}}); // step 2: B only
    Undo.EndStep();
    Change(C, 0, 1); // step 3: both
    Change(*B, 1, 7);
    Undo.EndStep();
    AddPoints(C, {{1, 2}}); // step 4: A
    Undo.EndStep();
    Change(*B, 0, 8); // step 5: B only
    Undo.EndStep();
  }

  static void Change(TdCurve& Curve, int Index, double Y) {
    Curve.BeginNodeChange(Index);
    Curve.Nodes(Index).Y = Y;
    Curve.EndNodeChange(Index);
  }

  // Held by pointer so that a test can destroy the curve midway. ForgetCurve has to come before
  // that, because records refer to their curve by address.
  std::unique_ptr<TdCurve> B;
};

// With steps 4 and 5 undone, three steps are done. Forgetting B removes steps 2 and 5 and half of
// step 3, so five steps become three and three done become two, leaving the position behind step
// 3's mark. The change is reported once, with direction 0.
TEST_F(UndoForget, DropsTheCurvesRecordsAndEmptySteps) {
  Undo.Undo(); // step 5 undone: to redo
  Undo.Undo(); // step 4 undone
  EXPECT_EQ(Undo.UndoCount(), 3);
  Events.clear();
  Undo.ForgetCurve(*B);
  B.reset();

  for (const TdUndoRecord& R : Undo.Records())
    EXPECT_TRUE(R.Kind == TdUndoKind::ukMark || R.Curve == &C);
  EXPECT_EQ(Undo.StepCount(), 3); // steps 1, 3 and 4
  EXPECT_EQ(Undo.UndoCount(), 2);
  EXPECT_EQ(Undo.Position(), 4); // add, mark, change, mark
  EXPECT_EQ(Events, (std::vector<int>{0}));
  EXPECT_EQ(Undo.RedoCurve(), &C);

  Undo.Redo(); // step 4
  EXPECT_EQ(TimesOf(C), (std::vector<double>{0, 1}));
  Undo.Redo(); // nothing left
  EXPECT_EQ(Undo.UndoCount(), 3);
  Undo.Undo();
  Undo.Undo();
  EXPECT_EQ(C.Nodes(0).Y, 0.0);
  Undo.Undo();
  EXPECT_EQ(C.Count(), 0);
  EXPECT_EQ(Undo.UndoCount(), 0);
  EXPECT_EQ(Undo.UndoCurve(), nullptr);
  for (int Step = 0; Step < 3; ++Step)
    Undo.Redo();
  EXPECT_EQ(NodesOf(C), (std::vector<TdCurveNode>{Node(0, 1), Node(1, 2)}));
}

// The open record goes without leaving a mark, so the position is again at the end, behind step 4,
// and Undo takes back C's second node.
TEST_F(UndoForget, OpenStepOfTheForgottenCurveGoes) {
  Change(*B, 0, 9); // open step, B only
  Undo.ForgetCurve(*B);
  B.reset();
  EXPECT_EQ(Undo.Position(), static_cast<int>(Undo.Records().size()));
  EXPECT_EQ(Undo.StepCount(), 3);
  EXPECT_EQ(Undo.UndoCount(), 3);
  Undo.Undo();
  EXPECT_EQ(C.Count(), 1);
}

// A step that has lost its last record loses its mark too, so no empty steps remain for Undo or
// Redo to stop at.
TEST_F(UndoForget, ForgettingEverythingEmptiesTheHistory) {
  Undo.Undo();
  Undo.ForgetCurve(*B);
  Undo.ForgetCurve(C);
  EXPECT_TRUE(Undo.Records().empty());
  EXPECT_EQ(Undo.Position(), 0);
  EXPECT_EQ(Undo.StepCount(), 0);
  EXPECT_EQ(Undo.UndoCount(), 0);
  Undo.Undo();
  Undo.Redo();
}

// Forgetting a curve without records must not raise the event with direction 0 either.
TEST_F(UndoForget, UnknownCurveChangesNothing) {
  const std::string Before = Undo.DumpText();
  Events.clear();
  const TdCurve Stranger;
  Undo.ForgetCurve(Stranger);
  EXPECT_EQ(Undo.DumpText(), Before);
  EXPECT_TRUE(Events.empty());
}

} // namespace

} // namespace quellora
