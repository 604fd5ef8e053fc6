// Curve "Generate...": the dialog's live preview, Cancel, OK as one undo
// step, the range it takes and its determinism.

#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <mutex>
#include <vector>

#include "AppFixture.h"
#include "app/CurveMenu.h"
#include "app/GenerateDialog.h"
#include "curve/GustGenerator.h"
#include "curve/Undo.h"

namespace quellora {

namespace {

std::vector<CurveNode> NodesOf(const Curve& curve) {
  std::vector<CurveNode> Nodes;
  for (int I = 0; I < curve.count(); ++I)
    Nodes.push_back(curve.nodes(I));
  return Nodes;
}

// Everything of a history that Cancel must leave as it was.
struct THistoryState {
  std::size_t Records;
  int Position, Steps, Undoable;
  bool operator==(const THistoryState&) const = default;
};

class CurveGenerate : public AppWindow {
protected:
  void SetUp() override {
    AppWindow::SetUp();
    Curve& Amp = Doc().ampCurve();
    for (const auto& [X, Y] : {std::pair{0.0, -6.0}, {2.0, 0.0}, {5.0, 3.0}, {8.0, -3.0}}) {
      CurveNode Node;
      Node.x = X;
      Node.y = Y;
      Amp.addNode(Node);
    }
    Doc().undoManager().endStep();
    plot(0).setFocus(Qt::OtherFocusReason);
  }

  Curve& Amp() { return Doc().ampCurve(); }
  THistoryState History() {
    const UndoManager& H = Doc().undoManager();
    return {H.records().size(), H.position(), H.stepCount(), H.undoCount()};
  }
  GenerateDialog* Open() {
    Window->curveMenu()->generateAction()->trigger();
    GenerateDialog* Dialog = Window->curveMenu()->generateDialog();
    EXPECT_NE(Dialog, nullptr);
    return Dialog;
  }
  void SetParams(GenerateDialog& Dialog, double Rate, double Depth, double Smoothness, double Pull,
                 int Seed) {
    Dialog.rateBox()->setValue(Rate);
    Dialog.depthBox()->setValue(Depth);
    Dialog.smoothnessBox()->setValue(Smoothness);
    Dialog.pullBox()->setValue(Pull);
    Dialog.seedBox()->setValue(Seed);
  }
  // The dialog closes itself and goes once its events have run.
  void WaitUntilClosed() {
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return Window->curveMenu()->generateDialog() == nullptr; }));
  }
};

} // namespace

TEST_F(CurveGenerate, TheMenuBarHasCurveGenerate) {
  QAction* item = MenuItem("Curve", QString::fromUtf8("Generate\u2026"));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item, Window->curveMenu()->generateAction());
}

TEST_F(CurveGenerate, ThePlotPreviewsTheGeneratedNodesAndTheCurveStaysAsItWas) {
  const std::vector<CurveNode> Before = NodesOf(Amp());
  const THistoryState History0 = History();
  GenerateDialog* Dialog = Open();
  ASSERT_NE(Dialog, nullptr);
  EXPECT_TRUE(Dialog->isVisible());
  SetParams(*Dialog, 4.0, 2.0, 0.5, 0.5, 11);

  // The plot shows the preview, the curve as it is pale behind it.
  EXPECT_EQ(plot(0).curve, &Dialog->preview());
  EXPECT_NE(std::find(plot(0).backCurves.begin(), plot(0).backCurves.end(), &Amp()),
            plot(0).backCurves.end());
  const std::vector<CurveNode> Preview = NodesOf(Dialog->preview());
  ASSERT_FALSE(Dialog->generated().empty());
  EXPECT_NE(Preview, Before);
  for (const CurveNode& Node : Dialog->generated())
    EXPECT_NE(std::find(Preview.begin(), Preview.end(), Node), Preview.end());
  plot(0).paint(); // draws the preview

  // Another seed changes the preview at once.
  Dialog->seedBox()->setValue(12);
  EXPECT_NE(NodesOf(Dialog->preview()), Preview);
  EXPECT_EQ(NodesOf(Amp()), Before);
  EXPECT_EQ(History(), History0);
  Dialog->reject();
}

TEST_F(CurveGenerate, CancelLeavesTheCurveAndItsHistoryExactlyAsTheyWere) {
  const std::vector<CurveNode> Before = NodesOf(Amp());
  const std::vector<Curve*> Back = plot(0).backCurves;
  const THistoryState History0 = History();
  const bool UndoEnabled = Window->undoAction()->isEnabled();
  GenerateDialog* Dialog = Open();
  ASSERT_NE(Dialog, nullptr);
  SetParams(*Dialog, 6.0, 5.0, 1.0, 0.2, 99);
  Dialog->reject();
  WaitUntilClosed();
  EXPECT_EQ(plot(0).curve, &Amp());
  EXPECT_EQ(plot(0).backCurves, Back);
  EXPECT_EQ(NodesOf(Amp()), Before);
  EXPECT_EQ(History(), History0);
  EXPECT_EQ(Window->undoAction()->isEnabled(), UndoEnabled);
  EXPECT_FALSE(Window->redoAction()->isEnabled());
}

TEST_F(CurveGenerate, OkReplacesTheSelectedSpanAsOneUndoStep) {
  Amp().selectNode(1); // 2 s
  Amp().selectNode(2); // 5 s
  const std::vector<CurveNode> Before = NodesOf(Amp());
  const int Steps = Doc().undoManager().undoCount();
  GenerateDialog* Dialog = Open();
  ASSERT_NE(Dialog, nullptr);
  EXPECT_TRUE(Dialog->rangeLabel()->text().contains("selected nodes"));
  SetParams(*Dialog, 5.0, 1.5, 0.8, 0.5, 3);
  const std::vector<CurveNode> Generated = Dialog->generated();
  ASSERT_GE(Generated.size(), 10u);
  EXPECT_EQ(Generated.front().x, 2.0);
  EXPECT_EQ(Generated.back().x, 5.0);
  Dialog->accept();
  WaitUntilClosed();

  // The nodes outside the span are kept, those inside replaced; the new ones
  // are selected, so that the same span can be generated again.
  const std::vector<CurveNode> After = NodesOf(Amp());
  ASSERT_EQ(After.size(), Generated.size() + 2);
  EXPECT_EQ(After.front(), Before.front());
  EXPECT_EQ(After.back(), Before.back());
  for (std::size_t K = 0; K < Generated.size(); ++K) {
    EXPECT_EQ(After[K + 1], Generated[K]) << K;
    EXPECT_TRUE(After[K + 1].selected) << K;
  }
  EXPECT_EQ(plot(0).curve, &Amp());
  EXPECT_EQ(Doc().undoManager().undoCount(), Steps + 1);
  EXPECT_TRUE(Window->isWindowModified());

  Undo();
  EXPECT_EQ(NodesOf(Amp()), Before);
  Redo();
  EXPECT_EQ(NodesOf(Amp()), After);
  Undo();
  EXPECT_EQ(NodesOf(Amp()), Before);
}

TEST_F(CurveGenerate, WithoutASelectionTheVisibleRangeIsTaken) {
  Axis& time = plot(0).timeAxis();
  time.setPos(1.0);
  time.setScale(time.size() / 4.0); // 1 s to 5 s
  GenerateDialog* Dialog = Open();
  ASSERT_NE(Dialog, nullptr);
  EXPECT_TRUE(Dialog->rangeLabel()->text().contains("visible"));
  ASSERT_FALSE(Dialog->generated().empty());
  EXPECT_DOUBLE_EQ(Dialog->generated().front().x, 1.0);
  EXPECT_NEAR(Dialog->generated().back().x, 5.0, 0.001);
  Dialog->accept();
  WaitUntilClosed();
  // The nodes at 0 s and 8 s are outside; 2 s and 5 s were replaced.
  EXPECT_EQ(Amp().nodes(0).x, 0.0);
  EXPECT_EQ(Amp().nodes(Amp().count() - 1).x, 8.0);
  for (int I = 0; I < Amp().count(); ++I)
    EXPECT_FALSE(Amp().nodes(I).selected) << I;
}

// The dialog makes exactly the nodes the generator makes for its parameters,
// and the same parameters make the same nodes again.
TEST_F(CurveGenerate, TheSameParametersGiveTheSameNodesThroughTheDialog) {
  Amp().selectNode(0);
  Amp().selectNode(3);
  Curve Copy;
  for (const CurveNode& Node : NodesOf(Amp()))
    Copy.addNode(Node);
  std::vector<CurveNode> Expected =
      generateGusts(0.0, 8.0, Copy, GustParams{3.0, 2.5, 0.6, 0.3, 2024},
                    plotValueLimits(PlotStack::AmplitudePlot));
  for (CurveNode& Node : Expected)
    Node.selected = true;

  std::vector<CurveNode> First;
  for (int Round = 0; Round < 2; ++Round) {
    SCOPED_TRACE(Round);
    GenerateDialog* Dialog = Open();
    ASSERT_NE(Dialog, nullptr);
    SetParams(*Dialog, 3.0, 2.5, 0.6, 0.3, 2024);
    EXPECT_EQ(Dialog->generated(), Expected);
    Dialog->accept();
    WaitUntilClosed();
    if (Round == 0)
      First = NodesOf(Amp());
    else
      EXPECT_EQ(NodesOf(Amp()), First);
    Undo();
    // The undone curve has its selection back for the next round.
    EXPECT_EQ(Amp().selCount(), 2);
  }
}

TEST_F(CurveGenerate, TheLastParametersAreOfferedAgain) {
  GenerateDialog* Dialog = Open();
  ASSERT_NE(Dialog, nullptr);
  SetParams(*Dialog, 7.5, 4.0, 0.25, 0.75, 77);
  Dialog->reject();
  WaitUntilClosed();
  Dialog = Open();
  ASSERT_NE(Dialog, nullptr);
  const GustParams P = Dialog->params();
  EXPECT_EQ(P.rate, 7.5);
  EXPECT_EQ(P.depth, 4.0);
  EXPECT_EQ(P.smoothness, 0.25);
  EXPECT_EQ(P.pull, 0.75);
  EXPECT_EQ(P.seed, 77u);
  Dialog->reject();
}

TEST_F(CurveGenerate, FrequenciesStayWithinZeroAndHalfThePlaybackRate) {
  AddFilter(FilterType::BandPass);
  ClickItem(0);
  Curve& Frequency = Doc().filter(0).curve(0);
  for (const auto& [X, Y] : {std::pair{0.0, 50.0}, {4.0, 21000.0}}) {
    CurveNode Node;
    Node.x = X;
    Node.y = Y;
    Frequency.addNode(Node);
  }
  Frequency.selectAll();
  plot(1).setFocus(Qt::OtherFocusReason);
  GenerateDialog* Dialog = Open();
  ASSERT_NE(Dialog, nullptr);
  EXPECT_EQ(plot(1).curve, &Dialog->preview());
  SetParams(*Dialog, 20.0, 5000.0, 1.0, 0.1, 5);
  Dialog->accept();
  WaitUntilClosed();
  ASSERT_GT(Frequency.count(), 40);
  for (int I = 0; I < Frequency.count(); ++I) {
    EXPECT_GE(Frequency.nodes(I).y, 0.0) << I;
    EXPECT_LE(Frequency.nodes(I).y, 22050.0) << I;
  }
  EXPECT_EQ(Doc().ampCurve().count(), 4); // the amplitude plot was not the focused one
}

TEST_F(CurveGenerate, WhilePlayingTheChangeIsMadeUnderTheRenderLock) {
  AddFilter(FilterType::LowPass);
  Window->playback()->playAction()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([this] { return Window->playback()->engine().ready(); }));
  plot(0).setFocus(Qt::OtherFocusReason);
  int Locks = 0;
  const auto Inner = plot(0).renderLock;
  plot(0).renderLock = [&Locks, Inner] {
    ++Locks;
    return Inner();
  };
  GenerateDialog* Dialog = Open();
  ASSERT_NE(Dialog, nullptr);
  SetParams(*Dialog, 4.0, 2.0, 0.5, 0.5, 8);
  EXPECT_EQ(Locks, 0); // the preview changes nothing that sounds
  Dialog->accept();
  WaitUntilClosed();
  EXPECT_GE(Locks, 1);
  EXPECT_TRUE(Window->playback()->engine().playing());
  Undo();
  EXPECT_EQ(Amp().count(), 4);
  plot(0).renderLock = Inner;
  Window->playback()->playAction()->trigger();
}

TEST_F(CurveGenerate, NothingToGenerateOnAPlotWithoutACurve) {
  plot(1).setFocus(Qt::OtherFocusReason); // no filter: no frequency curve
  Window->curveMenu()->generateAction()->trigger();
  EXPECT_EQ(Window->curveMenu()->generateDialog(), nullptr);
}

TEST_F(CurveGenerate, TwoSelectedNodesAtOneTimeGiveNothingToApply) {
  CurveNode Node;
  Node.x = 5.0;
  Node.y = 1.0;
  Amp().addNode(Node);
  Doc().undoManager().endStep();
  Amp().deselectAll();
  for (int I = 0; I < Amp().count(); ++I)
    if (Amp().nodes(I).x == 5.0)
      Amp().selectNode(I);
  const std::vector<CurveNode> Selected = NodesOf(Amp());
  const int Steps = Doc().undoManager().undoCount();
  GenerateDialog* Dialog = Open();
  ASSERT_NE(Dialog, nullptr);
  EXPECT_TRUE(Dialog->generated().empty());
  EXPECT_FALSE(Dialog->okButton()->isEnabled());
  Dialog->accept();
  WaitUntilClosed();
  EXPECT_EQ(NodesOf(Amp()), Selected);
  EXPECT_EQ(Doc().undoManager().undoCount(), Steps);
}

} // namespace quellora
