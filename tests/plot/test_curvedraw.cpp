#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "PlotFixture.h"
#include "curve/Curve.h"
#include "curve/CurveReader.h"
#include "plot/CurveDraw.h"
#include "plot/Plot.h"

namespace quellora {

namespace {

TEST(PointNearSegmentTest, DistanceAndProjection) {
  const struct {
    int x1, y1, x2, y2, px, py, tol;
    bool near;
    int qx, qy;
  } cases[] = {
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
  for (const auto& c : cases) {
    int qx = 0, qy = 0;
    EXPECT_EQ(pointNearSegment(c.x1, c.y1, c.x2, c.y2, c.px, c.py, c.tol, qx, qy), c.near)
        << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2 << " " << c.px << "," << c.py;
    if (c.near) {
      EXPECT_EQ(qx, c.qx);
      EXPECT_EQ(qy, c.qy);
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
  std::vector<int> inBand() const { return nodesInBand(m_plot, m_curve, m_view); }
  CurveNode node(double x, double y) {
    CurveNode n;
    n.x = x;
    n.y = y;
    return n;
  }
  QColor at(double t, double v) {
    return areaPixel(m_plot, m_plot.timeAxis().valueToX(t), m_plot.valueAxis().valueToY(v));
  }
  QColor atPixel(int x, int y) { return areaPixel(m_plot, x, y); }
  // A rising S-shaped segment from (0.5, 20) to (2.5, 220), 400 pixels wide.
  void addSCurve() {
    CurveNode a = node(0.5, 20), b = node(2.5, 220);
    a.xOut = 1;
    b.xIn = -1;
    m_curve.addNode(a);
    m_curve.addNode(b);
    m_plot.timeAxis().setScale(200);
  }
  // The curve's value at T in its first segment, as playback evaluates it.
  double segmentValue(double t) {
    CurveReader reader;
    reader.selectSegment(m_curve.allNodes(), 0);
    return reader.valueInSegment(m_curve.allNodes(), t);
  }
  // Opens a rubber band from (Time, Value) to the plot-area pixel (X, Y).
  void openBand(double time, double value, int x, int y) {
    m_view.rubberBand = true;
    m_view.bandTime = time;
    m_view.bandValue = value;
    m_view.mouseX = x;
    m_view.mouseY = y;
    m_plot.paint();
  }
  int row(double v) { return m_plot.valueAxis().valueToY(v); }
  int column(double t) { return m_plot.timeAxis().valueToX(t); }
  Plot m_plot;
  EditView& m_view = showState(m_plot);
  Curve m_curve;
  const QColor m_red{255, 0, 0};
};

TEST_F(CurveDrawTest, SnapStepsWiderThanSixSamplesGetMarkers) {
  // A level segment of 1 s: at 200 px/s each 0.05 s step spans 10 pixels.
  m_curve.color = colorValue(255, 0, 0);
  m_curve.addNode(node(0.5, 100));
  m_curve.addNode(node(1.5, 100));
  m_plot.timeAxis().setScale(200);
  m_plot.paint();
  const int x0 = column(0.5), y = row(100);
  for (int j = 1; j < 20; ++j)
    EXPECT_EQ(atPixel(x0 + 10 * j, y - 1), m_red) << j; // top of each marker
  EXPECT_NE(atPixel(x0 + 5, y - 1), m_red);
  EXPECT_EQ(atPixel(x0 + 5, y), m_red);

  m_plot.timeAxis().setScale(100); // 5 px per step: samples, no markers
  m_plot.paint();
  const int x1 = column(0.5);
  for (int j = 1; j < 20; ++j)
    EXPECT_NE(atPixel(x1 + 5 * j, y - 1), m_red) << j;
  EXPECT_EQ(atPixel(x1 + 50, y), m_red);
}

TEST_F(CurveDrawTest, DrawnShapeIsTheEvaluatedCurve) {
  // Every sample point of the drawing lies on the curve as playback
  // evaluates it.
  addSCurve();
  m_curve.color = colorValue(255, 0, 0);
  m_plot.paint();
  for (double t = 0.6; t < 2.45; t += 0.1) {
    const int y = row(segmentValue(t));
    bool found = false;
    for (int d = -1; d <= 1; ++d)
      found = found || atPixel(column(t), y + d) == m_red;
    EXPECT_TRUE(found) << t;
  }
}

TEST_F(CurveDrawTest, SegmentHitTestFollowsTheDrawnLine) {
  addSCurve();
  m_plot.paint();
  const int x = column(1.5), y = row(segmentValue(1.5));
  QPoint grab;
  EXPECT_TRUE(hitSegment(m_plot, m_curve, 0, 4, x + 3, y, grab));
  EXPECT_EQ(grab.x(), column(0.5) - (x + 3));
  EXPECT_EQ(grab.y(), row(20) - y);
  EXPECT_FALSE(hitSegment(m_plot, m_curve, 0, 4, x, y + 30, grab));
  EXPECT_FALSE(hitSegment(m_plot, m_curve, 1, 4, x, y, grab)); // no segment 1
  EXPECT_FALSE(hitSegment(m_plot, m_curve, -1, 4, x, y, grab));
}

TEST_F(CurveDrawTest, NarrowSegmentHitsAsOneLine) {
  m_curve.addNode(node(1, 50));
  m_curve.addNode(node(1.05, 150)); // one snap step, a single line
  m_plot.timeAxis().setScale(100);
  m_plot.paint();
  QPoint grab;
  EXPECT_TRUE(hitSegment(m_plot, m_curve, 0, 4, column(1.025), row(100), grab));
  EXPECT_FALSE(hitSegment(m_plot, m_curve, 0, 4, column(1.025) + 8, row(100), grab));
}

TEST_F(CurveDrawTest, SingleNodeShowsAPaleContinuationOnlyAfterIt) {
  m_curve.color = colorValue(0, 0, 255);
  m_curve.addNode(node(1, 100));
  m_plot.timeAxis().setScale(50);
  m_plot.paint();
  const QColor pale = mixColor(QColor(0, 0, 255), Qt::white, 0.4);
  EXPECT_EQ(at(3, 100), pale);
  EXPECT_EQ(at(5, 100), pale);
  EXPECT_NE(at(0.5, 100), pale);
}

TEST_F(CurveDrawTest, BackgroundCurvesArePaleAndStartAtTheirFirstNode) {
  Curve back;
  back.color = colorValue(255, 0, 0);
  back.addNode(node(2, 150));
  Curve empty;
  m_plot.backCurves = {&back, &empty, &m_curve};
  m_plot.timeAxis().setScale(50);
  m_plot.paint();
  const QColor pale = mixColor(QColor(255, 0, 0), Qt::white, 0.5);
  EXPECT_EQ(at(3, 150), pale);
  EXPECT_EQ(at(6, 150), pale);
  EXPECT_NE(at(1, 150), pale);
}

TEST_F(CurveDrawTest, RubberBandShowsTheNodesInside) {
  for (int i = 0; i < 5; ++i)
    m_curve.addNode(node(0.5 + i * 0.5, 100));
  m_curve.nodes(4).y = 250; // outside the band in value
  std::vector<CurveNode> before;
  for (int i = 0; i < 5; ++i)
    before.push_back(m_curve.nodes(i));
  m_plot.timeAxis().setScale(100);
  m_plot.paint();
  openBand(0.7, 120, column(2.6), row(80));
  EXPECT_EQ(inBand(), (std::vector<int>{1, 2, 3}));
  // A band node is a blue square 5 pixels wide.
  const int x = column(1), y = row(100);
  EXPECT_EQ(atPixel(x - 2, y - 2), QColor(0, 0, 255));
  EXPECT_EQ(atPixel(x - 1, y - 1), QColor(0, 128, 255));

  // The band leaves a node: the next paint shows it outside.
  m_view.mouseX = column(1.2);
  m_plot.paint();
  EXPECT_EQ(inBand(), (std::vector<int>{1}));
  EXPECT_NE(atPixel(column(1.5) - 2, y - 2), QColor(0, 0, 255));
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(m_curve.nodes(i), before[i]) << i; // painting changes no node
}

TEST_F(CurveDrawTest, TinyRubberBandLeavesTheNodeAlone) {
  m_curve.addNode(node(1, 100));
  const CurveNode before = m_curve.nodes(0);
  const NodeId id = m_curve.nodeId(0);
  m_plot.timeAxis().setScale(100);
  m_plot.paint();
  openBand(1, 100, column(1) + 2, row(100) - 2);
  EXPECT_EQ(m_curve.nodes(0), before);
  EXPECT_EQ(m_curve.nodeId(0), id);
}

TEST_F(CurveDrawTest, RubberBandOutlineIsErasedWithTheBand) {
  m_curve.addNode(node(1, 100));
  m_plot.timeAxis().setScale(100);
  m_plot.paint();
  const QImage before = m_plot.bitmap().canvas().copy();
  openBand(1.5, 200, column(2.5), row(150));
  EXPECT_NE(m_plot.bitmap().canvas(), before);
  m_view.rubberBand = false;
  m_plot.paint();
  EXPECT_EQ(m_plot.bitmap().canvas(), before);
}

TEST_F(CurveDrawTest, HoveredHandleLineIsHighlighted) {
  CurveNode a = node(1, 100);
  a.xOut = 0.5; // a level handle 50 px long
  m_curve.addNode(a);
  m_curve.addNode(node(3, 100));
  m_plot.timeAxis().setScale(100);
  m_plot.valueAxis().setPos(-50);
  m_view.activeNode = 0;
  m_plot.paint();
  const int x = column(1.25), y = row(100);
  EXPECT_EQ(atPixel(x, y - 1), QColor(Qt::white)); // thin: one pixel
  m_view.hoverNode = 0;
  m_view.hoverSide = +1;
  m_view.hoverOnLine = true;
  m_plot.paint();
  EXPECT_EQ(atPixel(x, y - 1), hotColor(QColor(160, 0, 0))); // thick pass
  m_view.hoverOnLine = false;                                // the end square lights up instead
  m_plot.paint();
  EXPECT_EQ(atPixel(x, y - 1), QColor(160, 0, 0));
  const int ex = column(1.5);
  EXPECT_EQ(atPixel(ex, y - 2), hotColor(QColor(160, 0, 0)));
  EXPECT_NE(atPixel(ex, y - 3), hotColor(QColor(160, 0, 0)));
}

} // namespace

} // namespace quellora
