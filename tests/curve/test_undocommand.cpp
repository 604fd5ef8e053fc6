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
class Flip : public UndoCommand {
public:
  // The change takes effect on construction, so recording a Flip stores something already done.
  // m_old is read from value before the body overwrites it, which makes undo() return to whatever
  // held just then.
  Flip(std::string name, std::vector<std::string>& log, int& value, int newValue)
      : m_name(std::move(name)), m_log(log), m_value(value), m_old(value), m_new(newValue) {
    // Assigned directly instead of through redo(), so that the log holds replayed steps only.
    m_value = m_new;
  }
  void undo() override {
    m_value = m_old;
    m_log.push_back("undo " + m_name);
  }
  void redo() override {
    m_value = m_new;
    m_log.push_back("redo " + m_name);
  }
  // The tab splits the text into two cells of the dump line, as in "Command", "Filter", "b".
  std::string text() const override { return "Filter\t" + m_name; }

private:
  std::string m_name;
  // Refers to the fixture's log, as m_value does to its value, so undo() and redo() may run only
  // while the fixture lives.
  std::vector<std::string>& m_log;
  int& m_value;
  int m_old, m_new;
};

class UndoCommandTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_c.undoManager = &m_undo;
    m_undo.onChange = [this](UndoManager&, int direction) { m_events.push_back(direction); };
    m_undo.onCleanChange = [this](UndoManager&, bool clean) { m_cleanEvents.push_back(clean); };
  }
  // make_shared runs the constructor before recordCommand is entered, so m_value changes even when
  // the history then records nothing.
  void flip(const std::string& name, int newValue) {
    m_undo.recordCommand(std::make_shared<Flip>(name, m_log, m_value, newValue));
  }
  void addNodeStep(double x) {
    m_c.addNode(node(x, 0));
    m_undo.endStep();
  }

  // Declared before m_c and so destroyed after it, which keeps the curve's undoManager pointer
  // valid for the curve's whole life.
  UndoManager m_undo;
  Curve m_c;
  std::vector<std::string> m_log;
  std::vector<int> m_events;
  std::vector<bool> m_cleanEvents;
  int m_value = 0;
};

// The steps are node, type (0 to 1), node, colour (1 to 2). Three undos take back colour, the
// second node and type, leaving one node and value 0.
TEST_F(UndoCommandTest, CommandsAndNodeStepsUndoAndRedoInOrderOneStepEach) {
  addNodeStep(1);
  flip("type", 1);
  addNodeStep(2);
  flip("colour", 2);
  EXPECT_EQ(m_undo.stepCount(), 4);
  EXPECT_EQ(m_undo.undoCount(), 4);
  EXPECT_EQ(m_events, (std::vector<int>{1, 1, 1, 1}));

  m_undo.undo();
  EXPECT_EQ(m_value, 1);
  EXPECT_EQ(m_c.count(), 2);
  m_undo.undo();
  EXPECT_EQ(m_c.count(), 1);
  EXPECT_EQ(m_value, 1);
  m_undo.undo();
  EXPECT_EQ(m_value, 0);
  EXPECT_EQ(m_c.count(), 1);
  EXPECT_EQ(m_undo.undoCount(), 1);
  m_undo.redo();
  m_undo.redo();
  m_undo.redo();
  EXPECT_EQ(m_value, 2);
  EXPECT_EQ(m_c.count(), 2);
  // Six steps were replayed but only four are logged, because the second node's undo and redo
  // never reach a Flip.
  EXPECT_EQ(m_log,
            (std::vector<std::string>{"undo colour", "undo type", "redo type", "redo colour"}));
  EXPECT_EQ(m_undo.undoCount(), 4);
}

TEST_F(UndoCommandTest, ACommandClosesTheOpenStepFirstAndDropsTheRedoSteps) {
  addNodeStep(1);
  flip("a", 1);
  m_undo.undo();
  m_c.addNode(node(2, 0)); // open step; the undone command is gone
  flip("b", 2);
  // The two nodes and b. Without the implied end of the open step, the second node and b would
  // share one step.
  EXPECT_EQ(m_undo.stepCount(), 3);
  EXPECT_EQ(m_undo.dumpText(), "default\tAdd\t0\tAdded\t1\t0\t0\t0\t0\t0\t0\r\n"
                               "******\r\n"
                               "default\tAdd\t1\tAdded\t2\t0\t0\t0\t0\t0\t0\r\n"
                               "******\r\n"
                               "Command\tFilter\tb\r\n"
                               "******\r\n");
  m_undo.undo();
  EXPECT_EQ(m_value, 0); // b was made after a had been undone
  EXPECT_EQ(m_c.count(), 2);
  // With b undone, the next step to undo is the second node's, which belongs to m_c.
  EXPECT_EQ(m_undo.undoCurve(), &m_c);
  EXPECT_EQ(m_undo.redoCurve(), nullptr); // a command changes no curve
}

TEST_F(UndoCommandTest, NothingIsRecordedWhileNotRecordingAndReplayIsNotRecorded) {
  m_undo.recording = false;
  flip("off", 1);
  m_undo.recording = true;
  EXPECT_TRUE(m_undo.records().empty());
  flip("on", 2);
  m_undo.undo();
  m_undo.redo();
  // One command and the mark that ends its step; the undo and redo added nothing, and neither did
  // "off".
  EXPECT_EQ(m_undo.records().size(), 2u);
}

TEST_F(UndoCommandTest, ForgettingACurveKeepsTheCommandSteps) {
  Curve other;
  other.undoManager = &m_undo;
  addNodeStep(1);
  flip("a", 1);
  other.addNode(node(5, 0));
  m_undo.endStep();
  flip("b", 2);
  m_undo.undo();
  // Three steps are done at this point: m_c's node, a and the other curve's node. Removing the
  // last of them must lower undoCount to 2 while the undone b stays available to redo.
  m_undo.forgetCurve(other);
  EXPECT_EQ(m_undo.stepCount(), 3);
  EXPECT_EQ(m_undo.undoCount(), 2);
  m_undo.undo();
  EXPECT_EQ(m_value, 0);
  m_undo.redo();
  m_undo.redo();
  EXPECT_EQ(m_value, 2);
  // Forgetting drops the curve's records, not its nodes.
  EXPECT_EQ(other.count(), 1);
}

TEST_F(UndoCommandTest, CleanExactlyAtTheSavedPlaceOfTheHistory) {
  EXPECT_TRUE(m_undo.isClean()); // a fresh history is the empty document's
  addNodeStep(1);
  m_undo.setClean();
  EXPECT_TRUE(m_undo.isClean());
  addNodeStep(2);
  EXPECT_FALSE(m_undo.isClean());
  m_undo.undo();
  EXPECT_TRUE(m_undo.isClean());
  m_undo.undo();
  EXPECT_FALSE(m_undo.isClean());
  m_undo.redo();
  EXPECT_TRUE(m_undo.isClean());
  // Cuts off the undone second node, which lies after the saved place, so that place can still be
  // reached by undo.
  flip("a", 1);
  EXPECT_FALSE(m_undo.isClean());
  m_undo.undo();
  EXPECT_TRUE(m_undo.isClean());
  // One entry per change of state: add, save, add, undo, undo, redo, flip, undo. The isClean()
  // calls between them add none.
  EXPECT_EQ(m_cleanEvents, (std::vector<bool>{false, true, false, true, false, true, false, true}));
}

TEST_F(UndoCommandTest, EmptyStepsAndAStepClosedAfterSavingStayClean) {
  m_c.addNode(node(1, 0)); // saved inside an open step
  m_undo.setClean();
  // Closing the step changes no node, so the saved place must hold although the step was still
  // open when it was set.
  m_undo.endStep();
  EXPECT_TRUE(m_undo.isClean());
  m_undo.endStep();
  EXPECT_TRUE(m_undo.isClean());
}

TEST_F(UndoCommandTest, ChangeMergedIntoTheSavedStepIsAModification) {
  m_c.addNode(node(1, 0));
  m_undo.endStep();
  // No endStep() follows this change, so the step stays open and the next change of node 0 can
  // merge into it. The single record then leads from Y = 0 to Y = 6.
  m_c.beginNodeChange(0);
  m_c.nodes(0).y = 5;
  m_c.endNodeChange(0);
  m_undo.setClean(); // saved during a drag
  m_c.beginNodeChange(0);
  m_c.nodes(0).y = 6;
  m_c.endNodeChange(0); // merges into the saved record
  EXPECT_FALSE(m_undo.isClean());
  m_undo.endStep();
  m_undo.undo();
  m_undo.redo();
  EXPECT_FALSE(m_undo.isClean()); // no place in the history holds Y = 5 now
}

TEST_F(UndoCommandTest, ClearedOrCutHistoryCountsAsModified) {
  addNodeStep(1);
  addNodeStep(2);
  m_undo.setClean();
  m_undo.undo();
  // Two steps are done again, as when saving, but the second is a different one. Comparing step
  // counts alone would wrongly report clean.
  addNodeStep(3); // cuts off the saved step
  m_undo.undo();
  m_undo.redo();
  EXPECT_FALSE(m_undo.isClean());
  m_undo.undo();
  EXPECT_FALSE(m_undo.isClean());

  m_undo.setClean();
  m_undo.clear();
  // An emptied history is not clean by itself, unlike a fresh one, even though setClean() came
  // just before.
  EXPECT_FALSE(m_undo.isClean());
  m_undo.setClean(); // as after opening a document
  EXPECT_TRUE(m_undo.isClean());
}

TEST_F(UndoCommandTest, ForgettingACurveKeepsTheSavedPlace) {
  Curve other;
  other.undoManager = &m_undo;
  other.addNode(node(1, 0));
  m_undo.endStep();
  addNodeStep(2);
  m_undo.setClean();
  // The forgotten step lies before the saved place, which must move along with the remaining
  // steps: saved after two steps, it is now after one.
  m_undo.forgetCurve(other);
  EXPECT_TRUE(m_undo.isClean());
  m_undo.undo();
  EXPECT_FALSE(m_undo.isClean());
  m_undo.redo();
  EXPECT_TRUE(m_undo.isClean());
}

} // namespace

} // namespace quellora
