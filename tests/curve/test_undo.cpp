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

// Records edits of curves in an UndoManager and checks that undo and redo bring back exact node
// lists. The fixture's curve reports adds, deletes, exchanges and bracketed changes to the
// manager, and endStep closes what was recorded since the last mark into one step. Within a step,
// repeated changes of one node merge into one record and an exchange that reverses an earlier one
// cancels it, unless a record in between makes that wrong. The tests read the record list and the
// counts directly, and the directions passed to onChange are gathered for comparison. Later
// fixtures run a table of edits through undo and redo, and remove one of two curves from a shared
// history.
class UndoTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The direction is +1 for a step closed or redone, -1 for a step undone, and 0 when the counts
    // change in another way.
    m_undo.onChange = [this](UndoManager& sender, int direction) {
      EXPECT_EQ(&sender, &m_undo);
      m_events.push_back(direction);
    };
    m_c.undoManager = &m_undo;
  }

  // One pointer move of a drag as the plots make it: the node changes in
  // brackets, then goes to its place in time order.
  int dragMove(int index, double dx, double dy) {
    // The bracket opens before the node moves, so that the record can hold its old content.
    m_c.beginNodeChange(index);
    m_c.moveNodePart(index, NodeSide::Node, dx, dy, false, false, 1.0);
    m_c.endNodeChange(index);
    // Writes the node's new place back into index. The next move of the drag has to use the
    // returned value, or it would take hold of a neighbour.
    m_c.reorderNode(index);
    return index;
  }

  // Adds each comparison as 0 or 1 over the whole list, so records of earlier steps and undone
  // ones count too.
  int countKind(UndoKind kind) const {
    int n = 0;
    for (const UndoRecord& r : m_undo.records())
      n += r.kind == kind;
    return n;
  }

  // Declared before the curve and so destroyed after it, since the curve keeps a pointer to it.
  UndoManager m_undo;
  Curve m_c;
  std::vector<int> m_events;
};

TEST_F(UndoTest, TwentyMoveDragMakesOneChangeRecord) {
  addPoints(m_c, {{0, 0}, {1, 1}, {2, 2}});
  // Closes the adds as a step of their own, so that undoing the drag leaves the nodes in place.
  m_undo.endStep();
  const CurveNode before = m_c.nodes(1);
  int i = 1;
  // Twenty moves of 0.01 take the node from 1 to about 1.2, short of its neighbour at 2, so no
  // exchange is recorded.
  for (int move = 0; move < 20; ++move)
    i = dragMove(i, 0.01, 0.5);
  const CurveNode after = m_c.nodes(1);
  m_undo.endStep();

  ASSERT_EQ(m_undo.records().size(), 6u); // three adds, mark, change, mark
  const UndoRecord& r = m_undo.records()[4];
  EXPECT_EQ(r.kind, UndoKind::Modify);
  // The merged record spans the drag: the content before the first move and after the last.
  EXPECT_EQ(*r.nodeData, before);
  EXPECT_EQ(*r.newData, after);
  EXPECT_EQ(m_undo.stepCount(), 2);

  m_undo.undo();
  EXPECT_EQ(m_c.nodes(1), before);
  EXPECT_EQ(m_undo.undoCount(), 1);
  // The steps left to redo are the difference of the two counts.
  EXPECT_EQ(m_undo.stepCount() - m_undo.undoCount(), 1);
  m_undo.redo();
  EXPECT_EQ(m_c.nodes(1), after);
}

TEST_F(UndoTest, DragUndoneAloneLeavesOneStepToRedo) {
  // With recording off the starting nodes stay out of the history, and the drag is its sole step.
  m_undo.recording = false;
  addPoints(m_c, {{0, 0}, {1, 1}});
  m_undo.recording = true;
  for (int move = 0; move < 20; ++move)
    dragMove(1, 0, 0.25);
  m_undo.endStep();
  m_undo.undo();
  EXPECT_EQ(m_c.nodes(1).y, 1.0);
  EXPECT_EQ(m_undo.undoCount(), 0);
  EXPECT_EQ(m_undo.stepCount(), 1);
}

TEST_F(UndoTest, DragOverThreeNeighboursUndoesPlaceAndContent) {
  addPoints(m_c, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}});
  m_undo.endStep();
  const std::vector<CurveNode> before = nodesOf(m_c);
  int i = 0;
  // The node ends at 3.5 and passes the nodes at 1, 2 and 3 on its way, one exchange for each.
  for (int move = 0; move < 7; ++move)
    i = dragMove(i, 0.5, -0.1);
  EXPECT_EQ(i, 3);
  const std::vector<CurveNode> after = nodesOf(m_c);
  m_undo.endStep();

  // The seven moves still merge, although exchanges come between them and change the node's index.
  EXPECT_EQ(countKind(UndoKind::Modify), 1);
  EXPECT_EQ(countKind(UndoKind::Exch), 3);
  m_undo.undo();
  EXPECT_EQ(nodesOf(m_c), before);
  m_undo.redo();
  EXPECT_EQ(nodesOf(m_c), after);
}

TEST_F(UndoTest, DragPastNeighbourAndBackLeavesNoExchange) {
  addPoints(m_c, {{0, 0}, {1, 1}, {2, 2}});
  m_undo.endStep();
  const std::vector<CurveNode> before = nodesOf(m_c);
  // 1 + 1.5 = 2.5 lies past the node at 2; the move back leads to 1.5, in front of it again.
  int i = dragMove(1, 1.5, 0.5); // past node 2
  EXPECT_EQ(i, 2);
  i = dragMove(i, -1.0, 0.5); // and back
  EXPECT_EQ(i, 1);
  m_undo.endStep();

  // The content did change, so its record stays while the two exchanges cancel.
  EXPECT_EQ(countKind(UndoKind::Modify), 1);
  EXPECT_EQ(countKind(UndoKind::Exch), 0);
  m_undo.undo();
  EXPECT_EQ(nodesOf(m_c), before);
}

TEST_F(UndoTest, CancelledExchangeRenamesChangesMadeInBetween) {
  addPoints(m_c, {{0, 0}, {1, 1}, {2, 2}});
  m_undo.endStep();
  const std::vector<CurveNode> before = nodesOf(m_c);
  m_c.exchangeNodes(1, 2);
  m_c.beginNodeChange(1); // the node that came from place 2
  m_c.nodes(1).y = 9;
  m_c.endNodeChange(1);
  // The same pair named the other way round still cancels the first exchange.
  m_c.exchangeNodes(2, 1);
  m_undo.endStep();

  ASSERT_EQ(countKind(UndoKind::Exch), 0);
  // The last record is the mark that closes the step, so the change is the one before it.
  const UndoRecord& r = m_undo.records()[m_undo.records().size() - 2];
  EXPECT_EQ(r.kind, UndoKind::Modify);
  // The change was reported for place 1, where the exchange had put the node. With both exchanges
  // gone the node stays at 2 on replay, so the record must name 2.
  EXPECT_EQ(r.index, 2);
  const std::vector<CurveNode> after = nodesOf(m_c);
  EXPECT_EQ(after[2].y, 9);
  m_undo.undo();
  EXPECT_EQ(nodesOf(m_c), before);
  m_undo.redo();
  EXPECT_EQ(nodesOf(m_c), after);
}

TEST_F(UndoTest, ExchangeSharingOneIndexStopsTheCancelling) {
  addPoints(m_c, {{0, 0}, {1, 1}, {2, 2}});
  m_undo.endStep();
  const std::vector<CurveNode> before = nodesOf(m_c);
  m_c.exchangeNodes(0, 1);
  m_c.exchangeNodes(1, 2);
  // The order goes from a b c to b a c, b c a and c b a. Dropping the first and third exchange
  // would leave a c b.
  m_c.exchangeNodes(0, 1); // same pair as the first, but (1, 2) lies between
  const std::vector<CurveNode> after = nodesOf(m_c);
  m_undo.endStep();
  EXPECT_EQ(countKind(UndoKind::Exch), 3);
  m_undo.undo();
  EXPECT_EQ(nodesOf(m_c), before);
  m_undo.redo();
  EXPECT_EQ(nodesOf(m_c), after);
}

TEST_F(UndoTest, ExchangeInAnEarlierStepIsNotCancelled) {
  addPoints(m_c, {{0, 0}, {1, 1}});
  m_c.exchangeNodes(0, 1);
  m_undo.endStep();
  m_c.exchangeNodes(0, 1);
  m_undo.endStep();
  // The mark between them keeps both: each step has to be undoable without the other.
  EXPECT_EQ(countKind(UndoKind::Exch), 2);
}

TEST_F(UndoTest, OtherCurvesRecordsNeitherMergeNorCancel) {
  Curve d;
  d.undoManager = &m_undo;
  addPoints(m_c, {{0, 0}, {1, 1}});
  addPoints(d, {{0, 5}, {1, 6}});
  m_undo.endStep();
  const std::vector<CurveNode> beforeC = nodesOf(m_c), beforeD = nodesOf(d);

  // Both curves exchange the same indices in one step. Matching by index alone would cancel the
  // two and lose both exchanges.
  m_c.exchangeNodes(0, 1);
  d.exchangeNodes(0, 1);
  d.beginNodeChange(1);
  d.nodes(1).y = 50;
  d.endNodeChange(1);
  m_c.beginNodeChange(1);
  m_c.nodes(1).y = 10;
  m_c.endNodeChange(1);
  m_undo.endStep();

  EXPECT_EQ(countKind(UndoKind::Exch), 2);
  EXPECT_EQ(countKind(UndoKind::Modify), 2);
  // One undo takes back the records of both curves, since a step is not tied to one curve.
  m_undo.undo();
  EXPECT_EQ(nodesOf(m_c), beforeC);
  EXPECT_EQ(nodesOf(d), beforeD);
}

TEST_F(UndoTest, ChangesAcrossAnAddAreKeptApart) {
  addPoints(m_c, {{0, 0}, {1, 1}, {2, 2}});
  m_undo.endStep();
  const std::vector<CurveNode> before = nodesOf(m_c);
  m_c.beginNodeChange(2);
  m_c.nodes(2).y = 20;
  m_c.endNodeChange(2);
  m_c.insertNode(0, node(-1, -1)); // the changed node is now at 3
  m_c.beginNodeChange(2);          // a different node, now at the old index
  m_c.nodes(2).y = 10;
  m_c.endNodeChange(2);
  const std::vector<CurveNode> after = nodesOf(m_c);
  m_undo.endStep();

  // Merged by index, the two changes would put the content of one node into another.
  EXPECT_EQ(countKind(UndoKind::Modify), 2);
  m_undo.undo();
  EXPECT_EQ(nodesOf(m_c), before);
  m_undo.redo();
  EXPECT_EQ(nodesOf(m_c), after);
}

// An insert in front of an exchanged pair shifts it: a later exchange of the
// same indices swaps two other nodes and does not cancel the first one.
TEST_F(UndoTest, ExchangesAcrossAnAddAreNotCancelled) {
  addPoints(m_c, {{0, 0}, {1, 1}, {2, 2}});
  m_undo.endStep();
  const std::vector<CurveNode> before = nodesOf(m_c);
  m_c.exchangeNodes(1, 2);
  m_c.insertNode(0, node(-1, -1));
  // The times go from 0 1 2 to 0 2 1, then -1 0 2 1, then -1 2 0 1. Cancelling the two exchanges
  // would give -1 0 1 2 instead.
  m_c.exchangeNodes(1, 2);
  const std::vector<CurveNode> after = nodesOf(m_c);
  m_undo.endStep();

  EXPECT_EQ(countKind(UndoKind::Exch), 2);
  m_undo.undo();
  EXPECT_EQ(nodesOf(m_c), before);
  m_undo.redo();
  EXPECT_EQ(nodesOf(m_c), after);
}

// A named edit that the test runs between two closed steps, so whatever it records becomes one
// step.
struct RoundTripCase {
  const char* name;
  std::function<void(Curve&)> edit;
};

void PrintTo(const RoundTripCase& testCase, std::ostream* out) {
  *out << testCase.name;
}

class UndoRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(UndoRoundTrip, UndoRestoresAndRedoRepeats) {
  UndoManager undo;
  Curve c;
  c.undoManager = &undo;
  // The nodes differ in handles and smooth flag, so content lost in a record would show.
  c.addNode(node(0, 0, -0.1, 0, 0.1, 0, true));
  c.addNode(node(1, 1, -0.2, 0.3, 0.2, -0.3));
  c.addNode(node(2, 4));
  undo.endStep();
  const std::vector<CurveNode> before = nodesOf(c);
  GetParam().edit(c);
  const std::vector<CurveNode> after = nodesOf(c);
  undo.endStep();
  // An edit without effect would pass the rest of the test for no reason.
  ASSERT_NE(after, before);

  // The second round shows that undo and redo leave the records fit for another replay.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(undo.undoCurve(), &c);
    undo.undo();
    EXPECT_EQ(nodesOf(c), before);
    EXPECT_EQ(undo.redoCurve(), &c);
    undo.redo();
    EXPECT_EQ(nodesOf(c), after);
  }
  // Replaying adds no steps: the one for the starting nodes and the one for the edit remain.
  EXPECT_EQ(undo.undoCount(), 2);
  EXPECT_EQ(undo.stepCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, UndoRoundTrip,
    ::testing::Values(RoundTripCase{"Add", [](Curve& c) { c.addNode(node(3, 9)); }},
                      RoundTripCase{"Insert", [](Curve& c) { c.insertNode(1, node(0.5, 9)); }},
                      RoundTripCase{"Delete", [](Curve& c) { c.deleteNode(1); }},
                      RoundTripCase{"Modify",
                                    [](Curve& c) {
                                      // The bracket also encloses alignHandles, so whatever that
                                      // changes in the node is part of the record.
                                      c.beginNodeChange(2);
                                      c.nodes(2).smooth = true;
                                      c.nodes(2).xOut = 0.4;
                                      c.alignHandles(2);
                                      c.endNodeChange(2);
                                    }},
                      RoundTripCase{"Exchange", [](Curve& c) { c.exchangeNodes(0, 2); }},
                      RoundTripCase{"DeleteSeveral",
                                    [](Curve& c) {
                                      // Deletes from the back, so that the first deletion does not
                                      // shift the second index.
                                      c.deleteNode(2);
                                      c.deleteNode(0);
                                    }},
                      RoundTripCase{"Mixed",
                                    [](Curve& c) {
                                      c.insertNode(0, node(-1, 3));
                                      // The insert in front has moved the node at 2 s from place 2
                                      // to 3.
                                      c.beginNodeChange(3);
                                      c.nodes(3).x = 0.5;
                                      c.endNodeChange(3);
                                      // A variable is needed because reorderNode writes the new
                                      // place back. At 0.5 s the node goes in front of the one at
                                      // 1 s.
                                      int i = 3;
                                      c.reorderNode(i);
                                      c.deleteNode(0);
                                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UndoTest, StepsAreNeverEmpty) {
  m_undo.endStep(); // nothing recorded at all
  EXPECT_TRUE(m_undo.records().empty());
  addPoints(m_c, {{0, 0}});
  m_undo.endStep();
  m_undo.endStep();
  EXPECT_EQ(m_undo.stepCount(), 1);
  EXPECT_EQ(countKind(UndoKind::Mark), 1);
  // Of the three calls, the one that closed records reported a step.
  EXPECT_EQ(m_events, (std::vector<int>{+1}));
}

TEST_F(UndoTest, EmptyStepAfterUndoDropsTheRedoRecords) {
  addPoints(m_c, {{0, 0}});
  m_undo.endStep();
  addPoints(m_c, {{1, 1}});
  m_undo.endStep();
  m_undo.undo();
  // Drops the events of the preparation, so that the next check sees those of the empty step
  // alone.
  m_events.clear();
  // The redo records go even though no mark is added, which takes the step count from 2 to 1.
  m_undo.endStep(); // a click that changed nothing
  EXPECT_EQ(m_undo.stepCount(), 1);
  EXPECT_EQ(m_undo.undoCount(), 1);
  EXPECT_EQ(m_events, std::vector<int>{0}) << "the counts shown change";
  m_events.clear();
  // Has nothing left to replay, so it changes no node and sends no event.
  m_undo.redo();
  EXPECT_EQ(m_c.count(), 1);
  EXPECT_TRUE(m_events.empty());
}

TEST_F(UndoTest, NewReportDropsTheRedoRecords) {
  addPoints(m_c, {{0, 0}});
  m_undo.endStep();
  addPoints(m_c, {{1, 1}});
  m_undo.endStep();
  m_undo.undo();
  // The first new record drops the undone add at 1 s, which is why that time is missing at the
  // end.
  addPoints(m_c, {{2, 2}});
  m_undo.endStep();
  EXPECT_EQ(m_undo.stepCount(), 2);
  EXPECT_EQ(m_undo.undoCount(), 2);
  EXPECT_EQ(timesOf(m_c), (std::vector<double>{0, 2}));
}

TEST_F(UndoTest, UndoWithOpenStepTakesTheLastClosedStepAlong) {
  addPoints(m_c, {{0, 0}});
  m_undo.endStep();
  addPoints(m_c, {{1, 1}});
  m_undo.endStep();
  dragMove(1, 0, 5); // open: no mark yet
  // Goes back past the open change and the mark before it to the mark of the first step, so the
  // add at 1 s is undone as well.
  m_undo.undo();
  EXPECT_EQ(timesOf(m_c), (std::vector<double>{0}));
  EXPECT_EQ(m_undo.undoCount(), 1);
}

TEST_F(UndoTest, OnlyClosedStepsCount) {
  addPoints(m_c, {{0, 0}});
  dragMove(0, 0, 1); // nothing closed yet
  // With no mark in the list, undo runs back to its start.
  m_undo.undo();
  EXPECT_EQ(m_c.count(), 0);
  EXPECT_EQ(m_undo.undoCount(), 0);
  m_undo.redo();
  EXPECT_EQ(m_c.count(), 1);
  EXPECT_EQ(m_c.nodes(0).y, 1.0);
  // Redo restored the records, but without a mark they make no step.
  EXPECT_EQ(m_undo.undoCount(), 0);
  EXPECT_EQ(m_undo.stepCount(), 0);

  // A closed step redone, then the open records that followed it.
  m_undo.endStep();
  addPoints(m_c, {{1, 1}});
  // Takes back the open add and the closed step before it in one go.
  m_undo.undo();
  EXPECT_EQ(m_undo.undoCount(), 0);
  // Stops at the mark. The open add behind it takes the further redo below.
  m_undo.redo();
  EXPECT_EQ(m_undo.undoCount(), 1);
  m_undo.redo();
  EXPECT_EQ(m_c.count(), 2);
  EXPECT_LE(m_undo.undoCount(), m_undo.stepCount());
}

TEST_F(UndoTest, EventsAndNothingToDo) {
  m_undo.undo();
  // Neither call has a record to work on, so no event may come.
  m_undo.redo();
  EXPECT_TRUE(m_events.empty());
  addPoints(m_c, {{0, 0}});
  m_undo.endStep();
  m_undo.redo(); // nothing undone
  m_undo.undo();
  m_undo.undo(); // nothing done
  m_undo.redo();
  // One event each for the closed step, the undo and the redo; the calls without effect add none.
  EXPECT_EQ(m_events, (std::vector<int>{+1, -1, +1}));
  EXPECT_TRUE(m_undo.recording);
}

// Undo and Redo replay records with recording off and switch it on when
// done, also when a record no longer fits its curve.
TEST_F(UndoTest, UndoAndRedoLeaveRecordingOn) {
  addPoints(m_c, {{0, 0}});
  m_undo.endStep();
  // Switched off beforehand to show that undo sets it on and does not bring back the earlier
  // state.
  m_undo.recording = false;
  m_undo.undo();
  EXPECT_TRUE(m_undo.recording);
  m_undo.recording = false;
  m_undo.redo();
  EXPECT_TRUE(m_undo.recording);

  m_undo.recording = false;
  m_c.deleteNode(0); // unrecorded: the add of the history has no node left
  // The exception reaches the caller, and recording must be on again even so, or later edits would
  // go unrecorded.
  EXPECT_THROW(m_undo.undo(), std::out_of_range);
  EXPECT_TRUE(m_undo.recording);
}

TEST_F(UndoTest, ReportsWhileNotRecordingAreDropped) {
  addPoints(m_c, {{0, 0}, {1, 1}});
  // Removes the two recorded adds, so that records found at the end could come from the edits
  // below alone.
  m_undo.clear();
  m_undo.recording = false;
  // The edits that follow cover each kind of report: add, exchange, change and delete.
  m_c.addNode(node(2, 2));
  m_c.exchangeNodes(0, 1);
  m_c.beginNodeChange(0);
  m_c.nodes(0).y = 3;
  m_c.endNodeChange(0);
  m_c.deleteNode(2);
  m_undo.recording = true;
  // With nothing recorded this adds no mark either, so the list stays empty.
  m_undo.endStep();
  EXPECT_TRUE(m_undo.records().empty());
  EXPECT_EQ(m_undo.undoCurve(), nullptr);
  EXPECT_EQ(m_undo.redoCurve(), nullptr);
}

TEST_F(UndoTest, ClearResetsCountsSilently) {
  addPoints(m_c, {{0, 0}});
  m_undo.endStep();
  addPoints(m_c, {{1, 0}});
  m_undo.endStep();
  // Leaves one step done and one undone, so that clear has records on both sides to drop.
  m_undo.undo();
  m_events.clear();
  m_undo.clear();
  EXPECT_EQ(m_undo.undoCount(), 0);
  EXPECT_EQ(m_undo.stepCount(), 0);
  EXPECT_EQ(m_undo.position(), 0);
  EXPECT_TRUE(m_undo.records().empty());
  // Clearing sends no event, so whoever shows the counts has to refresh them.
  EXPECT_TRUE(m_events.empty());
}

TEST_F(UndoTest, UndoCurveAndRedoCurveNameTheNextStepsCurve) {
  Curve d;
  d.undoManager = &m_undo;
  addPoints(m_c, {{0, 0}});
  m_undo.endStep();
  addPoints(d, {{0, 0}});
  m_undo.endStep();
  EXPECT_EQ(m_undo.undoCurve(), &d);
  EXPECT_EQ(m_undo.redoCurve(), nullptr);
  // Moves the border between the steps: the curve just undone is now next to redo, the one before
  // it next to undo.
  m_undo.undo();
  EXPECT_EQ(m_undo.undoCurve(), &m_c);
  EXPECT_EQ(m_undo.redoCurve(), &d);
}

// Forgetting a curve: a history interleaving two curves keeps working for
// the one that stays after the other is destroyed.
class UndoForget : public UndoTest {
protected:
  void SetUp() override {
    // Connects the first curve and the event list, which the steps below rely on.
    UndoTest::SetUp();
    // On the heap, so that a test can destroy the curve while the history lives on.
    m_b = std::make_unique<Curve>();
    m_b->undoManager = &m_undo;
    addPoints(m_c, {{0, 0}}); // step 1: A
    m_undo.endStep();
    addPoints(*m_b, {{0, 5}, {1, 6}}); // step 2: B only
    m_undo.endStep();
    change(m_c, 0, 1); // step 3: both
    change(*m_b, 1, 7);
    m_undo.endStep();
    addPoints(m_c, {{1, 2}}); // step 4: A
    m_undo.endStep();
    change(*m_b, 0, 8); // step 5: B only
    m_undo.endStep();
  }

  static void change(Curve& curve, int index, double y) {
    // Assigning through nodes reports nothing by itself; the calls around it make the record.
    curve.beginNodeChange(index);
    curve.nodes(index).y = y;
    curve.endNodeChange(index);
  }

  std::unique_ptr<Curve> m_b;
};

TEST_F(UndoForget, DropsTheCurvesRecordsAndEmptySteps) {
  m_undo.undo(); // step 5 undone: to redo
  m_undo.undo(); // step 4 undone
  // Three of the five steps are done, so the forgotten curve has records on both sides of the
  // position.
  EXPECT_EQ(m_undo.undoCount(), 3);
  m_events.clear();
  // Comes before the curve is destroyed, because the records point to it.
  m_undo.forgetCurve(*m_b);
  m_b.reset();

  for (const UndoRecord& r : m_undo.records())
    EXPECT_TRUE(r.kind == UndoKind::Mark || r.curve == &m_c);
  EXPECT_EQ(m_undo.stepCount(), 3); // steps 1, 3 and 4
  // Steps 1 and 3 are done. Step 2 held nothing but the forgotten curve and vanished with its
  // mark.
  EXPECT_EQ(m_undo.undoCount(), 2);
  EXPECT_EQ(m_undo.position(), 4); // add, mark, change, mark
  // The removal of many records is reported by a single event.
  EXPECT_EQ(m_events, (std::vector<int>{0}));
  EXPECT_EQ(m_undo.redoCurve(), &m_c);

  m_undo.redo(); // step 4
  EXPECT_EQ(timesOf(m_c), (std::vector<double>{0, 1}));
  m_undo.redo(); // nothing left
  EXPECT_EQ(m_undo.undoCount(), 3);
  // Two undos take back step 4 and what is left of step 3, so the node has its first value again.
  m_undo.undo();
  m_undo.undo();
  EXPECT_EQ(m_c.nodes(0).y, 0.0);
  m_undo.undo();
  EXPECT_EQ(m_c.count(), 0);
  EXPECT_EQ(m_undo.undoCount(), 0);
  EXPECT_EQ(m_undo.undoCurve(), nullptr);
  // The remaining steps replay from an empty curve, which shows that they still fit together
  // without the other curve's records.
  for (int step = 0; step < 3; ++step)
    m_undo.redo();
  EXPECT_EQ(nodesOf(m_c), (std::vector<CurveNode>{node(0, 1), node(1, 2)}));
}

TEST_F(UndoForget, OpenStepOfTheForgottenCurveGoes) {
  change(*m_b, 0, 9); // open step, B only
  m_undo.forgetCurve(*m_b);
  m_b.reset();
  // With its records gone the open step is gone too, and the position is at the end of the list.
  EXPECT_EQ(m_undo.position(), static_cast<int>(m_undo.records().size()));
  EXPECT_EQ(m_undo.stepCount(), 3);
  EXPECT_EQ(m_undo.undoCount(), 3);
  // Undoes step 4, the add of the second node, since nothing open lies behind it any more.
  m_undo.undo();
  EXPECT_EQ(m_c.count(), 1);
}

TEST_F(UndoForget, ForgettingEverythingEmptiesTheHistory) {
  // Puts step 5 on the redo side, so that both sides have to be emptied.
  m_undo.undo();
  m_undo.forgetCurve(*m_b);
  m_undo.forgetCurve(m_c);
  EXPECT_TRUE(m_undo.records().empty());
  EXPECT_EQ(m_undo.position(), 0);
  EXPECT_EQ(m_undo.stepCount(), 0);
  EXPECT_EQ(m_undo.undoCount(), 0);
  // On an empty history both calls must simply return.
  m_undo.undo();
  m_undo.redo();
}

TEST_F(UndoForget, UnknownCurveChangesNothing) {
  // The dump serves to compare the whole history at once.
  const std::string before = m_undo.dumpText();
  m_events.clear();
  // A curve without records in the history; it is told apart by its address, as its content plays
  // no part in the record checks above.
  const Curve stranger;
  m_undo.forgetCurve(stranger);
  EXPECT_EQ(m_undo.dumpText(), before);
  EXPECT_TRUE(m_events.empty());
}

} // namespace

} // namespace quellora
