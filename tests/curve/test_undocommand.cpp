// Commands the history's owner defines, stepped with the node records, and
// the clean state of the document.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "curve/Curve.h"
#include "curve/Undo.h"
#include "curve_helpers.h"

namespace quellora {

namespace {

// Stands for a filter command: flips a value the curves know nothing about
// and logs every step.
class TFlip : public UndoCommand {
public:
  TFlip(std::string Name, std::vector<std::string>& Log, int& value, int NewValue)
      : FName(std::move(Name)), FLog(Log), FValue(value), FOld(value), FNew(NewValue) {
    FValue = FNew;
  }
  void undo() override {
    FValue = FOld;
    FLog.push_back("undo " + FName);
  }
  void redo() override {
    FValue = FNew;
    FLog.push_back("redo " + FName);
  }
  std::string text() const override { return "Filter\t" + FName; }

private:
  std::string FName;
  std::vector<std::string>& FLog;
  int& FValue;
  int FOld, FNew;
};

class UndoCommandTest : public ::testing::Test {
protected:
  void SetUp() override {
    C.undoManager = &Undo;
    Undo.onChange = [this](UndoManager&, int Direction) { Events.push_back(Direction); };
    Undo.onCleanChange = [this](UndoManager&, bool Clean) { CleanEvents.push_back(Clean); };
  }
  void Flip(const std::string& Name, int NewValue) {
    Undo.recordCommand(std::make_shared<TFlip>(Name, Log, m_value, NewValue));
  }
  void AddNodeStep(double X) {
    C.addNode(Node(X, 0));
    Undo.endStep();
  }

  UndoManager Undo;
  Curve C;
  std::vector<std::string> Log;
  std::vector<int> Events;
  std::vector<bool> CleanEvents;
  int m_value = 0;
};

TEST_F(UndoCommandTest, CommandsAndNodeStepsUndoAndRedoInOrderOneStepEach) {
  AddNodeStep(1);
  Flip("type", 1);
  AddNodeStep(2);
  Flip("colour", 2);
  EXPECT_EQ(Undo.stepCount(), 4);
  EXPECT_EQ(Undo.undoCount(), 4);
  EXPECT_EQ(Events, (std::vector<int>{1, 1, 1, 1}));

  Undo.undo();
  EXPECT_EQ(m_value, 1);
  EXPECT_EQ(C.count(), 2);
  Undo.undo();
  EXPECT_EQ(C.count(), 1);
  EXPECT_EQ(m_value, 1);
  Undo.undo();
  EXPECT_EQ(m_value, 0);
  EXPECT_EQ(C.count(), 1);
  EXPECT_EQ(Undo.undoCount(), 1);
  Undo.redo();
  Undo.redo();
  Undo.redo();
  EXPECT_EQ(m_value, 2);
  EXPECT_EQ(C.count(), 2);
  EXPECT_EQ(Log,
            (std::vector<std::string>{"undo colour", "undo type", "redo type", "redo colour"}));
  EXPECT_EQ(Undo.undoCount(), 4);
}

TEST_F(UndoCommandTest, ACommandClosesTheOpenStepFirstAndDropsTheRedoSteps) {
  AddNodeStep(1);
  Flip("a", 1);
  Undo.undo();
  C.addNode(Node(2, 0)); // open step; the undone command is gone
  Flip("b", 2);
  EXPECT_EQ(Undo.stepCount(), 3);
  EXPECT_EQ(Undo.dumpText(), "default\tAdd\t0\tAdded\t1\t0\t0\t0\t0\t0\t0\r\n"
                             "******\r\n"
                             "default\tAdd\t1\tAdded\t2\t0\t0\t0\t0\t0\t0\r\n"
                             "******\r\n"
                             "Command\tFilter\tb\r\n"
                             "******\r\n");
  Undo.undo();
  EXPECT_EQ(m_value, 0); // b was made after a had been undone
  EXPECT_EQ(C.count(), 2);
  EXPECT_EQ(Undo.undoCurve(), &C);
  EXPECT_EQ(Undo.redoCurve(), nullptr); // a command changes no curve
}

TEST_F(UndoCommandTest, NothingIsRecordedWhileNotRecordingAndReplayIsNotRecorded) {
  Undo.recording = false;
  Flip("off", 1);
  Undo.recording = true;
  EXPECT_TRUE(Undo.records().empty());
  Flip("on", 2);
  Undo.undo();
  Undo.redo();
  EXPECT_EQ(Undo.records().size(), 2u);
}

TEST_F(UndoCommandTest, ForgettingACurveKeepsTheCommandSteps) {
  Curve Other;
  Other.undoManager = &Undo;
  AddNodeStep(1);
  Flip("a", 1);
  Other.addNode(Node(5, 0));
  Undo.endStep();
  Flip("b", 2);
  Undo.undo();
  Undo.forgetCurve(Other);
  EXPECT_EQ(Undo.stepCount(), 3);
  EXPECT_EQ(Undo.undoCount(), 2);
  Undo.undo();
  EXPECT_EQ(m_value, 0);
  Undo.redo();
  Undo.redo();
  EXPECT_EQ(m_value, 2);
  EXPECT_EQ(Other.count(), 1);
}

TEST_F(UndoCommandTest, CleanExactlyAtTheSavedPlaceOfTheHistory) {
  EXPECT_TRUE(Undo.isClean()); // a fresh history is the empty document's
  AddNodeStep(1);
  Undo.setClean();
  EXPECT_TRUE(Undo.isClean());
  AddNodeStep(2);
  EXPECT_FALSE(Undo.isClean());
  Undo.undo();
  EXPECT_TRUE(Undo.isClean());
  Undo.undo();
  EXPECT_FALSE(Undo.isClean());
  Undo.redo();
  EXPECT_TRUE(Undo.isClean());
  Flip("a", 1);
  EXPECT_FALSE(Undo.isClean());
  Undo.undo();
  EXPECT_TRUE(Undo.isClean());
  EXPECT_EQ(CleanEvents, (std::vector<bool>{false, true, false, true, false, true, false, true}));
}

TEST_F(UndoCommandTest, EmptyStepsAndAStepClosedAfterSavingStayClean) {
  C.addNode(Node(1, 0)); // saved inside an open step
  Undo.setClean();
  Undo.endStep();
  EXPECT_TRUE(Undo.isClean());
  Undo.endStep();
  EXPECT_TRUE(Undo.isClean());
}

TEST_F(UndoCommandTest, ChangeMergedIntoTheSavedStepIsAModification) {
  C.addNode(Node(1, 0));
  Undo.endStep();
  C.beginNodeChange(0);
  C.nodes(0).y = 5;
  C.endNodeChange(0);
  Undo.setClean(); // saved during a drag
  C.beginNodeChange(0);
  C.nodes(0).y = 6;
  C.endNodeChange(0); // merges into the saved record
  EXPECT_FALSE(Undo.isClean());
  Undo.endStep();
  Undo.undo();
  Undo.redo();
  EXPECT_FALSE(Undo.isClean()); // no place in the history holds Y = 5 now
}

TEST_F(UndoCommandTest, ClearedOrCutHistoryCountsAsModified) {
  AddNodeStep(1);
  AddNodeStep(2);
  Undo.setClean();
  Undo.undo();
  AddNodeStep(3); // cuts off the saved step
  Undo.undo();
  Undo.redo();
  EXPECT_FALSE(Undo.isClean());
  Undo.undo();
  EXPECT_FALSE(Undo.isClean());

  Undo.setClean();
  Undo.clear();
  EXPECT_FALSE(Undo.isClean());
  Undo.setClean(); // as after opening a document
  EXPECT_TRUE(Undo.isClean());
}

TEST_F(UndoCommandTest, ForgettingACurveKeepsTheSavedPlace) {
  Curve Other;
  Other.undoManager = &Undo;
  Other.addNode(Node(1, 0));
  Undo.endStep();
  AddNodeStep(2);
  Undo.setClean();
  Undo.forgetCurve(Other);
  EXPECT_TRUE(Undo.isClean());
  Undo.undo();
  EXPECT_FALSE(Undo.isClean());
  Undo.redo();
  EXPECT_TRUE(Undo.isClean());
}

} // namespace

} // namespace quellora
