// The time range of a plot: a Shift-drag in the band above the area reports
// it to the owner, and a shaded range is painted across the area under the
// curves.

#include <gtest/gtest.h>

#include <vector>

#include "PlotFixture.h"
#include "plot/Plot.h"

namespace quellora {

namespace {

struct TDrag {
  double From, To;
  bool Done;
};

// A shown plot of 400 x 200 pixels at 16 px/s from 2 s on, whose range
// drags are recorded.
class RangeTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_plot.resize(400, 200);
    ShowActive(m_plot);
    m_plot.timeAxis().setScale(16);
    m_plot.timeAxis().setPos(2);
    m_plot.paint();
    m_plot.onTimeChange = [this](Plot*) { ++TimeChanges; };
    m_plot.onRangeDrag = [this](Plot*, double From, double To, bool Done) {
      Drags.push_back({From, To, Done});
    };
  }
  double SnappedAt(int X) const { return m_plot.snapTime(m_plot.timeAxis().xToValue(X)); }

  Plot m_plot;
  std::vector<TDrag> Drags;
  int TimeChanges = 0;
};

} // namespace

TEST_F(RangeTest, ShiftDragInTheBandReportsTheSnappedRangeAndLeavesTheCursor) {
  m_plot.setCursorTime(3);
  SendMouse(m_plot, QEvent::MouseButtonPress, Qt::LeftButton, 100, -2, Qt::ShiftModifier);
  SendMouse(m_plot, QEvent::MouseMove, Qt::LeftButton, 60, 30, Qt::ShiftModifier);
  // Beyond the area's edge the range stops at the edge.
  SendMouse(m_plot, QEvent::MouseMove, Qt::LeftButton, m_plot.plotWidth + 50, -2);
  SendMouse(m_plot, QEvent::MouseButtonRelease, Qt::LeftButton, 200, -2);
  ASSERT_EQ(Drags.size(), 3u);
  for (const TDrag& D : Drags)
    EXPECT_EQ(D.From, SnappedAt(100));
  EXPECT_EQ(Drags[0].To, SnappedAt(60));
  EXPECT_FALSE(Drags[0].Done);
  EXPECT_EQ(Drags[1].To, SnappedAt(m_plot.plotWidth));
  EXPECT_EQ(Drags[2].To, SnappedAt(200));
  EXPECT_TRUE(Drags[2].Done);
  EXPECT_EQ(m_plot.cursorTime(), 3);
  EXPECT_EQ(TimeChanges, 0);
}

// Inside the area Shift keeps its meaning for the editing; without an owner
// for ranges a Shift press in the band moves the cursor as any press there.
TEST_F(RangeTest, ShiftPressElsewhereOrWithoutAnOwnerIsNoRangeDrag) {
  SendMouse(m_plot, QEvent::MouseButtonPress, Qt::LeftButton, 100, 40, Qt::ShiftModifier);
  SendMouse(m_plot, QEvent::MouseButtonRelease, Qt::LeftButton, 120, 40, Qt::ShiftModifier);
  EXPECT_TRUE(Drags.empty());

  m_plot.onRangeDrag = nullptr;
  SendMouse(m_plot, QEvent::MouseButtonPress, Qt::LeftButton, 100, -2, Qt::ShiftModifier);
  SendMouse(m_plot, QEvent::MouseButtonRelease, Qt::LeftButton, 100, -2, Qt::ShiftModifier);
  EXPECT_DOUBLE_EQ(m_plot.cursorTime(), m_plot.timeAxis().xToValue(100));
  EXPECT_EQ(TimeChanges, 1);
}

TEST_F(RangeTest, AShadedRangeTintsItsColumnsOnlyAndGoesWithoutATrace) {
  const QImage Before = m_plot.bitmap().canvas().copy();
  const int Row = m_plot.plotHeight / 2;
  // 4 s to 8 s: columns 32 to 96.
  m_plot.setShadedRange(4.0, 8.0);
  EXPECT_TRUE(m_plot.hasShadedRange());
  m_plot.paint();
  for (const int X : {40, 70, 90})
    EXPECT_NE(AreaPixel(m_plot, X, Row),
              QColor(Before.pixel(m_plot.plotRect.left + X, m_plot.plotRect.top + Row)))
        << X;
  for (const int X : {10, 20, 110, 300})
    EXPECT_EQ(AreaPixel(m_plot, X, Row),
              QColor(Before.pixel(m_plot.plotRect.left + X, m_plot.plotRect.top + Row)))
        << X;

  // Far outside the view, reversed or cleared: nothing shaded.
  for (const auto& [Start, End] : {std::pair{-1e300, -1e299}, std::pair{8.0, 4.0}}) {
    m_plot.setShadedRange(Start, End);
    m_plot.paint();
    EXPECT_EQ(m_plot.bitmap().canvas(), Before);
  }
  m_plot.setShadedRange(-1e300, 1e300);
  m_plot.paint();
  EXPECT_NE(m_plot.bitmap().canvas(), Before);
  m_plot.clearShadedRange();
  EXPECT_FALSE(m_plot.hasShadedRange());
  m_plot.paint();
  EXPECT_EQ(m_plot.bitmap().canvas(), Before);
}

} // namespace quellora
