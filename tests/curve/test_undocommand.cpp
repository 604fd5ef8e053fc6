// Commands the history's owner defines, stepped with the node records, and
// the clean state of the document.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "curve/dpCurve.h"
#include "curve/dpUndo.h"
#include "curve_helpers.h"

namespace quellora {

namespace {

// Stands for a filter command: flips a value the curves know nothing about
// and logs every step.
class TFlip : public TdUndoCommand {
public:
  // Applies the new value at once, so the history receives a command that has already been carried
  // out. The old value is copied in the initialiser list, before the body overwrites it. Applying
  // it here is not logged; the log shows only replays.
  TFlip(std::string Name, std::vector<std::string>& Log, int& Value, int NewValue)
      : FName(std::move(Name)), FLog(Log), FValue(Value), FOld(Value), FNew(NewValue) {
    FValue = FNew;
  }
  void Undo() override {
    FValue = FOld;
    FLog.push_back("undo " + FName);
  }
  void Redo() override {
    FValue = FNew;
    FLog.push_back("redo " + FName);
  }
  // The dump puts "Command" and a tab in front of this text.
  std::string Text() const override { return "Filter\t" + FName; }

private:
  std::string FName;
  std::vector<std::string>& FLog;
  int& FValue;
  int FOld, FNew;
};

class UndoCommandTest : public ::testing::Test {
protected:
  void SetUp() override {
    C.UndoManager = &Undo;
    Undo.OnChange = [this](TdUndoManager&, int Direction) { Events.push_back(Direction); };
    Undo.OnCleanChange = [this](TdUndoManager&, bool Clean) { CleanEvents.push_back(Clean); };
  }
  // The flip takes effect while the command is being built, so Value changes even when the history
  // does not record it. No EndStep is needed, as a command forms a step by itself.
  void Flip(const std::string& Name, int NewValue) {
    Undo.RecordCommand(std::make_shared<TFlip>(Name, Log, Value, NewValue));
  }
  void AddNodeStep(double X) {
    C.AddNode(Node(X, 0));
    Undo.EndStep();
  }

  TdUndoManager Undo;
  TdCurve C;
  std::vector<std::string> Log;
  std::vector<int> Events;
  std::vector<bool> CleanEvents;
  int Value = 0;
};

TEST_F(UndoCommandTest, CommandsAndNodeStepsUndoAndRedoInOrderOneStepEach) {
  AddNodeStep(1);
  Flip("type", 1);
  AddNodeStep(2);
  Flip("colour", 2);
  EXPECT_EQ(Undo.StepCount(), 4);
  EXPECT_EQ(Undo.UndoCount(), 4);
  EXPECT_EQ(Events, (std::vector<int>{1, 1, 1, 1}));

  // Undo takes the steps back in reverse: colour sets Value from 2 to 1, the node at 2 goes, then
  // type sets Value to 0. The node count and Value change in turn, which shows that one call
  // handles one step.
  Undo.Undo();
  EXPECT_EQ(Value, 1);
  EXPECT_EQ(C.Count(), 2);
  Undo.Undo();
  EXPECT_EQ(C.Count(), 1);
  EXPECT_EQ(Value, 1);
  Undo.Undo();
  EXPECT_EQ(Value, 0);
  EXPECT_EQ(C.Count(), 1);
  EXPECT_EQ(Undo.UndoCount(), 1);
  Undo.Redo();
  Undo.Redo();
  Undo.Redo();
  EXPECT_EQ(Value, 2);
  EXPECT_EQ(C.Count(), 2);
  EXPECT_EQ(Log,
            (std::vector<std::string>{"undo colour", "undo type", "redo type", "redo colour"}));
  EXPECT_EQ(Undo.UndoCount(), 4);
}

// Adding the node cuts off the undone command a. Recording b then closes the open step with a mark
// before adding its own record and mark, which makes three steps.
TEST_F(UndoCommandTest, ACommandClosesTheOpenStepFirstAndDropsTheRedoSteps) {
  AddNodeStep(1);
  Flip("a", 1);
  Undo.Undo();
  C.AddNode(Node(2, 0)); // open step; the undone command is gone
  Flip("b", 2);
  EXPECT_EQ(Undo.StepCount(), 3);
  EXPECT_EQ(Undo.DumpText(), "default\tAdd\t0\tAdded\t1\t0\t0\t0\t0\t0\t0\r\n"
                             "******\r\n"
                             "default\tAdd\t1\tAdded\t2\t0\t0\t0\t0\t0\t0\r\n"
                             "******\r\n"
                             "Command\tFilter\tb\r\n"
                             "******\r\n");
  Undo.Undo();
  EXPECT_EQ(Value, 0); // b was made after a had been undone
  EXPECT_EQ(C.Count(), 2);
  EXPECT_EQ(Undo.UndoCurve(), &C);
  EXPECT_EQ(Undo.RedoCurve(), nullptr); // a command changes no curve
}

TEST_F(UndoCommandTest, NothingIsRecordedWhileNotRecordingAndReplayIsNotRecorded) {
  Undo.Recording = false;
  // Value becomes 1 here although nothing is recorded.
  Flip("off", 1);
  Undo.Recording = true;
  EXPECT_TRUE(Undo.Records().empty());
  Flip("on", 2);
  Undo.Undo();
  Undo.Redo();
  // The command and its mark; the replay added nothing.
  EXPECT_EQ(Undo.Records().size(), 2u);
}

// Four steps with b undone leave three done. Forgetting Other removes its step from among the done
// ones, so three steps remain and two are done. The curve itself keeps its node, as only the
// history changes.
TEST_F(UndoCommandTest, ForgettingACurveKeepsTheCommandSteps) {
  TdCurve Other;
  Other.UndoManager = &Undo;
  AddNodeStep(1);
  Flip("a", 1);
  Other.AddNode(Node(5, 0));
  Undo.EndStep();
  Flip("b", 2);
  Undo.Undo();
  Undo.ForgetCurve(Other);
  EXPECT_EQ(Undo.StepCount(), 3);
  EXPECT_EQ(Undo.UndoCount(), 2);
  Undo.Undo();
  EXPECT_EQ(Value, 0);
  Undo.Redo();
  Undo.Redo();
  EXPECT_EQ(Value, 2);
  EXPECT_EQ(Other.Count(), 1);
}

TEST_F(UndoCommandTest, CleanExactlyAtTheSavedPlaceOfTheHistory) {
  EXPECT_TRUE(Undo.IsClean()); // a fresh history is the empty document's
  AddNodeStep(1);
  Undo.SetClean();
  EXPECT_TRUE(Undo.IsClean());
  AddNodeStep(2);
  EXPECT_FALSE(Undo.IsClean());
  Undo.Undo();
  EXPECT_TRUE(Undo.IsClean());
  Undo.Undo();
  EXPECT_FALSE(Undo.IsClean());
  Undo.Redo();
  EXPECT_TRUE(Undo.IsClean());
  Flip("a", 1);
  EXPECT_FALSE(Undo.IsClean());
  Undo.Undo();
  EXPECT_TRUE(Undo.IsClean());
  // An event comes only when the state flips: false and true for the first step and its save, then
  // one for each later call that leaves or reaches the saved place.
  EXPECT_EQ(CleanEvents, (std::vector<bool>{false, true, false, true, false, true, false, true}));
}

// The mark that closes the step changes nothing in the document, so the place behind it counts as
// the saved one too.
TEST_F(UndoCommandTest, EmptyStepsAndAStepClosedAfterSavingStayClean) {
  C.AddNode(Node(1, 0)); // saved inside an open step
  Undo.SetClean();
  Undo.EndStep();
  EXPECT_TRUE(Undo.IsClean());
  Undo.EndStep();
  EXPECT_TRUE(Undo.IsClean());
}

// The merge adds no record: the position stays as it was while the record's end value goes from 5
// to 6. The position alone therefore cannot decide whether the history is clean.
TEST_F(UndoCommandTest, ChangeMergedIntoTheSavedStepIsAModification) {
  C.AddNode(Node(1, 0));
  Undo.EndStep();
  C.BeginNodeChange(0);
  C.Nodes(0).Y = 5;
  C.EndNodeChange(0);
  Undo.SetClean(); // saved during a drag
  C.BeginNodeChange(0);
  C.Nodes(0).Y = 6;
  C.EndNodeChange(0); // merges into the saved record
  EXPECT_FALSE(Undo.IsClean());
  Undo.EndStep();
  Undo.Undo();
  Undo.Redo();
  EXPECT_FALSE(Undo.IsClean()); // no place in the history holds Y = 5 now
}

TEST_F(UndoCommandTest, ClearedOrCutHistoryCountsAsModified) {
  AddNodeStep(1);
  AddNodeStep(2);
  Undo.SetClean();
  Undo.Undo();
  // The new step ends at the same position as the saved one did, but with a node at time 3 instead
  // of 2, so reaching that position again must not count as clean.
  AddNodeStep(3); // cuts off the saved step
  Undo.Undo();
  Undo.Redo();
  EXPECT_FALSE(Undo.IsClean());
  Undo.Undo();
  EXPECT_FALSE(Undo.IsClean());

  Undo.SetClean();
  Undo.Clear();
  EXPECT_FALSE(Undo.IsClean());
  Undo.SetClean(); // as after opening a document
  EXPECT_TRUE(Undo.IsClean());
}

// Other's step lies in front of the saved place. Removing its add and mark moves that place back
// by two records, and undoing and redoing must still find it there.
TEST_F(UndoCommandTest, ForgettingACurveKeepsTheSavedPlace) {
  TdCurve Other;
  Other.UndoManager = &Undo;
  Other.AddNode(Node(1, 0));
  Undo.EndStep();
  AddNodeStep(2);
  Undo.SetClean();
  Undo.ForgetCurve(Other);
  EXPECT_TRUE(Undo.IsClean());
  Undo.Undo();
  EXPECT_FALSE(Undo.IsClean());
  Undo.Redo();
  EXPECT_TRUE(Undo.IsClean());
}

} // namespace

} // namespace quellora
