#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "PlotFixture.h"
#include "curve/Curve.h"
#include "plot/CurveDraw.h"
#include "plot/Plot.h"

namespace quellora {

namespace {

TEST(PointNearSegmentTest, DistanceAndProjection) {
  const struct {
    int X1, Y1, X2, Y2, PX, PY, Tol;
    bool Near;
    int QX, QY;
  } Cases[] = {
      {0, 0, 10, 0, 5, 3, 3, true, 5, 0},   // exactly at the tolerance
      {0, 0, 10, 0, 5, 4, 3, false, 0, 0},  // beyond it
      {0, 0, 10, 0, 0, 0, 0, true, 0, 0},   // on the first end (t = 0)
      {0, 0, 10, 0, 10, 0, 0, true, 10, 0}, // on the second end (t = 1)
      {0, 0, 10, 0, -1, 0, 3, false, 0, 0}, // projection before the start
      {0, 0, 10, 0, 11, 0, 3, false, 0, 0}, // after the end
      {0, 0, 10, 10, 6, 4, 2, true, 5, 5},  // diagonal, distance sqrt 2
      {3, 3, 3, 3, 3, 3, 5, false, 0, 0},   // both ends equal
      {-32768, -32768, 32768, 32768, 1, -1, 2, true, 0, 0},
      {-32768, -32768, 32768, 32768, 32768, -32768, 100, false, 0, 0},
      {-32768, 32768, 32768, -32768, 32768, -32768, 0, true, 32768, -32768},
      {32768, 0, -32768, 0, 0, 32768, 32768, true, 0, 0},
  };
  for (const auto& C : Cases) {
    int QX = 0, QY = 0;
    EXPECT_EQ(pointNearSegment(C.X1, C.Y1, C.X2, C.Y2, C.PX, C.PY, C.Tol, QX, QY), C.Near)
        << C.X1 << "," << C.Y1 << " " << C.X2 << "," << C.Y2 << " " << C.PX << "," << C.PY;
    if (C.Near) {
      EXPECT_EQ(QX, C.QX);
      EXPECT_EQ(QY, C.QY);
    }
  }
}

// A plot of 600 x 300 pixels, 1 px per value unit from value 0 at the bottom,
// the time cursor out of sight.
class CurveDrawTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_plot.resize(600, 300);
    m_plot.setCursorTime(-1000);
    m_plot.curve = &m_curve;
  }
  // The nodes inside the open band, as drawn.
  std::vector<int> InBand() const { return nodesInBand(m_plot, m_curve, View); }
  CurveNode Node(double X, double Y) {
    CurveNode N;
    N.x = X;
    N.y = Y;
    return N;
  }
  QColor At(double T, double V) {
    return AreaPixel(m_plot, m_plot.timeAxis().valueToX(T), m_plot.valueAxis().valueToY(V));
  }
  QColor AtPixel(int X, int Y) { return AreaPixel(m_plot, X, Y); }
  // A rising S-shaped segment from (0.5, 20) to (2.5, 220), 400 pixels wide.
  void AddSCurve() {
    CurveNode A = Node(0.5, 20), B = Node(2.5, 220);
    A.xOut = 1;
    B.xIn = -1;
    m_curve.addNode(A);
    m_curve.addNode(B);
    m_plot.timeAxis().setScale(200);
  }
  // The curve's value at T in its first segment, as playback evaluates it.
  double SegmentValue(double T) {
    m_curve.resetCursor(0);
    m_curve.selectSegment(0, 0);
    return m_curve.valueInSegment(0, T);
  }
  // Opens a rubber band from (Time, Value) to the plot-area pixel (X, Y).
  void OpenBand(double time, double value, int X, int Y) {
    View.rubberBand = true;
    View.bandTime = time;
    View.bandValue = value;
    View.mouseX = X;
    View.mouseY = Y;
    m_plot.paint();
  }
  int Row(double V) { return m_plot.valueAxis().valueToY(V); }
  int Column(double T) { return m_plot.timeAxis().valueToX(T); }
  Plot m_plot;
  EditView& View = ShowState(m_plot);
  Curve m_curve;
  const QColor Red{255, 0, 0};
};

TEST_F(CurveDrawTest, SnapStepsWiderThanSixSamplesGetMarkers) {
  // A level segment of 1 s: at 200 px/s each 0.05 s step spans 10 pixels.
  m_curve.color = colorValue(255, 0, 0);
  m_curve.addNode(Node(0.5, 100));
  m_curve.addNode(Node(1.5, 100));
  m_curve.deselectAll();
  m_plot.timeAxis().setScale(200);
  m_plot.paint();
  const int X0 = Column(0.5), Y = Row(100);
  for (int j = 1; j < 20; ++j)
    EXPECT_EQ(AtPixel(X0 + 10 * j, Y - 1), Red) << j; // top of each marker
  EXPECT_NE(AtPixel(X0 + 5, Y - 1), Red);
  EXPECT_EQ(AtPixel(X0 + 5, Y), Red);

  m_plot.timeAxis().setScale(100); // 5 px per step: samples, no markers
  m_plot.paint();
  const int X1 = Column(0.5);
  for (int j = 1; j < 20; ++j)
    EXPECT_NE(AtPixel(X1 + 5 * j, Y - 1), Red) << j;
  EXPECT_EQ(AtPixel(X1 + 50, Y), Red);
}

TEST_F(CurveDrawTest, DrawnShapeIsTheEvaluatedCurve) {
  // Every sample point of the drawing lies on the curve as playback
  // evaluates it.
  AddSCurve();
  m_curve.deselectAll();
  m_curve.color = colorValue(255, 0, 0);
  m_plot.paint();
  for (double T = 0.6; T < 2.45; T += 0.1) {
    const int Y = Row(SegmentValue(T));
    bool Found = false;
    for (int D = -1; D <= 1; ++D)
      Found = Found || AtPixel(Column(T), Y + D) == Red;
    EXPECT_TRUE(Found) << T;
  }
}

TEST_F(CurveDrawTest, SegmentHitTestFollowsTheDrawnLine) {
  AddSCurve();
  m_plot.paint();
  const int X = Column(1.5), Y = Row(SegmentValue(1.5));
  m_curve.resetCursor(0);
  QPoint Grab;
  EXPECT_TRUE(hitSegment(m_plot, m_curve, 0, 4, X + 3, Y, Grab));
  EXPECT_EQ(Grab.x(), Column(0.5) - (X + 3));
  EXPECT_EQ(Grab.y(), Row(20) - Y);
  m_curve.resetCursor(0);
  EXPECT_FALSE(hitSegment(m_plot, m_curve, 0, 4, X, Y + 30, Grab));
  EXPECT_FALSE(hitSegment(m_plot, m_curve, 1, 4, X, Y, Grab)); // no segment 1
  EXPECT_FALSE(hitSegment(m_plot, m_curve, -1, 4, X, Y, Grab));
}

TEST_F(CurveDrawTest, NarrowSegmentHitsAsOneLine) {
  m_curve.addNode(Node(1, 50));
  m_curve.addNode(Node(1.05, 150)); // one snap step, a single line
  m_plot.timeAxis().setScale(100);
  m_plot.paint();
  m_curve.resetCursor(0);
  QPoint Grab;
  EXPECT_TRUE(hitSegment(m_plot, m_curve, 0, 4, Column(1.025), Row(100), Grab));
  m_curve.resetCursor(0);
  EXPECT_FALSE(hitSegment(m_plot, m_curve, 0, 4, Column(1.025) + 8, Row(100), Grab));
}

TEST_F(CurveDrawTest, SingleNodeShowsAPaleContinuationOnlyAfterIt) {
  m_curve.color = colorValue(0, 0, 255);
  m_curve.addNode(Node(1, 100));
  m_curve.deselectAll();
  m_plot.timeAxis().setScale(50);
  m_plot.paint();
  const QColor Pale = mixColor(QColor(0, 0, 255), Qt::white, 0.4);
  EXPECT_EQ(At(3, 100), Pale);
  EXPECT_EQ(At(5, 100), Pale);
  EXPECT_NE(At(0.5, 100), Pale);
}

TEST_F(CurveDrawTest, BackgroundCurvesArePaleAndStartAtTheirFirstNode) {
  Curve Back;
  Back.color = colorValue(255, 0, 0);
  Back.addNode(Node(2, 150));
  Curve Empty;
  m_plot.backCurves = {&Back, &Empty, &m_curve};
  m_plot.timeAxis().setScale(50);
  m_plot.paint();
  const QColor Pale = mixColor(QColor(255, 0, 0), Qt::white, 0.5);
  EXPECT_EQ(At(3, 150), Pale);
  EXPECT_EQ(At(6, 150), Pale);
  EXPECT_NE(At(1, 150), Pale);
}

TEST_F(CurveDrawTest, RubberBandShowsTheNodesInside) {
  for (int i = 0; i < 5; ++i)
    m_curve.addNode(Node(0.5 + i * 0.5, 100));
  m_curve.nodes(4).y = 250; // outside the band in value
  m_plot.timeAxis().setScale(100);
  m_plot.paint();
  OpenBand(0.7, 120, Column(2.6), Row(80));
  EXPECT_EQ(InBand(), (std::vector<int>{1, 2, 3}));
  // A band node is a blue square 5 pixels wide.
  const int X = Column(1), Y = Row(100);
  EXPECT_EQ(AtPixel(X - 2, Y - 2), QColor(0, 0, 255));
  EXPECT_EQ(AtPixel(X - 1, Y - 1), QColor(0, 128, 255));

  // The band leaves a node: the next paint shows it outside.
  View.mouseX = Column(1.2);
  m_plot.paint();
  EXPECT_EQ(InBand(), (std::vector<int>{1}));
  EXPECT_NE(AtPixel(Column(1.5) - 2, Y - 2), QColor(0, 0, 255));
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(m_curve.nodes(i).mark, 0) << i; // painting marks no node
}

TEST_F(CurveDrawTest, TinyRubberBandKeepsTheMarks) {
  m_curve.addNode(Node(1, 100));
  m_curve.nodes(0).mark = 7;
  m_plot.timeAxis().setScale(100);
  m_plot.paint();
  OpenBand(1, 100, Column(1) + 2, Row(100) - 2);
  EXPECT_EQ(m_curve.nodes(0).mark, 7);
}

TEST_F(CurveDrawTest, RubberBandOutlineIsErasedWithTheBand) {
  m_curve.addNode(Node(1, 100));
  m_plot.timeAxis().setScale(100);
  m_plot.paint();
  const QImage Before = m_plot.bitmap().canvas().copy();
  OpenBand(1.5, 200, Column(2.5), Row(150));
  EXPECT_NE(m_plot.bitmap().canvas(), Before);
  View.rubberBand = false;
  m_plot.paint();
  EXPECT_EQ(m_plot.bitmap().canvas(), Before);
}

TEST_F(CurveDrawTest, HoveredHandleLineIsHighlighted) {
  CurveNode A = Node(1, 100);
  A.xOut = 0.5; // a level handle 50 px long
  m_curve.addNode(A);
  m_curve.addNode(Node(3, 100));
  m_curve.deselectAll();
  m_plot.timeAxis().setScale(100);
  m_plot.valueAxis().setPos(-50);
  View.activeNode = 0;
  m_plot.paint();
  const int X = Column(1.25), Y = Row(100);
  EXPECT_EQ(AtPixel(X, Y - 1), QColor(Qt::white)); // thin: one pixel
  View.hoverNode = 0;
  View.hoverSide = +1;
  View.hoverOnLine = true;
  m_plot.paint();
  EXPECT_EQ(AtPixel(X, Y - 1), hotColor(QColor(160, 0, 0))); // thick pass
  View.hoverOnLine = false;                                  // the end square lights up instead
  m_plot.paint();
  EXPECT_EQ(AtPixel(X, Y - 1), QColor(160, 0, 0));
  const int EX = Column(1.5);
  EXPECT_EQ(AtPixel(EX, Y - 2), hotColor(QColor(160, 0, 0)));
  EXPECT_NE(AtPixel(EX, Y - 3), hotColor(QColor(160, 0, 0)));
}

} // namespace

} // namespace quellora
