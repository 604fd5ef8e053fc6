// Long random sessions of every undoable command with saves, undos, redos
// and playback: after each step the window says "unmodified" only when the
// document would write what the file last saved holds. (Two steps that undo
// each other, a retype and its way back, may leave "modified" on an
// unchanged document: the mark follows the history, not the text.)

#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <random>
#include <sstream>

#include "AppFixture.h"
#include "app/CurveMenu.h"
#include "app/GenerateDialog.h"
#include "app/SourceCommands.h"
#include "plot/NodeInspector.h"

namespace quellora {

namespace {

// Seeds run from 1 to 40 and each plays 60 steps, so a full run makes 2400 steps, and each one is
// followed by a check that reads the saved file back.
constexpr int Sequences = 40;
constexpr int StepsPerSequence = 60;

class RandomHistory : public AppWindow {
protected:
  // The name goes into the session log that a failed check prints; run is a pointer to member,
  // called on the fixture itself.
  struct Step {
    const char* name;
    void (RandomHistory::*run)();
  };

  // Both ends of the distribution are inclusive, so pick(4) gives 0 to 3. The count must be at
  // least 1: pick(0) would ask for the range 0 to -1, which the distribution does not allow, so
  // callers test for an empty list or curve first.
  int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(m_random); }
  double fraction() { return std::uniform_real_distribution<double>(0.05, 0.95)(m_random); }

  // The plot of a curve: the amplitude, or one of the selected filter's.
  int anyPlot() { return doc().filterCount() > 0 && list().currentRow() >= 0 ? pick(4) : 0; }
  // Null for plots 1 to 3 while no filter is bound to them, so callers test it before use.
  Curve* curveOf(int i) { return plot(i).curve; }
  // Selects one node of plot I's curve as the user's click would leave it.
  bool selectNode(int i) {
    Curve* curve = curveOf(i);
    if (curve == nullptr || curve->count() == 0)
      return false;
    const int node = pick(curve->count());
    CurveSelection& selection = selectionOf(i, *curve);
    selection.clear();
    selection.select(node);
    // The editor keeps its active node apart from the selection, so both are set. The cast to a
    // reference throws if the plot's editor is of another kind, instead of going on with a null
    // pointer.
    dynamic_cast<CurveEdit&>(*plot(i).editor()).setActiveNode(node);
    // Later steps type into the focused widget, so the plot keeps the keys after this step too.
    plot(i).setFocus(Qt::OtherFocusReason);
    return true;
  }
  void selectRow() {
    if (list().count() > 0)
      clickItem(pick(list().count()));
  }

  void insertNode() { insertAt(anyPlot(), fraction(), fraction()); }
  void ctrlClickNode() {
    const int i = anyPlot();
    QTest::mouseClick(&plot(i), Qt::LeftButton, Qt::ControlModifier,
                      areaPoint(i, fraction(), fraction()));
  }
  // The key leaves the plot's edit step open. The next random step may therefore be an undo, a
  // save or an edit elsewhere that meets an unfinished burst.
  void nudgeNode() {
    const int i = anyPlot();
    if (selectNode(i))
      QTest::keyClick(&plot(i), pick(2) == 0 ? Qt::Key_Up : Qt::Key_Right);
  }
  // Drags a node by the mouse (on a logarithmic view too).
  void dragNode() {
    const int i = anyPlot();
    Curve* curve = curveOf(i);
    if (curve == nullptr || curve->count() == 0)
      return;
    // The toggle is not taken back, so later steps, and later seeds in the same window, may run on
    // the logarithmic view.
    if (i > 0 && pick(2) == 0)
      m_window->logFrequencyAction()->toggle();
    Plot& p = plot(i);
    // The plot is painted before plotRect and the axes are read, so that the press lands on the
    // node as the current view shows it.
    p.paint();
    const CurveNode node = curve->nodes(pick(curve->count()));
    const QPoint from(p.plotRect.left + p.timeAxis().valueToX(node.x),
                      p.plotRect.top + p.valueAxis().valueToY(node.y));
    // Each offset runs from -10 to +10 pixels: pick(21) gives 0 to 20. Both can be 0, which makes
    // a press and release without a move.
    const QPoint to = from + QPoint(pick(21) - 10, pick(21) - 10);
    QTest::mousePress(&p, Qt::LeftButton, {}, from);
    QTest::mouseMove(&p, to);
    QTest::mouseRelease(&p, Qt::LeftButton, {}, to);
  }
  // Lets a burst of nudges close its step by its own timer.
  void closeNudges() {
    // The test does not track which plot holds an open burst, so it asks each of them to finish.
    for (Plot* each : m_window->plotStack()->plots())
      each->finishEditStep();
  }
  void deleteNode() {
    const int i = anyPlot();
    if (selectNode(i))
      QTest::keyClick(&plot(i), Qt::Key_Delete);
  }
  void inspectNode() {
    if (!selectNode(0))
      return;
    QTest::keyClick(&plot(0), Qt::Key_Return);
    auto* inspector = plot(0).findChild<NodeInspector*>();
    if (inspector == nullptr)
      return;
    inspector->field(NodeInspector::Value)->setText(pick(2) == 0 ? "+2 dB" : "-1 dB");
    inspector->apply();
    inspector->close();
  }
  void generate() {
    Curve& amp = doc().ampCurve();
    if (amp.count() >= 2) {
      CurveSelection& selection = selectionOf(0, amp);
      selection.clear();
      // Two different nodes are chosen. With 5 nodes, first is 0 to 3; for first = 3 the second is
      // 3 + 1 + pick(1) = 4, the last node, so neither index leaves the curve.
      const int first = pick(amp.count() - 1);
      selection.select(first);
      selection.select(first + 1 + pick(amp.count() - first - 1));
    }
    plot(0).setFocus(Qt::OtherFocusReason);
    m_window->curveMenu()->generateAction()->trigger();
    GenerateDialog* dialog = m_window->curveMenu()->generateDialog();
    if (dialog == nullptr)
      return;
    dialog->seedBox()->setValue(1 + pick(50));
    dialog->accept();
    // The menu must have let go of its dialog before the next step, or a later generate could be
    // handed the old one.
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return m_window->curveMenu()->generateDialog() == nullptr; }));
  }
  void addOneFilter() {
    addFilter(pick(2) == 0 ? FilterType::LowPass : FilterType::Peak);
    // Half of the new filters get a node in the frequency plot, so deleting and undoing also meets
    // filters whose curves have steps of their own.
    if (pick(2) == 0)
      insertAt(1, fraction(), fraction());
  }
  void deleteOneFilter() {
    if (list().count() > 0)
      deleteFilter(pick(list().count()));
  }
  void moveFilter() {
    selectRow();
    FilterPanel& panel = *m_window->filterPanel();
    (pick(2) == 0 ? panel.moveUpAction() : panel.moveDownAction())->trigger();
  }
  void retypeFilter() {
    selectRow();
    const FilterType types[] = {FilterType::LowPass, FilterType::HighPass, FilterType::Peak};
    m_window->filterPanel()->typeAction(types[pick(3)])->trigger();
  }
  void recolorFilter() {
    if (list().count() > 0)
      recolor(pick(list().count()), QColor::fromHsv(pick(360), 200, 200));
  }
  void renameFilter() {
    if (list().count() == 0)
      return;
    clickItem(pick(list().count()));
    m_window->filterPanel()->renameAction()->trigger();
    auto* field = list().viewport()->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    // Only Name0 to Name4 occur, so a filter is often given a name that is already in use, or its
    // own once more.
    field->setText(QString("Name%1").arg(pick(5)));
    QTest::keyClick(field, Qt::Key_Enter);
    // While the name field is open it would take the keys of the following steps, such as Space,
    // as text.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !list().isEditingName(); }));
  }
  void sourceColour() {
    const SourceColor colours[] = {SourceColor::White, SourceColor::Pink, SourceColor::Brown};
    m_window->source()->colorAction(colours[pick(3)])->trigger();
  }
  void sourceWidth() {
    m_window->source()->widthAction()->trigger();
    StereoWidthDialog* dialog = m_window->source()->widthDialog();
    ASSERT_NE(dialog, nullptr);
    // The width is one of 0, 25, 50, 75 and 100. One dialog in four is cancelled after the value
    // has changed, and the check that follows covers that as well.
    dialog->spinBox()->setValue(pick(5) * 25);
    if (pick(4) == 0)
      dialog->reject();
    else
      dialog->accept();
  }
  // The keys go where the focus is, as the user's do.
  void typeKeys(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    if (QApplication::activeWindow() == nullptr) {
      // A closed dialog leaves no window active on this platform.
      m_window->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    }
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus != nullptr ? focus : m_window.get(), key, modifiers);
  }
  void save() { typeKeys(Qt::Key_S, Qt::ControlModifier); }
  void undoStep() { typeKeys(Qt::Key_Z, Qt::ControlModifier); }
  void redoStep() { typeKeys(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }
  void playOrStop() { typeKeys(Qt::Key_Space, Qt::NoModifier); }
  // What the timers do meanwhile: the recovery copy, the playing position.
  void timePasses() {
    // There is no device until something has opened one for playing, so early in a session there
    // may be nothing to pull from.
    if (m_device != nullptr)
      m_device->pull(2048);
    // The timer's signal is raised by name, which runs whatever is connected to it at once instead
    // of after the real interval.
    QMetaObject::invokeMethod(m_window->documents()->recoveryTimer(), "timeout");
    m_window->playback()->followPlayingPosition();
  }

  // The window's word and the document controller's agree, and "unmodified"
  // means the document is the file.
  void expectModifiedMarkTells(const std::string& session) {
    QFile file(m_path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file's raw bytes are compared with the text the document would write now. The comparison
    // is only asserted when the window claims "unmodified".
    const bool asSaved = file.readAll().toStdString() == documentXMLText(doc());
    const bool modified = m_window->documents()->isModified();
    ASSERT_EQ(m_window->isWindowModified(), modified) << session;
    if (!modified) {
      ASSERT_TRUE(asSaved) << session;
    }
    // What the window shows of the history and the source is the document's.
    const UndoManager& history = doc().undoManager();
    // With 5 records and position 3 both actions must be enabled; at position 5 only Undo, at
    // position 0 only Redo.
    ASSERT_EQ(m_window->undoAction()->isEnabled(), history.position() > 0) << session;
    ASSERT_EQ(m_window->redoAction()->isEnabled(),
              history.position() < static_cast<int>(history.records().size()))
        << session;
    ASSERT_TRUE(m_window->source()->colorAction(doc().source().color)->isChecked()) << session;
  }

  void runSequence(int seed) {
    // An entry that appears more than once is drawn more often: of 25 entries, save has 2, undo 3
    // and redo 2, so that sessions go back and forth through the history.
    static const Step steps[] = {
        {"insert node", &RandomHistory::insertNode},
        {"ctrl+click node", &RandomHistory::ctrlClickNode},
        {"nudge node", &RandomHistory::nudgeNode},
        {"drag node", &RandomHistory::dragNode},
        {"nudges closed", &RandomHistory::closeNudges},
        {"delete node", &RandomHistory::deleteNode},
        {"inspector", &RandomHistory::inspectNode},
        {"generate", &RandomHistory::generate},
        {"add filter", &RandomHistory::addOneFilter},
        {"delete filter", &RandomHistory::deleteOneFilter},
        {"move filter", &RandomHistory::moveFilter},
        {"retype filter", &RandomHistory::retypeFilter},
        {"recolour filter", &RandomHistory::recolorFilter},
        {"rename filter", &RandomHistory::renameFilter},
        {"source colour", &RandomHistory::sourceColour},
        {"source width", &RandomHistory::sourceWidth},
        {"save", &RandomHistory::save},
        {"save", &RandomHistory::save},
        {"undo", &RandomHistory::undoStep},
        {"undo", &RandomHistory::undoStep},
        {"undo", &RandomHistory::undoStep},
        {"redo", &RandomHistory::redoStep},
        {"redo", &RandomHistory::redoStep},
        {"play/stop", &RandomHistory::playOrStop},
        {"time passes", &RandomHistory::timePasses},
    };
    m_random.seed(static_cast<unsigned>(seed));
    m_window->playback()->stopPlayback();
    // The mark is cleared before New so that the last session's edits do not count as unsaved
    // changes there. The saveAs below then creates the file that the first check reads.
    m_window->documents()->setModified(false);
    m_window->documents()->newDocument();
    m_dialogs->saveAnswers = {m_path};
    m_window->documents()->saveAs();
    std::ostringstream session;
    session << "seed " << seed << ":";
    for (int n = 0; n < StepsPerSequence; ++n) {
      const Step& step = steps[pick(std::size(steps))];
      // The name is logged before the step runs, so the text of a failed check ends with the step
      // that led to it.
      session << " " << step.name << ";";
      (this->*step.run)();
      // A failed ASSERT only returns from the function it stands in, so the loop has to look for
      // it here, after the step and again after the check.
      if (HasFatalFailure())
        return;
      expectModifiedMarkTells(session.str());
      if (HasFatalFailure())
        return;
    }
  }

  // Reseeded for each sequence. The standard leaves the distributions' algorithm to the library,
  // so a seed replays the same choices only with the same standard library.
  std::mt19937 m_random;
  // Must stay declared before m_path, whose initializer asks this folder for the file's path.
  QTemporaryDir m_folder;
  QString m_path = m_folder.filePath("session.crv");
};

} // namespace

TEST_F(RandomHistory, TheModifiedMarkTellsWhetherTheDocumentIsTheFile) {
  // All seeds share one window. The first fatal failure ends the run, so the report shows a single
  // session.
  for (int seed = 1; seed <= Sequences && !HasFatalFailure(); ++seed)
    runSequence(seed);
}

} // namespace quellora
