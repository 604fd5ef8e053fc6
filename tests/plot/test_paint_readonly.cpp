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
struct TEditSnapshot {
  std::vector<CurveNode> Nodes; // positions, handles, selection and marks
  std::string History;
  int StepCount = 0;
  int UndoCount = 0;
  int Position = 0;
  EditView View;
  int DragNode = 0;
  int SelAnchor = 0;
  bool SkipNextDown = false;
  bool StepPending = false;
};

void ExpectSameView(const EditView& A, const EditView& B) {
  EXPECT_EQ(A.activeNode, B.activeNode);
  EXPECT_EQ(A.activeSide, B.activeSide);
  EXPECT_EQ(A.hoverNode, B.hoverNode);
  EXPECT_EQ(A.hoverSide, B.hoverSide);
  EXPECT_EQ(A.hoverOnLine, B.hoverOnLine);
  EXPECT_EQ(A.rubberBand, B.rubberBand);
  EXPECT_EQ(A.bandTime, B.bandTime);
  EXPECT_EQ(A.bandValue, B.bandValue);
  EXPECT_EQ(A.mouseX, B.mouseX);
  EXPECT_EQ(A.mouseY, B.mouseY);
}

class PaintReadOnly : public CurveEditFixture {
public:
  void SetUp() override {
    CurveEditFixture::SetUp();
    for (int I = 0; I < 4; ++I)
      AddNode(1.0 + I, 100 + 20 * (I % 2));
    curve.deselectAll();
    plot.setFocus(); // selected nodes are drawn only with the focus
  }

  TEditSnapshot Take() const {
    TEditSnapshot S;
    for (int I = 0; I < curve.count(); ++I)
      S.Nodes.push_back(curve.nodes(I));
    S.History = Undo.dumpText();
    S.StepCount = Undo.stepCount();
    S.UndoCount = Undo.undoCount();
    S.Position = Undo.position();
    S.View = Edit->view();
    S.DragNode = Edit->dragNode();
    S.SelAnchor = Edit->selAnchor();
    S.SkipNextDown = Edit->skipNextDown();
    S.StepPending = plot.editStepPending();
    return S;
  }

  // A paint of the back buffer, a paint of a part of it, and a repaint on
  // the screen.
  void PaintEveryWay() {
    plot.paint();
    plot.paintRect(QRect(plot.plotRect.left + 50, plot.plotRect.top + 10, 120, 80));
    plot.invalidate();
    plot.repaint();
  }
};

struct TGestureState {
  const char* Name;
  std::function<void(PaintReadOnly&)> Enter;
};

void PrintTo(const TGestureState& C, std::ostream* OS) {
  *OS << C.Name;
}

class PaintReadOnlyTest : public PaintReadOnly,
                          public ::testing::WithParamInterface<TGestureState> {};

TEST_P(PaintReadOnlyTest, PaintingChangesNoCurveSelectionHistoryOrGesture) {
  GetParam().Enter(*this);
  const TEditSnapshot Before = Take();
  PaintEveryWay();
  const TEditSnapshot After = Take();
  EXPECT_EQ(After.Nodes, Before.Nodes);
  EXPECT_EQ(After.History, Before.History);
  EXPECT_EQ(After.StepCount, Before.StepCount);
  EXPECT_EQ(After.UndoCount, Before.UndoCount);
  EXPECT_EQ(After.Position, Before.Position);
  ExpectSameView(After.View, Before.View);
  EXPECT_EQ(After.DragNode, Before.DragNode);
  EXPECT_EQ(After.SelAnchor, Before.SelAnchor);
  EXPECT_EQ(After.SkipNextDown, Before.SkipNextDown);
  EXPECT_EQ(After.StepPending, Before.StepPending);
}

// Node 1 at (2 s, 120) is active after a click; its outgoing handle ends
// 20 pixels to its right.
void ActivateNode1(PaintReadOnly& T) {
  T.Click(T.NodePixel(1));
}

INSTANTIATE_TEST_SUITE_P(
    Gestures, PaintReadOnlyTest,
    ::testing::Values(
        TGestureState{"Idle", [](PaintReadOnly&) {}},
        TGestureState{"HoverNode", [](PaintReadOnly& T) { T.Move(T.NodePixel(2) + QPoint(1, 1)); }},
        TGestureState{"HoverHandleEnd",
                      [](PaintReadOnly& T) {
                        ActivateNode1(T);
                        T.Move(T.NodePixel(1) + QPoint(20, 0));
                      }},
        TGestureState{"HoverHandleLine",
                      [](PaintReadOnly& T) {
                        ActivateNode1(T);
                        T.Move(T.NodePixel(1) + QPoint(10, 1));
                      }},
        TGestureState{"NodeHeld", [](PaintReadOnly& T) { T.Press(T.NodePixel(1)); }},
        TGestureState{"NodeDragged",
                      [](PaintReadOnly& T) {
                        T.Press(T.NodePixel(1));
                        T.Move(T.NodePixel(1) + QPoint(13, -7), Qt::LeftButton);
                      }},
        TGestureState{"HandleDragged",
                      [](PaintReadOnly& T) {
                        ActivateNode1(T);
                        const QPoint End = T.NodePixel(1) + QPoint(20, 0);
                        T.Press(End);
                        T.Move(End + QPoint(6, -9), Qt::LeftButton);
                      }},
        TGestureState{"SegmentHeld",
                      [](PaintReadOnly& T) {
                        T.Press((T.NodePixel(2) + T.NodePixel(3)) / 2);
                        ASSERT_EQ(T.Edit->dragNode(), 2);
                      }},
        TGestureState{"BandOverNodes",
                      [](PaintReadOnly& T) {
                        T.Press(T.PixelOf(0.5, 150));
                        T.Move(T.PixelOf(2.5, 50), Qt::LeftButton);
                        ASSERT_TRUE(T.Edit->view().rubberBand);
                      }},
        TGestureState{"TinyBand",
                      [](PaintReadOnly& T) {
                        T.Press(T.PixelOf(0.5, 150));
                        T.Move(T.PixelOf(0.5, 150) + QPoint(1, 1), Qt::LeftButton);
                      }},
        TGestureState{"DoubleClicked",
                      [](PaintReadOnly& T) {
                        const QPoint At = T.Widget(T.NodePixel(1));
                        QTest::mouseClick(&T.plot, Qt::LeftButton, {}, At);
                        QTest::mouseDClick(&T.plot, Qt::LeftButton, {}, At);
                      }},
        TGestureState{"NudgeBurstOpen",
                      [](PaintReadOnly& T) {
                        ActivateNode1(T);
                        T.key(Qt::Key_Up);
                        ASSERT_TRUE(T.plot.editStepPending());
                      }},
        TGestureState{"AllSelected",
                      [](PaintReadOnly& T) { T.key(Qt::Key_A, Qt::ControlModifier); }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace

} // namespace quellora
