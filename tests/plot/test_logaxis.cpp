// The logarithmic value axis: its mapping and round numbers on the grid, and
// a plot that draws, hit-tests and edits through it while the curve's values
// stay linear.

#include "plot/test_curveedit_support.h"

#include "PlotFixture.h"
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
  std::vector<std::string> Labels() const {
    std::vector<std::string> Result;
    for (int I = 0; I < axis.tickCount(); ++I)
      if (axis.tickKind(I) != TickKind::Minor)
        Result.push_back(formatLogLabel(axis.tickValue(I)));
    return Result;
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
  for (int Y = -50; Y < 350; ++Y)
    EXPECT_EQ(axis.valueToY(axis.yToValue(Y)), Y) << Y;
  for (const double V : {20.0, 37.5, 440.0, 950.0, 8154.959, 19999.0}) {
    const double Back = axis.yToValue(axis.valueToY(V));
    // Within half a pixel, which is a ratio on this axis.
    EXPECT_LE(std::fabs(std::log10(Back / V)) * axis.scale(), 0.5 + 1e-9) << V;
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
  Axis Linear{nullptr, AxisKind::Value};
  Linear.setSize(300);
  Linear.showRange(100, 10000);
  Linear.setLogScale(true);
  EXPECT_NEAR(Linear.yToValue(299), 100, 1e-6);
  EXPECT_NEAR(Linear.fromCoord(Linear.max()), 10000, 1e-6);
  Linear.setLogScale(false);
  EXPECT_NEAR(Linear.pos(), 100, 1e-6);
  EXPECT_NEAR(Linear.max(), 10000, 1e-6);
  EXPECT_NEAR(Linear.scale(), 300 / 9900.0, 1e-12);

  // A linear range reaching below 0 shows the three decades below its top.
  Axis Frequency{nullptr, AxisKind::Value};
  Frequency.setSize(150);
  Frequency.setScale(1.0 / 192);
  Frequency.setPos(-2000);
  Frequency.setLogScale(true);
  EXPECT_NEAR(Frequency.fromCoord(Frequency.max()), 26800, 1e-6);
  EXPECT_NEAR(Frequency.yToValue(149), 26.8, 1e-6);
}

TEST_F(LogAxis, LabelsAreRoundNumbers) {
  axis.updateTicks(299, 0);
  EXPECT_EQ(Labels(), (std::vector<std::string>{"1", "2", "5", "10", "20", "50", "100", "200",
                                                "500", "1k", "2k", "5k", "10k", "20k"}));
  // Decades are major ticks, 2 and 5 labelled, the other digits minor.
  int Majors = 0, Minors = 0;
  for (int I = 0; I < axis.tickCount(); ++I) {
    const TickKind Kind = axis.tickKind(I);
    Majors += Kind == TickKind::Major;
    Minors += Kind == TickKind::Minor;
    if (Kind == TickKind::Minor) {
      EXPECT_TRUE(std::isnan(axis.tickValue(I)));
    }
  }
  EXPECT_EQ(Majors, 5);
  EXPECT_GT(Minors, 20);
  // Ticks stand at their values' pixels.
  for (int I = 0; I < axis.tickCount(); ++I) {
    if (axis.tickKind(I) != TickKind::Minor) {
      EXPECT_EQ(axis.tickPixel(I), axis.valueToY(axis.tickValue(I)));
    }
  }
}

TEST_F(LogAxis, FewerLabelsAsTheDecadesShrink) {
  // 40 pixels a decade: decades only; 4: every fifth decade.
  axis.setScale(40);
  axis.updateTicks(299, 0);
  std::vector<std::string> L = Labels();
  ASSERT_GE(L.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(L.begin(), L.begin() + 4),
            (std::vector<std::string>{"1", "10", "100", "1k"}));
  axis.setPos(0);
  axis.setScale(4);
  axis.updateTicks(299, 0);
  L = Labels();
  ASSERT_GE(L.size(), 3u);
  EXPECT_EQ(L[0], "1");
  EXPECT_EQ(L[1], "100k");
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
  AddNode(1.0, 100);
  AddNode(3.0, 1000);
  std::vector<QString> Readouts;
  QObject::connect(&plot, &Plot::pointerReadout,
                   [&](const QString& Text) { Readouts.push_back(Text); });
  const QPoint From = NodePixel(1);
  const QPoint To = From + QPoint(0, -37);
  Press(From);
  Move(From + QPoint(0, -20), Qt::LeftButton);
  Move(To, Qt::LeftButton);
  const double Shown = plot.valueAxis().yToValue(To.y());
  EXPECT_NEAR(curve.nodes(1).y, Shown, 1e-9 * Shown);
  EXPECT_EQ(NodePixel(1), To);
  ASSERT_FALSE(Readouts.empty());
  EXPECT_EQ(Readouts.back().toStdString(), "Node 1: 3 s, " + formatValueText(Shown, "Hz"));
  Release(To);
  EXPECT_EQ(Undo.stepCount(), 1);
}

TEST_F(LogPlot, SelectedNodesMoveTheSameDistanceOnTheAxis) {
  AddNode(1.0, 100);
  AddNode(2.0, 1000);
  key(Qt::Key_A, Qt::ControlModifier);
  Drag(NodePixel(1), NodePixel(1) + QPoint(0, -25));
  // A tenfold apart before, a tenfold apart after: the shape on screen kept.
  EXPECT_NEAR(curve.nodes(1).y / curve.nodes(0).y, 10, 1e-9);
  EXPECT_NEAR(curve.nodes(1).y, plot.valueAxis().yToValue(PixelOf(2.0, 1000).y() - 25), 1e-6);
}

TEST_F(LogPlot, UpMovesTheSelectionOnePixel) {
  AddNode(1.0, 100);
  AddNode(2.0, 1000);
  key(Qt::Key_A, Qt::ControlModifier);
  key(Qt::Key_Period);
  key(Qt::Key_A, Qt::ControlModifier);
  const QPoint A = NodePixel(0), B = NodePixel(1);
  key(Qt::Key_Up);
  EXPECT_EQ(NodePixel(0), A + QPoint(0, -1));
  EXPECT_EQ(NodePixel(1), B + QPoint(0, -1));
  key(Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(NodePixel(0), A + QPoint(0, 9));
}

TEST_F(LogPlot, TheRubberBandSelectsWhatItShows) {
  AddNode(1.0, 50);
  AddNode(2.0, 500);
  AddNode(3.0, 5000);
  const QPoint From = PixelOf(0.5, 200), To = PixelOf(3.5, 2000);
  Press(From);
  Move(To, Qt::LeftButton);
  Release(To);
  EXPECT_EQ(Selected(), (std::vector<int>{1}));
}

TEST_F(LogPlot, InsertAndCtrlClickTakeThePointersValue) {
  const QPoint At = PixelOf(2.0, 440);
  Move(At);
  key(Qt::Key_Insert);
  Click(PixelOf(3.0, 5000), Qt::ControlModifier);
  ASSERT_EQ(curve.count(), 2);
  EXPECT_DOUBLE_EQ(curve.nodes(0).y, plot.valueAxis().yToValue(At.y()));
  EXPECT_NEAR(curve.nodes(0).y, 440, 440 * 0.02); // within a pixel
  EXPECT_DOUBLE_EQ(curve.nodes(1).y, plot.valueAxis().yToValue(PixelOf(3.0, 5000).y()));
}

TEST_F(LogPlot, TheCurveIsDrawnThroughTheMapping) {
  // A straight ramp in Hz bends on a log axis: its middle, 5050 Hz, is far
  // above the middle row between its ends.
  AddNode(1.0, 100, 0);
  AddNode(3.0, 10000, 0);
  plot.paint();
  const int X = plot.timeAxis().valueToX(2.0);
  curve.resetCursor(0);
  const int Row = plot.valueAxis().valueToY(curve.valueAt(0, 2.0));
  const int Middle = (NodePixel(0).y() + NodePixel(1).y()) / 2;
  ASSERT_GT(Middle - Row, 20);
  EXPECT_EQ(AreaPixel(plot, X, Row), QColor(Qt::black));
  EXPECT_NE(AreaPixel(plot, X, Middle), QColor(Qt::black));
  // And a press on it there takes the segment.
  Press(QPoint(X, Row));
  EXPECT_EQ(Edit->dragNode(), 0);
  EXPECT_EQ(Selected(), (std::vector<int>{0, 1}));
  Release(QPoint(X, Row));
}

TEST_F(LogPlot, ZoomKeepsThePointersValueAtItsPixel) {
  const QPoint At = PixelOf(2.0, 1000);
  Move(At);
  const double Before = plot.valueAxis().yToValue(At.y());
  const double Scale = plot.valueAxis().scale();
  ASSERT_TRUE(SendWheel(plot, At.x(), At.y(), 120, Qt::ShiftModifier)); // the values alone
  EXPECT_GT(plot.valueAxis().scale(), Scale);
  plot.paint();
  EXPECT_NEAR(std::log10(plot.valueAxis().yToValue(At.y()) / Before) * plot.valueAxis().scale(), 0,
              1.0);
}

TEST_F(LogPlot, AHandleEndWithoutAPlaceScrollsNothing) {
  const double Pos = plot.valueAxis().pos();
  plot.ensureVisible(0, false, 2.0, -5);
  plot.ensureVisible(0, false, 2.0, 0);
  EXPECT_EQ(plot.valueAxis().pos(), Pos);
  // A value above the view still scrolls it there.
  plot.ensureVisible(0, false, 2.0, 100000);
  EXPECT_EQ(plot.valueAxis().valueToY(100000), 0);
}

TEST_F(LogPlot, LabelsShowRoundFrequencies) {
  plot.paint();
  std::vector<std::string> Texts;
  const Axis& A = plot.valueAxis();
  for (int I = 0; I < A.tickCount(); ++I)
    if (A.tickKind(I) != TickKind::Minor && A.tickPixel(I) >= 0 && A.tickPixel(I) < plot.plotHeight)
      Texts.push_back(formatLogLabel(A.tickValue(I)));
  EXPECT_EQ(Texts,
            (std::vector<std::string>{"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k"}));
}

} // namespace

} // namespace quellora
