/*
 * Drives a Plot with synthetic mouse, wheel, key and focus events and checks where its time and
 * value axes end up, which signals it raises and whom it passes the input on to. NavigationTest
 * prepares a plot with known scales and positions and counts its signals, so that a test acts and
 * then compares axes and counters. RecordingEditor takes the place of the curve editing and writes
 * into the same log as the owner's slots, which makes the order of dispatch readable. The last
 * tests build their own plots for arrow keys, shortcuts and the timer that closes an undo step.
 */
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
class RecordingEditor : public PlotEditor {
public:
  // Keeps references, so the plot and the log have to be alive whenever the plot dispatches to
  // this editor.
  RecordingEditor(Plot& plot, std::vector<std::string>& log) : m_plot(plot), m_log(log) {}
  void editMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) override {
    m_log.push_back("edit down " + std::to_string(x) + "," + std::to_string(y) +
                    (m_plot.isMouseDrag() ? " dragging" : ""));
  }
  void editMouseMove(Qt::KeyboardModifiers, int, int) override { m_log.push_back("edit move"); }
  void editMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int) override {
    // A pan has to be over before the editing hears of the release: the dispatch test expects a
    // plain "edit up" after a right-button drag.
    m_log.push_back(std::string("edit up") + (m_plot.isMouseDrag() ? " dragging" : ""));
  }
  void editDblClick() override { m_log.push_back("edit dblclick"); }
  void editKeyDown(const KeyPress& press) override {
    m_log.push_back("edit key " + std::to_string(press.key) + " scan " +
                    std::to_string(press.nativeScanCode) + " vk " +
                    std::to_string(press.nativeVirtualKey));
  }

private:
  Plot& m_plot;
  std::vector<std::string>& m_log;
};

// A shown plot of 400 x 200 pixels at 16 px/s and 4 px per unit, with its
// events counted.
class NavigationTest : public ::testing::Test {
protected:
  // Scales and positions are set before the signals are connected, so the counters start at zero.
  // With these numbers one wheel step makes 16 into 24 and 4 into 6, and time 3 lies at column (3
  // - 2) * 16 = 16.
  void SetUp() override {
    m_plot.resize(400, 200);
    showActive(m_plot);
    m_plot.timeAxis().setScale(16);
    m_plot.valueAxis().setScale(4);
    m_plot.timeAxis().setPos(2);
    m_plot.valueAxis().setPos(-10);
    m_plot.paint();
    QObject::connect(&m_plot, &Plot::posChanged, [this] { ++m_posChanges; });
    QObject::connect(&m_plot, &Plot::timeChanged, [this] { ++m_timeChanges; });
    // The wheel arrives as a pointer whose fields later slots may still write. This slot is
    // connected first, so m_lastHandled holds the plot's own answer before a test's slot changes
    // it.
    QObject::connect(&m_plot, &Plot::wheelTurned, [this](PlotWheel* wheel) {
      ++m_wheels;
      m_lastDelta = wheel->delta;
      m_lastHandled = wheel->handled;
    });
  }
  // Coordinates count from the top left corner of the plot area, so negative ones lie in the
  // margins. A drag passes the button held down; the default is a plain hover.
  void moveTo(int x, int y, Qt::KeyboardModifiers m = Qt::NoModifier,
              Qt::MouseButton held = Qt::NoButton) {
    sendMouse(m_plot, QEvent::MouseMove, held, x, y, m);
  }
  Plot m_plot;
  int m_posChanges = 0, m_timeChanges = 0, m_wheels = 0, m_lastDelta = 0;
  bool m_lastHandled = false;
};

TEST_F(NavigationTest, WheelInAndOutReturnsToTheSameScales) {
  moveTo(100, 50);
  const double time = m_plot.pointerTime, value = m_plot.pointerValue;
  ASSERT_TRUE(sendWheel(m_plot, 100, 50, 120));
  EXPECT_EQ(m_plot.timeAxis().scale(), 24);
  EXPECT_EQ(m_plot.valueAxis().scale(), 6);
  sendWheel(m_plot, 100, 50, 120);
  sendWheel(m_plot, 100, 50, -120);
  sendWheel(m_plot, 100, 50, -120);
  EXPECT_EQ(m_plot.timeAxis().scale(), 16);
  EXPECT_EQ(m_plot.valueAxis().scale(), 4);
  EXPECT_NEAR(m_plot.timeAxis().valueToX(time), 100, 1);
  EXPECT_NEAR(m_plot.valueAxis().valueToY(value), 50, 1);
  EXPECT_EQ(m_posChanges, 4);
  EXPECT_EQ(m_wheels, 4);
  EXPECT_TRUE(m_lastHandled);
}

TEST_F(NavigationTest, FineWheelEventsAddUpToWholeSteps) {
  moveTo(100, 50);
  // A high-resolution wheel or a touchpad: eight eighths of a notch make one
  // step, as far as a classic wheel's notch.
  for (int i = 0; i < 7; ++i)
    EXPECT_TRUE(sendWheel(m_plot, 100, 50, 15));
  // Seven events of 15 add up to 105, short of the 120 of one notch, so nothing zooms although
  // they were reported as handled. The eighth makes 120 and takes the step.
  EXPECT_EQ(m_plot.timeAxis().scale(), 16);
  EXPECT_EQ(m_posChanges, 0);
  sendWheel(m_plot, 100, 50, 15);
  EXPECT_EQ(m_plot.timeAxis().scale(), 24);
  EXPECT_EQ(m_plot.valueAxis().scale(), 6);
  EXPECT_EQ(m_posChanges, 1);
  // A turn back answers at once, the rest of the other way dropped.
  sendWheel(m_plot, 100, 50, 60);
  // The waiting 60 is discarded when the sign changes. Added up, 60 - 120 = -60 would give no
  // step; instead the full -120 counts and 24 goes back to 16.
  sendWheel(m_plot, 100, 50, -120);
  EXPECT_EQ(m_plot.timeAxis().scale(), 16);
  // wheelTurned is raised for each event, whole step or not: 7 + 1 + 2 = 10.
  EXPECT_EQ(m_wheels, 10);
}

TEST_F(NavigationTest, AWheelEventOfTwoNotchesZoomsTwoSteps) {
  moveTo(100, 50);
  const double time = m_plot.pointerTime;
  sendWheel(m_plot, 100, 50, 240);
  const double twoSteps = m_plot.timeAxis().scale();
  EXPECT_GT(twoSteps, 24);
  EXPECT_NEAR(m_plot.timeAxis().valueToX(time), 100, 1);
  sendWheel(m_plot, 100, 50, -120);
  EXPECT_EQ(m_plot.timeAxis().scale(), 24);
}

TEST_F(NavigationTest, ZoomRightAfterAPanKeepsThePointNowUnderThePointer) {
  sendMouse(m_plot, QEvent::MouseButtonPress, Qt::RightButton, 100, 50);
  moveTo(140, 70, Qt::NoModifier, Qt::RightButton);
  sendMouse(m_plot, QEvent::MouseButtonRelease, Qt::RightButton, 140, 70);
  // Taken from the axes after the pan and not from before it: the content has moved by 40 and 20
  // pixels, and the zoom has to hold the point that lies under (140, 70) now.
  const double time = m_plot.timeAxis().xToValue(140);
  const double value = m_plot.valueAxis().yToValue(70);
  sendWheel(m_plot, 140, 70, 120);
  ASSERT_EQ(m_plot.timeAxis().scale(), 24);
  EXPECT_NEAR(m_plot.timeAxis().valueToX(time), 140, 1);
  EXPECT_NEAR(m_plot.valueAxis().valueToY(value), 70, 1);
}

TEST_F(NavigationTest, ZoomKeepsThePointerDataPointAndWholePixels) {
  moveTo(100, 50);
  const double time = m_plot.pointerTime;
  sendWheel(m_plot, 100, 50, 120);
  EXPECT_NEAR(m_plot.timeAxis().valueToX(time), 100, 1);
  // Position times scale is the view's offset in pixels. Keeping it whole can shift the point
  // under the pointer a little, which the tolerance of one pixel allows for.
  const double aligned = m_plot.timeAxis().pos() * m_plot.timeAxis().scale();
  EXPECT_EQ(aligned, std::round(aligned));
}

TEST_F(NavigationTest, WheelOverTheMarginsChangesNothingButReachesTheOwner) {
  // One point lies left of the area, one above it and one on column plotWidth, the first beyond
  // the right edge, since the area's columns run from 0 to plotWidth - 1.
  for (const QPoint p : {QPoint(-5, 50), QPoint(100, -3), QPoint(m_plot.plotWidth, 10)}) {
    EXPECT_FALSE(sendWheel(m_plot, p.x(), p.y(), 120));
    EXPECT_FALSE(m_lastHandled);
  }
  EXPECT_EQ(m_plot.timeAxis().scale(), 16);
  EXPECT_EQ(m_plot.valueAxis().scale(), 4);
  EXPECT_EQ(m_posChanges, 0);
  EXPECT_EQ(m_wheels, 3);
}

// The owner's answer is what the wheel event reports: it may take a turn
// over the margins and leave one inside the area to the parent.
TEST_F(NavigationTest, TheOwnerDecidesWhetherTheWheelWasHandled) {
  bool answer = true;
  // Direct connections run in the order they were made, so this slot comes after the fixture's and
  // has the last word on handled.
  QObject::connect(&m_plot, &Plot::wheelTurned,
                   [&answer](PlotWheel* wheel) { wheel->handled = answer; });
  EXPECT_TRUE(sendWheel(m_plot, -5, 50, 120));
  EXPECT_EQ(m_plot.timeAxis().scale(), 16);
  answer = false;
  EXPECT_FALSE(sendWheel(m_plot, 100, 50, 120));
  EXPECT_EQ(m_plot.timeAxis().scale(), 24); // the zoom happened all the same
  EXPECT_EQ(m_wheels, 2);
}

TEST_F(NavigationTest, ShiftAndCtrlRestrictTheZoom) {
  moveTo(100, 50);
  sendWheel(m_plot, 100, 50, 120, Qt::ShiftModifier); // values only
  EXPECT_EQ(m_plot.timeAxis().scale(), 16);
  EXPECT_EQ(m_plot.valueAxis().scale(), 6);
  // A zoom of the values alone raises no posChanged, while the time zoom below does.
  EXPECT_EQ(m_posChanges, 0);
  sendWheel(m_plot, 100, 50, 120, Qt::ControlModifier); // time only
  EXPECT_EQ(m_plot.timeAxis().scale(), 24);
  EXPECT_EQ(m_plot.valueAxis().scale(), 6);
  EXPECT_EQ(m_posChanges, 1);
  // Set to something other than the event's x of 100, so that the reset can be seen. With both
  // keys held neither axis zooms, yet the event counts as handled.
  m_plot.dragStartX = 0;
  EXPECT_TRUE(sendWheel(m_plot, 100, 50, 120, Qt::ShiftModifier | Qt::ControlModifier));
  EXPECT_EQ(m_plot.timeAxis().scale(), 24);
  EXPECT_EQ(m_plot.valueAxis().scale(), 6);
  EXPECT_EQ(m_posChanges, 1);
  EXPECT_EQ(m_plot.dragStartX, 100); // the pan start is reset all the same
}

TEST_F(NavigationTest, InvertedWheelZoomsOutAwayFromTheUser) {
  m_plot.invertWheel = true;
  moveTo(100, 50);
  sendWheel(m_plot, 100, 50, 120);
  EXPECT_EQ(m_plot.timeAxis().scale(), 12);
  // The slot sees the delta after the inversion: +120 from the wheel arrives as -120, one step
  // from 16 down to 12.
  EXPECT_EQ(m_lastDelta, -120);
}

TEST_F(NavigationTest, ZoomTableEndsKeepTheScaleAndStillReport) {
  m_plot.timeAxis().setScale(384);
  m_plot.valueAxis().setScale(384);
  moveTo(100, 50);
  sendWheel(m_plot, 100, 50, 120);
  EXPECT_EQ(m_plot.timeAxis().scale(), 384);
  // The scale had no further step to take and setScale raised nothing, so the one posChanged
  // counted comes from the wheel event.
  EXPECT_EQ(m_posChanges, 1);
}

TEST_F(NavigationTest, WheelBeforeAnyMoveZoomsAboutTheOrigin) {
  m_plot.timeAxis().setPos(-10);
  // No move has set the pointer's time yet, so the zoom holds time 0 and not the point at x = 100.
  // From position -10 time 0 lies at column 10 * 16 = 160, and it is still there at 24 px/s.
  sendWheel(m_plot, 100, 50, 120);
  EXPECT_EQ(m_plot.timeAxis().valueToX(0), 160);
}

TEST_F(NavigationTest, RightButtonPansWithTheContent) {
  sendMouse(m_plot, QEvent::MouseButtonPress, Qt::RightButton, 100, 50);
  EXPECT_TRUE(m_plot.isMouseDrag());
  moveTo(132, 30, Qt::NoModifier, Qt::RightButton);
  // The pixels moved are divided by the scale: 32 to the right take 32 / 16 = 2 s off the position
  // and 20 upward take 20 / 4 = 5 units off, so the content goes with the pointer.
  EXPECT_DOUBLE_EQ(m_plot.timeAxis().pos(), 2 - 32.0 / 16);
  EXPECT_DOUBLE_EQ(m_plot.valueAxis().pos(), -10 - 20.0 / 4);
  EXPECT_EQ(m_posChanges, 1);
  moveTo(100, 70, Qt::NoModifier, Qt::RightButton); // back to the start column
  EXPECT_DOUBLE_EQ(m_plot.timeAxis().pos(), 2);
  EXPECT_DOUBLE_EQ(m_plot.valueAxis().pos(), -10 + 20.0 / 4);
  // The time position went back from 0 to 2, yet no posChanged came: a move that ends on the
  // column where the drag began is not reported.
  EXPECT_EQ(m_posChanges, 1);
  sendMouse(m_plot, QEvent::MouseButtonRelease, Qt::RightButton, 100, 70);
  EXPECT_FALSE(m_plot.isMouseDrag());
  moveTo(150, 20);
  EXPECT_DOUBLE_EQ(m_plot.timeAxis().pos(), 2);
  EXPECT_EQ(m_posChanges, 1);
}

TEST_F(NavigationTest, CtrlPanMovesTimeOnly) {
  sendMouse(m_plot, QEvent::MouseButtonPress, Qt::RightButton, 100, 50);
  moveTo(80, 10, Qt::ControlModifier, Qt::RightButton);
  // 20 px to the left add 20 / 16 = 1.25 s; the 40 px upward are dropped because of Ctrl.
  EXPECT_DOUBLE_EQ(m_plot.timeAxis().pos(), 2 + 20.0 / 16);
  EXPECT_DOUBLE_EQ(m_plot.valueAxis().pos(), -10);
  EXPECT_EQ(m_posChanges, 1);
}

TEST_F(NavigationTest, PressInTheBandAboveMovesTheCursorUpToTheRightEdge) {
  m_plot.setCursorTime(-100);
  // The band reaches one column further than the area: a press at plotWidth takes the cursor, one
  // at plotWidth + 1 does not and starts no drag.
  sendMouse(m_plot, QEvent::MouseButtonPress, Qt::LeftButton, m_plot.plotWidth + 1, -2);
  EXPECT_EQ(m_plot.cursorTime(), -100);
  EXPECT_FALSE(m_plot.cursorDrag);
  sendMouse(m_plot, QEvent::MouseButtonRelease, Qt::LeftButton, m_plot.plotWidth + 1, -2);
  sendMouse(m_plot, QEvent::MouseButtonPress, Qt::LeftButton, m_plot.plotWidth, -2);
  EXPECT_DOUBLE_EQ(m_plot.cursorTime(), m_plot.timeAxis().xToValue(m_plot.plotWidth));
  EXPECT_EQ(m_timeChanges, 1);
  // The flag has to be down again after the press. Left up, later calls of setCursorTime by the
  // program would emit timeChanged as well.
  EXPECT_FALSE(m_plot.userTimeChange);
  // The cursor follows the pointer until the release, also outside the area.
  moveTo(-30, 40, Qt::NoModifier, Qt::LeftButton);
  EXPECT_DOUBLE_EQ(m_plot.cursorTime(), m_plot.timeAxis().xToValue(-30));
  EXPECT_EQ(m_timeChanges, 2);
  sendMouse(m_plot, QEvent::MouseButtonRelease, Qt::LeftButton, -30, 40);
  moveTo(50, 40);
  EXPECT_DOUBLE_EQ(m_plot.cursorTime(), m_plot.timeAxis().xToValue(-30));
  EXPECT_EQ(m_timeChanges, 2);
}

TEST_F(NavigationTest, PressInsideTheAreaLeavesTheCursor) {
  m_plot.setCursorTime(5);
  // Row 0 is the first one inside the area, so this is the closest press below the band.
  sendMouse(m_plot, QEvent::MouseButtonPress, Qt::LeftButton, 40, 0);
  EXPECT_EQ(m_plot.cursorTime(), 5);
  EXPECT_EQ(m_timeChanges, 0);
}

TEST_F(NavigationTest, EnsureVisibleScrollsToTheEdges) {
  // The point ends on the last column or row inside the area, W - 1 and
  // H - 1 at the right and the bottom, 0 at the left and the top.
  const int w = m_plot.plotWidth, h = m_plot.plotHeight;
  m_plot.ensureVisible(0, true, 1000, 0);
  EXPECT_EQ(m_plot.timeAxis().valueToX(1000), w - 1);
  m_plot.ensureVisible(0, true, -1000, 0);
  EXPECT_EQ(m_plot.timeAxis().valueToX(-1000), 0);
  // The time stays at -1000, which is in view already, so these two calls have just the value axis
  // to move. Values grow upward: -500 ends on the bottom row, 500 on the top one.
  m_plot.ensureVisible(0, true, -1000, -500);
  EXPECT_EQ(m_plot.valueAxis().valueToY(-500), h - 1);
  m_plot.ensureVisible(0, true, -1000, 500);
  EXPECT_EQ(m_plot.valueAxis().valueToY(500), 0);
  // With a margin the point ends that far inside: Margin pixels lie between
  // it and the edge on every side.
  m_plot.ensureVisible(10, true, 2000, 500);
  EXPECT_EQ(m_plot.timeAxis().valueToX(2000), w - 1 - 10);
  EXPECT_EQ(m_plot.valueAxis().valueToY(500), 10);
  m_plot.ensureVisible(10, true, -2000, -500);
  EXPECT_EQ(m_plot.timeAxis().valueToX(-2000), 10);
  EXPECT_EQ(m_plot.valueAxis().valueToY(-500), h - 1 - 10);
  // ensureVisible scrolls without raising posChanged, unlike scrollToNode.
  EXPECT_EQ(m_posChanges, 0);
}

TEST_F(NavigationTest, EnsureVisibleLeavesAPointInsideAlone) {
  const double timePos = m_plot.timeAxis().pos(), valuePos = m_plot.valueAxis().pos();
  m_plot.ensureVisible(10, true, m_plot.timeAxis().xToValue(100), m_plot.valueAxis().yToValue(50));
  EXPECT_EQ(m_plot.timeAxis().pos(), timePos);
  EXPECT_EQ(m_plot.valueAxis().pos(), valuePos);
}

TEST_F(NavigationTest, ScrollToNodeReportsOnlyForValidNodes) {
  Curve curve;
  CurveNode n;
  n.x = 3;
  n.y = 0;
  n.xOut = 100;
  curve.addNode(n);
  // Index 5 is past the end, -2 is before the start and the third call has no curve; none of them
  // may report or fail.
  m_plot.scrollToNode(&curve, 0, 5, 0, true);
  m_plot.scrollToNode(&curve, 0, -2, 0, true);
  m_plot.scrollToNode(nullptr, 0, 0, 0, true);
  EXPECT_EQ(m_posChanges, 0);
  const double timePos = m_plot.timeAxis().pos();
  m_plot.scrollToNode(&curve, 0, 0, 0, true); // visible already: no move
  EXPECT_EQ(m_plot.timeAxis().pos(), timePos);
  EXPECT_EQ(m_posChanges, 1);
  // The handle ends at time 3 + 100 = 103, out of view, so the view scrolls until that time is on
  // the last column.
  m_plot.scrollToNode(&curve, 0, 0, +1, false); // the far outgoing handle end
  EXPECT_EQ(m_plot.timeAxis().valueToX(103), m_plot.plotWidth - 1);
  EXPECT_EQ(m_posChanges, 2);
}

TEST_F(NavigationTest, InputGoesToNavigationThenEditingThenTheOwner) {
  std::vector<std::string> log;
  m_plot.setEditor(std::make_unique<RecordingEditor>(m_plot, log));
  QObject::connect(&m_plot, &Plot::mousePressed,
                   [&log](Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
                     log.push_back("owner down " + std::to_string(x) + "," + std::to_string(y));
                   });
  QObject::connect(&m_plot, &Plot::mouseMoved, [&log] { log.push_back("owner move"); });
  QObject::connect(&m_plot, &Plot::mouseReleased, [&log] { log.push_back("owner up"); });
  QObject::connect(&m_plot, &Plot::doubleClicked, [&log] { log.push_back("owner dblclick"); });
  QObject::connect(&m_plot, &Plot::keyPressed,
                   [&log](int key) { log.push_back("owner key " + std::to_string(key)); });
  sendMouse(m_plot, QEvent::MouseButtonPress, Qt::RightButton, 10, 20);
  moveTo(12, 20, Qt::NoModifier, Qt::RightButton);
  sendMouse(m_plot, QEvent::MouseButtonRelease, Qt::RightButton, 12, 20);
  // One double click event gives two rounds in the log: the double click itself, then a press at
  // the same point, each going to the editing before the owner. That press has no " dragging"
  // because the left button starts no pan here.
  sendMouse(m_plot, QEvent::MouseButtonDblClick, Qt::LeftButton, 5, 6);
  // The platform's codes of the key reach the editing with the Qt key.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_S, Qt::NoModifier, 39, 83, 0);
  QApplication::sendEvent(&m_plot, &press);
  const std::vector<std::string> expected = {"edit down 10,20 dragging",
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
  EXPECT_EQ(log, expected);
  EXPECT_TRUE(m_plot.hasFocus()); // a press takes the focus
}

TEST_F(NavigationTest, PointerStateFollowsMovesInsideTheArea) {
  moveTo(100, 50);
  EXPECT_DOUBLE_EQ(m_plot.pointerTime, m_plot.timeAxis().xToValue(100));
  EXPECT_DOUBLE_EQ(m_plot.pointerValue, m_plot.valueAxis().yToValue(50));
  moveTo(-5, 50);
  // x = -5 is in the left margin, so the pointer state keeps the last point inside the area.
  EXPECT_DOUBLE_EQ(m_plot.pointerTime, m_plot.timeAxis().xToValue(100));
}

TEST(PlotArrowTest, ArrowsReachThePlotOnlyAfterItWasEntered) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* edit = new QLineEdit;
  auto* plot = new Plot;
  auto* after = new QLineEdit;
  // The layout makes the widgets children of the window, which deletes them. The second line edit
  // comes after the plot in the focus chain, and the last check relies on that.
  layout->addWidget(edit);
  layout->addWidget(plot);
  layout->addWidget(after);
  std::vector<std::string> log;
  plot->setEditor(std::make_unique<RecordingEditor>(*plot, log));
  showActive(window);
  edit->setFocus();
  EXPECT_FALSE(plot->wantArrows);
  plot->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(plot->hasFocus());
  EXPECT_TRUE(plot->wantArrows);
  QTest::keyClick(plot, Qt::Key_Right);
  EXPECT_TRUE(plot->hasFocus());
  ASSERT_EQ(log.size(), 1u);
  // Unclaimed, an arrow moves the focus on instead.
  plot->wantArrows = false;
  QTest::keyClick(plot, Qt::Key_Down);
  EXPECT_EQ(log.size(), 1u);
  EXPECT_TRUE(after->hasFocus());
}

TEST(PlotArrowTest, ArrowsBeatShortcutsWhileClaimed) {
  Plot plot;
  showActive(plot);
  plot.setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(plot.hasFocus());
  ASSERT_TRUE(plot.wantArrows);
  QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Left, Qt::NoModifier);
  // Key events are created accepted, so ignoring it first makes the final state the plot's own
  // answer. An accepted ShortcutOverride tells Qt to deliver the key as a key press instead of
  // running a shortcut.
  override.ignore();
  QApplication::sendEvent(&plot, &override);
  EXPECT_TRUE(override.isAccepted());
  plot.wantArrows = false;
  QKeyEvent again(QEvent::ShortcutOverride, Qt::Key_Left, Qt::NoModifier);
  again.ignore();
  QApplication::sendEvent(&plot, &again);
  EXPECT_FALSE(again.isAccepted());
}

TEST(PlotTimerTest, NudgeTimerClosesTheUndoStepAndStops) {
  // Locals are destroyed in reverse order, so the plot and the editor it owns go before the curve
  // and the undo manager, even if a failed ASSERT leaves the test while plot.curve is still set.
  UndoManager undo;
  Curve curve;
  Plot plot;
  auto editor = std::make_unique<CurveEdit>(plot);
  // Taken before the move below: the plot owns the editor from then on, but the object stays where
  // it is and the reference remains valid.
  CurveEdit& edit = *editor;
  plot.setEditor(std::move(editor));
  EXPECT_EQ(edit.nudgeTimer().interval(), 500);
  EXPECT_FALSE(plot.editStepPending());
  int closed = 0;
  undo.onChange = [&closed](UndoManager&, int direction) { closed += direction; };
  // Attached before addNode, so that the new node is recorded and the timeout has a step to close.
  curve.undoManager = &undo;
  plot.curve = &curve;
  curve.addNode(CurveNode());
  edit.nudgeTimer().start();
  EXPECT_TRUE(plot.editStepPending());
  QSignalSpy spy(&edit.nudgeTimer(), &QTimer::timeout);
  // Runs the event loop until the timeout, for at most five seconds, ten times the interval of 500
  // ms.
  ASSERT_TRUE(spy.wait(5000));
  EXPECT_FALSE(edit.nudgeTimer().isActive());
  EXPECT_EQ(closed, 1);
  plot.curve = nullptr; // unbound: the timer only stops
  edit.nudgeTimer().start();
  ASSERT_TRUE(spy.wait(5000));
  EXPECT_FALSE(edit.nudgeTimer().isActive());
}

} // namespace

} // namespace quellora
