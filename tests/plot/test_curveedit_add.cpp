// Adding a node with the mouse: Ctrl and a click on empty space adds one at
// the pointer, Alt and a double click on a segment one on the curve; the
// gestures that were there before stay as they were.

#include "curve/CurveReader.h"
#include "plot/test_curveedit_support.h"

namespace quellora {

namespace {

class CurveEditAdd : public CurveEditFixture {
public:
  void SetUp() override {
    CurveEditFixture::SetUp();
    QObject::connect(&plot, &Plot::curveChanged, [this] { ++changes; });
    QObject::connect(&plot, &Plot::doubleClicked, [this] {
      ++doubleClicks;
      lastDragNodeSeen = plot.lastDragNode();
    });
  }
  // As Qt delivers a double click: press, release, double click, release.
  void doubleClick(QPoint p, Qt::KeyboardModifiers mods) {
    const QPoint at = widget(p);
    QTest::mouseClick(&plot, Qt::LeftButton, mods, at);
    QTest::mouseDClick(&plot, Qt::LeftButton, mods, at);
    QTest::mouseRelease(&plot, Qt::LeftButton, mods, at);
  }
  int changes = 0;
  int doubleClicks = 0;
  int lastDragNodeSeen = -3; // lastDragNode as the owner saw it on a double click
};

TEST_F(CurveEditAdd, CtrlClickOnEmptySpaceAddsANodeAtThePointer) {
  addNode(1.0, 100);
  addNode(3.0, 100);
  click(nodePixel(0));
  const QPoint at = pixelOf(2.02, 180);
  click(at, Qt::ControlModifier);
  ASSERT_EQ(curve.count(), 3);
  const CurveNode& n = curve.nodes(1);
  EXPECT_DOUBLE_EQ(n.x, 2.0); // the time snaps as with Insert
  EXPECT_DOUBLE_EQ(n.y, plot.valueAxis().yToValue(at.y()));
  EXPECT_TRUE(n.smooth);
  EXPECT_EQ(selected(), (std::vector<int>{0, 1})); // Ctrl keeps the selection
  EXPECT_EQ(edit->view().activeNode, 1);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(undo.stepCount(), 1);
  undo.undo();
  EXPECT_EQ(curve.count(), 2);
}

TEST_F(CurveEditAdd, CtrlClickAddsTheFirstNodeOfAnEmptyCurve) {
  click(pixelOf(0.5, 40), Qt::ControlModifier);
  ASSERT_EQ(curve.count(), 1);
  EXPECT_DOUBLE_EQ(curve.nodes(0).x, 0.5);
  EXPECT_EQ(undo.stepCount(), 1);
}

struct NoAddCase {
  const char* name;
  Qt::KeyboardModifiers mods;
  bool drags; // a band is drawn from the press
};

void PrintTo(const NoAddCase& c, std::ostream* os) {
  *os << c.name;
}

class CurveEditNoAdd : public CurveEditAdd, public ::testing::WithParamInterface<NoAddCase> {};

TEST_P(CurveEditNoAdd, OtherClicksAndBandsOnEmptySpaceAddNothing) {
  const NoAddCase& c = GetParam();
  addNode(1.0, 100);
  addNode(3.0, 100);
  const QPoint from = pixelOf(0.5, 200);
  if (c.drags) {
    press(from, c.mods);
    move(pixelOf(1.5, 50), Qt::LeftButton, c.mods);
    move(from + QPoint(1, 0), Qt::LeftButton, c.mods); // back to a band too small to show
    release(from + QPoint(1, 0), c.mods);
  } else {
    click(from, c.mods);
  }
  EXPECT_EQ(curve.count(), 2);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(undo.stepCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Gestures, CurveEditNoAdd,
    ::testing::Values(NoAddCase{"Plain", Qt::NoModifier, false},
                      NoAddCase{"Shift", Qt::ShiftModifier, false},
                      NoAddCase{"CtrlShift", Qt::ControlModifier | Qt::ShiftModifier, false},
                      NoAddCase{"CtrlBand", Qt::ControlModifier, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CurveEditAdd, CtrlClickOnASegmentStillSelectsItsEnds) {
  addNode(1.0, 100);
  addNode(3.0, 100);
  click(pixelOf(2.0, 100), Qt::ControlModifier);
  EXPECT_EQ(curve.count(), 2);
  EXPECT_EQ(selected(), (std::vector<int>{0, 1}));
}

TEST_F(CurveEditAdd, AltDoubleClickOnASegmentAddsANodeOnTheCurve) {
  addNode(1.0, 100);
  CurveNode& b = curve.nodes(addNode(3.0, 200));
  b.xIn = -0.5;
  // The curve's value where the node goes, before it is there.
  const double expected = curveValueAt(curve, 2.0);
  const QPoint on = pixelOf(2.01, expected);
  doubleClick(on, Qt::AltModifier);
  ASSERT_EQ(curve.count(), 3);
  EXPECT_DOUBLE_EQ(curve.nodes(1).x, 2.0);
  EXPECT_DOUBLE_EQ(curve.nodes(1).y, expected);
  EXPECT_EQ(selected(), (std::vector<int>{1}));
  EXPECT_EQ(edit->view().activeNode, 1);
  EXPECT_FALSE(curve.nodes(0).smooth); // the segment's left node is left alone
  EXPECT_EQ(doubleClicks, 1);
  // A double click that took a segment does not enlarge the plot (the window
  // asks this).
  EXPECT_GE(lastDragNodeSeen, 0);
  EXPECT_EQ(undo.stepCount(), 1);
  undo.undo();
  EXPECT_EQ(curve.count(), 2);
}

TEST_F(CurveEditAdd, PlainDoubleClickOnASegmentStillTogglesItsLeftNode) {
  addNode(1.0, 100);
  addNode(3.0, 100);
  doubleClick(pixelOf(2.0, 100), Qt::NoModifier);
  EXPECT_EQ(curve.count(), 2);
  EXPECT_TRUE(curve.nodes(0).smooth);
  EXPECT_EQ(undo.stepCount(), 1);
}

TEST_F(CurveEditAdd, AltDoubleClickOnEmptySpaceAddsNothing) {
  addNode(1.0, 100);
  addNode(3.0, 100);
  doubleClick(pixelOf(2.0, 250), Qt::AltModifier);
  EXPECT_EQ(curve.count(), 2);
  EXPECT_EQ(lastDragNodeSeen, -1); // the window enlarges the plot
  EXPECT_EQ(undo.stepCount(), 0);
  EXPECT_EQ(edit->inspector(), nullptr);
}

// --- The pointer readout -------------------------------------------------------

class PointerReadout : public CurveEditAdd {
public:
  void SetUp() override {
    CurveEditAdd::SetUp();
    plot.valueUnit = "Hz";
    QObject::connect(&plot, &Plot::pointerReadout,
                     [this](const QString& text) { shown.push_back(text.toStdString()); });
  }
  std::vector<std::string> shown;
};

TEST_F(PointerReadout, ShowsThePointsUnderThePointerAndTheDraggedNode) {
  addNode(1.0, 100);
  move(pixelOf(2.0, 150));
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(),
            plot.readoutText(pixelOf(2.0, 150).x(), pixelOf(2.0, 150).y()).toStdString());
  EXPECT_EQ(shown.back(), "2 s, 150 Hz");

  drag(nodePixel(0), pixelOf(1.5, 120), 2);
  // While held, the node as it is after each move, then the pointer again.
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown[shown.size() - 2], "Node 0: 1.5 s, 120 Hz");
  EXPECT_EQ(shown.back(), "1.5 s, 120 Hz");

  // Outside the plot area nothing is shown; repeating a text announces nothing.
  const std::size_t count = shown.size();
  move(pixelOf(1.5, 120));
  EXPECT_EQ(shown.size(), count);
  move(QPoint(-5, 10));
  EXPECT_EQ(shown.back(), "");
}

} // namespace

} // namespace quellora
