// Adding a node with the mouse: Ctrl and a click on empty space adds one at
// the pointer, Alt and a double click on a segment one on the curve; the
// gestures that were there before stay as they were.

#include "plot/test_curveedit_support.h"

namespace quellora {

namespace {

class CurveEditAdd : public CurveEditFixture {
public:
  void SetUp() override {
    CurveEditFixture::SetUp();
    plot.onCurveChange = [this](Plot*, Curve*) { ++Changes; };
    plot.onDblClick = [this](Plot*) {
      ++DoubleClicks;
      LastDragNodeSeen = plot.lastDragNode();
    };
  }
  // As Qt delivers a double click: press, release, double click, release.
  void DoubleClick(QPoint P, Qt::KeyboardModifiers Mods) {
    const QPoint At = Widget(P);
    QTest::mouseClick(&plot, Qt::LeftButton, Mods, At);
    QTest::mouseDClick(&plot, Qt::LeftButton, Mods, At);
    QTest::mouseRelease(&plot, Qt::LeftButton, Mods, At);
  }
  int Changes = 0;
  int DoubleClicks = 0;
  int LastDragNodeSeen = -3; // lastDragNode as the owner's onDblClick saw it
};

TEST_F(CurveEditAdd, CtrlClickOnEmptySpaceAddsANodeAtThePointer) {
  AddNode(1.0, 100);
  AddNode(3.0, 100);
  Click(NodePixel(0));
  const QPoint At = PixelOf(2.02, 180);
  Click(At, Qt::ControlModifier);
  ASSERT_EQ(curve.count(), 3);
  const CurveNode& N = curve.nodes(1);
  EXPECT_DOUBLE_EQ(N.x, 2.0); // the time snaps as with Insert
  EXPECT_DOUBLE_EQ(N.y, plot.valueAxis().yToValue(At.y()));
  EXPECT_TRUE(N.smooth);
  EXPECT_EQ(Selected(), (std::vector<int>{0, 1})); // Ctrl keeps the selection
  EXPECT_EQ(Edit->view().activeNode, 1);
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(Undo.stepCount(), 1);
  Undo.undo();
  EXPECT_EQ(curve.count(), 2);
}

TEST_F(CurveEditAdd, CtrlClickAddsTheFirstNodeOfAnEmptyCurve) {
  Click(PixelOf(0.5, 40), Qt::ControlModifier);
  ASSERT_EQ(curve.count(), 1);
  EXPECT_DOUBLE_EQ(curve.nodes(0).x, 0.5);
  EXPECT_EQ(Undo.stepCount(), 1);
}

struct NoAddCase {
  const char* Name;
  Qt::KeyboardModifiers Mods;
  bool Drags; // a band is drawn from the press
};

void PrintTo(const NoAddCase& C, std::ostream* OS) {
  *OS << C.Name;
}

class CurveEditNoAdd : public CurveEditAdd, public ::testing::WithParamInterface<NoAddCase> {};

TEST_P(CurveEditNoAdd, OtherClicksAndBandsOnEmptySpaceAddNothing) {
  const NoAddCase& C = GetParam();
  AddNode(1.0, 100);
  AddNode(3.0, 100);
  const QPoint From = PixelOf(0.5, 200);
  if (C.Drags) {
    Press(From, C.Mods);
    Move(PixelOf(1.5, 50), Qt::LeftButton, C.Mods);
    Move(From + QPoint(1, 0), Qt::LeftButton, C.Mods); // back to a band too small to show
    Release(From + QPoint(1, 0), C.Mods);
  } else {
    Click(From, C.Mods);
  }
  EXPECT_EQ(curve.count(), 2);
  EXPECT_EQ(Changes, 0);
  EXPECT_EQ(Undo.stepCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Gestures, CurveEditNoAdd,
    ::testing::Values(NoAddCase{"Plain", Qt::NoModifier, false},
                      NoAddCase{"Shift", Qt::ShiftModifier, false},
                      NoAddCase{"CtrlShift", Qt::ControlModifier | Qt::ShiftModifier, false},
                      NoAddCase{"CtrlBand", Qt::ControlModifier, true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(CurveEditAdd, CtrlClickOnASegmentStillSelectsItsEnds) {
  AddNode(1.0, 100);
  AddNode(3.0, 100);
  Click(PixelOf(2.0, 100), Qt::ControlModifier);
  EXPECT_EQ(curve.count(), 2);
  EXPECT_EQ(Selected(), (std::vector<int>{0, 1}));
}

TEST_F(CurveEditAdd, AltDoubleClickOnASegmentAddsANodeOnTheCurve) {
  AddNode(1.0, 100);
  CurveNode& B = curve.nodes(AddNode(3.0, 200));
  B.xIn = -0.5;
  // The curve's value where the node goes, before it is there.
  curve.resetCursor(0);
  const double Expected = curve.valueAt(0, 2.0);
  const QPoint On = PixelOf(2.01, Expected);
  DoubleClick(On, Qt::AltModifier);
  ASSERT_EQ(curve.count(), 3);
  EXPECT_DOUBLE_EQ(curve.nodes(1).x, 2.0);
  EXPECT_DOUBLE_EQ(curve.nodes(1).y, Expected);
  EXPECT_EQ(Selected(), (std::vector<int>{1}));
  EXPECT_EQ(Edit->view().activeNode, 1);
  EXPECT_FALSE(curve.nodes(0).smooth); // the segment's left node is left alone
  EXPECT_EQ(DoubleClicks, 1);
  // A double click that took a segment does not enlarge the plot (the window
  // asks this).
  EXPECT_GE(LastDragNodeSeen, 0);
  EXPECT_EQ(Undo.stepCount(), 1);
  Undo.undo();
  EXPECT_EQ(curve.count(), 2);
}

TEST_F(CurveEditAdd, PlainDoubleClickOnASegmentStillTogglesItsLeftNode) {
  AddNode(1.0, 100);
  AddNode(3.0, 100);
  DoubleClick(PixelOf(2.0, 100), Qt::NoModifier);
  EXPECT_EQ(curve.count(), 2);
  EXPECT_TRUE(curve.nodes(0).smooth);
  EXPECT_EQ(Undo.stepCount(), 1);
}

TEST_F(CurveEditAdd, AltDoubleClickOnEmptySpaceAddsNothing) {
  AddNode(1.0, 100);
  AddNode(3.0, 100);
  DoubleClick(PixelOf(2.0, 250), Qt::AltModifier);
  EXPECT_EQ(curve.count(), 2);
  EXPECT_EQ(LastDragNodeSeen, -1); // the window enlarges the plot
  EXPECT_EQ(Undo.stepCount(), 0);
  EXPECT_EQ(Edit->inspector(), nullptr);
}

// --- The pointer readout -------------------------------------------------------

class PointerReadout : public CurveEditAdd {
public:
  void SetUp() override {
    CurveEditAdd::SetUp();
    plot.valueUnit = "Hz";
    QObject::connect(&plot, &Plot::pointerReadout,
                     [this](const QString& Text) { Shown.push_back(Text.toStdString()); });
  }
  std::vector<std::string> Shown;
};

TEST_F(PointerReadout, ShowsThePointsUnderThePointerAndTheDraggedNode) {
  AddNode(1.0, 100);
  Move(PixelOf(2.0, 150));
  ASSERT_FALSE(Shown.empty());
  EXPECT_EQ(Shown.back(),
            plot.readoutText(PixelOf(2.0, 150).x(), PixelOf(2.0, 150).y()).toStdString());
  EXPECT_EQ(Shown.back(), "2 s, 150 Hz");

  Drag(NodePixel(0), PixelOf(1.5, 120), 2);
  // While held, the node as it is after each move, then the pointer again.
  ASSERT_GE(Shown.size(), 3u);
  EXPECT_EQ(Shown[Shown.size() - 2], "Node 0: 1.5 s, 120 Hz");
  EXPECT_EQ(Shown.back(), "1.5 s, 120 Hz");

  // Outside the plot area nothing is shown; repeating a text announces nothing.
  const std::size_t count = Shown.size();
  Move(PixelOf(1.5, 120));
  EXPECT_EQ(Shown.size(), count);
  Move(QPoint(-5, 10));
  EXPECT_EQ(Shown.back(), "");
}

} // namespace

} // namespace quellora
