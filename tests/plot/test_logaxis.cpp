// The logarithmic value axis: its mapping and round numbers on the grid, and
// a plot that draws, hit-tests and edits through it while the curve's values
// stay linear.

#include "plot/test_curveedit_support.h"

#include "PlotFixture.h"
#include "plot/dpAxis.h"

#include <cmath>
#include <string>
#include <vector>

namespace quellora {

namespace {

// A value axis of 300 pixels showing 20 Hz to 20 kHz (100 pixels a decade).
class LogAxis : public ::testing::Test {
public:
  LogAxis() {
    Axis.SetSize(300);
    Axis.SetLogScale(true);
    Axis.ShowRange(20, 20000);
  }
  TdAxis Axis{nullptr, TdAxisKind::ak_Value};

  // The labels of the tick table in order, as the plot writes them.
  std::vector<std::string> Labels() const {
    std::vector<std::string> Result;
    for (int I = 0; I < Axis.TickCount(); ++I)
      if (Axis.TickKind(I) != TdTickKind::tk_Minor)
        Result.push_back(FormatLogLabel(Axis.TickValue(I)));
    return Result;
  }
};

TEST_F(LogAxis, CountsDecadesFromTheBottomRow) {
  EXPECT_DOUBLE_EQ(Axis.Pos(), std::log10(20.0));
  EXPECT_NEAR(Axis.Scale(), 100, 1e-9);
  EXPECT_EQ(Axis.ValueToY(20), 299);
  EXPECT_EQ(Axis.ValueToY(200), 199);
  EXPECT_EQ(Axis.ValueToY(2000), 99);
  EXPECT_NEAR(Axis.YToValue(199), 200, 1e-9);
  EXPECT_NEAR(Axis.ScaleAt(100), 100 / (100 * std::log(10.0)), 1e-12);
}

TEST_F(LogAxis, PixelsAndValuesRoundTrip) {
  for (int Y = -50; Y < 350; ++Y)
    EXPECT_EQ(Axis.ValueToY(Axis.YToValue(Y)), Y) << Y;
  for (const double V : {20.0, 37.5, 440.0, 950.0, 8154.959, 19999.0}) {
    const double Back = Axis.YToValue(Axis.ValueToY(V));
    // Within half a pixel, which is a ratio on this axis.
    EXPECT_LE(std::fabs(std::log10(Back / V)) * Axis.Scale(), 0.5 + 1e-9) << V;
  }
}

TEST_F(LogAxis, ValuesWithoutAPlaceMapFarBelow) {
  EXPECT_FALSE(Axis.HasPlace(0));
  EXPECT_FALSE(Axis.HasPlace(-5));
  EXPECT_TRUE(Axis.HasPlace(1e-3));
  EXPECT_EQ(Axis.ValueToY(0), 32768);
  EXPECT_EQ(Axis.ValueToY(-100), 32768);
  // However far the view is moved, values stay finite.
  Axis.SetPos(5000);
  EXPECT_TRUE(std::isfinite(Axis.YToValue(0)));
}

TEST_F(LogAxis, SwitchingKeepsTheVisibleValues) {
  TdAxis Linear{nullptr, TdAxisKind::ak_Value};
  Linear.SetSize(300);
  Linear.ShowRange(100, 10000);
  Linear.SetLogScale(true);
  EXPECT_NEAR(Linear.YToValue(299), 100, 1e-6);
  EXPECT_NEAR(Linear.FromCoord(Linear.Max()), 10000, 1e-6);
  Linear.SetLogScale(false);
  EXPECT_NEAR(Linear.Pos(), 100, 1e-6);
  EXPECT_NEAR(Linear.Max(), 10000, 1e-6);
  EXPECT_NEAR(Linear.Scale(), 300 / 9900.0, 1e-12);

  // A linear range reaching below 0 shows the three decades below its top.
  TdAxis Frequency{nullptr, TdAxisKind::ak_Value};
  Frequency.SetSize(150);
  Frequency.SetScale(1.0 / 192);
  Frequency.SetPos(-2000);
  Frequency.SetLogScale(true);
  EXPECT_NEAR(Frequency.FromCoord(Frequency.Max()), 26800, 1e-6);
  EXPECT_NEAR(Frequency.YToValue(149), 26.8, 1e-6);
}

TEST_F(LogAxis, LabelsAreRoundNumbers) {
  Axis.UpdateTicks(299, 0);
  EXPECT_EQ(Labels(), (std::vector<std::string>{"1", "2", "5", "10", "20", "50", "100", "200",
                                                "500", "1k", "2k", "5k", "10k", "20k"}));
  // Decades are major ticks, 2 and 5 labelled, the other digits minor.
  int Majors = 0, Minors = 0;
  for (int I = 0; I < Axis.TickCount(); ++I) {
    const TdTickKind Kind = Axis.TickKind(I);
    Majors += Kind == TdTickKind::tk_Major;
    Minors += Kind == TdTickKind::tk_Minor;
    if (Kind == TdTickKind::tk_Minor) {
      EXPECT_TRUE(std::isnan(Axis.TickValue(I)));
    }
  }
  EXPECT_EQ(Majors, 5);
  EXPECT_GT(Minors, 20);
  // Ticks stand at their values' pixels.
  for (int I = 0; I < Axis.TickCount(); ++I) {
    if (Axis.TickKind(I) != TdTickKind::tk_Minor) {
      EXPECT_EQ(Axis.TickPixel(I), Axis.ValueToY(Axis.TickValue(I)));
    }
  }
}

TEST_F(LogAxis, FewerLabelsAsTheDecadesShrink) {
  // 40 pixels a decade: decades only; 4: every fifth decade.
  Axis.SetScale(40);
  Axis.UpdateTicks(299, 0);
  std::vector<std::string> L = Labels();
  ASSERT_GE(L.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(L.begin(), L.begin() + 4),
            (std::vector<std::string>{"1", "10", "100", "1k"}));
  Axis.SetPos(0);
  Axis.SetScale(4);
  Axis.UpdateTicks(299, 0);
  L = Labels();
  ASSERT_GE(L.size(), 3u);
  EXPECT_EQ(L[0], "1");
  EXPECT_EQ(L[1], "100k");
  EXPECT_EQ(Axis.TickCount() < TdAxis::MaxTicks, true);
}

// --- A plot in the log view --------------------------------------------------------

class LogPlot : public CurveEditFixture {
public:
  void SetUp() override {
    CurveEditFixture::SetUp();
    Plot.ValueUnit = "Hz";
    Plot.ValueAxis().SetLogScale(true);
    Plot.ValueAxis().ShowRange(20, 20000);
    Plot.Paint();
  }
};

TEST_F(LogPlot, ADraggedNodeLandsOnTheValueThePointerShows) {
  AddNode(1.0, 100);
  AddNode(3.0, 1000);
  std::vector<QString> Readouts;
  QObject::connect(&Plot, &TdPlot::PointerReadout,
                   [&](const QString& Text) { Readouts.push_back(Text); });
  const QPoint From = NodePixel(1);
  const QPoint To = From + QPoint(0, -37);
  Press(From);
  Move(From + QPoint(0, -20), Qt::LeftButton);
  Move(To, Qt::LeftButton);
  const double Shown = Plot.ValueAxis().YToValue(To.y());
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
  EXPECT_NEAR(curve.nodes(1).y, Plot.ValueAxis().YToValue(PixelOf(2.0, 1000).y() - 25), 1e-6);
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
  EXPECT_DOUBLE_EQ(curve.nodes(0).y, Plot.ValueAxis().YToValue(At.y()));
  EXPECT_NEAR(curve.nodes(0).y, 440, 440 * 0.02); // within a pixel
  EXPECT_DOUBLE_EQ(curve.nodes(1).y, Plot.ValueAxis().YToValue(PixelOf(3.0, 5000).y()));
}

TEST_F(LogPlot, TheCurveIsDrawnThroughTheMapping) {
  // A straight ramp in Hz bends on a log axis: its middle, 5050 Hz, is far
  // above the middle row between its ends.
  AddNode(1.0, 100, 0);
  AddNode(3.0, 10000, 0);
  Plot.Paint();
  const int X = Plot.TimeAxis().ValueToX(2.0);
  curve.resetCursor(0);
  const int Row = Plot.ValueAxis().ValueToY(curve.valueAt(0, 2.0));
  const int Middle = (NodePixel(0).y() + NodePixel(1).y()) / 2;
  ASSERT_GT(Middle - Row, 20);
  EXPECT_EQ(AreaPixel(Plot, X, Row), QColor(Qt::black));
  EXPECT_NE(AreaPixel(Plot, X, Middle), QColor(Qt::black));
  // And a press on it there takes the segment.
  Press(QPoint(X, Row));
  EXPECT_EQ(Edit->DragNode(), 0);
  EXPECT_EQ(Selected(), (std::vector<int>{0, 1}));
  Release(QPoint(X, Row));
}

TEST_F(LogPlot, ZoomKeepsThePointersValueAtItsPixel) {
  const QPoint At = PixelOf(2.0, 1000);
  Move(At);
  const double Before = Plot.ValueAxis().YToValue(At.y());
  const double Scale = Plot.ValueAxis().Scale();
  ASSERT_TRUE(SendWheel(Plot, At.x(), At.y(), 120, Qt::ShiftModifier)); // the values alone
  EXPECT_GT(Plot.ValueAxis().Scale(), Scale);
  Plot.Paint();
  EXPECT_NEAR(std::log10(Plot.ValueAxis().YToValue(At.y()) / Before) * Plot.ValueAxis().Scale(), 0,
              1.0);
}

TEST_F(LogPlot, AHandleEndWithoutAPlaceScrollsNothing) {
  const double Pos = Plot.ValueAxis().Pos();
  Plot.EnsureVisible(0, false, 2.0, -5);
  Plot.EnsureVisible(0, false, 2.0, 0);
  EXPECT_EQ(Plot.ValueAxis().Pos(), Pos);
  // A value above the view still scrolls it there.
  Plot.EnsureVisible(0, false, 2.0, 100000);
  EXPECT_EQ(Plot.ValueAxis().ValueToY(100000), 0);
}

TEST_F(LogPlot, LabelsShowRoundFrequencies) {
  Plot.Paint();
  std::vector<std::string> Texts;
  const TdAxis& A = Plot.ValueAxis();
  for (int I = 0; I < A.TickCount(); ++I)
    if (A.TickKind(I) != TdTickKind::tk_Minor && A.TickPixel(I) >= 0 &&
        A.TickPixel(I) < Plot.PlotHeight)
      Texts.push_back(FormatLogLabel(A.TickValue(I)));
  EXPECT_EQ(Texts,
            (std::vector<std::string>{"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k"}));
}

} // namespace

} // namespace quellora
