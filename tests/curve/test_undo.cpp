// The undo history: recording, merging, cancelling, undo and redo.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "curve/Curve.h"
#include "curve/Undo.h"
#include "curve_helpers.h"

namespace quellora {

namespace {

class UndoTest : public ::testing::Test {
protected:
  void SetUp() override {
    Undo.onChange = [this](UndoManager& Sender, int Direction) {
      EXPECT_EQ(&Sender, &Undo);
      Events.push_back(Direction);
    };
    C.undoManager = &Undo;
  }

  // One pointer move of a drag as the plots make it: the node changes in
  // brackets, then goes to its place in time order.
  int DragMove(int Index, double DX, double DY) {
    C.beginNodeChange(Index);
    C.moveNodePart(Index, NodeSide::Node, DX, DY, false, false, 1.0);
    C.endNodeChange(Index);
    C.reorderNode(Index);
    return Index;
  }

  int CountKind(UndoKind Kind) const {
    int N = 0;
    for (const UndoRecord& R : Undo.records())
      N += R.kind == Kind;
    return N;
  }

  UndoManager Undo;
  Curve C;
  std::vector<int> Events;
};

TEST_F(UndoTest, TwentyMoveDragMakesOneChangeRecord) {
  AddPoints(C, {{0, 0}, {1, 1}, {2, 2}});
  Undo.endStep();
  const CurveNode Before = C.nodes(1);
  int I = 1;
  for (int Move = 0; Move < 20; ++Move)
    I = DragMove(I, 0.01, 0.5);
  const CurveNode After = C.nodes(1);
  Undo.endStep();

  ASSERT_EQ(Undo.records().size(), 6u); // three adds, mark, change, mark
  const UndoRecord& R = Undo.records()[4];
  EXPECT_EQ(R.kind, UndoKind::Modify);
  EXPECT_EQ(*R.nodeData, Before);
  EXPECT_EQ(*R.newData, After);
  EXPECT_EQ(Undo.stepCount(), 2);

  Undo.undo();
  EXPECT_EQ(C.nodes(1), Before);
  EXPECT_EQ(Undo.undoCount(), 1);
  EXPECT_EQ(Undo.stepCount() - Undo.undoCount(), 1);
  Undo.redo();
  EXPECT_EQ(C.nodes(1), After);
}

TEST_F(UndoTest, DragUndoneAloneLeavesOneStepToRedo) {
  Undo.recording = false;
  AddPoints(C, {{0, 0}, {1, 1}});
  Undo.recording = true;
  for (int Move = 0; Move < 20; ++Move)
    DragMove(1, 0, 0.25);
  Undo.endStep();
  Undo.undo();
  EXPECT_EQ(C.nodes(1).y, 1.0);
  EXPECT_EQ(Undo.undoCount(), 0);
  EXPECT_EQ(Undo.stepCount(), 1);
}

TEST_F(UndoTest, DragOverThreeNeighboursUndoesPlaceAndContent) {
  AddPoints(C, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}});
  Undo.endStep();
  const std::vector<CurveNode> Before = NodesOf(C);
  int I = 0;
  for (int Move = 0; Move < 7; ++Move)
    I = DragMove(I, 0.5, -0.1);
  EXPECT_EQ(I, 3);
  const std::vector<CurveNode> After = NodesOf(C);
  Undo.endStep();

  EXPECT_EQ(CountKind(UndoKind::Modify), 1);
  EXPECT_EQ(CountKind(UndoKind::Exch), 3);
  Undo.undo();
  EXPECT_EQ(NodesOf(C), Before);
  Undo.redo();
  EXPECT_EQ(NodesOf(C), After);
}

TEST_F(UndoTest, DragPastNeighbourAndBackLeavesNoExchange) {
  AddPoints(C, {{0, 0}, {1, 1}, {2, 2}});
  Undo.endStep();
  const std::vector<CurveNode> Before = NodesOf(C);
  int I = DragMove(1, 1.5, 0.5); // past node 2
  EXPECT_EQ(I, 2);
  I = DragMove(I, -1.0, 0.5); // and back
  EXPECT_EQ(I, 1);
  Undo.endStep();

  EXPECT_EQ(CountKind(UndoKind::Modify), 1);
  EXPECT_EQ(CountKind(UndoKind::Exch), 0);
  Undo.undo();
  EXPECT_EQ(NodesOf(C), Before);
}

TEST_F(UndoTest, CancelledExchangeRenamesChangesMadeInBetween) {
  AddPoints(C, {{0, 0}, {1, 1}, {2, 2}});
  Undo.endStep();
  const std::vector<CurveNode> Before = NodesOf(C);
  C.exchangeNodes(1, 2);
  C.beginNodeChange(1); // the node that came from place 2
  C.nodes(1).y = 9;
  C.endNodeChange(1);
  C.exchangeNodes(2, 1);
  Undo.endStep();

  ASSERT_EQ(CountKind(UndoKind::Exch), 0);
  const UndoRecord& R = Undo.records()[Undo.records().size() - 2];
  EXPECT_EQ(R.kind, UndoKind::Modify);
  EXPECT_EQ(R.index, 2);
  const std::vector<CurveNode> After = NodesOf(C);
  EXPECT_EQ(After[2].y, 9);
  Undo.undo();
  EXPECT_EQ(NodesOf(C), Before);
  Undo.redo();
  EXPECT_EQ(NodesOf(C), After);
}

TEST_F(UndoTest, ExchangeSharingOneIndexStopsTheCancelling) {
  AddPoints(C, {{0, 0}, {1, 1}, {2, 2}});
  Undo.endStep();
  const std::vector<CurveNode> Before = NodesOf(C);
  C.exchangeNodes(0, 1);
  C.exchangeNodes(1, 2);
  C.exchangeNodes(0, 1); // same pair as the first, but (1, 2) lies between
  const std::vector<CurveNode> After = NodesOf(C);
  Undo.endStep();
  EXPECT_EQ(CountKind(UndoKind::Exch), 3);
  Undo.undo();
  EXPECT_EQ(NodesOf(C), Before);
  Undo.redo();
  EXPECT_EQ(NodesOf(C), After);
}

TEST_F(UndoTest, ExchangeInAnEarlierStepIsNotCancelled) {
  AddPoints(C, {{0, 0}, {1, 1}});
  C.exchangeNodes(0, 1);
  Undo.endStep();
  C.exchangeNodes(0, 1);
  Undo.endStep();
  EXPECT_EQ(CountKind(UndoKind::Exch), 2);
}

TEST_F(UndoTest, OtherCurvesRecordsNeitherMergeNorCancel) {
  Curve D;
  D.undoManager = &Undo;
  AddPoints(C, {{0, 0}, {1, 1}});
  AddPoints(D, {{0, 5}, {1, 6}});
  Undo.endStep();
  const std::vector<CurveNode> BeforeC = NodesOf(C), BeforeD = NodesOf(D);

  C.exchangeNodes(0, 1);
  D.exchangeNodes(0, 1);
  D.beginNodeChange(1);
  D.nodes(1).y = 50;
  D.endNodeChange(1);
  C.beginNodeChange(1);
  C.nodes(1).y = 10;
  C.endNodeChange(1);
  Undo.endStep();

  EXPECT_EQ(CountKind(UndoKind::Exch), 2);
  EXPECT_EQ(CountKind(UndoKind::Modify), 2);
  Undo.undo();
  EXPECT_EQ(NodesOf(C), BeforeC);
  EXPECT_EQ(NodesOf(D), BeforeD);
}

TEST_F(UndoTest, ChangesAcrossAnAddAreKeptApart) {
  AddPoints(C, {{0, 0}, {1, 1}, {2, 2}});
  Undo.endStep();
  const std::vector<CurveNode> Before = NodesOf(C);
  C.beginNodeChange(2);
  C.nodes(2).y = 20;
  C.endNodeChange(2);
  C.insertNode(0, Node(-1, -1)); // the changed node is now at 3
  C.beginNodeChange(2);          // a different node, now at the old index
  C.nodes(2).y = 10;
  C.endNodeChange(2);
  const std::vector<CurveNode> After = NodesOf(C);
  Undo.endStep();

  EXPECT_EQ(CountKind(UndoKind::Modify), 2);
  Undo.undo();
  EXPECT_EQ(NodesOf(C), Before);
  Undo.redo();
  EXPECT_EQ(NodesOf(C), After);
}

// An insert in front of an exchanged pair shifts it: a later exchange of the
// same indices swaps two other nodes and does not cancel the first one.
TEST_F(UndoTest, ExchangesAcrossAnAddAreNotCancelled) {
  AddPoints(C, {{0, 0}, {1, 1}, {2, 2}});
  Undo.endStep();
  const std::vector<CurveNode> Before = NodesOf(C);
  C.exchangeNodes(1, 2);
  C.insertNode(0, Node(-1, -1));
  C.exchangeNodes(1, 2);
  const std::vector<CurveNode> After = NodesOf(C);
  Undo.endStep();

  EXPECT_EQ(CountKind(UndoKind::Exch), 2);
  Undo.undo();
  EXPECT_EQ(NodesOf(C), Before);
  Undo.redo();
  EXPECT_EQ(NodesOf(C), After);
}

struct TRoundTripCase {
  const char* Name;
  std::function<void(Curve&)> Edit;
};

void PrintTo(const TRoundTripCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

class UndoRoundTrip : public ::testing::TestWithParam<TRoundTripCase> {};

TEST_P(UndoRoundTrip, UndoRestoresAndRedoRepeats) {
  UndoManager Undo;
  Curve C;
  C.undoManager = &Undo;
  C.addNode(Node(0, 0, -0.1, 0, 0.1, 0, true));
  C.addNode(Node(1, 1, -0.2, 0.3, 0.2, -0.3));
  C.addNode(Node(2, 4));
  Undo.endStep();
  const std::vector<CurveNode> Before = NodesOf(C);
  GetParam().Edit(C);
  const std::vector<CurveNode> After = NodesOf(C);
  Undo.endStep();
  ASSERT_NE(After, Before);

  for (int Round = 0; Round < 2; ++Round) {
    EXPECT_EQ(Undo.undoCurve(), &C);
    Undo.undo();
    EXPECT_EQ(NodesOf(C), Before);
    EXPECT_EQ(Undo.redoCurve(), &C);
    Undo.redo();
    EXPECT_EQ(NodesOf(C), After);
  }
  EXPECT_EQ(Undo.undoCount(), 2);
  EXPECT_EQ(Undo.stepCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, UndoRoundTrip,
    ::testing::Values(TRoundTripCase{"Add", [](Curve& C) { C.addNode(Node(3, 9)); }},
                      TRoundTripCase{"Insert", [](Curve& C) { C.insertNode(1, Node(0.5, 9)); }},
                      TRoundTripCase{"Delete", [](Curve& C) { C.deleteNode(1); }},
                      TRoundTripCase{"Modify",
                                     [](Curve& C) {
                                       C.beginNodeChange(2);
                                       C.nodes(2).smooth = true;
                                       C.nodes(2).xOut = 0.4;
                                       C.alignHandles(2);
                                       C.endNodeChange(2);
                                     }},
                      TRoundTripCase{"Exchange", [](Curve& C) { C.exchangeNodes(0, 2); }},
                      TRoundTripCase{"DeleteSeveral",
                                     [](Curve& C) {
                                       C.deleteNode(2);
                                       C.deleteNode(0);
                                     }},
                      TRoundTripCase{"Mixed",
                                     [](Curve& C) {
                                       C.insertNode(0, Node(-1, 3));
                                       C.beginNodeChange(3);
                                       C.nodes(3).x = 0.5;
                                       C.endNodeChange(3);
                                       int I = 3;
                                       C.reorderNode(I);
                                       C.deleteNode(0);
                                     }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(UndoTest, StepsAreNeverEmpty) {
  Undo.endStep(); // nothing recorded at all
  EXPECT_TRUE(Undo.records().empty());
  AddPoints(C, {{0, 0}});
  Undo.endStep();
  Undo.endStep();
  EXPECT_EQ(Undo.stepCount(), 1);
  EXPECT_EQ(CountKind(UndoKind::Mark), 1);
  EXPECT_EQ(Events, (std::vector<int>{+1}));
}

TEST_F(UndoTest, EmptyStepAfterUndoDropsTheRedoRecords) {
  AddPoints(C, {{0, 0}});
  Undo.endStep();
  AddPoints(C, {{1, 1}});
  Undo.endStep();
  Undo.undo();
  Undo.endStep(); // a click that changed nothing
  EXPECT_EQ(Undo.stepCount(), 1);
  EXPECT_EQ(Undo.undoCount(), 1);
  Events.clear();
  Undo.redo();
  EXPECT_EQ(C.count(), 1);
  EXPECT_TRUE(Events.empty());
}

TEST_F(UndoTest, NewReportDropsTheRedoRecords) {
  AddPoints(C, {{0, 0}});
  Undo.endStep();
  AddPoints(C, {{1, 1}});
  Undo.endStep();
  Undo.undo();
  AddPoints(C, {{2, 2}});
  Undo.endStep();
  EXPECT_EQ(Undo.stepCount(), 2);
  EXPECT_EQ(Undo.undoCount(), 2);
  EXPECT_EQ(TimesOf(C), (std::vector<double>{0, 2}));
}

TEST_F(UndoTest, UndoWithOpenStepTakesTheLastClosedStepAlong) {
  AddPoints(C, {{0, 0}});
  Undo.endStep();
  AddPoints(C, {{1, 1}});
  Undo.endStep();
  DragMove(1, 0, 5); // open: no mark yet
  Undo.undo();
  EXPECT_EQ(TimesOf(C), (std::vector<double>{0}));
  EXPECT_EQ(Undo.undoCount(), 1);
}

TEST_F(UndoTest, OnlyClosedStepsCount) {
  AddPoints(C, {{0, 0}});
  DragMove(0, 0, 1); // nothing closed yet
  Undo.undo();
  EXPECT_EQ(C.count(), 0);
  EXPECT_EQ(Undo.undoCount(), 0);
  Undo.redo();
  EXPECT_EQ(C.count(), 1);
  EXPECT_EQ(C.nodes(0).y, 1.0);
  EXPECT_EQ(Undo.undoCount(), 0);
  EXPECT_EQ(Undo.stepCount(), 0);

  // A closed step redone, then the open records that followed it.
  Undo.endStep();
  AddPoints(C, {{1, 1}});
  Undo.undo();
  EXPECT_EQ(Undo.undoCount(), 0);
  Undo.redo();
  EXPECT_EQ(Undo.undoCount(), 1);
  Undo.redo();
  EXPECT_EQ(C.count(), 2);
  EXPECT_LE(Undo.undoCount(), Undo.stepCount());
}

TEST_F(UndoTest, EventsAndNothingToDo) {
  Undo.undo();
  Undo.redo();
  EXPECT_TRUE(Events.empty());
  AddPoints(C, {{0, 0}});
  Undo.endStep();
  Undo.redo(); // nothing undone
  Undo.undo();
  Undo.undo(); // nothing done
  Undo.redo();
  EXPECT_EQ(Events, (std::vector<int>{+1, -1, +1}));
  EXPECT_TRUE(Undo.recording);
}

// Undo and Redo replay records with recording off and switch it on when
// done, also when a record no longer fits its curve.
TEST_F(UndoTest, UndoAndRedoLeaveRecordingOn) {
  AddPoints(C, {{0, 0}});
  Undo.endStep();
  Undo.recording = false;
  Undo.undo();
  EXPECT_TRUE(Undo.recording);
  Undo.recording = false;
  Undo.redo();
  EXPECT_TRUE(Undo.recording);

  Undo.recording = false;
  C.deleteNode(0); // unrecorded: the add of the history has no node left
  EXPECT_THROW(Undo.undo(), std::out_of_range);
  EXPECT_TRUE(Undo.recording);
}

TEST_F(UndoTest, ReportsWhileNotRecordingAreDropped) {
  AddPoints(C, {{0, 0}, {1, 1}});
  Undo.clear();
  Undo.recording = false;
  C.addNode(Node(2, 2));
  C.exchangeNodes(0, 1);
  C.beginNodeChange(0);
  C.nodes(0).y = 3;
  C.endNodeChange(0);
  C.deleteNode(2);
  Undo.recording = true;
  Undo.endStep();
  EXPECT_TRUE(Undo.records().empty());
  EXPECT_EQ(Undo.undoCurve(), nullptr);
  EXPECT_EQ(Undo.redoCurve(), nullptr);
}

TEST_F(UndoTest, ClearResetsCountsSilently) {
  AddPoints(C, {{0, 0}});
  Undo.endStep();
  AddPoints(C, {{1, 0}});
  Undo.endStep();
  Undo.undo();
  Events.clear();
  Undo.clear();
  EXPECT_EQ(Undo.undoCount(), 0);
  EXPECT_EQ(Undo.stepCount(), 0);
  EXPECT_EQ(Undo.position(), 0);
  EXPECT_TRUE(Undo.records().empty());
  EXPECT_TRUE(Events.empty());
}

TEST_F(UndoTest, UndoCurveAndRedoCurveNameTheNextStepsCurve) {
  Curve D;
  D.undoManager = &Undo;
  AddPoints(C, {{0, 0}});
  Undo.endStep();
  AddPoints(D, {{0, 0}});
  Undo.endStep();
  EXPECT_EQ(Undo.undoCurve(), &D);
  EXPECT_EQ(Undo.redoCurve(), nullptr);
  Undo.undo();
  EXPECT_EQ(Undo.undoCurve(), &C);
  EXPECT_EQ(Undo.redoCurve(), &D);
}

// Forgetting a curve: a history interleaving two curves keeps working for
// the one that stays after the other is destroyed.
class UndoForget : public UndoTest {
protected:
  void SetUp() override {
    UndoTest::SetUp();
    B = std::make_unique<Curve>();
    B->undoManager = &Undo;
    AddPoints(C, {{0, 0}}); // step 1: A
    Undo.endStep();
    AddPoints(*B, {{0, 5}, {1, 6}}); // step 2: B only
    Undo.endStep();
    Change(C, 0, 1); // step 3: both
    Change(*B, 1, 7);
    Undo.endStep();
    AddPoints(C, {{1, 2}}); // step 4: A
    Undo.endStep();
    Change(*B, 0, 8); // step 5: B only
    Undo.endStep();
  }

  static void Change(Curve& curve, int Index, double Y) {
    curve.beginNodeChange(Index);
    curve.nodes(Index).y = Y;
    curve.endNodeChange(Index);
  }

  std::unique_ptr<Curve> B;
};

TEST_F(UndoForget, DropsTheCurvesRecordsAndEmptySteps) {
  Undo.undo(); // step 5 undone: to redo
  Undo.undo(); // step 4 undone
  EXPECT_EQ(Undo.undoCount(), 3);
  Events.clear();
  Undo.forgetCurve(*B);
  B.reset();

  for (const UndoRecord& R : Undo.records())
    EXPECT_TRUE(R.kind == UndoKind::Mark || R.curve == &C);
  EXPECT_EQ(Undo.stepCount(), 3); // steps 1, 3 and 4
  EXPECT_EQ(Undo.undoCount(), 2);
  EXPECT_EQ(Undo.position(), 4); // add, mark, change, mark
  EXPECT_EQ(Events, (std::vector<int>{0}));
  EXPECT_EQ(Undo.redoCurve(), &C);

  Undo.redo(); // step 4
  EXPECT_EQ(TimesOf(C), (std::vector<double>{0, 1}));
  Undo.redo(); // nothing left
  EXPECT_EQ(Undo.undoCount(), 3);
  Undo.undo();
  Undo.undo();
  EXPECT_EQ(C.nodes(0).y, 0.0);
  Undo.undo();
  EXPECT_EQ(C.count(), 0);
  EXPECT_EQ(Undo.undoCount(), 0);
  EXPECT_EQ(Undo.undoCurve(), nullptr);
  for (int Step = 0; Step < 3; ++Step)
    Undo.redo();
  EXPECT_EQ(NodesOf(C), (std::vector<CurveNode>{Node(0, 1), Node(1, 2)}));
}

TEST_F(UndoForget, OpenStepOfTheForgottenCurveGoes) {
  Change(*B, 0, 9); // open step, B only
  Undo.forgetCurve(*B);
  B.reset();
  EXPECT_EQ(Undo.position(), static_cast<int>(Undo.records().size()));
  EXPECT_EQ(Undo.stepCount(), 3);
  EXPECT_EQ(Undo.undoCount(), 3);
  Undo.undo();
  EXPECT_EQ(C.count(), 1);
}

TEST_F(UndoForget, ForgettingEverythingEmptiesTheHistory) {
  Undo.undo();
  Undo.forgetCurve(*B);
  Undo.forgetCurve(C);
  EXPECT_TRUE(Undo.records().empty());
  EXPECT_EQ(Undo.position(), 0);
  EXPECT_EQ(Undo.stepCount(), 0);
  EXPECT_EQ(Undo.undoCount(), 0);
  Undo.undo();
  Undo.redo();
}

TEST_F(UndoForget, UnknownCurveChangesNothing) {
  const std::string Before = Undo.dumpText();
  Events.clear();
  const Curve Stranger;
  Undo.forgetCurve(Stranger);
  EXPECT_EQ(Undo.dumpText(), Before);
  EXPECT_TRUE(Events.empty());
}

} // namespace

} // namespace quellora
