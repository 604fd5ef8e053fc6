#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PlotFixture.h"
#include "curve/Curve.h"
#include "curve/Undo.h"
#include "plot/dpCurveEdit.h"
#include "plot/dpPlot.h"

namespace quellora {

namespace {

// Records the editing steps the plot dispatches, with what navigation had
// done by then.
class TRecordingEditor : public TdPlotEditor {
public:
  TRecordingEditor(TdPlot& Plot, std::vector<std::string>& Log) : FPlot(Plot), FLog(Log) {}
  void EditMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) override {
    FLog.push_back("edit down " + std::to_string(X) + "," + std::to_string(Y) +
                   (FPlot.IsMouseDrag() ? " dragging" : ""));
  }
  void EditMouseMove(Qt::KeyboardModifiers, int, int) override { FLog.push_back("edit move"); }
  void EditMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int) override {
    FLog.push_back(std::string("edit up") + (FPlot.IsMouseDrag() ? " dragging" : ""));
  }
  void EditDblClick() override { FLog.push_back("edit dblclick"); }
  void EditKeyDown(const TdKeyPress& Press) override {
    FLog.push_back("edit key " + std::to_string(Press.key) + " scan " +
                   std::to_string(Press.NativeScanCode) + " vk " +
                   std::to_string(Press.NativeVirtualKey));
  }

private:
  TdPlot& FPlot;
  std::vector<std::string>& FLog;
};

// A shown plot of 400 x 200 pixels at 16 px/s and 4 px per unit, with its
// events counted.
class NavigationTest : public ::testing::Test {
protected:
  void SetUp() override {
    Plot.resize(400, 200);
    ShowActive(Plot);
    Plot.TimeAxis().SetScale(16);
    Plot.ValueAxis().SetScale(4);
    Plot.TimeAxis().SetPos(2);
    Plot.ValueAxis().SetPos(-10);
    Plot.Paint();
    Plot.OnPosChange = [this](TdPlot*) { ++PosChanges; };
    Plot.OnTimeChange = [this](TdPlot*) { ++TimeChanges; };
    Plot.OnMouseWheel = [this](TdPlot*, Qt::KeyboardModifiers, int Delta, QPoint, bool& Handled) {
      ++Wheels;
      LastDelta = Delta;
      LastHandled = Handled;
    };
  }
  void MoveTo(int X, int Y, Qt::KeyboardModifiers M = Qt::NoModifier,
              Qt::MouseButton Held = Qt::NoButton) {
    SendMouse(Plot, QEvent::MouseMove, Held, X, Y, M);
  }
  TdPlot Plot;
  int PosChanges = 0, TimeChanges = 0, Wheels = 0, LastDelta = 0;
  bool LastHandled = false;
};

TEST_F(NavigationTest, WheelInAndOutReturnsToTheSameScales) {
  MoveTo(100, 50);
  const double Time = Plot.PointerTime, Value = Plot.PointerValue;
  ASSERT_TRUE(SendWheel(Plot, 100, 50, 120));
  EXPECT_EQ(Plot.TimeAxis().Scale(), 24);
  EXPECT_EQ(Plot.ValueAxis().Scale(), 6);
  SendWheel(Plot, 100, 50, 120);
  SendWheel(Plot, 100, 50, -120);
  SendWheel(Plot, 100, 50, -120);
  EXPECT_EQ(Plot.TimeAxis().Scale(), 16);
  EXPECT_EQ(Plot.ValueAxis().Scale(), 4);
  EXPECT_NEAR(Plot.TimeAxis().ValueToX(Time), 100, 1);
  EXPECT_NEAR(Plot.ValueAxis().ValueToY(Value), 50, 1);
  EXPECT_EQ(PosChanges, 4);
  EXPECT_EQ(Wheels, 4);
  EXPECT_TRUE(LastHandled);
}

TEST_F(NavigationTest, FineWheelEventsAddUpToWholeSteps) {
  MoveTo(100, 50);
  // A high-resolution wheel or a touchpad: eight eighths of a notch make one
  // step, as far as a classic wheel's notch.
  for (int i = 0; i < 7; ++i)
    EXPECT_TRUE(SendWheel(Plot, 100, 50, 15));
  EXPECT_EQ(Plot.TimeAxis().Scale(), 16);
  EXPECT_EQ(PosChanges, 0);
  SendWheel(Plot, 100, 50, 15);
  EXPECT_EQ(Plot.TimeAxis().Scale(), 24);
  EXPECT_EQ(Plot.ValueAxis().Scale(), 6);
  EXPECT_EQ(PosChanges, 1);
  // A turn back answers at once, the rest of the other way dropped.
  SendWheel(Plot, 100, 50, 60);
  SendWheel(Plot, 100, 50, -120);
  EXPECT_EQ(Plot.TimeAxis().Scale(), 16);
  EXPECT_EQ(Wheels, 10);
}

TEST_F(NavigationTest, AWheelEventOfTwoNotchesZoomsTwoSteps) {
  MoveTo(100, 50);
  const double Time = Plot.PointerTime;
  SendWheel(Plot, 100, 50, 240);
  const double TwoSteps = Plot.TimeAxis().Scale();
  EXPECT_GT(TwoSteps, 24);
  EXPECT_NEAR(Plot.TimeAxis().ValueToX(Time), 100, 1);
  SendWheel(Plot, 100, 50, -120);
  EXPECT_EQ(Plot.TimeAxis().Scale(), 24);
}

TEST_F(NavigationTest, ZoomRightAfterAPanKeepsThePointNowUnderThePointer) {
  SendMouse(Plot, QEvent::MouseButtonPress, Qt::RightButton, 100, 50);
  MoveTo(140, 70, Qt::NoModifier, Qt::RightButton);
  SendMouse(Plot, QEvent::MouseButtonRelease, Qt::RightButton, 140, 70);
  const double Time = Plot.TimeAxis().XToValue(140);
  const double Value = Plot.ValueAxis().YToValue(70);
  SendWheel(Plot, 140, 70, 120);
  ASSERT_EQ(Plot.TimeAxis().Scale(), 24);
  EXPECT_NEAR(Plot.TimeAxis().ValueToX(Time), 140, 1);
  EXPECT_NEAR(Plot.ValueAxis().ValueToY(Value), 70, 1);
}

TEST_F(NavigationTest, ZoomKeepsThePointerDataPointAndWholePixels) {
  MoveTo(100, 50);
  const double Time = Plot.PointerTime;
  SendWheel(Plot, 100, 50, 120);
  EXPECT_NEAR(Plot.TimeAxis().ValueToX(Time), 100, 1);
  const double Aligned = Plot.TimeAxis().Pos() * Plot.TimeAxis().Scale();
  EXPECT_EQ(Aligned, std::round(Aligned));
}

TEST_F(NavigationTest, WheelOverTheMarginsChangesNothingButReachesTheOwner) {
  for (const QPoint P : {QPoint(-5, 50), QPoint(100, -3), QPoint(Plot.PlotWidth, 10)}) {
    EXPECT_FALSE(SendWheel(Plot, P.x(), P.y(), 120));
    EXPECT_FALSE(LastHandled);
  }
  EXPECT_EQ(Plot.TimeAxis().Scale(), 16);
  EXPECT_EQ(Plot.ValueAxis().Scale(), 4);
  EXPECT_EQ(PosChanges, 0);
  EXPECT_EQ(Wheels, 3);
}

TEST_F(NavigationTest, ShiftAndCtrlRestrictTheZoom) {
  MoveTo(100, 50);
  SendWheel(Plot, 100, 50, 120, Qt::ShiftModifier); // values only
  EXPECT_EQ(Plot.TimeAxis().Scale(), 16);
  EXPECT_EQ(Plot.ValueAxis().Scale(), 6);
  EXPECT_EQ(PosChanges, 0);
  SendWheel(Plot, 100, 50, 120, Qt::ControlModifier); // time only
  EXPECT_EQ(Plot.TimeAxis().Scale(), 24);
  EXPECT_EQ(Plot.ValueAxis().Scale(), 6);
  EXPECT_EQ(PosChanges, 1);
  Plot.DragStartX = 0;
  EXPECT_TRUE(SendWheel(Plot, 100, 50, 120, Qt::ShiftModifier | Qt::ControlModifier));
  EXPECT_EQ(Plot.TimeAxis().Scale(), 24);
  EXPECT_EQ(Plot.ValueAxis().Scale(), 6);
  EXPECT_EQ(PosChanges, 1);
  EXPECT_EQ(Plot.DragStartX, 100); // the pan start is reset all the same
}

TEST_F(NavigationTest, InvertedWheelZoomsOutAwayFromTheUser) {
  Plot.InvertWheel = true;
  MoveTo(100, 50);
  SendWheel(Plot, 100, 50, 120);
  EXPECT_EQ(Plot.TimeAxis().Scale(), 12);
  EXPECT_EQ(LastDelta, -120);
}

TEST_F(NavigationTest, ZoomTableEndsKeepTheScaleAndStillReport) {
  Plot.TimeAxis().SetScale(384);
  Plot.ValueAxis().SetScale(384);
  MoveTo(100, 50);
  SendWheel(Plot, 100, 50, 120);
  EXPECT_EQ(Plot.TimeAxis().Scale(), 384);
  EXPECT_EQ(PosChanges, 1);
}

TEST_F(NavigationTest, WheelBeforeAnyMoveZoomsAboutTheOrigin) {
  Plot.TimeAxis().SetPos(-10);
  SendWheel(Plot, 100, 50, 120);
  EXPECT_EQ(Plot.TimeAxis().ValueToX(0), 160);
}

TEST_F(NavigationTest, RightButtonPansWithTheContent) {
  SendMouse(Plot, QEvent::MouseButtonPress, Qt::RightButton, 100, 50);
  EXPECT_TRUE(Plot.IsMouseDrag());
  MoveTo(132, 30, Qt::NoModifier, Qt::RightButton);
  EXPECT_DOUBLE_EQ(Plot.TimeAxis().Pos(), 2 - 32.0 / 16);
  EXPECT_DOUBLE_EQ(Plot.ValueAxis().Pos(), -10 - 20.0 / 4);
  EXPECT_EQ(PosChanges, 1);
  MoveTo(100, 70, Qt::NoModifier, Qt::RightButton); // back to the start column
  EXPECT_DOUBLE_EQ(Plot.TimeAxis().Pos(), 2);
  EXPECT_DOUBLE_EQ(Plot.ValueAxis().Pos(), -10 + 20.0 / 4);
  EXPECT_EQ(PosChanges, 1);
  SendMouse(Plot, QEvent::MouseButtonRelease, Qt::RightButton, 100, 70);
  EXPECT_FALSE(Plot.IsMouseDrag());
  MoveTo(150, 20);
  EXPECT_DOUBLE_EQ(Plot.TimeAxis().Pos(), 2);
  EXPECT_EQ(PosChanges, 1);
}

TEST_F(NavigationTest, CtrlPanMovesTimeOnly) {
  SendMouse(Plot, QEvent::MouseButtonPress, Qt::RightButton, 100, 50);
  MoveTo(80, 10, Qt::ControlModifier, Qt::RightButton);
  EXPECT_DOUBLE_EQ(Plot.TimeAxis().Pos(), 2 + 20.0 / 16);
  EXPECT_DOUBLE_EQ(Plot.ValueAxis().Pos(), -10);
  EXPECT_EQ(PosChanges, 1);
}

TEST_F(NavigationTest, PressInTheBandAboveMovesTheCursorUpToTheRightEdge) {
  Plot.SetCursorTime(-100);
  SendMouse(Plot, QEvent::MouseButtonPress, Qt::LeftButton, Plot.PlotWidth + 1, -2);
  EXPECT_EQ(Plot.CursorTime(), -100);
  EXPECT_FALSE(Plot.CursorDrag);
  SendMouse(Plot, QEvent::MouseButtonRelease, Qt::LeftButton, Plot.PlotWidth + 1, -2);
  SendMouse(Plot, QEvent::MouseButtonPress, Qt::LeftButton, Plot.PlotWidth, -2);
  EXPECT_DOUBLE_EQ(Plot.CursorTime(), Plot.TimeAxis().XToValue(Plot.PlotWidth));
  EXPECT_EQ(TimeChanges, 1);
  EXPECT_FALSE(Plot.UserTimeChange);
  // The cursor follows the pointer until the release, also outside the area.
  MoveTo(-30, 40, Qt::NoModifier, Qt::LeftButton);
  EXPECT_DOUBLE_EQ(Plot.CursorTime(), Plot.TimeAxis().XToValue(-30));
  EXPECT_EQ(TimeChanges, 2);
  SendMouse(Plot, QEvent::MouseButtonRelease, Qt::LeftButton, -30, 40);
  MoveTo(50, 40);
  EXPECT_DOUBLE_EQ(Plot.CursorTime(), Plot.TimeAxis().XToValue(-30));
  EXPECT_EQ(TimeChanges, 2);
}

TEST_F(NavigationTest, PressInsideTheAreaLeavesTheCursor) {
  Plot.SetCursorTime(5);
  SendMouse(Plot, QEvent::MouseButtonPress, Qt::LeftButton, 40, 0);
  EXPECT_EQ(Plot.CursorTime(), 5);
  EXPECT_EQ(TimeChanges, 0);
}

TEST_F(NavigationTest, EnsureVisibleScrollsToTheEdges) {
  // The point ends on the last column or row inside the area, W - 1 and
  // H - 1 at the right and the bottom, 0 at the left and the top.
  const int W = Plot.PlotWidth, H = Plot.PlotHeight;
  Plot.EnsureVisible(0, true, 1000, 0);
  EXPECT_EQ(Plot.TimeAxis().ValueToX(1000), W - 1);
  Plot.EnsureVisible(0, true, -1000, 0);
  EXPECT_EQ(Plot.TimeAxis().ValueToX(-1000), 0);
  Plot.EnsureVisible(0, true, -1000, -500);
  EXPECT_EQ(Plot.ValueAxis().ValueToY(-500), H - 1);
  Plot.EnsureVisible(0, true, -1000, 500);
  EXPECT_EQ(Plot.ValueAxis().ValueToY(500), 0);
  // With a margin the point ends that far inside: Margin pixels lie between
  // it and the edge on every side.
  Plot.EnsureVisible(10, true, 2000, 500);
  EXPECT_EQ(Plot.TimeAxis().ValueToX(2000), W - 1 - 10);
  EXPECT_EQ(Plot.ValueAxis().ValueToY(500), 10);
  Plot.EnsureVisible(10, true, -2000, -500);
  EXPECT_EQ(Plot.TimeAxis().ValueToX(-2000), 10);
  EXPECT_EQ(Plot.ValueAxis().ValueToY(-500), H - 1 - 10);
  EXPECT_EQ(PosChanges, 0);
}

TEST_F(NavigationTest, EnsureVisibleLeavesAPointInsideAlone) {
  const double TimePos = Plot.TimeAxis().Pos(), ValuePos = Plot.ValueAxis().Pos();
  Plot.EnsureVisible(10, true, Plot.TimeAxis().XToValue(100), Plot.ValueAxis().YToValue(50));
  EXPECT_EQ(Plot.TimeAxis().Pos(), TimePos);
  EXPECT_EQ(Plot.ValueAxis().Pos(), ValuePos);
}

TEST_F(NavigationTest, ScrollToNodeReportsOnlyForValidNodes) {
  Curve curve;
  CurveNode N;
  N.x = 3;
  N.y = 0;
  N.xOut = 100;
  curve.addNode(N);
  Plot.ScrollToNode(&curve, 0, 5, 0, true);
  Plot.ScrollToNode(&curve, 0, -2, 0, true);
  Plot.ScrollToNode(nullptr, 0, 0, 0, true);
  EXPECT_EQ(PosChanges, 0);
  const double TimePos = Plot.TimeAxis().Pos();
  Plot.ScrollToNode(&curve, 0, 0, 0, true); // visible already: no move
  EXPECT_EQ(Plot.TimeAxis().Pos(), TimePos);
  EXPECT_EQ(PosChanges, 1);
  Plot.ScrollToNode(&curve, 0, 0, +1, false); // the far outgoing handle end
  EXPECT_EQ(Plot.TimeAxis().ValueToX(103), Plot.PlotWidth - 1);
  EXPECT_EQ(PosChanges, 2);
}

TEST_F(NavigationTest, InputGoesToNavigationThenEditingThenTheOwner) {
  std::vector<std::string> Log;
  Plot.SetEditor(std::make_unique<TRecordingEditor>(Plot, Log));
  Plot.OnMouseDown = [&Log](TdPlot*, Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
    Log.push_back("owner down " + std::to_string(X) + "," + std::to_string(Y));
  };
  Plot.OnMouseMove = [&Log](TdPlot*, Qt::KeyboardModifiers, int, int) {
    Log.push_back("owner move");
  };
  Plot.OnMouseUp = [&Log](TdPlot*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    Log.push_back("owner up");
  };
  Plot.OnDblClick = [&Log](TdPlot*) { Log.push_back("owner dblclick"); };
  Plot.OnKeyDown = [&Log](TdPlot*, int key, Qt::KeyboardModifiers) {
    Log.push_back("owner key " + std::to_string(key));
  };
  SendMouse(Plot, QEvent::MouseButtonPress, Qt::RightButton, 10, 20);
  MoveTo(12, 20, Qt::NoModifier, Qt::RightButton);
  SendMouse(Plot, QEvent::MouseButtonRelease, Qt::RightButton, 12, 20);
  SendMouse(Plot, QEvent::MouseButtonDblClick, Qt::LeftButton, 5, 6);
  // The platform's codes of the key reach the editing with the Qt key.
  QKeyEvent Press(QEvent::KeyPress, Qt::Key_S, Qt::NoModifier, 39, 83, 0);
  QApplication::sendEvent(&Plot, &Press);
  const std::vector<std::string> Expected = {"edit down 10,20 dragging",
                                             "owner down 10,20",
                                             "edit move",
                                             "owner move",
                                             "edit up",
                                             "owner up",
                                             "edit dblclick",
                                             "owner dblclick",
                                             "edit down 5,6",
                                             "owner down 5,6",
                                             "edit key " + std::to_string(Qt::Key_S) +
                                                 " scan 39 vk 83",
                                             "owner key " + std::to_string(Qt::Key_S)};
  EXPECT_EQ(Log, Expected);
  EXPECT_TRUE(Plot.hasFocus()); // a press takes the focus
}

TEST_F(NavigationTest, PointerStateFollowsMovesInsideTheArea) {
  MoveTo(100, 50);
  EXPECT_DOUBLE_EQ(Plot.PointerTime, Plot.TimeAxis().XToValue(100));
  EXPECT_DOUBLE_EQ(Plot.PointerValue, Plot.ValueAxis().YToValue(50));
  MoveTo(-5, 50);
  EXPECT_DOUBLE_EQ(Plot.PointerTime, Plot.TimeAxis().XToValue(100));
}

TEST(PlotArrowTest, ArrowsReachThePlotOnlyAfterItWasEntered) {
  QWidget Window;
  auto* Layout = new QVBoxLayout(&Window);
  auto* Edit = new QLineEdit;
  auto* Plot = new TdPlot;
  auto* After = new QLineEdit;
  Layout->addWidget(Edit);
  Layout->addWidget(Plot);
  Layout->addWidget(After);
  std::vector<std::string> Log;
  Plot->SetEditor(std::make_unique<TRecordingEditor>(*Plot, Log));
  ShowActive(Window);
  Edit->setFocus();
  EXPECT_FALSE(Plot->WantArrows);
  Plot->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(Plot->hasFocus());
  EXPECT_TRUE(Plot->WantArrows);
  QTest::keyClick(Plot, Qt::Key_Right);
  EXPECT_TRUE(Plot->hasFocus());
  ASSERT_EQ(Log.size(), 1u);
  // Unclaimed, an arrow moves the focus on instead.
  Plot->WantArrows = false;
  QTest::keyClick(Plot, Qt::Key_Down);
  EXPECT_EQ(Log.size(), 1u);
  EXPECT_TRUE(After->hasFocus());
}

TEST(PlotArrowTest, ArrowsBeatShortcutsWhileClaimed) {
  TdPlot Plot;
  ShowActive(Plot);
  Plot.setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(Plot.hasFocus());
  ASSERT_TRUE(Plot.WantArrows);
  QKeyEvent Override(QEvent::ShortcutOverride, Qt::Key_Left, Qt::NoModifier);
  Override.ignore();
  QApplication::sendEvent(&Plot, &Override);
  EXPECT_TRUE(Override.isAccepted());
  Plot.WantArrows = false;
  QKeyEvent Again(QEvent::ShortcutOverride, Qt::Key_Left, Qt::NoModifier);
  Again.ignore();
  QApplication::sendEvent(&Plot, &Again);
  EXPECT_FALSE(Again.isAccepted());
}

TEST(PlotTimerTest, NudgeTimerClosesTheUndoStepAndStops) {
  UndoManager Undo;
  Curve curve;
  TdPlot Plot;
  auto Editor = std::make_unique<TdCurveEdit>(Plot);
  TdCurveEdit& Edit = *Editor;
  Plot.SetEditor(std::move(Editor));
  EXPECT_EQ(Edit.NudgeTimer().interval(), 500);
  EXPECT_FALSE(Plot.EditStepPending());
  int Closed = 0;
  Undo.onChange = [&Closed](UndoManager&, int Direction) { Closed += Direction; };
  curve.undoManager = &Undo;
  Plot.curve = &curve;
  curve.addNode(CurveNode());
  Edit.NudgeTimer().start();
  EXPECT_TRUE(Plot.EditStepPending());
  QSignalSpy Spy(&Edit.NudgeTimer(), &QTimer::timeout);
  ASSERT_TRUE(Spy.wait(5000));
  EXPECT_FALSE(Edit.NudgeTimer().isActive());
  EXPECT_EQ(Closed, 1);
  Plot.curve = nullptr; // unbound: the timer only stops
  Edit.NudgeTimer().start();
  ASSERT_TRUE(Spy.wait(5000));
  EXPECT_FALSE(Edit.NudgeTimer().isActive());
}

TEST(PlotLockTest, RenderLockIsTakenOnlyWhenSet) {
  TdPlot Plot;
  EXPECT_FALSE(Plot.LockRender().owns_lock());
  std::mutex Mutex;
  Plot.RenderLock = [&Mutex] { return std::unique_lock<std::mutex>(Mutex); };
  {
    auto Lock = Plot.LockRender();
    EXPECT_TRUE(Lock.owns_lock());
    EXPECT_FALSE(Mutex.try_lock());
  }
  EXPECT_TRUE(Mutex.try_lock());
  Mutex.unlock();
}

} // namespace

} // namespace quellora
