/*
 * Checks the plot axis without a window: its arithmetic between values and pixels, its tick table
 * and the moments it asks its plot to draw. The axis ties four numbers together by max = pos +
 * size / scale; a test sets one and reads how the others follow. FakeHost takes the plot's place
 * and counts the calls. updateTicks builds the tick table from the axis state and a pixel range,
 * and measures labels again once one of them has changed. The time formatting at the end needs no
 * axis.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "plot/Axis.h"

namespace quellora {

namespace {

// Counts what the axis asks of its plot; labels measure a fixed width.
class FakeHost : public AxisHost {
public:
  // Repaints and invalidates are counted apart: setPos or setScale outside an update bracket asks
  // for the first, the end of a bracket for the second.
  int repaints = 0;
  int invalidates = 0;
  int measures = 0;
  // Returned for any text, so a test steers the tick spacing of the time axis through this one
  // number.
  int labelWidth = 40;
  void axisRepaint() override { ++repaints; }
  void axisInvalidate() override { ++invalidates; }
  int axisTextWidth(const std::string&) override {
    ++measures;
    return labelWidth;
  }
};

class AxisTest : public ::testing::Test {
protected:
  // Must stay declared above the axes, which are built with its address. Both axes add to the same
  // counters.
  FakeHost m_host;
  Axis m_time{&m_host, AxisKind::Time};
  Axis m_value{&m_host, AxisKind::Value};
};

TEST_F(AxisTest, StartsWithDefaultsAndTheZoomSeries) {
  EXPECT_EQ(m_time.pos(), 0);
  EXPECT_EQ(m_time.max(), 100);
  EXPECT_EQ(m_time.scale(), 1);
  EXPECT_EQ(m_time.size(), 100);
  EXPECT_EQ(m_time.grade(), 1);
  EXPECT_FALSE(m_time.fixMax);
  EXPECT_TRUE(m_time.changed());
  EXPECT_FALSE(m_time.locked());
  EXPECT_EQ(m_time.tickCount(), 0);
  // The series falls from 384 to 1/256 pixels per unit, with 1 at index 16. stepScale relies on
  // this order: a higher index is a wider view.
  const double expected[32] = {
      384,      256,      192,      128,      96,       64,        48,        32,
      24,       16,       12,       8,        6,        4,         3,         2,
      1,        1.0 / 2,  1.0 / 3,  1.0 / 4,  1.0 / 6,  1.0 / 8,   1.0 / 12,  1.0 / 16,
      1.0 / 24, 1.0 / 32, 1.0 / 48, 1.0 / 64, 1.0 / 96, 1.0 / 128, 1.0 / 192, 1.0 / 256};
  for (int i = 0; i < 32; ++i)
    EXPECT_DOUBLE_EQ(m_value.scaleSteps()[i], expected[i]) << i;
}

TEST_F(AxisTest, PosKeepsScaleAndRepaintsOnlyOnChange) {
  m_time.setPos(10);
  EXPECT_EQ(m_time.max(), 110);
  EXPECT_EQ(m_host.repaints, 1);
  m_time.updateTicks(0, 100);
  // The table is up to date by now, so setting the same position again must neither repaint nor
  // mark the axis as changed.
  m_time.setPos(10);
  EXPECT_EQ(m_host.repaints, 1);
  EXPECT_FALSE(m_time.changed());
}

TEST_F(AxisTest, ScaleReplacesZeroAndAcceptsNegative) {
  m_time.setScale(4);
  EXPECT_EQ(m_time.max(), 25);
  m_time.setScale(0);
  EXPECT_EQ(m_time.scale(), 1);
  // A negative scale is kept and puts max below pos: 100 / -2 = -50.
  m_time.setScale(-2);
  EXPECT_EQ(m_time.scale(), -2);
  EXPECT_EQ(m_time.max(), -50);
  EXPECT_EQ(m_host.repaints, 3);
}

TEST_F(AxisTest, MinAndMaxRecomputeScale) {
  // The size stays 100, so the scale is 100 / (max - pos): first 100 / 50 = 2, then 100 / (50 -
  // 25) = 4.
  m_time.setMax(50);
  EXPECT_EQ(m_time.scale(), 2);
  m_time.setMin(25);
  EXPECT_EQ(m_time.pos(), 25);
  EXPECT_EQ(m_time.scale(), 4);
  m_time.setMax(25); // an empty range falls back to scale 1
  EXPECT_EQ(m_time.scale(), 1);
  EXPECT_EQ(m_host.repaints, 3);
}

TEST_F(AxisTest, SizeNeverRepaintsAndFollowsFixMax) {
  m_time.setSize(200);
  EXPECT_EQ(m_time.max(), 200);
  EXPECT_EQ(m_time.scale(), 1);
  // With fixMax a new size keeps max and changes the scale, 400 / 200 = 2; without it the scale
  // stays and max moves.
  m_time.fixMax = true;
  m_time.setSize(400);
  EXPECT_EQ(m_time.max(), 200);
  EXPECT_EQ(m_time.scale(), 2);
  m_time.setSize(0); // no scale 0
  EXPECT_EQ(m_time.scale(), 2);
  EXPECT_EQ(m_time.max(), 0);
  m_time.setSize(100); // an empty range gives no scale either
  EXPECT_EQ(m_time.scale(), 2);
  EXPECT_EQ(m_time.max(), 50);
  EXPECT_EQ(m_host.repaints, 0);
}

TEST_F(AxisTest, UpdateBracketDefersTheRepaint) {
  // Both changes inside the bracket are answered by a single invalidate at its end, and by no
  // repaint on the way.
  m_time.beginUpdate();
  m_time.setPos(5);
  m_time.setScale(2);
  EXPECT_EQ(m_host.repaints, 0);
  m_time.endUpdate(true);
  EXPECT_EQ(m_host.invalidates, 1);
  EXPECT_FALSE(m_time.locked());
  m_time.endUpdate(true); // not locked: nothing
  EXPECT_EQ(m_host.invalidates, 1);
  m_time.beginUpdate();
  m_time.endUpdate(false);
  EXPECT_EQ(m_host.invalidates, 1);
}

TEST_F(AxisTest, ValueToXRoundsHalvesUpAndClamps) {
  // Halves go up, not away from zero or to the even number: 2.5 gives 3 and -0.5 gives 0. NaN
  // takes the lower limit.
  const struct {
    double v;
    int x;
  } cases[] = {{2.5, 3},       {3.5, 4},         {-0.5, 0},      {2.4, 2},
               {40000, 32768}, {-40000, -32768}, {32768, 32768}, {NAN, -32768}};
  for (const auto& c : cases)
    EXPECT_EQ(m_time.valueToX(c.v), c.x) << c.v;
  m_time.setPos(10);
  m_time.setScale(4);
  EXPECT_EQ(m_time.valueToX(12.5), 10);
  EXPECT_DOUBLE_EQ(m_time.xToValue(10), 12.5);
}

TEST_F(AxisTest, ValueToYCountsRowsFromTheBottom) {
  // The row is 99 - v, rounded after the flip: 2.5 gives 96.5 and so 97, where rounding v first
  // would give 96. Value 100 lands on row -1, just above the area.
  const struct {
    double v;
    int y;
  } cases[] = {{0, 99}, {2.5, 97}, {99, 0}, {100, -1}, {40000, -32768}, {-40000, 32768}};
  for (const auto& c : cases)
    EXPECT_EQ(m_value.valueToY(c.v), c.y) << c.v;
  EXPECT_DOUBLE_EQ(m_value.yToValue(99), 0);
  EXPECT_DOUBLE_EQ(m_value.yToValue(0), 99);
}

TEST_F(AxisTest, StepScaleWalksTheSeriesFromTheNearestEntry) {
  // A positive n walks towards smaller scales and stops at the end of the series. A scale between
  // two entries starts from a neighbour: 0.7 from 1/2, and 2.5, midway between 2 and 3, from 3.
  const struct {
    double scale;
    int n;
    double result;
  } cases[] = {{1, 1, 0.5},   {1, -1, 2},        {384, -5, 384},
               {0.7, 0, 0.5}, {0.7, 1, 1.0 / 3}, {1.0 / 256, 3, 1.0 / 256},
               {2.5, 0, 3},   {10, 0, 12}};
  for (const auto& c : cases) {
    m_time.setScale(c.scale);
    EXPECT_DOUBLE_EQ(m_time.stepScale(c.n), c.result) << c.scale << " " << c.n;
  }
  EXPECT_EQ(m_time.scale(), 10); // stepScale changes nothing
}

TEST_F(AxisTest, SnapPosAlignsToWholePixels) {
  m_time.setScale(4);
  m_time.setPos(0.3);
  // 0.3 units are 1.2 pixels at scale 4; rounded to 1 pixel that is 0.25 units.
  m_time.snapPos();
  EXPECT_DOUBLE_EQ(m_time.pos(), 0.25);
}

TEST_F(AxisTest, TimeAxisAtOnePixelPerSecondChoosesMinutes) {
  // Labels 40 pixels wide give a spacing of 48 pixels.
  m_time.updateTicks(0, 100);
  EXPECT_EQ(m_time.grade(), 11);
  EXPECT_EQ(Axis::step(AxisKind::Time, m_time.grade()), 60);
  EXPECT_EQ(Axis::step(AxisKind::Time, m_time.minorIndex()), 30);
  EXPECT_EQ(Axis::step(AxisKind::Time, m_time.majorIndex()), 600);
  EXPECT_EQ(m_host.measures, 3);
  EXPECT_FALSE(m_time.changed());
}

TEST_F(AxisTest, ValueAxisAtFourPixelsPerUnitChoosesTens) {
  m_value.setScale(4);
  m_value.updateTicks(100, 0);
  // Grades index a separate step table for each kind of axis: 11 is 60 s on the time axis but 10
  // units here.
  EXPECT_EQ(m_value.grade(), 11);
  EXPECT_EQ(Axis::step(AxisKind::Value, m_value.grade()), 10);
  EXPECT_EQ(Axis::step(AxisKind::Value, m_value.minorIndex()), 2);
  EXPECT_EQ(Axis::step(AxisKind::Value, m_value.majorIndex()), 100);
  EXPECT_EQ(m_host.measures, 0); // the value axis has a fixed spacing
}

TEST_F(AxisTest, NarrowLabelsChooseAFinerGrade) {
  m_host.labelWidth = 10; // spacing 16 pixels: the first step above 17 s
  m_time.updateTicks(0, 100);
  EXPECT_EQ(m_time.grade(), 10);
}

TEST_F(AxisTest, TickTableStartsTwoStepsEarlyAndOverrunsTwice) {
  m_time.updateTicks(0, 100);
  // Minor step 30 s from -60 s; the end is 100 s, so 120 and 150 overrun.
  const double values[] = {-60, -30, 0, 30, 60, 90, 120, 150};
  // Multiples of 600 s are major, other multiples of 60 s labelled, the rest minor.
  const TickKind kinds[] = {TickKind::Labelled, TickKind::Minor,    TickKind::Major,
                            TickKind::Minor,    TickKind::Labelled, TickKind::Minor,
                            TickKind::Labelled, TickKind::Minor};
  ASSERT_EQ(m_time.tickCount(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(m_time.tickPixel(i), static_cast<int>(values[i])) << i;
    EXPECT_EQ(m_time.tickKind(i), kinds[i]) << i;
    // Minor ticks hold NaN as their value, which compares unequal even to itself, hence isnan.
    if (kinds[i] == TickKind::Minor)
      EXPECT_TRUE(std::isnan(m_time.tickValue(i))) << i;
    else
      EXPECT_EQ(m_time.tickValue(i), values[i]) << i;
  }
}

TEST_F(AxisTest, ValueTicksRunUpFromTheBottom) {
  m_value.setScale(4); // 25 units over 100 rows; minor step 2
  m_value.updateTicks(100, 0);
  ASSERT_GT(m_value.tickCount(), 2);
  EXPECT_EQ(m_value.tickPixel(2), 99); // value 0 on the bottom row
  EXPECT_EQ(m_value.tickKind(2), TickKind::Major);
  // Tick i stands for (i - 2) * 2 because the table starts two steps early; 26 and 28 lie beyond
  // the 25 units shown.
  int beyond = 0;
  for (int i = 0; i < m_value.tickCount(); ++i)
    if ((i - 2) * 2.0 >= 25)
      ++beyond;
  EXPECT_EQ(beyond, 2);
}

TEST_F(AxisTest, TickTableStopsAtItsCapacity) {
  m_time.setSize(30000);
  m_time.updateTicks(0, 30000); // a thousand minor steps would be needed
  EXPECT_EQ(m_time.tickCount(), Axis::MaxTicks);
}

TEST_F(AxisTest, TickTableIsCachedUntilSomethingChanges) {
  m_time.updateTicks(0, 100);
  m_time.updateTicks(0, 100);
  // Building the table measures three labels, so the count tells rebuilds from cached calls.
  EXPECT_EQ(m_host.measures, 3);
  m_time.updateTicks(0, 50);
  EXPECT_EQ(m_host.measures, 6);
  m_time.setPos(1);
  m_time.updateTicks(0, 50);
  EXPECT_EQ(m_host.measures, 9);
}

TEST(FormatTimeTest, WritesDaysHoursMinutesAndTenths) {
  // Seconds are rounded to tenths before they are split into units, so 59.96 carries over to "1m".
  // Units that are zero are left out, as in "2d0.1s".
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{0, "0"},        {90, "1m30s"},        {3725.5, "1h2m5.5s"}, {60, "1m"},
               {86400, "1d"},   {-90, "-1m30s"},      {0.04, "0"},          {0.05, "0"},
               {0.25, "0.2s"},  {1.5, "1.5s"},        {90061, "1d1h1m1s"},  {3600, "1h"},
               {-0.3, "-0.3s"}, {172800.1, "2d0.1s"}, {59.96, "1m"}};
  for (const auto& c : cases)
    EXPECT_EQ(formatTime(c.seconds), c.text) << c.seconds;
}

TEST(FormatTimeTest, SurvivesValuesNoTimeReaches) {
  EXPECT_EQ(formatTime(NAN), "0");
  // Far beyond any integer type; the leading digit is enough to show that the number was written
  // out.
  EXPECT_EQ(formatTime(1e300).substr(0, 1), "1");
}

} // namespace

} // namespace quellora
