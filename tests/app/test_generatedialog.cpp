// Curve "Generate...": the dialog's live preview, Cancel, OK as one undo
// step, the range it takes and its determinism.

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <vector>

#include "AppFixture.h"
#include "app/CurveMenu.h"
#include "app/GenerateDialog.h"
#include "app/LoopController.h"
#include "app/LoopRegion.h"
#include "curve/GustGenerator.h"
#include "curve/Undo.h"
#include "doc/Document.h"

namespace quellora {

namespace {

// Copies the nodes by value, so a snapshot taken before an edit keeps the old state and can be
// compared with the curve afterwards.
std::vector<CurveNode> nodesOf(const Curve& curve) {
  std::vector<CurveNode> nodes;
  for (int i = 0; i < curve.count(); ++i)
    nodes.push_back(curve.nodes(i));
  return nodes;
}

// Everything of a history that Cancel must leave as it was.
struct HistoryState {
  // Only the number of records is kept, not their contents; the tests compare the nodes
  // separately.
  std::size_t records;
  int position, steps, undoable;
  bool operator==(const HistoryState&) const = default;
};

// Each test starts from an amplitude curve with four nodes, a closed undo step and the focus on
// plot 0. The indexes 0 to 3 used in the tests stand for 0, 2, 5 and 8 s.
class CurveGenerate : public AppWindow {
protected:
  void SetUp() override {
    AppWindow::SetUp();
    Curve& amp = doc().ampCurve();
    // Only the first element names std::pair; the plain braces after it take their type from it.
    for (const auto& [x, y] : {std::pair{0.0, -6.0}, {2.0, 0.0}, {5.0, 3.0}, {8.0, -3.0}}) {
      CurveNode node;
      node.x = x;
      node.y = y;
      amp.addNode(node);
    }
    // Closes the step that added the nodes, so that an undo in a test takes back what the test did
    // and not this setup as well.
    doc().undoManager().endStep();
    // The menu action works on the focused plot, so a test for another plot has to move the focus
    // itself.
    plot(0).setFocus(Qt::OtherFocusReason);
  }

  Curve& amp() { return doc().ampCurve(); }
  CurveSelection& ampSelection() { return selectionOf(0, amp()); }
  HistoryState history() {
    const UndoManager& h = doc().undoManager();
    // The values fill HistoryState by position, so their order must follow the order of its
    // fields.
    return {h.records().size(), h.position(), h.stepCount(), h.undoCount()};
  }
  // The action returns while the dialog is still open, which lets a test drive it. A fatal ASSERT
  // can't be used in a function that returns a value, so callers check the pointer again before
  // using it.
  GenerateDialog* open() {
    m_window->curveMenu()->generateAction()->trigger();
    GenerateDialog* dialog = m_window->curveMenu()->generateDialog();
    EXPECT_NE(dialog, nullptr);
    return dialog;
  }
  // The boxes clamp what they are given to their own range, so the values passed here must lie
  // within it for the dialog to use exactly these numbers.
  void setParams(GenerateDialog& dialog, double rate, double depth, double smoothness, double pull,
                 int seed) {
    dialog.rateBox()->setValue(rate);
    dialog.depthBox()->setValue(depth);
    dialog.smoothnessBox()->setValue(smoothness);
    dialog.pullBox()->setValue(pull);
    dialog.seedBox()->setValue(seed);
  }
  // The dialog closes itself and goes once its events have run.
  void waitUntilClosed() {
    // Runs the event loop until the menu no longer holds a dialog. The caller's dialog pointer
    // must not be used after this. A timeout ends only this helper, and the test goes on with a
    // recorded failure.
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return m_window->curveMenu()->generateDialog() == nullptr; }));
  }
};

} // namespace

TEST_F(CurveGenerate, TheMenuBarHasCurveGenerate) {
  // The ellipsis is the single character U+2026; three full stops would not match.
  QAction* item = menuItem("Curve", QString::fromUtf8("Generate\u2026"));
  ASSERT_NE(item, nullptr);
  // The same action is what open() triggers, so the other tests cover this menu item too.
  EXPECT_EQ(item, m_window->curveMenu()->generateAction());
}

TEST_F(CurveGenerate, ThePlotPreviewsTheGeneratedNodesAndTheCurveStaysAsItWas) {
  const std::vector<CurveNode> before = nodesOf(amp());
  const HistoryState history0 = history();
  GenerateDialog* dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  setParams(*dialog, 4.0, 2.0, 0.5, 0.5, 11);

  // The plot shows the preview, the curve as it is pale behind it.
  EXPECT_EQ(plot(0).curve, &dialog->preview());
  EXPECT_NE(std::find(plot(0).backCurves.begin(), plot(0).backCurves.end(), &amp()),
            plot(0).backCurves.end());
  const std::vector<CurveNode> preview = nodesOf(dialog->preview());
  // Without this check the loop below would pass on an empty result.
  ASSERT_FALSE(dialog->generated().empty());
  EXPECT_NE(preview, before);
  // The preview may also hold nodes outside the generated span, so each generated node is searched
  // for rather than the two lists compared.
  for (const CurveNode& node : dialog->generated())
    EXPECT_NE(std::find(preview.begin(), preview.end(), node), preview.end());
  plot(0).paint(); // draws the preview

  // Another seed changes the preview at once.
  dialog->seedBox()->setValue(12);
  EXPECT_NE(nodesOf(dialog->preview()), preview);
  EXPECT_EQ(nodesOf(amp()), before);
  EXPECT_EQ(history(), history0);
  dialog->reject();
}

TEST_F(CurveGenerate, CancelLeavesTheCurveAndItsHistoryExactlyAsTheyWere) {
  const std::vector<CurveNode> before = nodesOf(amp());
  // An open dialog puts the real curve among the back curves, so the list is copied beforehand to
  // show that Cancel takes it out again.
  const std::vector<Curve*> back = plot(0).backCurves;
  const HistoryState history0 = history();
  const bool undoEnabled = m_window->undoAction()->isEnabled();
  GenerateDialog* dialog = open();
  ASSERT_NE(dialog, nullptr);
  setParams(*dialog, 6.0, 5.0, 1.0, 0.2, 99);
  dialog->reject();
  waitUntilClosed();
  EXPECT_EQ(plot(0).curve, &amp());
  EXPECT_EQ(plot(0).backCurves, back);
  EXPECT_EQ(nodesOf(amp()), before);
  EXPECT_EQ(history(), history0);
  EXPECT_EQ(m_window->undoAction()->isEnabled(), undoEnabled);
  // Nothing has been undone here, so an enabled redo would mean that the preview had gone through
  // the history.
  EXPECT_FALSE(m_window->redoAction()->isEnabled());
}

TEST_F(CurveGenerate, OkReplacesTheSelectedSpanAsOneUndoStep) {
  ampSelection().select(1); // 2 s
  ampSelection().select(2); // 5 s
  const std::vector<CurveNode> before = nodesOf(amp());
  const int steps = doc().undoManager().undoCount();
  GenerateDialog* dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->rangeLabel()->text().contains("selected nodes"));
  setParams(*dialog, 5.0, 1.5, 0.8, 0.5, 3);
  const std::vector<CurveNode> generated = dialog->generated();
  ASSERT_GE(generated.size(), 10u);
  EXPECT_EQ(generated.front().x, 2.0);
  EXPECT_EQ(generated.back().x, 5.0);
  dialog->accept();
  waitUntilClosed();

  // The nodes outside the span are kept, those inside replaced; the new ones
  // are selected, so that the same span can be generated again.
  const std::vector<CurveNode> after = nodesOf(amp());
  // The span from 2 to 5 s takes in two of the four nodes, which leaves those at 0 and 8 s: 16
  // generated nodes would make 18.
  ASSERT_EQ(after.size(), generated.size() + 2);
  EXPECT_EQ(after.front(), before.front());
  EXPECT_EQ(after.back(), before.back());
  // The kept node at 0 s has index 0, so generated node k is found at k + 1.
  for (std::size_t k = 0; k < generated.size(); ++k) {
    EXPECT_EQ(after[k + 1], generated[k]) << k;
    EXPECT_TRUE(ampSelection().isSelected(static_cast<int>(k) + 1)) << k;
  }
  // Together with the checks in the loop, the equal count shows that neither outer node is
  // selected.
  EXPECT_EQ(ampSelection().count(), static_cast<int>(generated.size()));
  EXPECT_EQ(plot(0).curve, &amp());
  EXPECT_EQ(doc().undoManager().undoCount(), steps + 1);
  EXPECT_TRUE(m_window->isWindowModified());

  undo();
  EXPECT_EQ(nodesOf(amp()), before);
  redo();
  EXPECT_EQ(nodesOf(amp()), after);
  // A second undo after the redo shows that the step survives being run in both directions.
  undo();
  EXPECT_EQ(nodesOf(amp()), before);
}

// A loop region is offered beside the selection and the visible part; it is
// taken at first when no nodes are selected, and each choice sets the range
// the preview and OK fill.
TEST_F(CurveGenerate, TheLoopRegionIsOfferedAsTheRange) {
  Axis& time = plot(0).timeAxis();
  time.setPos(1.0);
  // The scale is axis length per second, so a sixth of the length makes six seconds fill the axis.
  time.setScale(time.size() / 6.0); // 1 s to 7 s
  m_window->loop()->region()->setRegion(3.0, 6.0);
  struct Case {
    bool selected;
    QStringList offered;
    QString first;
  };
  const Case cases[] = {
      {false, {"Loop region", "Visible part"}, "Loop region"},
      {true, {"Selected nodes", "Loop region", "Visible part"}, "Selected nodes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    // OK and undo can both change the selection, so each case sets up its own from nothing.
    ampSelection().clear();
    if (c.selected) {
      ampSelection().select(0); // 0 s
      ampSelection().select(1); // 2 s
    }
    GenerateDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    QStringList offered;
    for (int i = 0; i < dialog->rangeBox()->count(); ++i)
      offered << dialog->rangeBox()->itemText(i);
    EXPECT_EQ(offered, c.offered);
    EXPECT_EQ(dialog->rangeBox()->currentText(), c.first);
    // The loop region must stay last: the label check and the accept after the loop work on
    // whichever range was chosen last.
    const struct {
      QString name;
      double start, end;
      QString said;
    } spans[] = {{"Visible part", 1.0, 7.0, "visible part"},
                 {"Selected nodes", 0.0, 2.0, "selected nodes"},
                 {"Loop region", 3.0, 6.0, "loop region"}};
    for (const auto& span : spans) {
      SCOPED_TRACE(span.name.toStdString());
      const int index = dialog->rangeBox()->findText(span.name);
      // findText gives -1 for a range that isn't offered, as with "Selected nodes" in the first
      // case.
      if (index < 0)
        continue;
      dialog->rangeBox()->setCurrentIndex(index);
      ASSERT_FALSE(dialog->generated().empty());
      EXPECT_DOUBLE_EQ(dialog->generated().front().x, span.start);
      EXPECT_NEAR(dialog->generated().back().x, span.end, 0.001);
      EXPECT_TRUE(dialog->rangeLabel()->text().contains(span.said));
    }
    EXPECT_TRUE(dialog->rangeLabel()->text().startsWith("From 3"));
    dialog->accept();
    waitUntilClosed();
    // OK filled the loop region: the nodes at 2 s and 8 s stay, 5 s went.
    const std::vector<CurveNode> after = nodesOf(amp());
    // Of the original nodes only the one at 5 s lies between 3 and 6 s. Exact comparison works
    // because kept nodes are not recalculated.
    EXPECT_EQ(std::count_if(after.begin(), after.end(),
                            [](const CurveNode& n) { return n.x == 2.0 || n.x == 8.0; }),
              2);
    EXPECT_EQ(
        std::count_if(after.begin(), after.end(), [](const CurveNode& n) { return n.x == 5.0; }),
        0);
    // Brings the four original nodes back, so the second case starts from the same curve.
    undo();
  }
}

TEST_F(CurveGenerate, WithoutASelectionTheVisibleRangeIsTaken) {
  Axis& time = plot(0).timeAxis();
  time.setPos(1.0);
  time.setScale(time.size() / 4.0); // 1 s to 5 s
  GenerateDialog* dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->rangeLabel()->text().contains("visible"));
  ASSERT_FALSE(dialog->generated().empty());
  EXPECT_DOUBLE_EQ(dialog->generated().front().x, 1.0);
  EXPECT_NEAR(dialog->generated().back().x, 5.0, 0.001);
  dialog->accept();
  waitUntilClosed();
  // The nodes at 0 s and 8 s are outside; 2 s and 5 s were replaced.
  EXPECT_EQ(amp().nodes(0).x, 0.0);
  EXPECT_EQ(amp().nodes(amp().count() - 1).x, 8.0);
  // Unlike a range taken from selected nodes, the visible range leaves nothing selected after OK.
  EXPECT_EQ(ampSelection().count(), 0);
}

// The dialog makes exactly the nodes the generator makes for its parameters,
// and the same parameters make the same nodes again.
TEST_F(CurveGenerate, TheSameParametersGiveTheSameNodesThroughTheDialog) {
  // The first and last nodes are enough to span 0 to 8 s; the two between them need not be
  // selected.
  ampSelection().select(0);
  ampSelection().select(3);
  // The expected nodes are worked out from a separate curve, before the dialog has touched the
  // real one.
  Curve copy;
  for (const CurveNode& node : nodesOf(amp()))
    copy.addNode(node);
  // These numbers and the range must match the setParams call and the selection, or the comparison
  // with the dialog means nothing.
  std::vector<CurveNode> expected =
      generateGusts(0.0, 8.0, copy, GustParams{3.0, 2.5, 0.6, 0.3, 2024},
                    plotValueLimits(PlotStack::AmplitudePlot));

  std::vector<CurveNode> first;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    GenerateDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    setParams(*dialog, 3.0, 2.5, 0.6, 0.3, 2024);
    EXPECT_EQ(dialog->generated(), expected);
    dialog->accept();
    waitUntilClosed();
    if (round == 0)
      first = nodesOf(amp());
    else
      EXPECT_EQ(nodesOf(amp()), first);
    // The generator takes the existing curve as input, so the second round gives equal nodes only
    // if it starts from the original ones.
    undo();
    // The undone curve has its selection back for the next round.
    EXPECT_EQ(ampSelection().indices(), (std::vector<int>{0, 3}));
  }
}

TEST_F(CurveGenerate, TheLastParametersAreOfferedAgain) {
  GenerateDialog* dialog = open();
  ASSERT_NE(dialog, nullptr);
  setParams(*dialog, 7.5, 4.0, 0.25, 0.75, 77);
  // The parameters are kept even though the dialog is cancelled, not only after OK.
  dialog->reject();
  waitUntilClosed();
  // Opened only after the first dialog has gone, so the values read below come from a new one.
  dialog = open();
  ASSERT_NE(dialog, nullptr);
  const GustParams p = dialog->params();
  // Exact comparison is fine here: 7.5, 4, 0.25 and 0.75 all have exact binary values.
  EXPECT_EQ(p.rate, 7.5);
  EXPECT_EQ(p.depth, 4.0);
  EXPECT_EQ(p.smoothness, 0.25);
  EXPECT_EQ(p.pull, 0.75);
  EXPECT_EQ(p.seed, 77u);
  dialog->reject();
}

TEST_F(CurveGenerate, FrequenciesStayWithinZeroAndHalfThePlaybackRate) {
  addFilter(FilterType::BandPass);
  clickItem(0);
  Curve& frequency = doc().filter(0).curve(0);
  // The nodes lie close to the two limits, so a depth of 5000 has room to push past both: 50 -
  // 5000 is below 0 and 21000 + 5000 is above 22050.
  for (const auto& [x, y] : {std::pair{0.0, 50.0}, {4.0, 21000.0}}) {
    CurveNode node;
    node.x = x;
    node.y = y;
    frequency.addNode(node);
  }
  selectionOf(1, frequency).selectAll();
  plot(1).setFocus(Qt::OtherFocusReason);
  GenerateDialog* dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(plot(1).curve, &dialog->preview());
  setParams(*dialog, 20.0, 5000.0, 1.0, 0.1, 5);
  dialog->accept();
  waitUntilClosed();
  // Makes sure that the limits are checked on many generated nodes and not just on the two
  // original ones.
  ASSERT_GT(frequency.count(), 40);
  for (int i = 0; i < frequency.count(); ++i) {
    EXPECT_GE(frequency.nodes(i).y, 0.0) << i;
    EXPECT_LE(frequency.nodes(i).y, 22050.0) << i;
  }
  EXPECT_EQ(doc().ampCurve().count(), 4); // the amplitude plot was not the focused one
}

TEST_F(CurveGenerate, TheAppliedCurveIsAnnouncedOnceAndSoIsItsUndo) {
  plot(0).setFocus(Qt::OtherFocusReason);
  std::vector<CurveChanged> notices;
  // The subscription is declared after the vector its callback writes to, so it is destroyed
  // first.
  const Subscription followed = doc().notices().curveChanged.subscribe(
      [&notices](const CurveChanged& change) { notices.push_back(change); });
  GenerateDialog* dialog = open();
  ASSERT_NE(dialog, nullptr);
  setParams(*dialog, 4.0, 2.0, 0.5, 0.5, 8);
  EXPECT_TRUE(notices.empty()); // the preview changes nothing that sounds
  dialog->accept();
  waitUntilClosed();
  // One notice covers the whole replacement, however many nodes it put in. The check is fatal
  // because notices[0] is read next.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].curve, &amp());
  undo();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1].curve, &amp());
  EXPECT_EQ(amp().count(), 4);
}

TEST_F(CurveGenerate, NothingToGenerateOnAPlotWithoutACurve) {
  plot(1).setFocus(Qt::OtherFocusReason); // no filter: no frequency curve
  // Triggered directly, since open() would record a failure when no dialog appears.
  m_window->curveMenu()->generateAction()->trigger();
  EXPECT_EQ(m_window->curveMenu()->generateDialog(), nullptr);
}

TEST_F(CurveGenerate, TwoSelectedNodesAtOneTimeGiveNothingToApply) {
  CurveNode node;
  node.x = 5.0;
  node.y = 1.0;
  amp().addNode(node);
  doc().undoManager().endStep();
  ampSelection().clear();
  // The nodes are picked by time, so the test does not depend on where the second node at 5 s was
  // inserted. The selected span runs from 5 to 5 s and has no length.
  for (int i = 0; i < amp().count(); ++i)
    if (amp().nodes(i).x == 5.0)
      ampSelection().select(i);
  const std::vector<CurveNode> selected = nodesOf(amp());
  const int steps = doc().undoManager().undoCount();
  GenerateDialog* dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->generated().empty());
  EXPECT_FALSE(dialog->okButton()->isEnabled());
  // The disabled button can't be clicked, so accept() is called directly: with nothing generated
  // it must still close the dialog, leaving the curve alone and adding no undo step.
  dialog->accept();
  waitUntilClosed();
  EXPECT_EQ(nodesOf(amp()), selected);
  EXPECT_EQ(doc().undoManager().undoCount(), steps);
}

} // namespace quellora
