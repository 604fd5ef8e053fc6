// The logarithmic value axis: its mapping and round numbers on the grid, and
// a plot that draws, hit-tests and edits through it while the curve's values
// stay linear.

#include "plot/test_curveedit_support.h"

#include "PlotFixture.h"
#include "curve/CurveReader.h"
#include "plot/Axis.h"

#include <cmath>
#include <string>
#include <vector>

namespace quellora {

namespace {

// A value axis of 300 pixels showing 20 Hz to 20 kHz (100 pixels a decade).
class LogAxis : public ::testing::Test {
public:
  LogAxis() {
    axis.setSize(300);
    axis.setLogScale(true);
    axis.showRange(20, 20000);
  }
  Axis axis{nullptr, AxisKind::Value};

  // The labels of the tick table in order, as the plot writes them.
  std::vector<std::string> labels() const {
    std::vector<std::string> result;
    for (int i = 0; i < axis.tickCount(); ++i)
      if (axis.tickKind(i) != TickKind::Minor)
        result.push_back(formatLogLabel(axis.tickValue(i)));
    return result;
  }
};

TEST_F(LogAxis, CountsDecadesFromTheBottomRow) {
  EXPECT_DOUBLE_EQ(axis.pos(), std::log10(20.0));
  EXPECT_NEAR(axis.scale(), 100, 1e-9);
  EXPECT_EQ(axis.valueToY(20), 299);
  EXPECT_EQ(axis.valueToY(200), 199);
  EXPECT_EQ(axis.valueToY(2000), 99);
  EXPECT_NEAR(axis.yToValue(199), 200, 1e-9);
  EXPECT_NEAR(axis.scaleAt(100), 100 / (100 * std::log(10.0)), 1e-12);
}

TEST_F(LogAxis, PixelsAndValuesRoundTrip) {
  for (int y = -50; y < 350; ++y)
    EXPECT_EQ(axis.valueToY(axis.yToValue(y)), y) << y;
  for (const double v : {20.0, 37.5, 440.0, 950.0, 8154.959, 19999.0}) {
    const double back = axis.yToValue(axis.valueToY(v));
    // Within half a pixel, which is a ratio on this axis.
    EXPECT_LE(std::fabs(std::log10(back / v)) * axis.scale(), 0.5 + 1e-9) << v;
  }
}

TEST_F(LogAxis, ValuesWithoutAPlaceMapFarBelow) {
  EXPECT_FALSE(axis.hasPlace(0));
  EXPECT_FALSE(axis.hasPlace(-5));
  EXPECT_TRUE(axis.hasPlace(1e-3));
  EXPECT_EQ(axis.valueToY(0), 32768);
  EXPECT_EQ(axis.valueToY(-100), 32768);
  // However far the view is moved, values stay finite.
  axis.setPos(5000);
  EXPECT_TRUE(std::isfinite(axis.yToValue(0)));
}

TEST_F(LogAxis, SwitchingKeepsTheVisibleValues) {
  Axis linear{nullptr, AxisKind::Value};
  linear.setSize(300);
  linear.showRange(100, 10000);
  linear.setLogScale(true);
  EXPECT_NEAR(linear.yToValue(299), 100, 1e-6);
  EXPECT_NEAR(linear.fromCoord(linear.max()), 10000, 1e-6);
  linear.setLogScale(false);
  EXPECT_NEAR(linear.pos(), 100, 1e-6);
  EXPECT_NEAR(linear.max(), 10000, 1e-6);
  EXPECT_NEAR(linear.scale(), 300 / 9900.0, 1e-12);

  // A linear range reaching below 0 shows the three decades below its top.
  Axis frequency{nullptr, AxisKind::Value};
  frequency.setSize(150);
  frequency.setScale(1.0 / 192);
  frequency.setPos(-2000);
  frequency.setLogScale(true);
  EXPECT_NEAR(frequency.fromCoord(frequency.max()), 26800, 1e-6);
  EXPECT_NEAR(frequency.yToValue(149), 26.8, 1e-6);
}

TEST_F(LogAxis, LabelsAreRoundNumbers) {
  axis.updateTicks(299, 0);
  EXPECT_EQ(labels(), (std::vector<std::string>{"1", "2", "5", "10", "20", "50", "100", "200",
                                                "500", "1k", "2k", "5k", "10k", "20k"}));
  // Decades are major ticks, 2 and 5 labelled, the other digits minor.
  int majors = 0, minors = 0;
  for (int i = 0; i < axis.tickCount(); ++i) {
    const TickKind kind = axis.tickKind(i);
    majors += kind == TickKind::Major;
    minors += kind == TickKind::Minor;
    if (kind == TickKind::Minor) {
      EXPECT_TRUE(std::isnan(axis.tickValue(i)));
    }
  }
  EXPECT_EQ(majors, 5);
  EXPECT_GT(minors, 20);
  // Ticks stand at their values' pixels.
  for (int i = 0; i < axis.tickCount(); ++i) {
    if (axis.tickKind(i) != TickKind::Minor) {
      EXPECT_EQ(axis.tickPixel(i), axis.valueToY(axis.tickValue(i)));
    }
  }
}

TEST_F(LogAxis, FewerLabelsAsTheDecadesShrink) {
  // 40 pixels a decade: decades only; 4: every fifth decade.
  axis.setScale(40);
  axis.updateTicks(299, 0);
  std::vector<std::string> l = labels();
  ASSERT_GE(l.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + 4),
            (std::vector<std::string>{"1", "10", "100", "1k"}));
  axis.setPos(0);
  axis.setScale(4);
  axis.updateTicks(299, 0);
  l = labels();
  ASSERT_GE(l.size(), 3u);
  EXPECT_EQ(l[0], "1");
  EXPECT_EQ(l[1], "100k");
  EXPECT_EQ(axis.tickCount() < Axis::MaxTicks, true);
}

// --- A plot in the log view --------------------------------------------------------

class LogPlot : public CurveEditFixture {
public:
  void SetUp() override {
    CurveEditFixture::SetUp();
    plot.valueUnit = "Hz";
    plot.valueAxis().setLogScale(true);
    plot.valueAxis().showRange(20, 20000);
    plot.paint();
  }
};

TEST_F(LogPlot, ADraggedNodeLandsOnTheValueThePointerShows) {
  addNode(1.0, 100);
  addNode(3.0, 1000);
  std::vector<QString> readouts;
  QObject::connect(&plot, &Plot::pointerReadout,
                   [&](const QString& text) { readouts.push_back(text); });
  const QPoint from = nodePixel(1);
  const QPoint to = from + QPoint(0, -37);
  press(from);
  move(from + QPoint(0, -20), Qt::LeftButton);
  move(to, Qt::LeftButton);
  const double shown = plot.valueAxis().yToValue(to.y());
  EXPECT_NEAR(curve.nodes(1).y, shown, 1e-9 * shown);
  EXPECT_EQ(nodePixel(1), to);
  ASSERT_FALSE(readouts.empty());
  EXPECT_EQ(readouts.back().toStdString(), "Node 1: 3 s, " + formatValueText(shown, "Hz"));
  release(to);
  EXPECT_EQ(undo.stepCount(), 1);
}

TEST_F(LogPlot, SelectedNodesMoveTheSameDistanceOnTheAxis) {
  addNode(1.0, 100);
  addNode(2.0, 1000);
  key(Qt::Key_A, Qt::ControlModifier);
  drag(nodePixel(1), nodePixel(1) + QPoint(0, -25));
  // A tenfold apart before, a tenfold apart after: the shape on screen kept.
  EXPECT_NEAR(curve.nodes(1).y / curve.nodes(0).y, 10, 1e-9);
  EXPECT_NEAR(curve.nodes(1).y, plot.valueAxis().yToValue(pixelOf(2.0, 1000).y() - 25), 1e-6);
}

TEST_F(LogPlot, UpMovesTheSelectionOnePixel) {
  addNode(1.0, 100);
  addNode(2.0, 1000);
  key(Qt::Key_A, Qt::ControlModifier);
  key(Qt::Key_Period);
  key(Qt::Key_A, Qt::ControlModifier);
  const QPoint a = nodePixel(0), b = nodePixel(1);
  key(Qt::Key_Up);
  EXPECT_EQ(nodePixel(0), a + QPoint(0, -1));
  EXPECT_EQ(nodePixel(1), b + QPoint(0, -1));
  key(Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(nodePixel(0), a + QPoint(0, 9));
}

TEST_F(LogPlot, TheRubberBandSelectsWhatItShows) {
  addNode(1.0, 50);
  addNode(2.0, 500);
  addNode(3.0, 5000);
  const QPoint from = pixelOf(0.5, 200), to = pixelOf(3.5, 2000);
  press(from);
  move(to, Qt::LeftButton);
  release(to);
  EXPECT_EQ(selected(), (std::vector<int>{1}));
}

TEST_F(LogPlot, InsertAndCtrlClickTakeThePointersValue) {
  const QPoint at = pixelOf(2.0, 440);
  move(at);
  key(Qt::Key_Insert);
  click(pixelOf(3.0, 5000), Qt::ControlModifier);
  ASSERT_EQ(curve.count(), 2);
  EXPECT_DOUBLE_EQ(curve.nodes(0).y, plot.valueAxis().yToValue(at.y()));
  EXPECT_NEAR(curve.nodes(0).y, 440, 440 * 0.02); // within a pixel
  EXPECT_DOUBLE_EQ(curve.nodes(1).y, plot.valueAxis().yToValue(pixelOf(3.0, 5000).y()));
}

TEST_F(LogPlot, TheCurveIsDrawnThroughTheMapping) {
  // A straight ramp in Hz bends on a log axis: its middle, 5050 Hz, is far
  // above the middle row between its ends.
  addNode(1.0, 100, 0);
  addNode(3.0, 10000, 0);
  plot.paint();
  const int x = plot.timeAxis().valueToX(2.0);
  const int row = plot.valueAxis().valueToY(curveValueAt(curve, 2.0));
  const int middle = (nodePixel(0).y() + nodePixel(1).y()) / 2;
  ASSERT_GT(middle - row, 20);
  EXPECT_EQ(areaPixel(plot, x, row), QColor(Qt::black));
  EXPECT_NE(areaPixel(plot, x, middle), QColor(Qt::black));
  // And a press on it there takes the segment.
  press(QPoint(x, row));
  EXPECT_EQ(edit->dragNode(), 0);
  EXPECT_EQ(selected(), (std::vector<int>{0, 1}));
  release(QPoint(x, row));
}

TEST_F(LogPlot, ZoomKeepsThePointersValueAtItsPixel) {
  const QPoint at = pixelOf(2.0, 1000);
  move(at);
  const double before = plot.valueAxis().yToValue(at.y());
  const double scale = plot.valueAxis().scale();
  ASSERT_TRUE(sendWheel(plot, at.x(), at.y(), 120, Qt::ShiftModifier)); // the values alone
  EXPECT_GT(plot.valueAxis().scale(), scale);
  plot.paint();
  EXPECT_NEAR(std::log10(plot.valueAxis().yToValue(at.y()) / before) * plot.valueAxis().scale(), 0,
              1.0);
}

TEST_F(LogPlot, AHandleEndWithoutAPlaceScrollsNothing) {
  const double pos = plot.valueAxis().pos();
  plot.ensureVisible(0, false, 2.0, -5);
  plot.ensureVisible(0, false, 2.0, 0);
  EXPECT_EQ(plot.valueAxis().pos(), pos);
  // A value above the view still scrolls it there.
  plot.ensureVisible(0, false, 2.0, 100000);
  EXPECT_EQ(plot.valueAxis().valueToY(100000), 0);
}

TEST_F(LogPlot, LabelsShowRoundFrequencies) {
  plot.paint();
  std::vector<std::string> texts;
  const Axis& a = plot.valueAxis();
  for (int i = 0; i < a.tickCount(); ++i)
    if (a.tickKind(i) != TickKind::Minor && a.tickPixel(i) >= 0 && a.tickPixel(i) < plot.plotHeight)
      texts.push_back(formatLogLabel(a.tickValue(i)));
  EXPECT_EQ(texts,
            (std::vector<std::string>{"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k"}));
}

} // namespace

} // namespace quellora
