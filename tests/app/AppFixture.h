#pragma once
// A shown main window on the test wave output, with scripted dialogs, and
// helpers that drive it the way a user does.

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

#include "app/dpDialogs.h"
#include "app/dpFilterList.h"
#include "app/dpMainWindow.h"
#include "curve/dpCurve.h"
#include "doc/dpDocument.h"
#include "plot/dpPlot.h"
#include "synth/audio/dpTestWaveOut.h"
#include "synth/dpPlayback.h"

// Failing comparisons of texts print the text, not its UTF-16 code units.
inline void PrintTo(const QString& Text, std::ostream* Out) {
  *Out << '"' << Text.toStdString() << '"';
}

// Answers given in advance (an empty or invalid answer cancels); every
// message shown is recorded.
class TScriptedDialogs : public TDialogs {
public:
  struct TShown {
    QString Caption;
    QString Text;
  };
  std::deque<QString> OpenAnswers;
  std::deque<QString> SaveAnswers;
  std::deque<TSaveAnswer> SaveQuestions;
  std::deque<QColor> ColorAnswers;
  std::deque<TExportRequest> ExportAnswers;
  std::vector<TShown> Messages;
  int AskSaveCount = 0;
  QColor LastColorStart;

  std::optional<QString> OpenFileName(QWidget*, const QString&) override {
    return Chosen(Take(OpenAnswers, QString()));
  }
  std::optional<QString> SaveFileName(QWidget*, const QString&) override {
    return Chosen(Take(SaveAnswers, QString()));
  }
  TSaveAnswer AskSave(QWidget*, const QString&) override {
    ++AskSaveCount;
    return Take(SaveQuestions, TSaveAnswer::sa_Cancel);
  }
  void Message(QWidget*, const QString& Caption, const QString& Text) override {
    Messages.push_back({Caption, Text});
  }
  std::optional<QColor> ChooseColor(QWidget*, const QColor& Initial) override {
    LastColorStart = Initial;
    const QColor Answer = Take(ColorAnswers, QColor());
    if (!Answer.isValid())
      return std::nullopt;
    return Answer;
  }
  std::optional<TExportRequest> ExportSettings(QWidget*, const TExportRequest&) override {
    const TExportRequest Answer = Take(ExportAnswers, TExportRequest());
    if (Answer.Path.isEmpty())
      return std::nullopt;
    return Answer;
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
    T Value = Queue.front();
    Queue.pop_front();
    return Value;
  }
};

class AppWindow : public ::testing::Test {
protected:
  // The fault of the test device made for each playback engine.
  TTestWaveOut::TFault DeviceFault = TTestWaveOut::TFault::fl_None;

  void SetUp() override { MakeWindow(); }

  void TearDown() override {
    if (Window) {
      // A changed document would ask; the test is done with it.
      Window->setWindowModified(false);
      Window->close();
    }
    Window.reset();
  }

  void MakeWindow() {
    auto Scripted = std::make_unique<TScriptedDialogs>();
    Dialogs = Scripted.get();
    Window = std::make_unique<TForm1>(
        [this] {
          auto Out = std::make_unique<TTestWaveOut>(DeviceFault);
          Device = Out.get();
          return Out;
        },
        std::move(Scripted));
    Window->show();
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
  }

  TdPlot& Plot(int I) { return *Window->Plots[I]; }
  TdDocument& Doc() { return Window->Document(); }
  TFilterList& List() { return *Window->CheckListBox1; }

  // A point inside plot I's plot area, as fractions of its width and height.
  QPoint AreaPoint(int I, double FX = 0.5, double FY = 0.5) {
    TdPlot& P = Plot(I);
    P.Paint();
    return QPoint(P.PlotRect.Left + static_cast<int>(FX * P.PlotWidth),
                  P.PlotRect.Top + static_cast<int>(FY * P.PlotHeight));
  }

  // Moves the pointer over plot I (the plot sees the move) and presses
  // Insert on whatever has the focus.
  void InsertAt(int I, double FX = 0.5, double FY = 0.5) {
    QTest::mouseMove(&Plot(I), AreaPoint(I, FX, FY));
    QWidget* Focus = QApplication::focusWidget() ? QApplication::focusWidget() : Window.get();
    QTest::keyClick(Focus, Qt::Key_Insert);
  }

  // Clicks item Row of the filter list (right of its check box).
  void ClickItem(int Row, Qt::MouseButton Button = Qt::LeftButton) {
    const QRect R = List().visualItemRect(List().item(Row));
    QTest::mouseClick(List().viewport(), Button, {}, QPoint(R.left() + 40, R.center().y()));
  }
  void ClickCheckBox(int Row) {
    QTest::mouseClick(List().viewport(), Qt::LeftButton, {}, List().CheckBoxRect(Row).center());
  }

  int AddFilter(TdFilterType Type = ft_None) {
    Window->AddFilter1->trigger();
    const int Row = List().count() - 1;
    if (Type != ft_None) {
      ClickItem(Row);
      Window->TypeItems[Type]->trigger();
    }
    return Row;
  }

  std::unique_ptr<TForm1> Window;
  TScriptedDialogs* Dialogs = nullptr;
  TTestWaveOut* Device = nullptr; // owned by the window's engine
};
