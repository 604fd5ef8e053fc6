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
#include "plot/CurveEdit.h"
#include "plot/Plot.h"

namespace quellora {

namespace {

// Records the editing steps the plot dispatches, with what navigation had
// done by then.
class TRecordingEditor : public PlotEditor {
public:
  TRecordingEditor(Plot& plot, std::vector<std::string>& Log) : FPlot(plot), FLog(Log) {}
  void editMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) override {
    FLog.push_back("edit down " + std::to_string(X) + "," + std::to_string(Y) +
                   (FPlot.isMouseDrag() ? " dragging" : ""));
  }
  void editMouseMove(Qt::KeyboardModifiers, int, int) override { FLog.push_back("edit move"); }
  void editMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int) override {
    FLog.push_back(std::string("edit up") + (FPlot.isMouseDrag() ? " dragging" : ""));
  }
  void editDblClick() override { FLog.push_back("edit dblclick"); }
  void editKeyDown(const KeyPress& Press) override {
    FLog.push_back("edit key " + std::to_string(Press.key) + " scan " +
                   std::to_string(Press.nativeScanCode) + " vk " +
                   std::to_string(Press.nativeVirtualKey));
  }

private:
  Plot& FPlot;
  std::vector<std::string>& FLog;
};

// A shown plot of 400 x 200 pixels at 16 px/s and 4 px per unit, with its
// events counted.
class NavigationTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_plot.resize(400, 200);
    ShowActive(m_plot);
    m_plot.timeAxis().setScale(16);
    m_plot.valueAxis().setScale(4);
    m_plot.timeAxis().setPos(2);
    m_plot.valueAxis().setPos(-10);
    m_plot.paint();
    m_plot.onPosChange = [this](Plot*) { ++PosChanges; };
    m_plot.onTimeChange = [this](Plot*) { ++TimeChanges; };
    m_plot.onMouseWheel = [this](Plot*, Qt::KeyboardModifiers, int Delta, QPoint, bool& Handled) {
      ++Wheels;
      LastDelta = Delta;
      LastHandled = Handled;
    };
  }
  void MoveTo(int X, int Y, Qt::KeyboardModifiers M = Qt::NoModifier,
              Qt::MouseButton Held = Qt::NoButton) {
    SendMouse(m_plot, QEvent::MouseMove, Held, X, Y, M);
  }
  Plot m_plot;
  int PosChanges = 0, TimeChanges = 0, Wheels = 0, LastDelta = 0;
  bool LastHandled = false;
};

TEST_F(NavigationTest, WheelInAndOutReturnsToTheSameScales) {
  MoveTo(100, 50);
  const double time = m_plot.pointerTime, value = m_plot.pointerValue;
  ASSERT_TRUE(SendWheel(m_plot, 100, 50, 120));
  EXPECT_EQ(m_plot.timeAxis().scale(), 24);
  EXPECT_EQ(m_plot.valueAxis().scale(), 6);
  SendWheel(m_plot, 100, 50, 120);
  SendWheel(m_plot, 100, 50, -120);
  SendWheel(m_plot, 100, 50, -120);
  EXPECT_EQ(m_plot.timeAxis().scale(), 16);
  EXPECT_EQ(m_plot.valueAxis().scale(), 4);
  EXPECT_NEAR(m_plot.timeAxis().valueToX(time), 100, 1);
  EXPECT_NEAR(m_plot.valueAxis().valueToY(value), 50, 1);
  EXPECT_EQ(PosChanges, 4);
  EXPECT_EQ(Wheels, 4);
  EXPECT_TRUE(LastHandled);
}

TEST_F(NavigationTest, FineWheelEventsAddUpToWholeSteps) {
  MoveTo(100, 50);
  // A high-resolution wheel or a touchpad: eight eighths of a notch make one
  // step, as far as a classic wheel's notch.
  for (int i = 0; i < 7; ++i)
    EXPECT_TRUE(SendWheel(m_plot, 100, 50, 15));
  EXPECT_EQ(m_plot.timeAxis().scale(), 16);
  EXPECT_EQ(PosChanges, 0);
  SendWheel(m_plot, 100, 50, 15);
  EXPECT_EQ(m_plot.timeAxis().scale(), 24);
  EXPECT_EQ(m_plot.valueAxis().scale(), 6);
  EXPECT_EQ(PosChanges, 1);
  // A turn back answers at once, the rest of the other way dropped.
  SendWheel(m_plot, 100, 50, 60);
  SendWheel(m_plot, 100, 50, -120);
  EXPECT_EQ(m_plot.timeAxis().scale(), 16);
  EXPECT_EQ(Wheels, 10);
}

TEST_F(NavigationTest, AWheelEventOfTwoNotchesZoomsTwoSteps) {
  MoveTo(100, 50);
  const double time = m_plot.pointerTime;
  SendWheel(m_plot, 100, 50, 240);
  const double TwoSteps = m_plot.timeAxis().scale();
  EXPECT_GT(TwoSteps, 24);
  EXPECT_NEAR(m_plot.timeAxis().valueToX(time), 100, 1);
  SendWheel(m_plot, 100, 50, -120);
  EXPECT_EQ(m_plot.timeAxis().scale(), 24);
}

TEST_F(NavigationTest, ZoomRightAfterAPanKeepsThePointNowUnderThePointer) {
  SendMouse(m_plot, QEvent::MouseButtonPress, Qt::RightButton, 100, 50);
  MoveTo(140, 70, Qt::NoModifier, Qt::RightButton);
  SendMouse(m_plot, QEvent::MouseButtonRelease, Qt::RightButton, 140, 70);
  const double time = m_plot.timeAxis().xToValue(140);
  const double value = m_plot.valueAxis().yToValue(70);
  SendWheel(m_plot, 140, 70, 120);
  ASSERT_EQ(m_plot.timeAxis().scale(), 24);
  EXPECT_NEAR(m_plot.timeAxis().valueToX(time), 140, 1);
  EXPECT_NEAR(m_plot.valueAxis().valueToY(value), 70, 1);
}

TEST_F(NavigationTest, ZoomKeepsThePointerDataPointAndWholePixels) {
  MoveTo(100, 50);
  const double time = m_plot.pointerTime;
  SendWheel(m_plot, 100, 50, 120);
  EXPECT_NEAR(m_plot.timeAxis().valueToX(time), 100, 1);
  const double Aligned = m_plot.timeAxis().pos() * m_plot.timeAxis().scale();
  EXPECT_EQ(Aligned, std::round(Aligned));
}

TEST_F(NavigationTest, WheelOverTheMarginsChangesNothingButReachesTheOwner) {
  for (const QPoint P : {QPoint(-5, 50), QPoint(100, -3), QPoint(m_plot.plotWidth, 10)}) {
    EXPECT_FALSE(SendWheel(m_plot, P.x(), P.y(), 120));
    EXPECT_FALSE(LastHandled);
  }
  EXPECT_EQ(m_plot.timeAxis().scale(), 16);
  EXPECT_EQ(m_plot.valueAxis().scale(), 4);
  EXPECT_EQ(PosChanges, 0);
  EXPECT_EQ(Wheels, 3);
}

TEST_F(NavigationTest, ShiftAndCtrlRestrictTheZoom) {
  MoveTo(100, 50);
  SendWheel(m_plot, 100, 50, 120, Qt::ShiftModifier); // values only
  EXPECT_EQ(m_plot.timeAxis().scale(), 16);
  EXPECT_EQ(m_plot.valueAxis().scale(), 6);
  EXPECT_EQ(PosChanges, 0);
  SendWheel(m_plot, 100, 50, 120, Qt::ControlModifier); // time only
  EXPECT_EQ(m_plot.timeAxis().scale(), 24);
  EXPECT_EQ(m_plot.valueAxis().scale(), 6);
  EXPECT_EQ(PosChanges, 1);
  m_plot.dragStartX = 0;
  EXPECT_TRUE(SendWheel(m_plot, 100, 50, 120, Qt::ShiftModifier | Qt::ControlModifier));
  EXPECT_EQ(m_plot.timeAxis().scale(), 24);
  EXPECT_EQ(m_plot.valueAxis().scale(), 6);
  EXPECT_EQ(PosChanges, 1);
  EXPECT_EQ(m_plot.dragStartX, 100); // the pan start is reset all the same
}

TEST_F(NavigationTest, InvertedWheelZoomsOutAwayFromTheUser) {
  m_plot.invertWheel = true;
  MoveTo(100, 50);
  SendWheel(m_plot, 100, 50, 120);
  EXPECT_EQ(m_plot.timeAxis().scale(), 12);
  EXPECT_EQ(LastDelta, -120);
}

TEST_F(NavigationTest, ZoomTableEndsKeepTheScaleAndStillReport) {
  m_plot.timeAxis().setScale(384);
  m_plot.valueAxis().setScale(384);
  MoveTo(100, 50);
  SendWheel(m_plot, 100, 50, 120);
  EXPECT_EQ(m_plot.timeAxis().scale(), 384);
  EXPECT_EQ(PosChanges, 1);
}

TEST_F(NavigationTest, WheelBeforeAnyMoveZoomsAboutTheOrigin) {
  m_plot.timeAxis().setPos(-10);
  SendWheel(m_plot, 100, 50, 120);
  EXPECT_EQ(m_plot.timeAxis().valueToX(0), 160);
}

TEST_F(NavigationTest, RightButtonPansWithTheContent) {
  SendMouse(m_plot, QEvent::MouseButtonPress, Qt::RightButton, 100, 50);
  EXPECT_TRUE(m_plot.isMouseDrag());
  MoveTo(132, 30, Qt::NoModifier, Qt::RightButton);
  EXPECT_DOUBLE_EQ(m_plot.timeAxis().pos(), 2 - 32.0 / 16);
  EXPECT_DOUBLE_EQ(m_plot.valueAxis().pos(), -10 - 20.0 / 4);
  EXPECT_EQ(PosChanges, 1);
  MoveTo(100, 70, Qt::NoModifier, Qt::RightButton); // back to the start column
  EXPECT_DOUBLE_EQ(m_plot.timeAxis().pos(), 2);
  EXPECT_DOUBLE_EQ(m_plot.valueAxis().pos(), -10 + 20.0 / 4);
  EXPECT_EQ(PosChanges, 1);
  SendMouse(m_plot, QEvent::MouseButtonRelease, Qt::RightButton, 100, 70);
  EXPECT_FALSE(m_plot.isMouseDrag());
  MoveTo(150, 20);
  EXPECT_DOUBLE_EQ(m_plot.timeAxis().pos(), 2);
  EXPECT_EQ(PosChanges, 1);
}

TEST_F(NavigationTest, CtrlPanMovesTimeOnly) {
  SendMouse(m_plot, QEvent::MouseButtonPress, Qt::RightButton, 100, 50);
  MoveTo(80, 10, Qt::ControlModifier, Qt::RightButton);
  EXPECT_DOUBLE_EQ(m_plot.timeAxis().pos(), 2 + 20.0 / 16);
  EXPECT_DOUBLE_EQ(m_plot.valueAxis().pos(), -10);
  EXPECT_EQ(PosChanges, 1);
}

TEST_F(NavigationTest, PressInTheBandAboveMovesTheCursorUpToTheRightEdge) {
  m_plot.setCursorTime(-100);
  SendMouse(m_plot, QEvent::MouseButtonPress, Qt::LeftButton, m_plot.plotWidth + 1, -2);
  EXPECT_EQ(m_plot.cursorTime(), -100);
  EXPECT_FALSE(m_plot.cursorDrag);
  SendMouse(m_plot, QEvent::MouseButtonRelease, Qt::LeftButton, m_plot.plotWidth + 1, -2);
  SendMouse(m_plot, QEvent::MouseButtonPress, Qt::LeftButton, m_plot.plotWidth, -2);
  EXPECT_DOUBLE_EQ(m_plot.cursorTime(), m_plot.timeAxis().xToValue(m_plot.plotWidth));
  EXPECT_EQ(TimeChanges, 1);
  EXPECT_FALSE(m_plot.userTimeChange);
  // The cursor follows the pointer until the release, also outside the area.
  MoveTo(-30, 40, Qt::NoModifier, Qt::LeftButton);
  EXPECT_DOUBLE_EQ(m_plot.cursorTime(), m_plot.timeAxis().xToValue(-30));
  EXPECT_EQ(TimeChanges, 2);
  SendMouse(m_plot, QEvent::MouseButtonRelease, Qt::LeftButton, -30, 40);
  MoveTo(50, 40);
  EXPECT_DOUBLE_EQ(m_plot.cursorTime(), m_plot.timeAxis().xToValue(-30));
  EXPECT_EQ(TimeChanges, 2);
}

TEST_F(NavigationTest, PressInsideTheAreaLeavesTheCursor) {
  m_plot.setCursorTime(5);
  SendMouse(m_plot, QEvent::MouseButtonPress, Qt::LeftButton, 40, 0);
  EXPECT_EQ(m_plot.cursorTime(), 5);
  EXPECT_EQ(TimeChanges, 0);
}

TEST_F(NavigationTest, EnsureVisibleScrollsToTheEdges) {
  // The point ends on the last column or row inside the area, W - 1 and
  // H - 1 at the right and the bottom, 0 at the left and the top.
  const int W = m_plot.plotWidth, H = m_plot.plotHeight;
  m_plot.ensureVisible(0, true, 1000, 0);
  EXPECT_EQ(m_plot.timeAxis().valueToX(1000), W - 1);
  m_plot.ensureVisible(0, true, -1000, 0);
  EXPECT_EQ(m_plot.timeAxis().valueToX(-1000), 0);
  m_plot.ensureVisible(0, true, -1000, -500);
  EXPECT_EQ(m_plot.valueAxis().valueToY(-500), H - 1);
  m_plot.ensureVisible(0, true, -1000, 500);
  EXPECT_EQ(m_plot.valueAxis().valueToY(500), 0);
  // With a margin the point ends that far inside: Margin pixels lie between
  // it and the edge on every side.
  m_plot.ensureVisible(10, true, 2000, 500);
  EXPECT_EQ(m_plot.timeAxis().valueToX(2000), W - 1 - 10);
  EXPECT_EQ(m_plot.valueAxis().valueToY(500), 10);
  m_plot.ensureVisible(10, true, -2000, -500);
  EXPECT_EQ(m_plot.timeAxis().valueToX(-2000), 10);
  EXPECT_EQ(m_plot.valueAxis().valueToY(-500), H - 1 - 10);
  EXPECT_EQ(PosChanges, 0);
}

TEST_F(NavigationTest, EnsureVisibleLeavesAPointInsideAlone) {
  const double TimePos = m_plot.timeAxis().pos(), ValuePos = m_plot.valueAxis().pos();
  m_plot.ensureVisible(10, true, m_plot.timeAxis().xToValue(100), m_plot.valueAxis().yToValue(50));
  EXPECT_EQ(m_plot.timeAxis().pos(), TimePos);
  EXPECT_EQ(m_plot.valueAxis().pos(), ValuePos);
}

TEST_F(NavigationTest, ScrollToNodeReportsOnlyForValidNodes) {
  Curve curve;
  CurveNode N;
  N.x = 3;
  N.y = 0;
  N.xOut = 100;
  curve.addNode(N);
  m_plot.scrollToNode(&curve, 0, 5, 0, true);
  m_plot.scrollToNode(&curve, 0, -2, 0, true);
  m_plot.scrollToNode(nullptr, 0, 0, 0, true);
  EXPECT_EQ(PosChanges, 0);
  const double TimePos = m_plot.timeAxis().pos();
  m_plot.scrollToNode(&curve, 0, 0, 0, true); // visible already: no move
  EXPECT_EQ(m_plot.timeAxis().pos(), TimePos);
  EXPECT_EQ(PosChanges, 1);
  m_plot.scrollToNode(&curve, 0, 0, +1, false); // the far outgoing handle end
  EXPECT_EQ(m_plot.timeAxis().valueToX(103), m_plot.plotWidth - 1);
  EXPECT_EQ(PosChanges, 2);
}

TEST_F(NavigationTest, InputGoesToNavigationThenEditingThenTheOwner) {
  std::vector<std::string> Log;
  m_plot.setEditor(std::make_unique<TRecordingEditor>(m_plot, Log));
  m_plot.onMouseDown = [&Log](Plot*, Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
    Log.push_back("owner down " + std::to_string(X) + "," + std::to_string(Y));
  };
  m_plot.onMouseMove = [&Log](Plot*, Qt::KeyboardModifiers, int, int) {
    Log.push_back("owner move");
  };
  m_plot.onMouseUp = [&Log](Plot*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    Log.push_back("owner up");
  };
  m_plot.onDblClick = [&Log](Plot*) { Log.push_back("owner dblclick"); };
  m_plot.onKeyDown = [&Log](Plot*, int key, Qt::KeyboardModifiers) {
    Log.push_back("owner key " + std::to_string(key));
  };
  SendMouse(m_plot, QEvent::MouseButtonPress, Qt::RightButton, 10, 20);
  MoveTo(12, 20, Qt::NoModifier, Qt::RightButton);
  SendMouse(m_plot, QEvent::MouseButtonRelease, Qt::RightButton, 12, 20);
  SendMouse(m_plot, QEvent::MouseButtonDblClick, Qt::LeftButton, 5, 6);
  // The platform's codes of the key reach the editing with the Qt key.
  QKeyEvent Press(QEvent::KeyPress, Qt::Key_S, Qt::NoModifier, 39, 83, 0);
  QApplication::sendEvent(&m_plot, &Press);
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
  EXPECT_TRUE(m_plot.hasFocus()); // a press takes the focus
}

TEST_F(NavigationTest, PointerStateFollowsMovesInsideTheArea) {
  MoveTo(100, 50);
  EXPECT_DOUBLE_EQ(m_plot.pointerTime, m_plot.timeAxis().xToValue(100));
  EXPECT_DOUBLE_EQ(m_plot.pointerValue, m_plot.valueAxis().yToValue(50));
  MoveTo(-5, 50);
  EXPECT_DOUBLE_EQ(m_plot.pointerTime, m_plot.timeAxis().xToValue(100));
}

TEST(PlotArrowTest, ArrowsReachThePlotOnlyAfterItWasEntered) {
  QWidget Window;
  auto* Layout = new QVBoxLayout(&Window);
  auto* Edit = new QLineEdit;
  auto* plot = new Plot;
  auto* After = new QLineEdit;
  Layout->addWidget(Edit);
  Layout->addWidget(plot);
  Layout->addWidget(After);
  std::vector<std::string> Log;
  plot->setEditor(std::make_unique<TRecordingEditor>(*plot, Log));
  ShowActive(Window);
  Edit->setFocus();
  EXPECT_FALSE(plot->wantArrows);
  plot->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(plot->hasFocus());
  EXPECT_TRUE(plot->wantArrows);
  QTest::keyClick(plot, Qt::Key_Right);
  EXPECT_TRUE(plot->hasFocus());
  ASSERT_EQ(Log.size(), 1u);
  // Unclaimed, an arrow moves the focus on instead.
  plot->wantArrows = false;
  QTest::keyClick(plot, Qt::Key_Down);
  EXPECT_EQ(Log.size(), 1u);
  EXPECT_TRUE(After->hasFocus());
}

TEST(PlotArrowTest, ArrowsBeatShortcutsWhileClaimed) {
  Plot plot;
  ShowActive(plot);
  plot.setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(plot.hasFocus());
  ASSERT_TRUE(plot.wantArrows);
  QKeyEvent Override(QEvent::ShortcutOverride, Qt::Key_Left, Qt::NoModifier);
  Override.ignore();
  QApplication::sendEvent(&plot, &Override);
  EXPECT_TRUE(Override.isAccepted());
  plot.wantArrows = false;
  QKeyEvent Again(QEvent::ShortcutOverride, Qt::Key_Left, Qt::NoModifier);
  Again.ignore();
  QApplication::sendEvent(&plot, &Again);
  EXPECT_FALSE(Again.isAccepted());
}

TEST(PlotTimerTest, NudgeTimerClosesTheUndoStepAndStops) {
  UndoManager Undo;
  Curve curve;
  Plot plot;
  auto Editor = std::make_unique<CurveEdit>(plot);
  CurveEdit& Edit = *Editor;
  plot.setEditor(std::move(Editor));
  EXPECT_EQ(Edit.nudgeTimer().interval(), 500);
  EXPECT_FALSE(plot.editStepPending());
  int Closed = 0;
  Undo.onChange = [&Closed](UndoManager&, int Direction) { Closed += Direction; };
  curve.undoManager = &Undo;
  plot.curve = &curve;
  curve.addNode(CurveNode());
  Edit.nudgeTimer().start();
  EXPECT_TRUE(plot.editStepPending());
  QSignalSpy Spy(&Edit.nudgeTimer(), &QTimer::timeout);
  ASSERT_TRUE(Spy.wait(5000));
  EXPECT_FALSE(Edit.nudgeTimer().isActive());
  EXPECT_EQ(Closed, 1);
  plot.curve = nullptr; // unbound: the timer only stops
  Edit.nudgeTimer().start();
  ASSERT_TRUE(Spy.wait(5000));
  EXPECT_FALSE(Edit.nudgeTimer().isActive());
}

TEST(PlotLockTest, RenderLockIsTakenOnlyWhenSet) {
  Plot plot;
  EXPECT_FALSE(plot.lockRender().owns_lock());
  std::mutex Mutex;
  plot.renderLock = [&Mutex] { return std::unique_lock<std::mutex>(Mutex); };
  {
    auto Lock = plot.lockRender();
    EXPECT_TRUE(Lock.owns_lock());
    EXPECT_FALSE(Mutex.try_lock());
  }
  EXPECT_TRUE(Mutex.try_lock());
  Mutex.unlock();
}

} // namespace

} // namespace quellora
