// Editing a plot's curve with the mouse: hit testing, selection, dragging of
// nodes, segments and handles, the rubber band, double clicks and undo steps.

#include "plot/test_curveedit_support.h"

#include "plot/CurveDraw.h"

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>

namespace quellora {

namespace {

// Sends synthetic presses, moves and releases to a plot and checks what the editor then reports:
// hovered, active and held node, anchor, selection, node positions and undo steps. Points are plot
// pixels with y pointing down; 100 pixels span one second and one pixel one value unit. In the
// editor's state, side 0 is the node itself and +1 its outgoing handle, a hovered or held node or
// anchor of -1 means none, and activeNode is -2 after a left press on nothing. Parameterised
// suites run one body over a table of cases, while plain tests play a single gesture. Handles can
// be grabbed only near the active node, so the handle tests click a node first.
struct ReachCase {
  int dx;
  int dy;
  bool hits;
};

// GoogleTest finds this overload through the argument's namespace and uses it to describe the
// parameter; without it a failure would show the struct as raw bytes.
void PrintTo(const ReachCase& c, std::ostream* os) {
  *os << "(" << c.dx << ", " << c.dy << ") from the node, " << (c.hits ? "hits" : "misses");
}

// "Right3", "Up4"...: the direction and the distance of the press.
std::string reachName(const ::testing::TestParamInfo<ReachCase>& info) {
  // Test names may hold only letters, digits and underscores and must be unique within the suite,
  // hence words for the signs and absolute distances. The offset (3, -3) becomes "RightUp3". Only
  // the larger distance is kept, so adding (3, -2) as well would produce that same name twice.
  const ReachCase& c = info.param;
  const char* way = c.dx > 0 ? "Right" : c.dx < 0 ? "Left" : "";
  const char* vertical = c.dy > 0 ? "Down" : c.dy < 0 ? "Up" : "";
  return std::string(way) + vertical + std::to_string(std::max(std::abs(c.dx), std::abs(c.dy)));
}

class CurveEditReach : public CurveEditFixture, public ::testing::WithParamInterface<ReachCase> {};

TEST_P(CurveEditReach, PressNearANodeHitsItWithinThreePixels) {
  addNode(2.0, 100);
  const ReachCase c = GetParam();
  // The lone node has no segment, and as it is not active yet its handles are not on offer, so the
  // press can meet only the node itself or empty space.
  press(nodePixel(0) + QPoint(c.dx, c.dy));
  if (c.hits) {
    EXPECT_EQ(edit->view().activeNode, 0);
    EXPECT_EQ(edit->dragNode(), 0);
    EXPECT_TRUE(selection().isSelected(0));
    EXPECT_FALSE(edit->view().rubberBand);
  } else {
    // A miss is more than the absence of a hit: the same press starts a rubber band, which the
    // release below has to end even though the pointer never moved.
    EXPECT_EQ(edit->view().activeNode, -2);
    EXPECT_FALSE(selection().isSelected(0));
    EXPECT_TRUE(edit->view().rubberBand);
  }
  release(nodePixel(0) + QPoint(c.dx, c.dy));
  EXPECT_FALSE(edit->view().rubberBand);
}

// The reach is measured per axis and not as a circle: (3, -3) is about 4.2 pixels away and still
// hits, while (4, 0) is nearer and misses. The pairs at 3 and 4 pin the limit on all four sides.
INSTANTIATE_TEST_SUITE_P(Offsets, CurveEditReach,
                         ::testing::Values(ReachCase{3, 0, true}, ReachCase{-3, 0, true},
                                           ReachCase{0, 3, true}, ReachCase{0, -3, true},
                                           ReachCase{3, -3, true}, ReachCase{4, 0, false},
                                           ReachCase{-4, 0, false}, ReachCase{0, 4, false},
                                           ReachCase{0, -4, false}),
                         reachName);

struct HandleOverNodeCase {
  const char* name;
  double outLength; // outgoing handle of node 0, which reaches node 1 at 1 s
  int hoverNode;
  // 0 for the node itself, +1 for its outgoing handle.
  int hoverSide;
};

void PrintTo(const HandleOverNodeCase& c, std::ostream* os) {
  *os << c.name;
}

class CurveEditHandleOverNode : public CurveEditFixture,
                                public ::testing::WithParamInterface<HandleOverNodeCase> {};

TEST_P(CurveEditHandleOverNode, HandleEndsBeatNodesAndNodesBeatHandleLines) {
  const HandleOverNodeCase c = GetParam();
  addNode(1.0, 100, 0.3);
  addNode(2.0, 100, 0.3);
  // Set directly on the curve, since addNode gave the node a handle of 0.3 s, which ends well
  // short of node 1.
  curve.nodes(0).xOut = c.outLength;
  click(nodePixel(0)); // node 0 becomes active and offers its handles
  ASSERT_EQ(edit->view().activeNode, 0);

  // Node 1 and a part of node 0's handle lie under this one pixel, so the result shows which of
  // them the hit test prefers.
  press(nodePixel(1));
  EXPECT_EQ(edit->view().hoverNode, c.hoverNode);
  EXPECT_EQ(edit->view().hoverSide, c.hoverSide);
  EXPECT_EQ(edit->view().activeNode, c.hoverNode);
  EXPECT_EQ(edit->view().activeSide, c.hoverSide);
  release(nodePixel(1));
}

// Node 0 is at 1 s. A length of 1.0 puts the handle's end at 2 s, exactly on node 1, and the end
// wins. A length of 1.5 puts the end at 2.5 s, so only the line crosses node 1, and the node wins.
INSTANTIATE_TEST_SUITE_P(Cases, CurveEditHandleOverNode,
                         ::testing::Values(HandleOverNodeCase{"EndOnTheNode", 1.0, 0, +1},
                                           HandleOverNodeCase{"LineThroughTheNode", 1.5, 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CurveEditFixture, HandlesOfNodesAwayFromTheActiveOneAreNotOffered) {
  for (int i = 0; i < 4; ++i)
    addNode(1.0 + i, 100, 0.3);
  click(nodePixel(0));
  // The outgoing handle end of node 3 is two nodes away from the active one.
  press(pixelOf(4.3, 100));
  // The point is 30 pixels right of the last node, beyond its reach and past the last segment, so
  // with the handle not offered the press counts as one on empty space.
  EXPECT_EQ(edit->view().hoverNode, -1);
  EXPECT_TRUE(edit->view().rubberBand);
  release(pixelOf(4.3, 100));
}

TEST_F(CurveEditFixture, ShiftSelectsTheRangeFromTheAnchor) {
  for (int i = 0; i < 5; ++i)
    addNode(1.0 + i, 100);
  // Without an anchor Shift acts like a plain press and sets the anchor.
  click(nodePixel(1), Qt::ShiftModifier);
  EXPECT_EQ(selected(), (std::vector<int>{1}));
  EXPECT_EQ(edit->selAnchor(), 1);

  // A range selection moves the active node to the clicked one but leaves the anchor alone; the
  // next Shift click depends on that.
  click(nodePixel(3), Qt::ShiftModifier);
  EXPECT_EQ(selected(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(edit->selAnchor(), 1);
  EXPECT_EQ(edit->view().activeNode, 3);

  click(nodePixel(0), Qt::ShiftModifier);
  // The new range replaces the old one and does not extend it: nodes 2 and 3 drop out, and the
  // range runs backwards from anchor 1 to node 0.
  EXPECT_EQ(selected(), (std::vector<int>{0, 1}));
  EXPECT_EQ(edit->selAnchor(), 1);
}

TEST_F(CurveEditFixture, PressOnASelectedNodeKeepsTheSelectionAndTheAnchor) {
  for (int i = 0; i < 4; ++i)
    addNode(1.0 + i, 100);
  key(Qt::Key_A, Qt::ControlModifier);
  // Selecting everything by key sets no anchor, which is the starting point for the steps below.
  ASSERT_EQ(edit->selAnchor(), -1);
  click(nodePixel(2));
  EXPECT_EQ(selected(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(edit->view().activeNode, 2);
  EXPECT_EQ(edit->selAnchor(), -1);
  // Still no anchor: Shift acts like a plain press.
  click(nodePixel(0), Qt::ShiftModifier);
  // With an anchor this would have been a range; without one, the press lands on a node that is
  // already selected and so keeps all four.
  EXPECT_EQ(selected(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(edit->selAnchor(), -1);
  // Leaves 0, 2 and 3 selected with the anchor on node 1, which is itself no longer selected.
  click(nodePixel(1), Qt::ControlModifier); // out of the selection, and the anchor
  click(nodePixel(3), Qt::ShiftModifier);
  // Node 3 was selected already, yet with an anchor present Shift builds the range 1 to 3 instead
  // of keeping the selection, so node 0 is dropped.
  EXPECT_EQ(selected(), (std::vector<int>{1, 2, 3}));
}

TEST_F(CurveEditFixture, CtrlTogglesANodeAndMakesItAnchorAndActive) {
  for (int i = 0; i < 4; ++i)
    addNode(1.0 + i, 100);
  click(nodePixel(2));
  click(nodePixel(3), Qt::ControlModifier);
  EXPECT_EQ(selected(), (std::vector<int>{2, 3}));

  click(nodePixel(2), Qt::ControlModifier);
  EXPECT_EQ(selected(), (std::vector<int>{3}));
  // Anchor and active node follow the last Ctrl click even when it took the node out of the
  // selection.
  EXPECT_EQ(edit->selAnchor(), 2);
  EXPECT_EQ(edit->view().activeNode, 2);
}

TEST_F(CurveEditFixture, PlainPressOnASelectedNodeKeepsTheGroup) {
  for (int i = 0; i < 3; ++i)
    addNode(1.0 + i, 100);
  key(Qt::Key_A, Qt::ControlModifier);
  // The group has to survive the press, because a drag of several nodes begins with just such a
  // plain press on one of them.
  click(nodePixel(1));
  EXPECT_EQ(selected(), (std::vector<int>{0, 1, 2}));
}

struct SegmentCase {
  const char* name;
  Qt::KeyboardModifiers mods;
  // Expected after the press, with node 2 already selected beforehand: a plain press replaces that
  // selection, Ctrl and Shift add both ends to it.
  std::vector<int> selection;
};

void PrintTo(const SegmentCase& c, std::ostream* os) {
  *os << c.name;
}

class CurveEditSegment : public CurveEditFixture,
                         public ::testing::WithParamInterface<SegmentCase> {};

TEST_P(CurveEditSegment, PressOnASegmentSelectsBothEnds) {
  const SegmentCase c = GetParam();
  addNode(1.0, 100);
  addNode(2.0, 100);
  addNode(4.0, 100);
  click(nodePixel(2));

  // Halfway between nodes 0 and 1, 50 pixels from either, so neither node can be hit in place of
  // the segment.
  const QPoint onSegment = pixelOf(1.5, 100);
  press(onSegment, c.mods);
  EXPECT_EQ(selected(), c.selection);
  // A segment is held by its left node, which also becomes the active one.
  EXPECT_EQ(edit->dragNode(), 0);
  EXPECT_EQ(edit->view().activeNode, 0);
  EXPECT_EQ(edit->view().activeSide, 0);
  EXPECT_FALSE(edit->view().rubberBand);
  release(onSegment, c.mods);
}

INSTANTIATE_TEST_SUITE_P(Modifiers, CurveEditSegment,
                         ::testing::Values(SegmentCase{"Plain", Qt::NoModifier, {0, 1}},
                                           SegmentCase{"Ctrl", Qt::ControlModifier, {0, 1, 2}},
                                           SegmentCase{"Shift", Qt::ShiftModifier, {0, 1, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CurveEditFixture, DraggingASegmentMovesBothEnds) {
  addNode(1.0, 100);
  addNode(2.0, 100);
  addNode(4.0, 100);
  // The pointer travels 0.5 s and 30 units, and both ends take the same shift: 1.0 to 1.5, 2.0 to
  // 2.5, and 100 to 130. Node 2 is compared exactly, since it must not be touched at all.
  drag(pixelOf(1.5, 100), pixelOf(2.0, 130));
  EXPECT_NEAR(curve.nodes(0).x, 1.5, 1e-9);
  EXPECT_NEAR(curve.nodes(1).x, 2.5, 1e-9);
  EXPECT_NEAR(curve.nodes(0).y, 130, 1e-9);
  EXPECT_NEAR(curve.nodes(1).y, 130, 1e-9);
  EXPECT_EQ(curve.nodes(2).x, 4.0);
  EXPECT_EQ(curve.nodes(2).y, 100);
}

TEST_F(CurveEditFixture, DraggingANodePastItsNeighbourReordersAndKeepsItActive) {
  // Starts off the snap grid on purpose. Snapping the travel instead of the resulting time would
  // leave the node off the grid, near 2.513 rather than at 2.5.
  addNode(1.013, 100);
  addNode(2.0, 150);
  addNode(3.0, 200);
  int changes = 0;
  QObject::connect(&plot, &Plot::curveChanged, [&](Curve* crv) {
    EXPECT_EQ(crv, &curve);
    ++changes;
  });
  drag(nodePixel(0), pixelOf(2.52, 120), 5);

  ASSERT_EQ(curve.count(), 3);
  // The dragged node now lies between 2.0 and 3.0 and has moved from index 0 to 1. The active and
  // dragged indices must follow it, or they would name the node that was at 2.0.
  EXPECT_NEAR(curve.nodes(1).x, 2.5, 1e-9);
  EXPECT_NEAR(curve.nodes(1).y, 120, 1e-9);
  EXPECT_EQ(curve.nodes(0).x, 2.0);
  EXPECT_EQ(edit->view().activeNode, 1);
  EXPECT_EQ(plot.lastDragNode(), 1);
  for (const double t : times())
    EXPECT_TRUE(onGrid(t)) << t;
  // The drag was made with 5 steps, and curveChanged came once for each of them, including the one
  // that reordered the nodes.
  EXPECT_EQ(changes, 5);
}

struct UndoDragCase {
  const char* name;
  std::vector<int> group; // clicked, the first plainly, the rest with Ctrl
  int pixels;             // to the right
};

void PrintTo(const UndoDragCase& c, std::ostream* os) {
  *os << c.name;
}

class CurveEditUndoDrag : public CurveEditFixture,
                          public ::testing::WithParamInterface<UndoDragCase> {};

TEST_P(CurveEditUndoDrag, OneUndoRestoresEveryNodeOfADrag) {
  const UndoDragCase c = GetParam();
  for (int i = 0; i < 4; ++i)
    addNode(1.0 + i, 100 + 10 * i);
  // Times and values are kept apart because a drag changes both; comparing times alone would miss
  // a value that undo failed to restore.
  const std::vector<double> before = times();
  const std::vector<double> valuesBefore = {100, 110, 120, 130};
  for (std::size_t i = 0; i < c.group.size(); ++i)
    click(nodePixel(c.group[i]), i == 0 ? Qt::NoModifier : Qt::ControlModifier);
  // The last clicked node is the one grabbed. It is already selected, so the plain press that
  // starts the drag keeps the whole group.
  const int held = c.group.back();
  drag(nodePixel(held), nodePixel(held) + QPoint(c.pixels, -20), 6);
  ASSERT_NE(times(), before);
  // The six steps of the drag, and all nodes in it, make a single undo step; the selecting clicks
  // before it add none.
  EXPECT_EQ(undo.stepCount(), 1);

  undo.undo();
  EXPECT_EQ(times(), before);
  for (int i = 0; i < curve.count(); ++i)
    EXPECT_EQ(curve.nodes(i).y, valuesBefore[i]);
}

// In the second case 250 pixels are 2.5 s, taking the nodes at 1 and 2 s to 3.5 and 4.5 s, in
// between and beyond those at 3 and 4 s. Undo must then bring back the order as well as the
// positions.
INSTANTIATE_TEST_SUITE_P(Groups, CurveEditUndoDrag,
                         ::testing::Values(UndoDragCase{"WholeCurve", {0, 1, 2, 3}, 150},
                                           // Past both later nodes: the drag reorders the curve.
                                           UndoDragCase{"PastNeighbours", {0, 1}, 250}),
                         [](const auto& info) { return std::string(info.param.name); });

struct HandleDragCase {
  const char* name;
  double pressAt; // time on the outgoing handle of a node at 2 s, 40 pixels long
  QPoint by;      // pointer travel in pixels
  double length;  // on-screen length afterwards
};

void PrintTo(const HandleDragCase& c, std::ostream* os) {
  *os << c.name;
}

class CurveEditHandleDrag : public CurveEditFixture,
                            public ::testing::WithParamInterface<HandleDragCase> {};

TEST_P(CurveEditHandleDrag, LineKeepsTheLengthEndChangesIt) {
  const HandleDragCase c = GetParam();
  addNode(2.0, 100, 0.4);
  // Makes the node active, without which its handle could not be grabbed.
  click(nodePixel(0));
  const QPoint from = pixelOf(c.pressAt, 100);
  drag(from, from + c.by);
  const CurveNode& n = curve.nodes(0);
  // The handle is stored in seconds and value units, so the time part is multiplied by 100 to get
  // the length seen on screen.
  EXPECT_NEAR(std::hypot(n.xOut * 100, n.yOut), c.length, 1e-6);
  EXPECT_GT(n.yOut, 0); // turned toward the pointer, above the node
  EXPECT_EQ(n.x, 2.0);  // the node itself stays
  // Turning or stretching the outgoing handle leaves the incoming one as it was.
  EXPECT_EQ(n.xIn, -0.4);
  EXPECT_EQ(undo.stepCount(), 1);
}

// Grabbed on the line, the pointer ends 20 pixels right of and 20 above the node, about 28.3 away,
// yet the length stays 40. Grabbed at the end, the end follows the pointer from (40, 0) to (60,
// 20), about 63.2 pixels long.
INSTANTIATE_TEST_SUITE_P(Grips, CurveEditHandleDrag,
                         ::testing::Values(HandleDragCase{"ByLine", 2.2, {0, -20}, 40.0},
                                           HandleDragCase{
                                               "ByEnd", 2.4, {20, -20}, std::hypot(60.0, 20.0)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CurveEditFixture, BandOverThreeNodesSelectsThemAndActivatesTheRightmost) {
  for (int i = 0; i < 4; ++i)
    addNode(1.0 + i, 100);
  const std::vector<double> before = times();
  // The band will span 0.5 to 3.5 s and values 50 to 150, which takes in the nodes at 1, 2 and 3 s
  // and leaves out the one at 4 s.
  press(pixelOf(0.5, 150));
  EXPECT_TRUE(edit->view().rubberBand);
  EXPECT_EQ(edit->view().activeNode, -2);
  move(pixelOf(2.0, 120), Qt::LeftButton);
  move(pixelOf(3.5, 50), Qt::LeftButton);
  QApplication::processEvents(); // the repaint shows the nodes in the band
  release(pixelOf(3.5, 50));

  EXPECT_FALSE(edit->view().rubberBand);
  EXPECT_EQ(selected(), (std::vector<int>{0, 1, 2}));
  // There is no active node while the band is open; the release picks the rightmost node inside
  // it.
  EXPECT_EQ(edit->view().activeNode, 2);
  EXPECT_EQ(edit->view().activeSide, 0);
  EXPECT_EQ(times(), before); // the band changes no node
  EXPECT_TRUE(undo.records().empty());
}

TEST_F(CurveEditFixture, EmptyBandLeavesNoActiveNode) {
  for (int i = 0; i < 4; ++i)
    addNode(1.0 + i, 100);
  click(nodePixel(1));
  // Far above the curve, which runs at 100. The band then covers only values 200 to 250 and
  // encloses no node, so the earlier selection of node 1 is cleared too.
  press(pixelOf(1.2, 250));
  move(pixelOf(1.8, 200), Qt::LeftButton);
  QApplication::processEvents();
  release(pixelOf(1.8, 200));
  EXPECT_EQ(edit->view().activeNode, -2);
  EXPECT_TRUE(selected().empty());
}

TEST_F(CurveEditFixture, BandWithCtrlAddsToTheSelection) {
  for (int i = 0; i < 4; ++i)
    addNode(1.0 + i, 100);
  click(nodePixel(3));
  press(pixelOf(0.5, 150), Qt::ControlModifier);
  move(pixelOf(1.5, 50), Qt::LeftButton, Qt::ControlModifier);
  QApplication::processEvents();
  release(pixelOf(1.5, 50), Qt::ControlModifier);
  EXPECT_EQ(selected(), (std::vector<int>{0, 3}));
  // The active node comes from the nodes inside the band, not from the whole selection, where node
  // 3 would be the rightmost.
  EXPECT_EQ(edit->view().activeNode, 0);
}

class CurveEditDoubleClick : public CurveEditFixture,
                             public ::testing::WithParamInterface<Qt::KeyboardModifiers> {};

TEST_P(CurveEditDoubleClick, OnANodeTogglesSmoothOnceAndSwallowsTheSecondPress) {
  const Qt::KeyboardModifiers mods = GetParam();
  addNode(1.0, 100);
  addNode(2.0, 150);
  int changes = 0;
  QObject::connect(&plot, &Plot::curveChanged, [&] { ++changes; });
  const QPoint at = widget(nodePixel(1));
  // As Qt delivers it: press, release, double click (the second press), release.
  QTest::mouseClick(&plot, Qt::LeftButton, mods, at);
  // The first click has already selected node 1. If this second press were handled as an ordinary
  // one, the Ctrl case would toggle the node out of the selection again.
  QTest::mouseDClick(&plot, Qt::LeftButton, mods, at);
  EXPECT_EQ(edit->dragNode(), -1); // the second press took nothing
  QTest::mouseRelease(&plot, Qt::LeftButton, mods, at);

  EXPECT_TRUE(curve.nodes(1).smooth);
  EXPECT_FALSE(curve.nodes(0).smooth);
  EXPECT_EQ(selected(), (std::vector<int>{1})); // Ctrl toggled it once too
  // The mark that makes the editor ignore a press must be used up by now, otherwise it would
  // swallow the next real one.
  EXPECT_FALSE(edit->skipNextDown());
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(undo.stepCount(), 1);

  // The next press is an ordinary one again.
  press(nodePixel(0));
  EXPECT_EQ(edit->dragNode(), 0);
  release(nodePixel(0));
}

INSTANTIATE_TEST_SUITE_P(Modifiers, CurveEditDoubleClick,
                         ::testing::Values(Qt::NoModifier, Qt::ControlModifier),
                         [](const auto& info) {
                           // The parameter is a set of flags, so the name is chosen by testing the
                           // Ctrl bit.
                           return std::string(info.param & Qt::ControlModifier ? "Ctrl" : "Plain");
                         });

TEST_F(CurveEditFixture, DoubleClickOnEmptySpaceChangesNothing) {
  addNode(1.0, 100);
  addNode(2.0, 150);
  // Copies taken before the clicks, to compare with the nodes afterwards.
  const CurveNode a = curve.nodes(0);
  const CurveNode b = curve.nodes(1);
  // The segment between the nodes passes near 125 here, so a press at 250 is on neither a node nor
  // the segment.
  const QPoint at = pixelOf(1.5, 250);
  QTest::mouseClick(&plot, Qt::LeftButton, {}, widget(at));
  QTest::mouseDClick(&plot, Qt::LeftButton, {}, widget(at));
  QTest::mouseRelease(&plot, Qt::LeftButton, {}, widget(at));
  EXPECT_EQ(curve.nodes(0).smooth, a.smooth);
  EXPECT_EQ(curve.nodes(1).smooth, b.smooth);
  EXPECT_EQ(curve.nodes(0).x, a.x);
  EXPECT_EQ(curve.nodes(1).y, b.y);
  EXPECT_EQ(undo.stepCount(), 0);
}

TEST_F(CurveEditFixture, TwoQuickRightPressesAreNoDoubleClick) {
  addNode(1.0, 100);
  addNode(2.0, 150);
  int doubleClicks = 0;
  QObject::connect(&plot, &Plot::doubleClicked, [&] { ++doubleClicks; });
  // Two quick pans by the right button on a node, as Qt delivers them.
  const QPoint at = nodePixel(0);
  QTest::mouseClick(&plot, Qt::RightButton, {}, widget(at));
  QTest::mouseDClick(&plot, Qt::RightButton, {}, widget(at));
  QTest::mouseRelease(&plot, Qt::RightButton, {}, widget(at));
  // Only the left button makes a double click; otherwise the quick second press would have toggled
  // the node's smoothing.
  EXPECT_EQ(doubleClicks, 0);
  EXPECT_FALSE(curve.nodes(0).smooth);
  EXPECT_EQ(undo.stepCount(), 0);

  // The next left press takes the node it is on.
  press(nodePixel(1));
  // Had the right presses left the editor set to ignore a press, this would be -1.
  EXPECT_EQ(edit->dragNode(), 1);
  release(nodePixel(1));
}

TEST_F(CurveEditFixture, RightPressSelectsAndHoldsTheNode) {
  for (int i = 0; i < 3; ++i)
    addNode(1.0 + i, 100);
  key(Qt::Key_A, Qt::ControlModifier);
  press(nodePixel(2), {}, Qt::RightButton);
  // Unlike a plain left press, a right press on a selected node gives up the group and selects
  // that node alone.
  EXPECT_EQ(selected(), (std::vector<int>{2}));
  EXPECT_EQ(edit->view().activeNode, 2);
  EXPECT_EQ(edit->dragNode(), 2);
  EXPECT_EQ(edit->selAnchor(), 2);
  release(nodePixel(2), {}, Qt::RightButton);

  // A right press on nothing changes no editing state.
  press(pixelOf(0.5, 250), {}, Qt::RightButton);
  // A left press here would clear the active node and start a band; the right button leaves
  // selection and active node in place.
  EXPECT_EQ(selected(), (std::vector<int>{2}));
  EXPECT_EQ(edit->view().activeNode, 2);
  EXPECT_FALSE(edit->view().rubberBand);
  release(pixelOf(0.5, 250), {}, Qt::RightButton);
}

TEST_F(CurveEditFixture, HoverFindsTheNodeUnderThePointer) {
  addNode(1.0, 100);
  move(nodePixel(0) + QPoint(2, -1));
  EXPECT_EQ(edit->view().hoverNode, 0);
  EXPECT_EQ(edit->view().hoverSide, 0);
  // The recorded position is the pointer's own, not that of the node it hovers.
  EXPECT_EQ(edit->view().mouseX, nodePixel(0).x() + 2);
  move(pixelOf(2.0, 250));
  EXPECT_EQ(edit->view().hoverNode, -1);
}

TEST_F(CurveEditFixture, NodeDeselectedWithCtrlDoesNotDriveTheSelection) {
  for (int i = 0; i < 3; ++i)
    addNode(1.0 + i, 100);
  key(Qt::Key_A, Qt::ControlModifier);
  const std::vector<double> before = times();
  // The Ctrl press takes node 1 out of the selection first, so the 50 pixels of travel that follow
  // must move neither it nor the nodes still selected.
  drag(nodePixel(1), nodePixel(1) + QPoint(50, 0), 5, Qt::ControlModifier);
  EXPECT_EQ(selected(), (std::vector<int>{0, 2}));
  EXPECT_EQ(times(), before);
}

TEST_F(CurveEditFixture, WithoutACurvePressesChangeNothingButMovesAreRecorded) {
  // Only the plot's pointer is cleared; moves are still recorded without a curve to search.
  plot.curve = nullptr;
  press(QPoint(50, 50));
  EXPECT_FALSE(edit->view().rubberBand);
  release(QPoint(50, 50));
  move(QPoint(60, 40));
  EXPECT_EQ(edit->view().mouseX, 60);
  EXPECT_EQ(edit->view().mouseY, 40);
}

TEST_F(CurveEditFixture, ANodeDraggedToTheRightOrTopEdgeStaysInside) {
  // The column just right of the area is on the snap grid, so that the
  // dragged node's time is the pointer's.
  plot.timeAxis().setPos(0.04);
  // Checks the set-up: if the area's width changed, the snap rather than the edge could decide
  // where the node stops.
  ASSERT_TRUE(onGrid(plot.timeAxis().xToValue(plot.plotWidth)));
  addNode(1.0, 100);
  // The target is one column past the last one, plotWidth - 1, where the node has to stop.
  drag(nodePixel(0), QPoint(plot.plotWidth, nodePixel(0).y()));
  EXPECT_EQ(nodePixel(0).x(), plot.plotWidth - 1);

  // One row above the area, so the value is held at row 0. The node already sits in the last
  // column, and dragging it straight up must not shift it sideways.
  drag(nodePixel(0), QPoint(nodePixel(0).x(), -1));
  EXPECT_EQ(nodePixel(0).y(), 0);
  EXPECT_EQ(nodePixel(0).x(), plot.plotWidth - 1);
}

} // namespace

} // namespace quellora
