// Node identities and the selection that follows them: through every
// structural edit of a curve, through undo and redo of those edits, through
// a replacement of the nodes, and across curves made at one address.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "curve/Curve.h"
#include "curve/CurveSelection.h"
#include "curve/Undo.h"
#include "curve_helpers.h"

namespace quellora {

namespace {

// Five nodes at 0..4 s (value = time), nodes 1 and 3 selected.
class SelectionFollows : public ::testing::Test {
protected:
  // Each node's value equals its time and its starting place, so later tests can tell from a value
  // which node they are looking at.
  void SetUp() override {
    addPoints(m_curve, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}});
    m_selection.select(1);
    m_selection.select(3);
  }
  // The values of the selected nodes: which nodes, whatever their places.
  std::vector<double> selectedValues() const {
    // Reads values through the selected places, so a selection with the right places but the wrong
    // nodes shows up.
    std::vector<double> values;
    for (const int i : m_selection.indices())
      values.push_back(m_curve.nodes(i).y);
    return values;
  }
  Curve m_curve;
  // Built from m_curve, so it must stay declared after the curve: members are made in this order
  // and destroyed in reverse.
  CurveSelection m_selection{m_curve};
};

struct EditCase {
  const char* name;
  std::function<void(Curve&)> edit;
  std::vector<int> indices; // of the selected nodes afterwards
};

TEST_F(SelectionFollows, EveryStructuralEditKeepsTheSameNodesSelected) {
  // Every case starts with nodes 1 and 3 selected, and its indices say where those two nodes end
  // up. InsertBefore pushes both up by one, to 2 and 4; Exchange sends node 1 to place 4 and
  // leaves 3 alone.
  const EditCase cases[] = {
      {"InsertBefore", [](Curve& c) { c.insertNode(0, node(-1, 9)); }, {2, 4}},
      {"InsertBetween", [](Curve& c) { c.insertNode(2, node(1.5, 9)); }, {1, 4}},
      {"Append", [](Curve& c) { c.addNode(node(5, 9)); }, {1, 3}},
      {"DeleteBefore", [](Curve& c) { c.deleteNode(0); }, {0, 2}},
      {"DeleteSelected", [](Curve& c) { c.deleteNode(1); }, {2}},
      {"Exchange", [](Curve& c) { c.exchangeNodes(1, 4); }, {3, 4}},
      {"ChangeInPlace", [](Curve& c) { c.nodes(1).x = 1.5; }, {1, 3}},
      {"ReorderPastTwo",
       [](Curve& c) {
         // Time 3.5 lies past the nodes at 2 and 3 s, so the node lands at place 3 and the other
         // selected node drops from 3 to 2.
         c.nodes(1).x = 3.5;
         int i = 1;
         c.reorderNode(i);
       },
       {2, 3}},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new curve and selection for each case, so that edits don't add up from one case to the
    // next.
    Curve curve;
    addPoints(curve, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}});
    CurveSelection selection(curve);
    selection.select(1);
    selection.select(3);
    c.edit(curve);
    EXPECT_EQ(selection.indices(), c.indices);
    EXPECT_EQ(selection.count(), static_cast<int>(c.indices.size()));
  }
}

TEST_F(SelectionFollows, UndoAndRedoOfEachEditKeepTheSelectionOnItsNodes) {
  UndoManager undo;
  m_curve.undoManager = &undo;
  // These cases run one after another on the same m_curve, so each must leave the five starting
  // nodes behind for the next.
  const EditCase cases[] = {
      {"DeleteSelected", [](Curve& c) { c.deleteNode(3); }, {1}},
      {"DeleteAll",
       [](Curve& c) {
         // All five deletions fall into one step, because the step is closed only after the edit
         // returns; a single undo has to bring back every node.
         while (c.count() > 0)
           c.deleteNode(0);
       },
       {}},
      {"Insert", [](Curve& c) { c.insertNode(1, node(0.5, 9)); }, {2, 4}},
      {"ReorderPastANeighbour",
       [](Curve& c) {
         // The begin and end calls bracket the direct write to x, and the reorder follows in the
         // same step. At 2.5 s the node passes only the node at 2 s and ends at place 2, while
         // node 3 keeps its place.
         c.beginNodeChange(1);
         c.nodes(1).x = 2.5;
         c.endNodeChange(1);
         int i = 1;
         c.reorderNode(i);
       },
       {2, 3}},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<CurveNode> before = nodesOf(m_curve);
    c.edit(m_curve);
    // Closes the step, so that the undo below takes back the whole edit.
    undo.endStep();
    const std::vector<CurveNode> after = nodesOf(m_curve);
    ASSERT_EQ(m_selection.indices(), c.indices);
    undo.undo();
    ASSERT_EQ(nodesOf(m_curve), before);
    // A deleted node comes back selected as it went.
    EXPECT_EQ(m_selection.indices(), (std::vector<int>{1, 3}));
    // The indices alone would also match if other nodes sat at places 1 and 3; the values show
    // that the same nodes are back.
    EXPECT_EQ(selectedValues(), (std::vector<double>{1, 3}));
    undo.redo();
    ASSERT_EQ(nodesOf(m_curve), after);
    EXPECT_EQ(m_selection.indices(), c.indices);
    // Puts the curve back to its five nodes for the next case.
    undo.undo();
  }
}

TEST_F(SelectionFollows, ARedoneInsertComesBackSelectedWhenItWasSelected) {
  UndoManager undo;
  m_curve.undoManager = &undo;
  m_curve.insertNode(2, node(1.5, 9));
  undo.endStep();
  // The node is selected after its step was closed. Undo removes it, and redo must bring it back
  // as the same node for the selection to find it again at place 2, with old node 3 at 4.
  m_selection.select(2);
  undo.undo();
  EXPECT_EQ(m_selection.indices(), (std::vector<int>{1, 3}));
  undo.redo();
  EXPECT_EQ(m_selection.indices(), (std::vector<int>{1, 2, 4}));
}

TEST_F(SelectionFollows, ClearedSelectionStaysClearedThroughUndo) {
  UndoManager undo;
  m_curve.undoManager = &undo;
  m_curve.deleteNode(3);
  undo.endStep();
  // Cleared while the selected node 3 is deleted, so the undo brings back a node that must no
  // longer count as selected.
  m_selection.clear();
  undo.undo();
  EXPECT_TRUE(m_selection.indices().empty());
}

TEST_F(SelectionFollows, NodesThatReplaceTheCurvesNodesComeUnselected) {
  Curve read;
  addPoints(read, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}});
  m_curve.clear();
  // The new nodes have the same times and values as the old ones, so a selection kept by place or
  // by value would wrongly carry over.
  m_curve.takeNodesOf(read);
  EXPECT_EQ(m_curve.count(), 5);
  EXPECT_EQ(m_selection.count(), 0);

  // The same check for nodes added one by one after a clear: place 0 is filled again, but by
  // another node.
  m_selection.select(0);
  m_curve.clear();
  addPoints(m_curve, {{0, 0}});
  EXPECT_EQ(m_selection.count(), 0);
}

TEST_F(SelectionFollows, TwoSelectionsOfOneCurveAreApart) {
  CurveSelection other(m_curve);
  other.select(0);
  EXPECT_EQ(m_selection.indices(), (std::vector<int>{1, 3}));
  // Takes away the only node selected in the other selection and moves the nodes of this one from
  // 1 and 3 to 0 and 2.
  m_curve.deleteNode(0);
  EXPECT_TRUE(other.indices().empty());
  EXPECT_EQ(m_selection.indices(), (std::vector<int>{0, 2}));
}

TEST(NodeId, StaysWithItsNodeAndIsNeverGivenTwice) {
  Curve c;
  addPoints(c, {{0, 0}, {1, 1}, {2, 2}});
  const NodeId first = c.nodeId(0), last = c.nodeId(2);
  // An identity is never 0 here, and it differs between nodes of one curve.
  EXPECT_NE(first, 0u);
  EXPECT_NE(first, c.nodeId(1));
  c.exchangeNodes(0, 2);
  EXPECT_EQ(c.nodeId(0), last);
  EXPECT_EQ(c.nodeId(2), first);
  c.deleteNode(2);
  c.addNode(node(3, 3));
  EXPECT_NE(c.nodeId(2), first); // a new node, not the deleted one
  // An identity this curve never gave out is not taken.
  c.restoreNode(0, node(-1, 0), c.nodeId(2) + 100);
  // The curve gives the node an identity of its own instead, above that of an earlier node and
  // short of the one asked for.
  EXPECT_GT(c.nodeId(0), c.nodeId(2));
  EXPECT_LT(c.nodeId(0), c.nodeId(2) + 100);
}

TEST(CurveSelections, ALaterCurveAtTheSameAddressStartsUnselected) {
  CurveSelections selections;
  // The optional holds its curve in place, so a second emplace puts a different curve at the same
  // address.
  std::optional<Curve> slot;
  slot.emplace();
  addPoints(*slot, {{0, 0}, {1, 1}});
  const Curve* address = &*slot;
  selections.of(*slot).selectAll();
  EXPECT_EQ(selections.find(*slot)->count(), 2);

  slot.reset();
  slot.emplace();
  // Without equal addresses the checks below would prove nothing.
  ASSERT_EQ(&*slot, address);
  addPoints(*slot, {{0, 0}, {1, 1}});
  // Must come before the call to of, which supplies a selection where find has none.
  EXPECT_EQ(selections.find(*slot), nullptr);
  EXPECT_EQ(selections.of(*slot).count(), 0);
}

TEST(CurveSelections, EachCurveKeepsItsOwnSelection) {
  CurveSelections selections;
  Curve a, b;
  addPoints(a, {{0, 0}, {1, 1}});
  addPoints(b, {{0, 0}, {1, 1}});
  // Different places in two curves of equal nodes, so a mix-up between them would show.
  selections.of(a).select(1);
  selections.of(b).select(0);
  EXPECT_EQ(selections.of(a).indices(), (std::vector<int>{1}));
  EXPECT_EQ(selections.of(b).indices(), (std::vector<int>{0}));
  EXPECT_TRUE(selections.of(a).isOf(a));
  EXPECT_FALSE(selections.of(a).isOf(b));
}

} // namespace

} // namespace quellora
