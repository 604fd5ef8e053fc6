// Painting only reads: in every state of a gesture a paint leaves the curve,
// its selection, the undo history and the editing's state as they were.

#include "plot/test_curveedit_support.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace quellora {

namespace {

// Everything a paint must leave alone.
struct EditSnapshot {
  std::vector<CurveNode> nodes; // positions and handles
  std::vector<NodeId> ids;
  // Kept as a list of indices because the view refers to its selection by pointer; a copied view
  // would show the same selection before and after.
  std::vector<int> selected;
  std::string history;
  int stepCount = 0;
  int undoCount = 0;
  int position = 0;
  EditView view;
  int dragNode = 0;
  int selAnchor = 0;
  bool skipNextDown = false;
  // Whether an edit step is still open. A paint that closed it would change how later nudges are
  // grouped for undo.
  bool stepPending = false;
};

// Compares field by field and exactly, the doubles too: a paint that writes nothing cannot cause
// even a rounding difference. The selected nodes are compared separately, through the snapshot's
// list.
void expectSameView(const EditView& a, const EditView& b) {
  EXPECT_EQ(a.activeNode, b.activeNode);
  EXPECT_EQ(a.activeSide, b.activeSide);
  EXPECT_EQ(a.hoverNode, b.hoverNode);
  EXPECT_EQ(a.hoverSide, b.hoverSide);
  EXPECT_EQ(a.hoverOnLine, b.hoverOnLine);
  EXPECT_EQ(a.rubberBand, b.rubberBand);
  EXPECT_EQ(a.bandTime, b.bandTime);
  EXPECT_EQ(a.bandValue, b.bandValue);
  EXPECT_EQ(a.mouseX, b.mouseX);
  EXPECT_EQ(a.mouseY, b.mouseY);
}

// Separate from the parameterized class below because GestureState's function takes a
// PaintReadOnly&, so this class must be complete before the parameter type can be used. Its
// helpers are public so that the gesture lambdas can call them from outside.
class PaintReadOnly : public CurveEditFixture {
public:
  void SetUp() override {
    CurveEditFixture::SetUp();
    // The nodes stand at 1, 2, 3 and 4 s with the values 100, 120, 100 and 120; the gestures below
    // aim at these places.
    for (int i = 0; i < 4; ++i)
      addNode(1.0 + i, 100 + 20 * (i % 2));
    selection().clear();
    plot.setFocus(); // selected nodes are drawn only with the focus
  }

  // Copies the nodes and ids by value, so a later paint cannot alter the snapshot already taken.
  EditSnapshot take() const {
    EditSnapshot s;
    for (int i = 0; i < curve.count(); ++i) {
      s.nodes.push_back(curve.nodes(i));
      s.ids.push_back(curve.nodeId(i));
    }
    s.selected = selected();
    s.history = undo.dumpText();
    s.stepCount = undo.stepCount();
    s.undoCount = undo.undoCount();
    s.position = undo.position();
    s.view = edit->view();
    s.dragNode = edit->dragNode();
    s.selAnchor = edit->selAnchor();
    s.skipNextDown = edit->skipNextDown();
    s.stepPending = plot.editStepPending();
    return s;
  }

  // A paint of the back buffer, a paint of a part of it, and a repaint on
  // the screen.
  void paintEveryWay() {
    plot.paint();
    plot.paintRect(QRect(plot.plotRect.left + 50, plot.plotRect.top + 10, 120, 80));
    plot.invalidate();
    // repaint() paints before it returns, whereas update() would only queue a paint that could
    // come after the second snapshot.
    plot.repaint();
  }
};

struct GestureState {
  const char* name;
  // Brings the fixture into the state and leaves it there: a pressed button is not released, so
  // the paint falls in the middle of the gesture.
  std::function<void(PaintReadOnly&)> enter;
};

void PrintTo(const GestureState& c, std::ostream* os) {
  *os << c.name;
}

class PaintReadOnlyTest : public PaintReadOnly,
                          public ::testing::WithParamInterface<GestureState> {};

TEST_P(PaintReadOnlyTest, PaintingChangesNoCurveSelectionHistoryOrGesture) {
  // An ASSERT that fails inside a gesture ends only that lambda. The painting below still runs,
  // and the test is reported as failed.
  GetParam().enter(*this);
  const EditSnapshot before = take();
  paintEveryWay();
  const EditSnapshot after = take();
  EXPECT_EQ(after.nodes, before.nodes);
  EXPECT_EQ(after.ids, before.ids);
  EXPECT_EQ(after.selected, before.selected);
  EXPECT_EQ(after.history, before.history);
  EXPECT_EQ(after.stepCount, before.stepCount);
  EXPECT_EQ(after.undoCount, before.undoCount);
  EXPECT_EQ(after.position, before.position);
  expectSameView(after.view, before.view);
  EXPECT_EQ(after.dragNode, before.dragNode);
  EXPECT_EQ(after.selAnchor, before.selAnchor);
  EXPECT_EQ(after.skipNextDown, before.skipNextDown);
  EXPECT_EQ(after.stepPending, before.stepPending);
}

// Node 1 at (2 s, 120) is active after a click; its outgoing handle ends
// 20 pixels to its right.
void activateNode1(PaintReadOnly& t) {
  t.click(t.nodePixel(1));
}

INSTANTIATE_TEST_SUITE_P(
    Gestures, PaintReadOnlyTest,
    ::testing::Values(
        GestureState{"Idle", [](PaintReadOnly&) {}},
        GestureState{"HoverNode", [](PaintReadOnly& t) { t.move(t.nodePixel(2) + QPoint(1, 1)); }},
        GestureState{"HoverHandleEnd",
                     [](PaintReadOnly& t) {
                       activateNode1(t);
                       t.move(t.nodePixel(1) + QPoint(20, 0));
                     }},
        GestureState{"HoverHandleLine",
                     [](PaintReadOnly& t) {
                       activateNode1(t);
                       // Halfway along the handle and one pixel off it, so the pointer is near the
                       // line but away from both the node and the handle's end.
                       t.move(t.nodePixel(1) + QPoint(10, 1));
                     }},
        GestureState{"NodeHeld", [](PaintReadOnly& t) { t.press(t.nodePixel(1)); }},
        GestureState{"NodeDragged",
                     [](PaintReadOnly& t) {
                       t.press(t.nodePixel(1));
                       // The same press as in NodeHeld, now followed by movement, so that the node
                       // has left its place when the paint comes.
                       t.move(t.nodePixel(1) + QPoint(13, -7), Qt::LeftButton);
                     }},
        GestureState{"HandleDragged",
                     [](PaintReadOnly& t) {
                       activateNode1(t);
                       const QPoint end = t.nodePixel(1) + QPoint(20, 0);
                       t.press(end);
                       t.move(end + QPoint(6, -9), Qt::LeftButton);
                     }},
        GestureState{"SegmentHeld",
                     [](PaintReadOnly& t) {
                       t.press((t.nodePixel(2) + t.nodePixel(3)) / 2);
                       // The press is midway between nodes 2 and 3, and a segment is held by the
                       // node on its left. Had the press missed the curve, the case would test
                       // some other state, so this stops it.
                       ASSERT_EQ(t.edit->dragNode(), 2);
                     }},
        GestureState{"BandOverNodes",
                     [](PaintReadOnly& t) {
                       t.press(t.pixelOf(0.5, 150));
                       // The band spans 0.5 to 2.5 s and the values 50 to 150, which encloses
                       // nodes 0 and 1 and leaves out node 2 at 3 s.
                       t.move(t.pixelOf(2.5, 50), Qt::LeftButton);
                       ASSERT_TRUE(t.edit->view().rubberBand);
                     }},
        GestureState{"TinyBand",
                     [](PaintReadOnly& t) {
                       t.press(t.pixelOf(0.5, 150));
                       // One pixel of movement from the same empty spot, the smallest band a
                       // pointer can draw.
                       t.move(t.pixelOf(0.5, 150) + QPoint(1, 1), Qt::LeftButton);
                     }},
        GestureState{"DoubleClicked",
                     [](PaintReadOnly& t) {
                       // QTest sends its events to the plot widget itself, so the pixel of the
                       // plot area is converted to the widget's coordinates first.
                       const QPoint at = t.widget(t.nodePixel(1));
                       QTest::mouseClick(&t.plot, Qt::LeftButton, {}, at);
                       QTest::mouseDClick(&t.plot, Qt::LeftButton, {}, at);
                     }},
        GestureState{"NudgeBurstOpen",
                     [](PaintReadOnly& t) {
                       activateNode1(t);
                       t.key(Qt::Key_Up);
                       // Makes sure that the nudge's undo step is still open when the paint comes;
                       // otherwise the comparison of stepPending would show nothing here.
                       ASSERT_TRUE(t.plot.editStepPending());
                     }},
        GestureState{"AllSelected",
                     [](PaintReadOnly& t) { t.key(Qt::Key_A, Qt::ControlModifier); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

} // namespace quellora
