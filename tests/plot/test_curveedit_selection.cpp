// The editor's selection as view state: it follows its nodes through the
// editor's own edits and their undo and redo, a curve shown again shows its
// selection again, and two plots of one curve each keep their own.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "test_curveedit_support.h"

namespace quellora {

namespace {

// An edit made through the plot, with the nodes (by time) and the selection
// it leaves, both of which an undo must take back and a redo give again.
struct UndoneEditCase {
  const char* name;
  std::function<void(CurveEditFixture&)> edit;
  std::vector<double> times;
  std::vector<int> selected;
  std::vector<int> undone; // selected after the undo
};

void PrintTo(const UndoneEditCase& c, std::ostream* out) {
  *out << c.name;
}

class SelectionThroughUndo : public CurveEditFixture,
                             public ::testing::WithParamInterface<UndoneEditCase> {};

// Nodes at 1, 2, 3 and 4 s; the edit starts from nodes 1 and 2 selected
// (node 2 last, so active).
TEST_P(SelectionThroughUndo, UndoAndRedoKeepTheSelectionOnItsNodes) {
  for (int i = 0; i < 4; ++i)
    addNode(1.0 + i, 100);
  click(nodePixel(1));
  click(nodePixel(2), Qt::ControlModifier);
  undo.endStep();
  ASSERT_EQ(selected(), (std::vector<int>{1, 2}));
  const UndoneEditCase& c = GetParam();
  c.edit(*this);
  edit->finishEditStep();
  undo.endStep();
  ASSERT_EQ(times(), c.times);
  EXPECT_EQ(selected(), c.selected);

  undo.undo();
  EXPECT_EQ(times(), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(selected(), c.undone);
  undo.redo();
  EXPECT_EQ(times(), c.times);
  EXPECT_EQ(selected(), c.selected);
}

INSTANTIATE_TEST_SUITE_P(Edits, SelectionThroughUndo,
                         ::testing::Values(
                             // The other selected node passes the one at 4 s as the group moves.
                             UndoneEditCase{"DragPastANeighbour",
                                            [](CurveEditFixture& f) {
                                              f.drag(f.nodePixel(1), f.pixelOf(3.5, 100));
                                            },
                                            {1, 3.5, 4, 4.5},
                                            {1, 3},
                                            {1, 2}},
                             // The node after the deleted ones is selected in their place; the
                             // undo brings them back selected beside it.
                             UndoneEditCase{"DeleteSelected",
                                            [](CurveEditFixture& f) { f.key(Qt::Key_Delete); },
                                            {1, 4},
                                            {1},
                                            {1, 2, 3}},
                             UndoneEditCase{"NudgePastANeighbour",
                                            [](CurveEditFixture& f) {
                                              f.edit->setActiveNode(1);
                                              for (int k = 0; k < 3; ++k)
                                                f.key(Qt::Key_Right, Qt::ControlModifier);
                                            },
                                            {1, 3.5, 4, 4.5},
                                            {1, 3},
                                            {1, 2}},
                             UndoneEditCase{"InsertAtThePointer",
                                            [](CurveEditFixture& f) {
                                              f.move(f.pixelOf(0.5, 100));
                                              f.key(Qt::Key_Insert);
                                            },
                                            {0.5, 1, 2, 3, 4},
                                            {0, 2, 3},
                                            {1, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CurveEditFixture, UndoOfAnInsertTakesItOutOfTheSelection) {
  addNode(1.0, 100);
  move(pixelOf(2.0, 100));
  key(Qt::Key_Insert);
  ASSERT_EQ(selected(), (std::vector<int>{1}));
  undo.undo();
  EXPECT_EQ(curve.count(), 1);
  EXPECT_TRUE(selected().empty());
  key(Qt::Key_Delete); // nothing selected: nothing goes
  EXPECT_EQ(curve.count(), 1);
}

TEST_F(CurveEditFixture, ACurveShownAgainShowsItsSelectionAgain) {
  for (int i = 0; i < 3; ++i)
    addNode(1.0 + i, 100);
  click(nodePixel(2));
  Curve other;
  other.addNode(curve.nodes(0));
  plot.curve = &other;
  EXPECT_EQ(edit->view().selection, nullptr); // nothing selected there yet
  key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(edit->selectionOf(other).count(), 1);
  plot.curve = &curve;
  EXPECT_EQ(selected(), (std::vector<int>{2}));
  EXPECT_EQ(edit->view().selection, &selection());
}

TEST_F(CurveEditFixture, TwoPlotsOfOneCurveKeepTheirOwnSelections) {
  for (int i = 0; i < 4; ++i)
    addNode(1.0 + i, 100);
  Plot second;
  second.resize(640, 320);
  second.curve = &curve;
  auto secondEditor = std::make_unique<CurveEdit>(second);
  CurveEdit& other = *secondEditor;
  second.setEditor(std::move(secondEditor));
  other.selectionOf(curve).select(2);

  click(nodePixel(0));
  EXPECT_EQ(selected(), (std::vector<int>{0}));
  key(Qt::Key_Delete);
  ASSERT_EQ(times(), (std::vector<double>{2, 3, 4}));
  // The other plot's node is still its node, at its new place.
  EXPECT_EQ(other.selectionOf(curve).indices(), (std::vector<int>{1}));
  EXPECT_EQ(curve.nodes(1).x, 3);
  EXPECT_EQ(selected(), (std::vector<int>{0}));
  undo.undo();
  EXPECT_EQ(other.selectionOf(curve).indices(), (std::vector<int>{2}));
}

} // namespace

} // namespace quellora
