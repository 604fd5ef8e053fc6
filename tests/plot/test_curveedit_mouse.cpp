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

struct ReachCase {
  int DX;
  int DY;
  bool Hits;
};

void PrintTo(const ReachCase& C, std::ostream* OS) {
  *OS << "(" << C.DX << ", " << C.DY << ") from the node, " << (C.Hits ? "hits" : "misses");
}

// "Right3", "Up4"...: the direction and the distance of the press.
std::string ReachName(const ::testing::TestParamInfo<ReachCase>& Info) {
  const ReachCase& C = Info.param;
  const char* Way = C.DX > 0 ? "Right" : C.DX < 0 ? "Left" : "";
  const char* Vertical = C.DY > 0 ? "Down" : C.DY < 0 ? "Up" : "";
  return std::string(Way) + Vertical + std::to_string(std::max(std::abs(C.DX), std::abs(C.DY)));
}

class CurveEditReach : public CurveEditFixture, public ::testing::WithParamInterface<ReachCase> {};

TEST_P(CurveEditReach, PressNearANodeHitsItWithinThreePixels) {
  AddNode(2.0, 100);
  const ReachCase C = GetParam();
  Press(NodePixel(0) + QPoint(C.DX, C.DY));
  if (C.Hits) {
    EXPECT_EQ(Edit->view().activeNode, 0);
    EXPECT_EQ(Edit->dragNode(), 0);
    EXPECT_TRUE(curve.nodes(0).selected);
    EXPECT_FALSE(Edit->view().rubberBand);
  } else {
    EXPECT_EQ(Edit->view().activeNode, -2);
    EXPECT_FALSE(curve.nodes(0).selected);
    EXPECT_TRUE(Edit->view().rubberBand);
  }
  Release(NodePixel(0) + QPoint(C.DX, C.DY));
  EXPECT_FALSE(Edit->view().rubberBand);
}

INSTANTIATE_TEST_SUITE_P(Offsets, CurveEditReach,
                         ::testing::Values(ReachCase{3, 0, true}, ReachCase{-3, 0, true},
                                           ReachCase{0, 3, true}, ReachCase{0, -3, true},
                                           ReachCase{3, -3, true}, ReachCase{4, 0, false},
                                           ReachCase{-4, 0, false}, ReachCase{0, 4, false},
                                           ReachCase{0, -4, false}),
                         ReachName);

struct HandleOverNodeCase {
  const char* Name;
  double OutLength; // outgoing handle of node 0, which reaches node 1 at 1 s
  int HoverNode;
  int HoverSide;
};

void PrintTo(const HandleOverNodeCase& C, std::ostream* OS) {
  *OS << C.Name;
}

class CurveEditHandleOverNode : public CurveEditFixture,
                                public ::testing::WithParamInterface<HandleOverNodeCase> {};

TEST_P(CurveEditHandleOverNode, HandleEndsBeatNodesAndNodesBeatHandleLines) {
  const HandleOverNodeCase C = GetParam();
  AddNode(1.0, 100, 0.3);
  AddNode(2.0, 100, 0.3);
  curve.nodes(0).xOut = C.OutLength;
  Click(NodePixel(0)); // node 0 becomes active and offers its handles
  ASSERT_EQ(Edit->view().activeNode, 0);

  Press(NodePixel(1));
  EXPECT_EQ(Edit->view().hoverNode, C.HoverNode);
  EXPECT_EQ(Edit->view().hoverSide, C.HoverSide);
  EXPECT_EQ(Edit->view().activeNode, C.HoverNode);
  EXPECT_EQ(Edit->view().activeSide, C.HoverSide);
  Release(NodePixel(1));
}

INSTANTIATE_TEST_SUITE_P(Cases, CurveEditHandleOverNode,
                         ::testing::Values(HandleOverNodeCase{"EndOnTheNode", 1.0, 0, +1},
                                           HandleOverNodeCase{"LineThroughTheNode", 1.5, 1, 0}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(CurveEditFixture, HandlesOfNodesAwayFromTheActiveOneAreNotOffered) {
  for (int I = 0; I < 4; ++I)
    AddNode(1.0 + I, 100, 0.3);
  Click(NodePixel(0));
  // The outgoing handle end of node 3 is two nodes away from the active one.
  Press(PixelOf(4.3, 100));
  EXPECT_EQ(Edit->view().hoverNode, -1);
  EXPECT_TRUE(Edit->view().rubberBand);
  Release(PixelOf(4.3, 100));
}

TEST_F(CurveEditFixture, ShiftSelectsTheRangeFromTheAnchor) {
  for (int I = 0; I < 5; ++I)
    AddNode(1.0 + I, 100);
  // Without an anchor Shift acts like a plain press and sets the anchor.
  Click(NodePixel(1), Qt::ShiftModifier);
  EXPECT_EQ(Selected(), (std::vector<int>{1}));
  EXPECT_EQ(Edit->selAnchor(), 1);

  Click(NodePixel(3), Qt::ShiftModifier);
  EXPECT_EQ(Selected(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Edit->selAnchor(), 1);
  EXPECT_EQ(Edit->view().activeNode, 3);

  Click(NodePixel(0), Qt::ShiftModifier);
  EXPECT_EQ(Selected(), (std::vector<int>{0, 1}));
  EXPECT_EQ(Edit->selAnchor(), 1);
}

TEST_F(CurveEditFixture, PressOnASelectedNodeKeepsTheSelectionAndTheAnchor) {
  for (int I = 0; I < 4; ++I)
    AddNode(1.0 + I, 100);
  key(Qt::Key_A, Qt::ControlModifier);
  ASSERT_EQ(Edit->selAnchor(), -1);
  Click(NodePixel(2));
  EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(Edit->view().activeNode, 2);
  EXPECT_EQ(Edit->selAnchor(), -1);
  // Still no anchor: Shift acts like a plain press.
  Click(NodePixel(0), Qt::ShiftModifier);
  EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(Edit->selAnchor(), -1);
  Click(NodePixel(1), Qt::ControlModifier); // out of the selection, and the anchor
  Click(NodePixel(3), Qt::ShiftModifier);
  EXPECT_EQ(Selected(), (std::vector<int>{1, 2, 3}));
}

TEST_F(CurveEditFixture, CtrlTogglesANodeAndMakesItAnchorAndActive) {
  for (int I = 0; I < 4; ++I)
    AddNode(1.0 + I, 100);
  Click(NodePixel(2));
  Click(NodePixel(3), Qt::ControlModifier);
  EXPECT_EQ(Selected(), (std::vector<int>{2, 3}));

  Click(NodePixel(2), Qt::ControlModifier);
  EXPECT_EQ(Selected(), (std::vector<int>{3}));
  EXPECT_EQ(Edit->selAnchor(), 2);
  EXPECT_EQ(Edit->view().activeNode, 2);
}

TEST_F(CurveEditFixture, PlainPressOnASelectedNodeKeepsTheGroup) {
  for (int I = 0; I < 3; ++I)
    AddNode(1.0 + I, 100);
  key(Qt::Key_A, Qt::ControlModifier);
  Click(NodePixel(1));
  EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 2}));
}

struct SegmentCase {
  const char* Name;
  Qt::KeyboardModifiers Mods;
  std::vector<int> Selection;
};

void PrintTo(const SegmentCase& C, std::ostream* OS) {
  *OS << C.Name;
}

class CurveEditSegment : public CurveEditFixture,
                         public ::testing::WithParamInterface<SegmentCase> {};

TEST_P(CurveEditSegment, PressOnASegmentSelectsBothEnds) {
  const SegmentCase C = GetParam();
  AddNode(1.0, 100);
  AddNode(2.0, 100);
  AddNode(4.0, 100);
  Click(NodePixel(2));

  const QPoint OnSegment = PixelOf(1.5, 100);
  Press(OnSegment, C.Mods);
  EXPECT_EQ(Selected(), C.Selection);
  EXPECT_EQ(Edit->dragNode(), 0);
  EXPECT_EQ(Edit->view().activeNode, 0);
  EXPECT_EQ(Edit->view().activeSide, 0);
  EXPECT_FALSE(Edit->view().rubberBand);
  Release(OnSegment, C.Mods);
}

INSTANTIATE_TEST_SUITE_P(Modifiers, CurveEditSegment,
                         ::testing::Values(SegmentCase{"Plain", Qt::NoModifier, {0, 1}},
                                           SegmentCase{"Ctrl", Qt::ControlModifier, {0, 1, 2}},
                                           SegmentCase{"Shift", Qt::ShiftModifier, {0, 1, 2}}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(CurveEditFixture, DraggingASegmentMovesBothEnds) {
  AddNode(1.0, 100);
  AddNode(2.0, 100);
  AddNode(4.0, 100);
  Drag(PixelOf(1.5, 100), PixelOf(2.0, 130));
  EXPECT_NEAR(curve.nodes(0).x, 1.5, 1e-9);
  EXPECT_NEAR(curve.nodes(1).x, 2.5, 1e-9);
  EXPECT_NEAR(curve.nodes(0).y, 130, 1e-9);
  EXPECT_NEAR(curve.nodes(1).y, 130, 1e-9);
  EXPECT_EQ(curve.nodes(2).x, 4.0);
  EXPECT_EQ(curve.nodes(2).y, 100);
}

TEST_F(CurveEditFixture, DraggingANodePastItsNeighbourReordersAndKeepsItActive) {
  AddNode(1.013, 100);
  AddNode(2.0, 150);
  AddNode(3.0, 200);
  int Changes = 0;
  plot.onCurveChange = [&](Plot* Sender, Curve* Crv) {
    EXPECT_EQ(Sender, &plot);
    EXPECT_EQ(Crv, &curve);
    ++Changes;
  };
  Drag(NodePixel(0), PixelOf(2.52, 120), 5);

  ASSERT_EQ(curve.count(), 3);
  EXPECT_NEAR(curve.nodes(1).x, 2.5, 1e-9);
  EXPECT_NEAR(curve.nodes(1).y, 120, 1e-9);
  EXPECT_EQ(curve.nodes(0).x, 2.0);
  EXPECT_EQ(Edit->view().activeNode, 1);
  EXPECT_EQ(plot.lastDragNode(), 1);
  for (const double T : Times())
    EXPECT_TRUE(OnGrid(T)) << T;
  EXPECT_EQ(Changes, 5);
}

struct UndoDragCase {
  const char* Name;
  std::vector<int> Group; // clicked, the first plainly, the rest with Ctrl
  int Pixels;             // to the right
};

void PrintTo(const UndoDragCase& C, std::ostream* OS) {
  *OS << C.Name;
}

class CurveEditUndoDrag : public CurveEditFixture,
                          public ::testing::WithParamInterface<UndoDragCase> {};

TEST_P(CurveEditUndoDrag, OneUndoRestoresEveryNodeOfADrag) {
  const UndoDragCase C = GetParam();
  for (int I = 0; I < 4; ++I)
    AddNode(1.0 + I, 100 + 10 * I);
  const std::vector<double> Before = Times();
  const std::vector<double> ValuesBefore = {100, 110, 120, 130};
  for (std::size_t I = 0; I < C.Group.size(); ++I)
    Click(NodePixel(C.Group[I]), I == 0 ? Qt::NoModifier : Qt::ControlModifier);
  const int Held = C.Group.back();
  Drag(NodePixel(Held), NodePixel(Held) + QPoint(C.Pixels, -20), 6);
  ASSERT_NE(Times(), Before);
  EXPECT_EQ(Undo.stepCount(), 1);

  Undo.undo();
  EXPECT_EQ(Times(), Before);
  for (int I = 0; I < curve.count(); ++I)
    EXPECT_EQ(curve.nodes(I).y, ValuesBefore[I]);
}

INSTANTIATE_TEST_SUITE_P(Groups, CurveEditUndoDrag,
                         ::testing::Values(UndoDragCase{"WholeCurve", {0, 1, 2, 3}, 150},
                                           // Past both later nodes: the drag reorders the curve.
                                           UndoDragCase{"PastNeighbours", {0, 1}, 250}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

struct HandleDragCase {
  const char* Name;
  double PressAt; // time on the outgoing handle of a node at 2 s, 40 pixels long
  QPoint By;      // pointer travel in pixels
  double Length;  // on-screen length afterwards
};

void PrintTo(const HandleDragCase& C, std::ostream* OS) {
  *OS << C.Name;
}

class CurveEditHandleDrag : public CurveEditFixture,
                            public ::testing::WithParamInterface<HandleDragCase> {};

TEST_P(CurveEditHandleDrag, LineKeepsTheLengthEndChangesIt) {
  const HandleDragCase C = GetParam();
  AddNode(2.0, 100, 0.4);
  Click(NodePixel(0));
  const QPoint From = PixelOf(C.PressAt, 100);
  Drag(From, From + C.By);
  const CurveNode& N = curve.nodes(0);
  EXPECT_NEAR(std::hypot(N.xOut * 100, N.yOut), C.Length, 1e-6);
  EXPECT_GT(N.yOut, 0); // turned toward the pointer, above the node
  EXPECT_EQ(N.x, 2.0);  // the node itself stays
  EXPECT_EQ(N.xIn, -0.4);
  EXPECT_EQ(Undo.stepCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Grips, CurveEditHandleDrag,
                         ::testing::Values(HandleDragCase{"ByLine", 2.2, {0, -20}, 40.0},
                                           HandleDragCase{
                                               "ByEnd", 2.4, {20, -20}, std::hypot(60.0, 20.0)}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(CurveEditFixture, BandOverThreeNodesSelectsThemAndActivatesTheRightmost) {
  for (int I = 0; I < 4; ++I)
    AddNode(1.0 + I, 100);
  Press(PixelOf(0.5, 150));
  EXPECT_TRUE(Edit->view().rubberBand);
  EXPECT_EQ(Edit->view().activeNode, -2);
  Move(PixelOf(2.0, 120), Qt::LeftButton);
  Move(PixelOf(3.5, 50), Qt::LeftButton);
  QApplication::processEvents(); // the repaint shows the nodes in the band
  Release(PixelOf(3.5, 50));

  EXPECT_FALSE(Edit->view().rubberBand);
  EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(Edit->view().activeNode, 2);
  EXPECT_EQ(Edit->view().activeSide, 0);
  for (int I = 0; I < curve.count(); ++I)
    EXPECT_EQ(curve.nodes(I).mark, 0); // the band leaves no marks on the nodes
}

TEST_F(CurveEditFixture, EmptyBandLeavesNoActiveNode) {
  for (int I = 0; I < 4; ++I)
    AddNode(1.0 + I, 100);
  Click(NodePixel(1));
  Press(PixelOf(1.2, 250));
  Move(PixelOf(1.8, 200), Qt::LeftButton);
  QApplication::processEvents();
  Release(PixelOf(1.8, 200));
  EXPECT_EQ(Edit->view().activeNode, -2);
  EXPECT_TRUE(Selected().empty());
}

TEST_F(CurveEditFixture, BandWithCtrlAddsToTheSelection) {
  for (int I = 0; I < 4; ++I)
    AddNode(1.0 + I, 100);
  Click(NodePixel(3));
  Press(PixelOf(0.5, 150), Qt::ControlModifier);
  Move(PixelOf(1.5, 50), Qt::LeftButton, Qt::ControlModifier);
  QApplication::processEvents();
  Release(PixelOf(1.5, 50), Qt::ControlModifier);
  EXPECT_EQ(Selected(), (std::vector<int>{0, 3}));
  EXPECT_EQ(Edit->view().activeNode, 0);
}

class CurveEditDoubleClick : public CurveEditFixture,
                             public ::testing::WithParamInterface<Qt::KeyboardModifiers> {};

TEST_P(CurveEditDoubleClick, OnANodeTogglesSmoothOnceAndSwallowsTheSecondPress) {
  const Qt::KeyboardModifiers Mods = GetParam();
  AddNode(1.0, 100);
  AddNode(2.0, 150);
  int Changes = 0;
  plot.onCurveChange = [&](Plot*, Curve*) { ++Changes; };
  const QPoint At = Widget(NodePixel(1));
  // As Qt delivers it: press, release, double click (the second press), release.
  QTest::mouseClick(&plot, Qt::LeftButton, Mods, At);
  QTest::mouseDClick(&plot, Qt::LeftButton, Mods, At);
  EXPECT_EQ(Edit->dragNode(), -1); // the second press took nothing
  QTest::mouseRelease(&plot, Qt::LeftButton, Mods, At);

  EXPECT_TRUE(curve.nodes(1).smooth);
  EXPECT_FALSE(curve.nodes(0).smooth);
  EXPECT_EQ(Selected(), (std::vector<int>{1})); // Ctrl toggled it once too
  EXPECT_FALSE(Edit->skipNextDown());
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(Undo.stepCount(), 1);

  // The next press is an ordinary one again.
  Press(NodePixel(0));
  EXPECT_EQ(Edit->dragNode(), 0);
  Release(NodePixel(0));
}

INSTANTIATE_TEST_SUITE_P(Modifiers, CurveEditDoubleClick,
                         ::testing::Values(Qt::NoModifier, Qt::ControlModifier),
                         [](const auto& Info) {
                           return std::string(Info.param & Qt::ControlModifier ? "Ctrl" : "Plain");
                         });

TEST_F(CurveEditFixture, DoubleClickOnEmptySpaceChangesNothing) {
  AddNode(1.0, 100);
  AddNode(2.0, 150);
  const CurveNode A = curve.nodes(0);
  const CurveNode B = curve.nodes(1);
  const QPoint At = PixelOf(1.5, 250);
  QTest::mouseClick(&plot, Qt::LeftButton, {}, Widget(At));
  QTest::mouseDClick(&plot, Qt::LeftButton, {}, Widget(At));
  QTest::mouseRelease(&plot, Qt::LeftButton, {}, Widget(At));
  EXPECT_EQ(curve.nodes(0).smooth, A.smooth);
  EXPECT_EQ(curve.nodes(1).smooth, B.smooth);
  EXPECT_EQ(curve.nodes(0).x, A.x);
  EXPECT_EQ(curve.nodes(1).y, B.y);
  EXPECT_EQ(Undo.stepCount(), 0);
}

TEST_F(CurveEditFixture, TwoQuickRightPressesAreNoDoubleClick) {
  AddNode(1.0, 100);
  AddNode(2.0, 150);
  int DoubleClicks = 0;
  plot.onDblClick = [&](Plot*) { ++DoubleClicks; };
  // Two quick pans by the right button on a node, as Qt delivers them.
  const QPoint At = NodePixel(0);
  QTest::mouseClick(&plot, Qt::RightButton, {}, Widget(At));
  QTest::mouseDClick(&plot, Qt::RightButton, {}, Widget(At));
  QTest::mouseRelease(&plot, Qt::RightButton, {}, Widget(At));
  EXPECT_EQ(DoubleClicks, 0);
  EXPECT_FALSE(curve.nodes(0).smooth);
  EXPECT_EQ(Undo.stepCount(), 0);

  // The next left press takes the node it is on.
  Press(NodePixel(1));
  EXPECT_EQ(Edit->dragNode(), 1);
  Release(NodePixel(1));
}

TEST_F(CurveEditFixture, RightPressSelectsAndHoldsTheNode) {
  for (int I = 0; I < 3; ++I)
    AddNode(1.0 + I, 100);
  key(Qt::Key_A, Qt::ControlModifier);
  Press(NodePixel(2), {}, Qt::RightButton);
  EXPECT_EQ(Selected(), (std::vector<int>{2}));
  EXPECT_EQ(Edit->view().activeNode, 2);
  EXPECT_EQ(Edit->dragNode(), 2);
  EXPECT_EQ(Edit->selAnchor(), 2);
  Release(NodePixel(2), {}, Qt::RightButton);

  // A right press on nothing changes no editing state.
  Press(PixelOf(0.5, 250), {}, Qt::RightButton);
  EXPECT_EQ(Selected(), (std::vector<int>{2}));
  EXPECT_EQ(Edit->view().activeNode, 2);
  EXPECT_FALSE(Edit->view().rubberBand);
  Release(PixelOf(0.5, 250), {}, Qt::RightButton);
}

TEST_F(CurveEditFixture, HoverFindsTheNodeUnderThePointer) {
  AddNode(1.0, 100);
  Move(NodePixel(0) + QPoint(2, -1));
  EXPECT_EQ(Edit->view().hoverNode, 0);
  EXPECT_EQ(Edit->view().hoverSide, 0);
  EXPECT_EQ(Edit->view().mouseX, NodePixel(0).x() + 2);
  Move(PixelOf(2.0, 250));
  EXPECT_EQ(Edit->view().hoverNode, -1);
}

TEST_F(CurveEditFixture, NodeDeselectedWithCtrlDoesNotDriveTheSelection) {
  for (int I = 0; I < 3; ++I)
    AddNode(1.0 + I, 100);
  key(Qt::Key_A, Qt::ControlModifier);
  const std::vector<double> Before = Times();
  Drag(NodePixel(1), NodePixel(1) + QPoint(50, 0), 5, Qt::ControlModifier);
  EXPECT_EQ(Selected(), (std::vector<int>{0, 2}));
  EXPECT_EQ(Times(), Before);
}

TEST_F(CurveEditFixture, WithoutACurvePressesChangeNothingButMovesAreRecorded) {
  plot.curve = nullptr;
  Press(QPoint(50, 50));
  EXPECT_FALSE(Edit->view().rubberBand);
  Release(QPoint(50, 50));
  Move(QPoint(60, 40));
  EXPECT_EQ(Edit->view().mouseX, 60);
  EXPECT_EQ(Edit->view().mouseY, 40);
}

TEST_F(CurveEditFixture, ANodeDraggedToTheRightOrTopEdgeStaysInside) {
  // The column just right of the area is on the snap grid, so that the
  // dragged node's time is the pointer's.
  plot.timeAxis().setPos(0.04);
  ASSERT_TRUE(OnGrid(plot.timeAxis().xToValue(plot.plotWidth)));
  AddNode(1.0, 100);
  Drag(NodePixel(0), QPoint(plot.plotWidth, NodePixel(0).y()));
  EXPECT_EQ(NodePixel(0).x(), plot.plotWidth - 1);

  Drag(NodePixel(0), QPoint(NodePixel(0).x(), -1));
  EXPECT_EQ(NodePixel(0).y(), 0);
  EXPECT_EQ(NodePixel(0).x(), plot.plotWidth - 1);
}

} // namespace

} // namespace quellora
