#pragma once
// A shown main window on the test wave output, with scripted dialogs, and
// helpers that drive it the way a user does.

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>

#include "app/Dialogs.h"
#include "app/DocumentController.h"
#include "app/FilterList.h"
#include "app/FilterPanel.h"
#include "app/MainWindow.h"
#include "app/PlaybackController.h"
#include "app/PlotStack.h"
#include "curve/Curve.h"
#include "curve/CurveSelection.h"
#include "doc/Document.h"
#include "doc/DocumentFile.h"
#include "plot/CurveEdit.h"
#include "plot/Plot.h"
#include "synth/Playback.h"
#include "synth/audio/TestWaveOut.h"

namespace quellora {

// Failing comparisons of texts print the text, not its UTF-16 code units.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

// Answers given in advance (an empty or invalid answer cancels); every
// message shown is recorded.
class ScriptedDialogs : public Dialogs {
public:
  struct Shown {
    QString caption;
    QString text;
  };
  std::deque<QString> openAnswers;
  std::deque<QString> saveAnswers;
  std::deque<SaveAnswer> saveQuestions;
  std::deque<QColor> colorAnswers;
  std::deque<ExportRequest> exportAnswers;
  std::vector<Shown> messages;
  std::deque<bool> overwriteAnswers;
  std::deque<QString> recordingFileAnswers;
  // An answer without a path cancels.
  std::deque<RecordingAnswer> recordingAnswers;
  RecordingChoice lastRecordingStart;
  int askSaveCount = 0;
  int overwriteQuestions = 0;
  QColor lastColorStart;
  QString lastSaveStart;
  ExportProposal lastExportProposal;

  std::optional<QString> openFileName(QWidget*, const QString&) override {
    return chosen(take(openAnswers, QString()));
  }
  std::optional<QString> saveFileName(QWidget*, const QString& start) override {
    lastSaveStart = start;
    return chosen(take(saveAnswers, QString()));
  }
  SaveAnswer askSave(QWidget*, const QString&) override {
    ++askSaveCount;
    return take(saveQuestions, SaveAnswer::Cancel);
  }
  // Called as each message is shown, to look at the window meanwhile.
  std::function<void()> onMessage;

  void message(QWidget*, const QString& caption, const QString& text) override {
    messages.push_back({caption, text});
    if (onMessage)
      onMessage();
  }
  std::optional<QColor> chooseColor(QWidget*, const QColor& initial) override {
    lastColorStart = initial;
    const QColor answer = take(colorAnswers, QColor());
    if (!answer.isValid())
      return std::nullopt;
    return answer;
  }
  std::optional<ExportRequest> exportSettings(QWidget*, const ExportProposal& proposal) override {
    lastExportProposal = proposal;
    const ExportRequest answer = take(exportAnswers, ExportRequest());
    if (answer.path.isEmpty())
      return std::nullopt;
    return answer;
  }

  bool confirmOverwrite(QWidget*, const QString&) override {
    ++overwriteQuestions;
    return take(overwriteAnswers, false);
  }
  std::optional<QString> recordingFileName(QWidget*, const QString&) override {
    return chosen(take(recordingFileAnswers, QString()));
  }
  std::optional<RecordingAnswer> recordingMatch(QWidget*, const RecordingChoice& start) override {
    lastRecordingStart = start;
    RecordingAnswer answer = take(recordingAnswers, RecordingAnswer());
    if (answer.choice.path.isEmpty())
      return std::nullopt;
    return answer;
  }

private:
  static std::optional<QString> chosen(const QString& path) {
    if (path.isEmpty())
      return std::nullopt;
    return path;
  }
  template <class T> static T take(std::deque<T>& queue, T otherwise) {
    if (queue.empty())
      return otherwise;
    T value = queue.front();
    queue.pop_front();
    return value;
  }
};

class AppWindow : public ::testing::Test {
protected:
  // The fault of the test device made for each playback engine.
  TestWaveOut::Fault m_deviceFault = TestWaveOut::Fault::None;

  void SetUp() override {
    // Each test starts with the view state of a first run; windows made
    // within one test share it, as runs of the program do.
    QSettings settings;
    settings.remove("view");
    settings.remove("documents");
    makeWindow();
  }

  void TearDown() override {
    if (m_window) {
      // A changed document would ask; the test is done with it.
      m_window->documents()->setModified(false);
      m_window->close();
    }
    m_window.reset();
  }

  void makeWindow() {
    auto scripted = std::make_unique<ScriptedDialogs>();
    m_dialogs = scripted.get();
    m_window = std::make_unique<MainWindow>(
        [this] {
          auto out = std::make_unique<TestWaveOut>(m_deviceFault);
          m_device = out.get();
          return out;
        },
        std::move(scripted));
    m_window->show();
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
  }

  Plot& plot(int i) { return *m_window->plotStack()->plots()[i]; }
  // The selection of Curve that plot I's editor keeps.
  CurveSelection& selectionOf(int i, const Curve& curve) {
    return dynamic_cast<CurveEdit&>(*plot(i).editor()).selectionOf(curve);
  }
  Document& doc() { return m_window->document(); }
  FilterList& list() { return *m_window->filterPanel()->filterList(); }

  // The tool bar's button that shows an action.
  QToolButton* toolButton(QAction* action) {
    auto* bar = m_window->findChild<QToolBar*>();
    return bar ? qobject_cast<QToolButton*>(bar->widgetForAction(action)) : nullptr;
  }
  // An item of the menu bar's menus, found by the captions without their
  // mnemonic marks.
  static QString menuCaption(const QAction* action) { return QString(action->text()).remove('&'); }
  QAction* menuItem(const QString& menu, const QString& item) {
    for (QAction* top : m_window->menuBar()->actions())
      if (menuCaption(top) == menu && top->menu() != nullptr)
        for (QAction* entry : top->menu()->actions())
          if (menuCaption(entry) == item)
            return entry;
    ADD_FAILURE() << "no menu item " << item.toStdString();
    return nullptr;
  }

  // A double click as the platform delivers it: press and release, then the
  // second press as a double-click event, then its release.
  static void doubleClick(QWidget* target, const QPoint& at) {
    QTest::mouseClick(target, Qt::LeftButton, {}, at);
    QTest::mouseDClick(target, Qt::LeftButton, {}, at);
    QTest::mouseRelease(target, Qt::LeftButton, {}, at);
  }

  // Runs the layout that a double click on a plot leaves for after its event.
  void finishLayout() {
    QCoreApplication::sendPostedEvents(m_window->plotStack(), QEvent::MetaCall);
  }

  // A point inside plot I's plot area, as fractions of its width and height.
  QPoint areaPoint(int i, double fx = 0.5, double fy = 0.5) {
    Plot& p = plot(i);
    p.paint();
    return QPoint(p.plotRect.left + static_cast<int>(fx * p.plotWidth),
                  p.plotRect.top + static_cast<int>(fy * p.plotHeight));
  }

  // Moves the pointer over plot I (the plot sees the move) and presses
  // Insert on whatever has the focus.
  void insertAt(int i, double fx = 0.5, double fy = 0.5) {
    QTest::mouseMove(&plot(i), areaPoint(i, fx, fy));
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : m_window.get();
    QTest::keyClick(focus, Qt::Key_Insert);
  }

  // Clicks item Row of the filter list (right of its check box).
  void clickItem(int row, Qt::MouseButton button = Qt::LeftButton) {
    const QRect r = list().visualItemRect(list().item(row));
    QTest::mouseClick(list().viewport(), button, {}, QPoint(r.left() + 40, r.center().y()));
  }
  // The history and filter commands as the user gives them.
  void undo() { m_window->undoAction()->trigger(); }
  void redo() { m_window->redoAction()->trigger(); }
  void recolor(int row, const QColor& color) {
    clickItem(row);
    m_dialogs->colorAnswers = {color};
    m_window->filterPanel()->colorAction()->trigger();
  }
  void deleteFilter(int row) {
    clickItem(row);
    m_window->filterPanel()->deleteFilterAction()->trigger();
  }
  void clickCheckBox(int row) {
    QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, list().checkBoxRect(row).center());
  }

  int addFilter(FilterType type = FilterType::None) {
    m_window->filterPanel()->addFilterAction()->trigger();
    const int row = list().count() - 1;
    if (type != FilterType::None) {
      clickItem(row);
      m_window->filterPanel()->typeAction(type)->trigger();
    }
    return row;
  }

  std::unique_ptr<MainWindow> m_window;
  ScriptedDialogs* m_dialogs = nullptr;
  TestWaveOut* m_device = nullptr; // owned by the window's engine
};

// A window whose filter commands are checked as steps of the history.
class FilterHistoryWindow : public AppWindow {
protected:
  // Everything a filter command may change: the document as saved (types,
  // names, colours, curves and their nodes) and the list's names and check
  // marks.
  std::string state() {
    std::string text = documentXMLText(doc());
    for (int row = 0; row < list().count(); ++row)
      text += list().item(row)->text().toStdString() + (list().isChecked(row) ? "+" : "-");
    return text;
  }
  int undoCount() { return doc().undoManager().undoCount(); }

  // Command changes the state as one step of the history, which Undo takes
  // back and Redo brings again; Check looks at the state it left.
  void expectOneUndoableStep(const std::function<void()>& command,
                             const std::function<void()>& check = {}) {
    const std::string before = state();
    const int steps = undoCount();
    command();
    const std::string after = state();
    if (check)
      check();
    ASSERT_NE(after, before);
    EXPECT_EQ(undoCount(), steps + 1);
    EXPECT_TRUE(m_window->isWindowModified());
    undo();
    EXPECT_EQ(state(), before);
    EXPECT_EQ(undoCount(), steps);
    redo();
    EXPECT_EQ(state(), after);
    undo();
    EXPECT_EQ(state(), before);
  }

  // States holds the state before each step and after the last: every step
  // undoes back to the one before, down to an unmodified document, and
  // redoes up again.
  void expectUndoAndRedoWalkThrough(const std::vector<std::string>& states) {
    ASSERT_EQ(undoCount(), static_cast<int>(states.size()) - 1);
    for (int i = static_cast<int>(states.size()) - 2; i >= 0; --i) {
      undo();
      EXPECT_EQ(state(), states[i]) << "after undoing step " << i + 1;
    }
    EXPECT_FALSE(m_window->isWindowModified());
    for (std::size_t i = 1; i < states.size(); ++i) {
      redo();
      EXPECT_EQ(state(), states[i]) << "after redoing step " << i;
    }
  }
};

// A window whose exports write into a folder of their own.
class ExportWindow : public AppWindow {
protected:
  QString pathOf(const QString& name) const { return m_temp.filePath(name); }
  // A document that sounds (a level needs one).
  void openExample() {
    m_window->documents()->openFile(QString(QUELLORA_TEST_DATA) + "/../../examples/wind.crv");
    ASSERT_GT(doc().filterCount(), 0);
  }
  QTemporaryDir m_temp;
};

} // namespace quellora
