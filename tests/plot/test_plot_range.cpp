// The time range of a plot: a Shift-drag in the band above the area reports
// it to the owner, and a shaded range is painted across the area under the
// curves.

#include <gtest/gtest.h>

#include <vector>

#include "PlotFixture.h"
#include "plot/Plot.h"

namespace quellora {

namespace {

struct Drag {
  double from, to;
  bool done;
};

// A shown plot of 400 x 200 pixels at 16 px/s from 2 s on, whose range
// drags are recorded.
class RangeTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_plot.resize(400, 200);
    showActive(m_plot);
    m_plot.timeAxis().setScale(16);
    m_plot.timeAxis().setPos(2);
    m_plot.paint();
    QObject::connect(&m_plot, &Plot::timeChanged, [this] { ++m_timeChanges; });
    m_plot.wantRangeDrags = true;
    QObject::connect(&m_plot, &Plot::rangeDragged, [this](double from, double to, bool done) {
      m_drags.push_back({from, to, done});
    });
  }
  double snappedAt(int x) const { return m_plot.snapTime(m_plot.timeAxis().xToValue(x)); }

  Plot m_plot;
  std::vector<Drag> m_drags;
  int m_timeChanges = 0;
};

} // namespace

TEST_F(RangeTest, ShiftDragInTheBandReportsTheSnappedRangeAndLeavesTheCursor) {
  m_plot.setCursorTime(3);
  sendMouse(m_plot, QEvent::MouseButtonPress, Qt::LeftButton, 100, -2, Qt::ShiftModifier);
  sendMouse(m_plot, QEvent::MouseMove, Qt::LeftButton, 60, 30, Qt::ShiftModifier);
  // Beyond the area's edge the range stops at the edge.
  sendMouse(m_plot, QEvent::MouseMove, Qt::LeftButton, m_plot.plotWidth + 50, -2);
  sendMouse(m_plot, QEvent::MouseButtonRelease, Qt::LeftButton, 200, -2);
  ASSERT_EQ(m_drags.size(), 3u);
  for (const Drag& d : m_drags)
    EXPECT_EQ(d.from, snappedAt(100));
  EXPECT_EQ(m_drags[0].to, snappedAt(60));
  EXPECT_FALSE(m_drags[0].done);
  EXPECT_EQ(m_drags[1].to, snappedAt(m_plot.plotWidth));
  EXPECT_EQ(m_drags[2].to, snappedAt(200));
  EXPECT_TRUE(m_drags[2].done);
  EXPECT_EQ(m_plot.cursorTime(), 3);
  EXPECT_EQ(m_timeChanges, 0);
}

// Inside the area Shift keeps its meaning for the editing; without an owner
// for ranges a Shift press in the band moves the cursor as any press there.
TEST_F(RangeTest, ShiftPressElsewhereOrWithoutAnOwnerIsNoRangeDrag) {
  sendMouse(m_plot, QEvent::MouseButtonPress, Qt::LeftButton, 100, 40, Qt::ShiftModifier);
  sendMouse(m_plot, QEvent::MouseButtonRelease, Qt::LeftButton, 120, 40, Qt::ShiftModifier);
  EXPECT_TRUE(m_drags.empty());

  m_plot.wantRangeDrags = false;
  sendMouse(m_plot, QEvent::MouseButtonPress, Qt::LeftButton, 100, -2, Qt::ShiftModifier);
  sendMouse(m_plot, QEvent::MouseButtonRelease, Qt::LeftButton, 100, -2, Qt::ShiftModifier);
  EXPECT_DOUBLE_EQ(m_plot.cursorTime(), m_plot.timeAxis().xToValue(100));
  EXPECT_EQ(m_timeChanges, 1);
}

TEST_F(RangeTest, AShadedRangeTintsItsColumnsOnlyAndGoesWithoutATrace) {
  const QImage before = m_plot.bitmap().canvas().copy();
  const int row = m_plot.plotHeight / 2;
  // 4 s to 8 s: columns 32 to 96.
  m_plot.setShadedRange(4.0, 8.0);
  EXPECT_TRUE(m_plot.hasShadedRange());
  m_plot.paint();
  for (const int x : {40, 70, 90})
    EXPECT_NE(areaPixel(m_plot, x, row),
              QColor(before.pixel(m_plot.plotRect.left + x, m_plot.plotRect.top + row)))
        << x;
  for (const int x : {10, 20, 110, 300})
    EXPECT_EQ(areaPixel(m_plot, x, row),
              QColor(before.pixel(m_plot.plotRect.left + x, m_plot.plotRect.top + row)))
        << x;

  // Far outside the view, reversed or cleared: nothing shaded.
  for (const auto& [start, end] : {std::pair{-1e300, -1e299}, std::pair{8.0, 4.0}}) {
    m_plot.setShadedRange(start, end);
    m_plot.paint();
    EXPECT_EQ(m_plot.bitmap().canvas(), before);
  }
  m_plot.setShadedRange(-1e300, 1e300);
  m_plot.paint();
  EXPECT_NE(m_plot.bitmap().canvas(), before);
  m_plot.clearShadedRange();
  EXPECT_FALSE(m_plot.hasShadedRange());
  m_plot.paint();
  EXPECT_EQ(m_plot.bitmap().canvas(), before);
}

} // namespace quellora
