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
#include "doc/Document.h"
#include "doc/DocumentFile.h"
#include "plot/Plot.h"
#include "synth/Playback.h"
#include "synth/audio/TestWaveOut.h"

namespace quellora {

// Failing comparisons of texts print the text, not its UTF-16 code units.
inline void PrintTo(const QString& Text, std::ostream* Out) {
  *Out << '"' << Text.toStdString() << '"';
}

// Answers given in advance (an empty or invalid answer cancels); every
// message shown is recorded.
class ScriptedDialogs : public Dialogs {
public:
  struct TShown {
    QString Caption;
    QString Text;
  };
  std::deque<QString> OpenAnswers;
  std::deque<QString> SaveAnswers;
  std::deque<SaveAnswer> SaveQuestions;
  std::deque<QColor> ColorAnswers;
  std::deque<ExportRequest> ExportAnswers;
  std::vector<TShown> Messages;
  std::deque<bool> OverwriteAnswers;
  int AskSaveCount = 0;
  int OverwriteQuestions = 0;
  QColor LastColorStart;
  QString LastSaveStart;
  ExportProposal LastExportProposal;

  std::optional<QString> openFileName(QWidget*, const QString&) override {
    return Chosen(Take(OpenAnswers, QString()));
  }
  std::optional<QString> saveFileName(QWidget*, const QString& Start) override {
    LastSaveStart = Start;
    return Chosen(Take(SaveAnswers, QString()));
  }
  SaveAnswer askSave(QWidget*, const QString&) override {
    ++AskSaveCount;
    return Take(SaveQuestions, SaveAnswer::Cancel);
  }
  void message(QWidget*, const QString& Caption, const QString& Text) override {
    Messages.push_back({Caption, Text});
  }
  std::optional<QColor> chooseColor(QWidget*, const QColor& Initial) override {
    LastColorStart = Initial;
    const QColor Answer = Take(ColorAnswers, QColor());
    if (!Answer.isValid())
      return std::nullopt;
    return Answer;
  }
  std::optional<ExportRequest> exportSettings(QWidget*, const ExportProposal& Proposal) override {
    LastExportProposal = Proposal;
    const ExportRequest Answer = Take(ExportAnswers, ExportRequest());
    if (Answer.path.isEmpty())
      return std::nullopt;
    return Answer;
  }

  bool confirmOverwrite(QWidget*, const QString&) override {
    ++OverwriteQuestions;
    return Take(OverwriteAnswers, false);
  }

private:
  static std::optional<QString> Chosen(const QString& Path) {
    if (Path.isEmpty())
      return std::nullopt;
    return Path;
  }
  template <class T> static T Take(std::deque<T>& Queue, T Otherwise) {
    if (Queue.empty())
      return Otherwise;
    T value = Queue.front();
    Queue.pop_front();
    return value;
  }
};

class AppWindow : public ::testing::Test {
protected:
  // The fault of the test device made for each playback engine.
  TestWaveOut::Fault DeviceFault = TestWaveOut::Fault::None;

  void SetUp() override {
    // Each test starts with the view state of a first run; windows made
    // within one test share it, as runs of the program do.
    QSettings Settings;
    Settings.remove("view");
    Settings.remove("documents");
    MakeWindow();
  }

  void TearDown() override {
    if (Window) {
      // A changed document would ask; the test is done with it.
      Window->documents()->setModified(false);
      Window->close();
    }
    Window.reset();
  }

  void MakeWindow() {
    auto Scripted = std::make_unique<ScriptedDialogs>();
    Dialogs = Scripted.get();
    Window = std::make_unique<MainWindow>(
        [this] {
          auto Out = std::make_unique<TestWaveOut>(DeviceFault);
          Device = Out.get();
          return Out;
        },
        std::move(Scripted));
    Window->show();
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
  }

  Plot& plot(int I) { return *Window->plotStack()->plots()[I]; }
  Document& Doc() { return Window->document(); }
  FilterList& List() { return *Window->filterPanel()->filterList(); }

  // The tool bar's button that shows an action.
  QToolButton* ToolButton(QAction* Action) {
    auto* Bar = Window->findChild<QToolBar*>();
    return Bar ? qobject_cast<QToolButton*>(Bar->widgetForAction(Action)) : nullptr;
  }
  // An item of the menu bar's menus, found by the captions without their
  // mnemonic marks.
  static QString MenuCaption(const QAction* Action) { return QString(Action->text()).remove('&'); }
  QAction* MenuItem(const QString& Menu, const QString& item) {
    for (QAction* Top : Window->menuBar()->actions())
      if (MenuCaption(Top) == Menu && Top->menu() != nullptr)
        for (QAction* Entry : Top->menu()->actions())
          if (MenuCaption(Entry) == item)
            return Entry;
    ADD_FAILURE() << "no menu item " << item.toStdString();
    return nullptr;
  }

  // A double click as the platform delivers it: press and release, then the
  // second press as a double-click event, then its release.
  static void DoubleClick(QWidget* target, const QPoint& At) {
    QTest::mouseClick(target, Qt::LeftButton, {}, At);
    QTest::mouseDClick(target, Qt::LeftButton, {}, At);
    QTest::mouseRelease(target, Qt::LeftButton, {}, At);
  }

  // Runs the layout that a double click on a plot leaves for after its event.
  void FinishLayout() { QCoreApplication::sendPostedEvents(Window->plotStack(), QEvent::MetaCall); }

  // A point inside plot I's plot area, as fractions of its width and height.
  QPoint AreaPoint(int I, double FX = 0.5, double FY = 0.5) {
    Plot& P = plot(I);
    P.paint();
    return QPoint(P.plotRect.left + static_cast<int>(FX * P.plotWidth),
                  P.plotRect.top + static_cast<int>(FY * P.plotHeight));
  }

  // Moves the pointer over plot I (the plot sees the move) and presses
  // Insert on whatever has the focus.
  void InsertAt(int I, double FX = 0.5, double FY = 0.5) {
    QTest::mouseMove(&plot(I), AreaPoint(I, FX, FY));
    QWidget* Focus = QApplication::focusWidget() ? QApplication::focusWidget() : Window.get();
    QTest::keyClick(Focus, Qt::Key_Insert);
  }

  // Clicks item Row of the filter list (right of its check box).
  void ClickItem(int Row, Qt::MouseButton Button = Qt::LeftButton) {
    const QRect R = List().visualItemRect(List().item(Row));
    QTest::mouseClick(List().viewport(), Button, {}, QPoint(R.left() + 40, R.center().y()));
  }
  // The history and filter commands as the user gives them.
  void Undo() { Window->undoAction()->trigger(); }
  void Redo() { Window->redoAction()->trigger(); }
  void Recolor(int Row, const QColor& Color) {
    ClickItem(Row);
    Dialogs->ColorAnswers = {Color};
    Window->filterPanel()->colorAction()->trigger();
  }
  void Delete(int Row) {
    ClickItem(Row);
    Window->filterPanel()->deleteFilterAction()->trigger();
  }
  void ClickCheckBox(int Row) {
    QTest::mouseClick(List().viewport(), Qt::LeftButton, {}, List().checkBoxRect(Row).center());
  }

  int AddFilter(FilterType Type = FilterType::None) {
    Window->filterPanel()->addFilterAction()->trigger();
    const int Row = List().count() - 1;
    if (Type != FilterType::None) {
      ClickItem(Row);
      Window->filterPanel()->typeAction(Type)->trigger();
    }
    return Row;
  }

  std::unique_ptr<MainWindow> Window;
  ScriptedDialogs* Dialogs = nullptr;
  TestWaveOut* Device = nullptr; // owned by the window's engine
};

// A window whose filter commands are checked as steps of the history.
class FilterHistoryWindow : public AppWindow {
protected:
  // Everything a filter command may change: the document as saved (types,
  // names, colours, curves and their nodes) and the list's names and check
  // marks.
  std::string state() {
    std::string Text = documentXMLText(Doc());
    for (int Row = 0; Row < List().count(); ++Row)
      Text += List().item(Row)->text().toStdString() + (List().isChecked(Row) ? "+" : "-");
    return Text;
  }
  int UndoCount() { return Doc().undoManager().undoCount(); }

  // Command changes the state as one step of the history, which Undo takes
  // back and Redo brings again; Check looks at the state it left.
  void ExpectOneUndoableStep(const std::function<void()>& Command,
                             const std::function<void()>& Check = {}) {
    const std::string Before = state();
    const int Steps = UndoCount();
    Command();
    const std::string After = state();
    if (Check)
      Check();
    ASSERT_NE(After, Before);
    EXPECT_EQ(UndoCount(), Steps + 1);
    EXPECT_TRUE(Window->isWindowModified());
    Undo();
    EXPECT_EQ(state(), Before);
    EXPECT_EQ(UndoCount(), Steps);
    Redo();
    EXPECT_EQ(state(), After);
    Undo();
    EXPECT_EQ(state(), Before);
  }

  // States holds the state before each step and after the last: every step
  // undoes back to the one before, down to an unmodified document, and
  // redoes up again.
  void ExpectUndoAndRedoWalkThrough(const std::vector<std::string>& States) {
    ASSERT_EQ(UndoCount(), static_cast<int>(States.size()) - 1);
    for (int I = static_cast<int>(States.size()) - 2; I >= 0; --I) {
      Undo();
      EXPECT_EQ(state(), States[I]) << "after undoing step " << I + 1;
    }
    EXPECT_FALSE(Window->isWindowModified());
    for (std::size_t I = 1; I < States.size(); ++I) {
      Redo();
      EXPECT_EQ(state(), States[I]) << "after redoing step " << I;
    }
  }
};

// A window whose exports write into a folder of their own.
class ExportWindow : public AppWindow {
protected:
  QString PathOf(const QString& Name) const { return Temp.filePath(Name); }
  // A document that sounds (a level needs one).
  void OpenExample() {
    Window->documents()->openFile(QString(QUELLORA_TEST_DATA) + "/../../examples/wind.crv");
    ASSERT_GT(Doc().filterCount(), 0);
  }
  QTemporaryDir Temp;
};

} // namespace quellora
