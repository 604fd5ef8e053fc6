#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "plot/dpAxis.h"

namespace quellora {

namespace {

// Counts what the axis asks of its plot; labels measure a fixed width.
class TFakeHost : public TdAxisHost {
public:
  int Repaints = 0;
  int Invalidates = 0;
  int Measures = 0;
  int LabelWidth = 40;
  void AxisRepaint() override { ++Repaints; }
  void AxisInvalidate() override { ++Invalidates; }
  int AxisTextWidth(const std::string&) override {
    ++Measures;
    return LabelWidth;
  }
};

class AxisTest : public ::testing::Test {
protected:
  TFakeHost Host;
  TdAxis Time{&Host, TdAxisKind::ak_Time};
  TdAxis Value{&Host, TdAxisKind::ak_Value};
};

TEST_F(AxisTest, StartsWithDefaultsAndTheZoomSeries) {
  EXPECT_EQ(Time.Pos(), 0);
  EXPECT_EQ(Time.Max(), 100);
  EXPECT_EQ(Time.Scale(), 1);
  EXPECT_EQ(Time.Size(), 100);
  EXPECT_EQ(Time.Grade(), 1);
  EXPECT_FALSE(Time.FixMax);
  EXPECT_TRUE(Time.Changed());
  EXPECT_FALSE(Time.Locked());
  EXPECT_EQ(Time.TickCount(), 0);
  const double Expected[32] = {
      384,      256,      192,      128,      96,       64,        48,        32,
      24,       16,       12,       8,        6,        4,         3,         2,
      1,        1.0 / 2,  1.0 / 3,  1.0 / 4,  1.0 / 6,  1.0 / 8,   1.0 / 12,  1.0 / 16,
      1.0 / 24, 1.0 / 32, 1.0 / 48, 1.0 / 64, 1.0 / 96, 1.0 / 128, 1.0 / 192, 1.0 / 256};
  for (int i = 0; i < 32; ++i)
    EXPECT_DOUBLE_EQ(Value.ScaleSteps()[i], Expected[i]) << i;
}

TEST_F(AxisTest, PosKeepsScaleAndRepaintsOnlyOnChange) {
  Time.SetPos(10);
  EXPECT_EQ(Time.Max(), 110);
  EXPECT_EQ(Host.Repaints, 1);
  Time.UpdateTicks(0, 100);
  Time.SetPos(10);
  EXPECT_EQ(Host.Repaints, 1);
  EXPECT_FALSE(Time.Changed());
}

TEST_F(AxisTest, ScaleReplacesZeroAndAcceptsNegative) {
  Time.SetScale(4);
  EXPECT_EQ(Time.Max(), 25);
  Time.SetScale(0);
  EXPECT_EQ(Time.Scale(), 1);
  Time.SetScale(-2);
  EXPECT_EQ(Time.Scale(), -2);
  EXPECT_EQ(Time.Max(), -50);
  EXPECT_EQ(Host.Repaints, 3);
}

TEST_F(AxisTest, MinAndMaxRecomputeScale) {
  Time.SetMax(50);
  EXPECT_EQ(Time.Scale(), 2);
  Time.SetMin(25);
  EXPECT_EQ(Time.Pos(), 25);
  EXPECT_EQ(Time.Scale(), 4);
  Time.SetMax(25); // an empty range falls back to scale 1
  EXPECT_EQ(Time.Scale(), 1);
  EXPECT_EQ(Host.Repaints, 3);
}

TEST_F(AxisTest, SizeNeverRepaintsAndFollowsFixMax) {
  Time.SetSize(200);
  EXPECT_EQ(Time.Max(), 200);
  EXPECT_EQ(Time.Scale(), 1);
  Time.FixMax = true;
  Time.SetSize(400);
  EXPECT_EQ(Time.Max(), 200);
  EXPECT_EQ(Time.Scale(), 2);
  Time.SetSize(0); // no scale 0
  EXPECT_EQ(Time.Scale(), 2);
  EXPECT_EQ(Time.Max(), 0);
  Time.SetSize(100); // an empty range gives no scale either
  EXPECT_EQ(Time.Scale(), 2);
  EXPECT_EQ(Time.Max(), 50);
  EXPECT_EQ(Host.Repaints, 0);
}

TEST_F(AxisTest, UpdateBracketDefersTheRepaint) {
  Time.BeginUpdate();
  Time.SetPos(5);
  Time.SetScale(2);
  EXPECT_EQ(Host.Repaints, 0);
  Time.EndUpdate(true);
  EXPECT_EQ(Host.Invalidates, 1);
  EXPECT_FALSE(Time.Locked());
  Time.EndUpdate(true); // not locked: nothing
  EXPECT_EQ(Host.Invalidates, 1);
  Time.BeginUpdate();
  Time.EndUpdate(false);
  EXPECT_EQ(Host.Invalidates, 1);
}

TEST_F(AxisTest, ValueToXRoundsHalvesUpAndClamps) {
  const struct {
    double V;
    int X;
  } Cases[] = {{2.5, 3},       {3.5, 4},         {-0.5, 0},      {2.4, 2},
               {40000, 32768}, {-40000, -32768}, {32768, 32768}, {NAN, -32768}};
  for (const auto& C : Cases)
    EXPECT_EQ(Time.ValueToX(C.V), C.X) << C.V;
  Time.SetPos(10);
  Time.SetScale(4);
  EXPECT_EQ(Time.ValueToX(12.5), 10);
  EXPECT_DOUBLE_EQ(Time.XToValue(10), 12.5);
}

TEST_F(AxisTest, ValueToYCountsRowsFromTheBottom) {
  const struct {
    double V;
    int Y;
  } Cases[] = {{0, 99}, {2.5, 97}, {99, 0}, {100, -1}, {40000, -32768}, {-40000, 32768}};
  for (const auto& C : Cases)
    EXPECT_EQ(Value.ValueToY(C.V), C.Y) << C.V;
  EXPECT_DOUBLE_EQ(Value.YToValue(99), 0);
  EXPECT_DOUBLE_EQ(Value.YToValue(0), 99);
}

TEST_F(AxisTest, StepScaleWalksTheSeriesFromTheNearestEntry) {
  const struct {
    double Scale;
    int N;
    double Result;
  } Cases[] = {{1, 1, 0.5},   {1, -1, 2},        {384, -5, 384},
               {0.7, 0, 0.5}, {0.7, 1, 1.0 / 3}, {1.0 / 256, 3, 1.0 / 256},
               {2.5, 0, 3},   {10, 0, 12}};
  for (const auto& C : Cases) {
    Time.SetScale(C.Scale);
    EXPECT_DOUBLE_EQ(Time.StepScale(C.N), C.Result) << C.Scale << " " << C.N;
  }
  EXPECT_EQ(Time.Scale(), 10); // StepScale changes nothing
}

TEST_F(AxisTest, SnapPosAlignsToWholePixels) {
  Time.SetScale(4);
  Time.SetPos(0.3);
  Time.SnapPos();
  EXPECT_DOUBLE_EQ(Time.Pos(), 0.25);
}

TEST_F(AxisTest, TimeAxisAtOnePixelPerSecondChoosesMinutes) {
  // Labels 40 pixels wide give a spacing of 48 pixels.
  Time.UpdateTicks(0, 100);
  EXPECT_EQ(Time.Grade(), 11);
  EXPECT_EQ(TdAxis::Step(TdAxisKind::ak_Time, Time.Grade()), 60);
  EXPECT_EQ(TdAxis::Step(TdAxisKind::ak_Time, Time.MinorIndex()), 30);
  EXPECT_EQ(TdAxis::Step(TdAxisKind::ak_Time, Time.MajorIndex()), 600);
  EXPECT_EQ(Host.Measures, 3);
  EXPECT_FALSE(Time.Changed());
}

TEST_F(AxisTest, ValueAxisAtFourPixelsPerUnitChoosesTens) {
  Value.SetScale(4);
  Value.UpdateTicks(100, 0);
  EXPECT_EQ(Value.Grade(), 11);
  EXPECT_EQ(TdAxis::Step(TdAxisKind::ak_Value, Value.Grade()), 10);
  EXPECT_EQ(TdAxis::Step(TdAxisKind::ak_Value, Value.MinorIndex()), 2);
  EXPECT_EQ(TdAxis::Step(TdAxisKind::ak_Value, Value.MajorIndex()), 100);
  EXPECT_EQ(Host.Measures, 0); // the value axis has a fixed spacing
}

TEST_F(AxisTest, NarrowLabelsChooseAFinerGrade) {
  Host.LabelWidth = 10; // spacing 16 pixels: the first step above 17 s
  Time.UpdateTicks(0, 100);
  EXPECT_EQ(Time.Grade(), 10);
}

TEST_F(AxisTest, TickTableStartsTwoStepsEarlyAndOverrunsTwice) {
  Time.UpdateTicks(0, 100);
  // Minor step 30 s from -60 s; the end is 100 s, so 120 and 150 overrun.
  const double Values[] = {-60, -30, 0, 30, 60, 90, 120, 150};
  const TdTickKind Kinds[] = {
      TdTickKind::tk_Labelled, TdTickKind::tk_Minor, TdTickKind::tk_Major,    TdTickKind::tk_Minor,
      TdTickKind::tk_Labelled, TdTickKind::tk_Minor, TdTickKind::tk_Labelled, TdTickKind::tk_Minor};
  ASSERT_EQ(Time.TickCount(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(Time.TickPixel(i), static_cast<int>(Values[i])) << i;
    EXPECT_EQ(Time.TickKind(i), Kinds[i]) << i;
    if (Kinds[i] == TdTickKind::tk_Minor)
      EXPECT_TRUE(std::isnan(Time.TickValue(i))) << i;
    else
      EXPECT_EQ(Time.TickValue(i), Values[i]) << i;
  }
}

TEST_F(AxisTest, ValueTicksRunUpFromTheBottom) {
  Value.SetScale(4); // 25 units over 100 rows; minor step 2
  Value.UpdateTicks(100, 0);
  ASSERT_GT(Value.TickCount(), 2);
  EXPECT_EQ(Value.TickPixel(2), 99); // value 0 on the bottom row
  EXPECT_EQ(Value.TickKind(2), TdTickKind::tk_Major);
  int Beyond = 0;
  for (int i = 0; i < Value.TickCount(); ++i)
    if ((i - 2) * 2.0 >= 25)
      ++Beyond;
  EXPECT_EQ(Beyond, 2);
}

TEST_F(AxisTest, TickTableStopsAtItsCapacity) {
  Time.SetSize(30000);
  Time.UpdateTicks(0, 30000); // a thousand minor steps would be needed
  EXPECT_EQ(Time.TickCount(), TdAxis::MaxTicks);
}

TEST_F(AxisTest, TickTableIsCachedUntilSomethingChanges) {
  Time.UpdateTicks(0, 100);
  Time.UpdateTicks(0, 100);
  EXPECT_EQ(Host.Measures, 3);
  Time.UpdateTicks(0, 50);
  EXPECT_EQ(Host.Measures, 6);
  Time.SetPos(1);
  Time.UpdateTicks(0, 50);
  EXPECT_EQ(Host.Measures, 9);
}

TEST(FormatTimeTest, WritesDaysHoursMinutesAndTenths) {
  const struct {
    double Seconds;
    const char* Text;
  } Cases[] = {{0, "0"},        {90, "1m30s"},        {3725.5, "1h2m5.5s"}, {60, "1m"},
               {86400, "1d"},   {-90, "-1m30s"},      {0.04, "0"},          {0.05, "0"},
               {0.25, "0.2s"},  {1.5, "1.5s"},        {90061, "1d1h1m1s"},  {3600, "1h"},
               {-0.3, "-0.3s"}, {172800.1, "2d0.1s"}, {59.96, "1m"}};
  for (const auto& C : Cases)
    EXPECT_EQ(formatTime(C.Seconds), C.Text) << C.Seconds;
}

TEST(FormatTimeTest, SurvivesValuesNoTimeReaches) {
  EXPECT_EQ(formatTime(NAN), "0");
  EXPECT_EQ(formatTime(1e300).substr(0, 1), "1");
}

} // namespace

} // namespace quellora
