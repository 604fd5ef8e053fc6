// The time range of a plot: a Shift-drag in the band above the area reports
// it to the owner, and a shaded range is painted across the area under the
// curves.

#include <gtest/gtest.h>

#include <vector>

#include "PlotFixture.h"
#include "plot/dpPlot.h"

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
    Plot.resize(400, 200);
    ShowActive(Plot);
    Plot.TimeAxis().SetScale(16);
    Plot.TimeAxis().SetPos(2);
    Plot.Paint();
    Plot.OnTimeChange = [this](TdPlot*) { ++TimeChanges; };
    Plot.OnRangeDrag = [this](TdPlot*, double From, double To, bool Done) {
      Drags.push_back({From, To, Done});
    };
  }
  double SnappedAt(int X) const { return Plot.SnapTime(Plot.TimeAxis().XToValue(X)); }

  TdPlot Plot;
  std::vector<TDrag> Drags;
  int TimeChanges = 0;
};

} // namespace

TEST_F(RangeTest, ShiftDragInTheBandReportsTheSnappedRangeAndLeavesTheCursor) {
  Plot.SetCursorTime(3);
  SendMouse(Plot, QEvent::MouseButtonPress, Qt::LeftButton, 100, -2, Qt::ShiftModifier);
  SendMouse(Plot, QEvent::MouseMove, Qt::LeftButton, 60, 30, Qt::ShiftModifier);
  // Beyond the area's edge the range stops at the edge.
  SendMouse(Plot, QEvent::MouseMove, Qt::LeftButton, Plot.PlotWidth + 50, -2);
  SendMouse(Plot, QEvent::MouseButtonRelease, Qt::LeftButton, 200, -2);
  ASSERT_EQ(Drags.size(), 3u);
  for (const TDrag& D : Drags)
    EXPECT_EQ(D.From, SnappedAt(100));
  EXPECT_EQ(Drags[0].To, SnappedAt(60));
  EXPECT_FALSE(Drags[0].Done);
  EXPECT_EQ(Drags[1].To, SnappedAt(Plot.PlotWidth));
  EXPECT_EQ(Drags[2].To, SnappedAt(200));
  EXPECT_TRUE(Drags[2].Done);
  EXPECT_EQ(Plot.CursorTime(), 3);
  EXPECT_EQ(TimeChanges, 0);
}

// Inside the area Shift keeps its meaning for the editing; without an owner
// for ranges a Shift press in the band moves the cursor as any press there.
TEST_F(RangeTest, ShiftPressElsewhereOrWithoutAnOwnerIsNoRangeDrag) {
  SendMouse(Plot, QEvent::MouseButtonPress, Qt::LeftButton, 100, 40, Qt::ShiftModifier);
  SendMouse(Plot, QEvent::MouseButtonRelease, Qt::LeftButton, 120, 40, Qt::ShiftModifier);
  EXPECT_TRUE(Drags.empty());

  Plot.OnRangeDrag = nullptr;
  SendMouse(Plot, QEvent::MouseButtonPress, Qt::LeftButton, 100, -2, Qt::ShiftModifier);
  SendMouse(Plot, QEvent::MouseButtonRelease, Qt::LeftButton, 100, -2, Qt::ShiftModifier);
  EXPECT_DOUBLE_EQ(Plot.CursorTime(), Plot.TimeAxis().XToValue(100));
  EXPECT_EQ(TimeChanges, 1);
}

TEST_F(RangeTest, AShadedRangeTintsItsColumnsOnlyAndGoesWithoutATrace) {
  const QImage Before = Plot.Bitmap().Canvas().copy();
  const int Row = Plot.PlotHeight / 2;
  // 4 s to 8 s: columns 32 to 96.
  Plot.SetShadedRange(4.0, 8.0);
  EXPECT_TRUE(Plot.HasShadedRange());
  Plot.Paint();
  for (const int X : {40, 70, 90})
    EXPECT_NE(AreaPixel(Plot, X, Row),
              QColor(Before.pixel(Plot.PlotRect.Left + X, Plot.PlotRect.Top + Row)))
        << X;
  for (const int X : {10, 20, 110, 300})
    EXPECT_EQ(AreaPixel(Plot, X, Row),
              QColor(Before.pixel(Plot.PlotRect.Left + X, Plot.PlotRect.Top + Row)))
        << X;

  // Far outside the view, reversed or cleared: nothing shaded.
  for (const auto& [Start, End] : {std::pair{-1e300, -1e299}, std::pair{8.0, 4.0}}) {
    Plot.SetShadedRange(Start, End);
    Plot.Paint();
    EXPECT_EQ(Plot.Bitmap().Canvas(), Before);
  }
  Plot.SetShadedRange(-1e300, 1e300);
  Plot.Paint();
  EXPECT_NE(Plot.Bitmap().Canvas(), Before);
  Plot.ClearShadedRange();
  EXPECT_FALSE(Plot.HasShadedRange());
  Plot.Paint();
  EXPECT_EQ(Plot.Bitmap().Canvas(), Before);
}

} // namespace quellora
