/*
 * Paints Plot objects into their back buffer and compares single pixels, colour counts or whole
 * images with what the layout and the colour rules demand. Most tests set up a curve, axes and
 * cursor, call paint() and read the buffer in widget or plot-area coordinates; those about
 * immediate repaints leave paint() out on purpose. Fixtures share a plot for the cursor line, the
 * node squares, the frames, the fading time labels and the wide value labels. Expected positions
 * come from the axes and font metrics at run time, so they follow whatever font is in use. Small
 * tables check the colour, text and snapping helpers.
 */
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "PlotFixture.h"
#include "curve/Curve.h"
#include "curve/CurveSelection.h"
#include "plot/Plot.h"

namespace quellora {

namespace {

// Inverting twice gives the colour back, which is what lets an exclusive-or line be erased by
// drawing it again. qRgb sets full alpha, as pixel() returns it for an image without alpha.
QRgb inverted(QRgb c) {
  return qRgb(255 - qRed(c), 255 - qGreen(c), 255 - qBlue(c));
}

// The colour covering most of the plot area.
QColor mostCommonAreaColor(const Plot& plot) {
  std::map<QRgb, int> counts;
  for (int y = 0; y < plot.plotHeight; ++y)
    for (int x = 0; x < plot.plotWidth; ++x)
      ++counts[areaPixel(plot, x, y).rgb()];
  // The plot area must not be empty, or there is no first entry to start from. On a tie the
  // smaller QRgb value wins, since the map is ordered and only a larger count replaces the best
  // one.
  auto best = counts.begin();
  for (auto it = counts.begin(); it != counts.end(); ++it)
    if (it->second > best->second)
      best = it;
  return QColor(best->first);
}

TEST(PlotTest, StartsWithItsDefaults) {
  Plot plot;
  EXPECT_EQ(plot.curve, nullptr);
  EXPECT_EQ(plot.margins().left(), 44);
  EXPECT_EQ(plot.margins().right(), 16);
  EXPECT_EQ(plot.margins().top(), 16);
  EXPECT_EQ(plot.margins().bottom(), 12);
  EXPECT_EQ(plot.width(), 300);
  EXPECT_EQ(plot.height(), 80);
  EXPECT_EQ(plot.font().family(), "Small Fonts");
  EXPECT_EQ(plot.font().pixelSize(), 8);
  // font() returns what was asked for, QFontInfo what the system matched to it, so this checks the
  // size really used for drawing.
  EXPECT_EQ(QFontInfo(plot.font()).pixelSize(), 8); // whatever face stands in
  // -2 is more than one away from node 0, so at the start no node is the active one or its
  // neighbour. With -1, node 0 would be the next index.
  EXPECT_EQ(plot.editView().activeNode, -2);
  EXPECT_EQ(plot.editView().hoverNode, -1);
  EXPECT_EQ(plot.lastDragNode(), -1);
  EXPECT_FALSE(plot.editStepPending());
  EXPECT_EQ(plot.cursorTime(), 0);
  EXPECT_EQ(plot.handleTolerance, 3);
  EXPECT_EQ(plot.SnapStep, 0.05);
  EXPECT_FALSE(plot.wantArrows);
  EXPECT_EQ(plot.borderStyle(), FrameStyle::None);
  EXPECT_LE(QFontMetrics(plot.captionFont()).height(), 10);
  EXPECT_TRUE(plot.focusPolicy() & Qt::TabFocus);
}

TEST(PlotTest, MarginsBelowFourBecomeFour) {
  Plot plot;
  plot.margins().setLeft(2);
  plot.margins().setBottom(-7);
  EXPECT_EQ(plot.margins().left(), 4);
  EXPECT_EQ(plot.margins().bottom(), 4);
  plot.margins().setTop(5);
  EXPECT_EQ(plot.margins().top(), 5);
}

TEST(PlotTest, LayoutLeavesRoomForTheCaptionHeight) {
  Plot plot;
  plot.setCaption("Amplitude,dB");
  plot.paint();
  const int h = QFontMetrics(plot.font()).height();
  // From the default 300 x 80 widget: the right edge is 300 - 16 = 284 and the bottom 80 - 12 =
  // 68, both exclusive, so the height is 68 - 16 = 52. The caption takes one font height h on the
  // left, which leaves 284 - 44 - h = 240 - h columns.
  EXPECT_EQ(plot.plotRect.left, 44 + h);
  EXPECT_EQ(plot.plotRect.top, 16);
  EXPECT_EQ(plot.plotRect.right, 284);
  EXPECT_EQ(plot.plotRect.bottom, 68);
  EXPECT_EQ(plot.plotWidth, 240 - h);
  EXPECT_EQ(plot.plotHeight, 52);
  EXPECT_EQ(plot.timeAxis().size(), plot.plotWidth);
  EXPECT_EQ(plot.valueAxis().size(), plot.plotHeight);
  // The plot area's black border encloses it exactly.
  const PlotRect& r = plot.plotRect;
  // The border lies outside the area: on left - 1 and top - 1, but on right and bottom themselves,
  // because these two are exclusive.
  for (const QPoint p : {QPoint(r.left - 1, r.top - 1), QPoint(r.right, r.bottom),
                         QPoint(r.left - 1, r.bottom), QPoint(r.right, r.top + 20)})
    EXPECT_EQ(bufferPixel(plot, p.x(), p.y()), QColor(Qt::black)) << p.x() << "," << p.y();
}

TEST(PlotTest, RightMarginRepaintsAtOnceOthersLater) {
  Plot plot;
  plot.paint();
  plot.margins().setRight(30);
  // Read without a paint() in between: 300 - 30 = 270 is there at once, while the new top margin
  // shows up only after the next paint.
  EXPECT_EQ(plot.plotRect.right, 270);
  plot.margins().setTop(20);
  EXPECT_EQ(plot.plotRect.top, 16);
  plot.paint();
  EXPECT_EQ(plot.plotRect.top, 20);
}

TEST(PlotTest, ResizeRepaintsAtOnce) {
  Plot plot;
  showActive(plot);
  plot.resize(400, 120);
  EXPECT_EQ(plot.bitmap().width(), 400);
  EXPECT_EQ(plot.bitmap().height(), 120);
  EXPECT_EQ(plot.plotRect.right, 384);
  EXPECT_EQ(plot.plotRect.bottom, 108);
  EXPECT_EQ(plot.valueAxis().size(), plot.plotHeight);
}

TEST(PlotTest, TooSmallPlotShowsOnlyMargins) {
  Plot plot;
  plot.resize(50, 20);
  plot.paint();
  // The margins need 44 + 16 = 60 columns and 16 + 12 = 28 rows, more than the 50 x 20 given, so
  // the area's size comes out negative. Painting has to cope with that and fill the margin colour.
  EXPECT_LE(plot.plotWidth, 0);
  const QColor back = plot.color();
  EXPECT_EQ(bufferPixel(plot, 25, 10), back);
}

TEST(PlotTest, PartialPaintRedrawsOnlyItsBox) {
  Plot plot;
  // Far outside the view, so that no cursor line gets into the compared images.
  plot.setCursorTime(-1000);
  Curve curve;
  for (const double x : {20.0, 150.0}) {
    CurveNode n;
    n.x = x;
    n.y = 10;
    curve.addNode(n);
  }
  plot.curve = &curve;
  plot.paint();
  const QImage before = plot.bitmap().canvas().copy();
  curve.nodes(0).y = 40;
  curve.nodes(1).y = 40;
  // At the default 1 px/s the nodes lie at columns 20 and 150, and the box covers columns 0 to 59.
  // Both nodes have moved, so a redraw that ignored the box would also change pixels around column
  // 150.
  const QRect box(plot.plotRect.left, plot.plotRect.top, 60, plot.plotHeight);
  plot.paintRect(box);
  const QImage& after = plot.bitmap().canvas();
  int inside = 0, outside = 0;
  for (int y = 0; y < after.height(); ++y)
    for (int x = 0; x < after.width(); ++x)
      if (after.pixel(x, y) != before.pixel(x, y))
        ++(box.contains(x, y) ? inside : outside);
  EXPECT_GT(inside, 0);
  EXPECT_EQ(outside, 0);
  // A whole paint then shows the same as a plot painted afresh.
  plot.paint();
  // A second plot with the same size, curve and cursor has never seen the partial paint, so
  // equality shows that nothing of it was left behind.
  Plot fresh;
  fresh.setCursorTime(-1000);
  fresh.curve = &curve;
  fresh.paint();
  EXPECT_EQ(plot.bitmap().canvas(), fresh.bitmap().canvas());
}

// Holds a plot and a picture of it without a cursor line. The tests move the cursor and compare
// the buffer with that picture; whatever repaints the plot differently, such as a scroll, calls
// for a new reference first. At the default scale and position time t lies at column t.
class CursorTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_plot.setCursorTime(-1000);
    m_plot.paint();
    m_reference = m_plot.bitmap().canvas().copy();
    QObject::connect(&m_plot, &Plot::timeChanged, [this] { ++m_timeChanges; });
  }
  bool columnInverted(int column) const {
    for (int y = 0; y < m_plot.plotHeight; ++y) {
      const int x = m_plot.plotRect.left + column, row = m_plot.plotRect.top + y;
      if (m_plot.bitmap().canvas().pixel(x, row) != inverted(m_reference.pixel(x, row)))
        return false;
    }
    return true;
  }
  // Covers the whole widget, margins included, and counts a column once however many of its pixels
  // differ. One cursor line therefore gives exactly 1, and a forgotten old line gives 2.
  int differingColumns() const {
    int count = 0;
    for (int x = 0; x < m_reference.width(); ++x)
      for (int y = 0; y < m_reference.height(); ++y)
        if (m_plot.bitmap().canvas().pixel(x, y) != m_reference.pixel(x, y)) {
          ++count;
          break;
        }
    return count;
  }
  Plot m_plot;
  QImage m_reference;
  int m_timeChanges = 0;
};

TEST_F(CursorTest, ExclusiveOrLineIsErasedExactly) {
  m_plot.setCursorTime(50);
  EXPECT_EQ(m_plot.cursorPixel(), 50);
  EXPECT_TRUE(columnInverted(50));
  EXPECT_EQ(differingColumns(), 1);
  m_plot.setCursorTime(100);
  EXPECT_TRUE(columnInverted(100));
  EXPECT_EQ(differingColumns(), 1);
  m_plot.setCursorTime(-1000);
  EXPECT_EQ(m_plot.bitmap().canvas(), m_reference);
  EXPECT_EQ(m_timeChanges, 0); // only user moves emit timeChanged
}

TEST_F(CursorTest, TheScreenShowsTheBackBuffer) {
  showActive(m_plot);
  m_plot.paint();
  m_plot.setCursorTime(70);
  // Image comparison also compares the formats, so the grabbed picture is brought to RGB32 before
  // it is held against the buffer.
  const QImage screen = m_plot.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(screen, m_plot.bitmap().canvas());
  EXPECT_TRUE(columnInverted(70));
}

TEST_F(CursorTest, SameColumnDrawsAndRaisesNothing) {
  m_plot.setCursorTime(50);
  const QImage before = m_plot.bitmap().canvas().copy();
  // With the flag up a cursor move emits timeChanged, so the count of 0 below is due to the column
  // alone: 50 and 50.3 both fall on column 50. The exact time is stored nevertheless.
  m_plot.userTimeChange = true;
  m_plot.setCursorTime(50.3);
  EXPECT_EQ(m_plot.cursorTime(), 50.3);
  EXPECT_EQ(m_plot.bitmap().canvas(), before);
  EXPECT_EQ(m_timeChanges, 0);
  m_plot.setCursorTime(60);
  EXPECT_EQ(m_timeChanges, 1);
}

TEST_F(CursorTest, LeavingTheViewErasesAndTheNextMoveDrawsOneLine) {
  m_plot.setCursorTime(50);
  m_plot.setCursorTime(-5);
  EXPECT_EQ(m_plot.cursorPixel(), -5);
  EXPECT_EQ(m_plot.bitmap().canvas(), m_reference);
  // The old position, column -5, had no line drawn. Erasing there by exclusive or would draw one
  // into the left margin and make two columns differ.
  m_plot.setCursorTime(20);
  EXPECT_EQ(differingColumns(), 1);
  EXPECT_TRUE(columnInverted(20));
}

TEST_F(CursorTest, ScrollingTheCursorAwayLeavesOneLineForTheNextMove) {
  m_plot.setCursorTime(50);
  m_plot.timeAxis().setPos(100); // repaints now; the cursor is left of the view
  EXPECT_EQ(m_plot.cursorPixel(), -50);
  // The scroll changed the time labels and the grid, so the old reference no longer fits. From
  // position 100 the cursor at 50 is at column -50 and time 130 at column 30.
  m_reference = m_plot.bitmap().canvas().copy();
  m_plot.setCursorTime(130);
  EXPECT_EQ(differingColumns(), 1);
  EXPECT_TRUE(columnInverted(30));
}

// A curve of five corner nodes one second apart at value 0, with level
// handles of 0.3 s, shown at 40 px/s.
class NodeDrawingTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_plot.resize(400, 200);
    m_plot.setCursorTime(-1000);
    // At 40 px/s the nodes are 40 px apart and the handles 12 px long, so the handle ends of one
    // node stay clear of the squares of the next.
    for (int i = 0; i < 5; ++i) {
      CurveNode n;
      n.x = 1 + i;
      n.xIn = -0.3;
      n.xOut = 0.3;
      m_curve.addNode(n);
    }
    m_plot.curve = &m_curve;
    m_plot.timeAxis().setScale(40);
    m_plot.valueAxis().setScale(10);
    m_plot.valueAxis().setPos(-5);
  }
  QPoint nodePixel(int i) {
    const CurveNode& n = m_curve.nodes(i);
    return {m_plot.plotRect.left + m_plot.timeAxis().valueToX(n.x),
            m_plot.plotRect.top + m_plot.valueAxis().valueToY(n.y)};
  }
  // Half width K - 1 of a square node: the corner at (-K + 1, -K + 1) has
  // the outline colour and the pixel diagonally beyond it does not.
  void expectSquare(int i, int k, const QColor& pen, const QColor& brush) {
    // K is the distance from the centre to the first pixel outside, so the square is 2K - 1 pixels
    // wide: 7 for K = 4, 5 for K = 3 and 3 for K = 2. The fill is probed one pixel in from the
    // corner; for K = 2 that would be the centre, and it is left out.
    const QPoint c = nodePixel(i);
    EXPECT_EQ(bufferPixel(m_plot, c.x() - k + 1, c.y() - k + 1), pen) << "node " << i;
    EXPECT_EQ(bufferPixel(m_plot, c.x() + k - 1, c.y() + k - 1), pen) << "node " << i;
    EXPECT_NE(bufferPixel(m_plot, c.x() - k, c.y() - k), pen) << "node " << i;
    EXPECT_NE(bufferPixel(m_plot, c.x() + k, c.y() + k), pen) << "node " << i;
    if (k > 2) {
      EXPECT_EQ(bufferPixel(m_plot, c.x() - k + 2, c.y() - k + 2), brush) << "node " << i;
    }
  }
  Plot m_plot;
  // Bound to the state of m_plot, so it has to be declared after it. Changes made through it show
  // with the next paint.
  EditView& m_view = showState(m_plot);
  Curve m_curve;
  const QColor m_activePen{0, 128, 0}, m_activeBrush{0, 255, 0};
  const QColor m_nodePen{64, 128, 64}, m_nodeBrush{128, 192, 128};
};

TEST_F(NodeDrawingTest, ActiveNodeAndNeighboursAreLarger) {
  m_view.activeNode = 2;
  m_plot.paint();
  expectSquare(2, 4, m_activePen, m_activeBrush);
  expectSquare(1, 3, m_nodePen, m_nodeBrush);
  expectSquare(3, 3, m_nodePen, m_nodeBrush);
  expectSquare(0, 2, m_nodePen, m_nodeBrush);
  expectSquare(4, 2, m_nodePen, m_nodeBrush);
}

TEST_F(NodeDrawingTest, HoveredNodeGrowsInTheHotColour) {
  m_view.activeNode = 2;
  // Node 4 is no neighbour of the active node 2, so it would have K = 2; hovering raises it to 3
  // and changes the outline colour but not the fill.
  m_view.hoverNode = 4;
  m_view.hoverSide = 0;
  m_plot.paint();
  expectSquare(4, 3, hotColor(m_nodePen), m_nodeBrush);
  m_view.hoverNode = 2; // the active node keeps its size
  m_plot.paint();
  expectSquare(2, 4, hotColor(m_activePen), m_activeBrush);
}

TEST_F(NodeDrawingTest, SmoothNodesAreRound) {
  m_curve.nodes(2).smooth = true;
  m_curve.nodes(0).smooth = true;
  m_view.activeNode = 2;
  m_plot.paint();
  const QPoint c = nodePixel(2);
  // On a circle the corner of the 7 x 7 box stays free, while the outline still touches the middle
  // of the top side.
  EXPECT_NE(bufferPixel(m_plot, c.x() - 3, c.y() - 3), m_activePen);
  EXPECT_EQ(bufferPixel(m_plot, c.x(), c.y() - 3), m_activePen);
  EXPECT_EQ(bufferPixel(m_plot, c.x(), c.y() - 1), m_activeBrush);
  expectSquare(0, 2, m_nodePen, m_nodeBrush); // too small to be round
}

TEST_F(NodeDrawingTest, SelectedNodesOfAFocusedPlotAreBlueAndLarge) {
  CurveSelection selection(m_curve);
  selection.select(0);
  m_view.selection = &selection;
  m_view.activeNode = 2;
  m_plot.paint();
  // The selection is set already, but without the focus node 0 looks like an ordinary distant
  // node. Gaining the focus takes it from K = 2 to K = 4 and to the blue colours.
  expectSquare(0, 2, m_nodePen, m_nodeBrush); // no focus: selection not shown
  showActive(m_plot);
  m_plot.setFocus();
  ASSERT_TRUE(m_plot.hasFocus());
  m_plot.paint();
  expectSquare(0, 4, QColor(0, 0, 255), QColor(0, 128, 255));
}

TEST(HandleDrawingTest, LongHandleShowsItsEffectivePartInTheFirstColour) {
  // The incoming handle of the active node reaches twice as far back as the
  // previous node: up to that node's time it is drawn in the first colour,
  // beyond it in the paler second one. 100 px/s, 1 px per value unit.
  Plot plot;
  plot.resize(400, 300);
  plot.setCursorTime(-1000);
  Curve curve;
  CurveNode a;
  a.x = 1;
  a.y = 50;
  CurveNode b = a;
  // The handle runs from (2, 50) to (0, 250). It passes the previous node's time 1 at half its
  // length, at (1, 150), which is the effective point. The probes below are the middles of the two
  // halves: (1.5, 100) and (0.5, 200).
  b.x = 2;
  b.xIn = -2;
  b.yIn = 200;
  curve.addNode(a);
  curve.addNode(b);
  plot.curve = &curve;
  showState(plot).activeNode = 1;
  plot.timeAxis().setScale(100);
  plot.paint();
  const auto at = [&](double t, double v) {
    return areaPixel(plot, plot.timeAxis().valueToX(t), plot.valueAxis().valueToY(v));
  };
  EXPECT_EQ(at(1.5, 100), QColor(0, 128, 255));   // halfway to the effective point
  EXPECT_EQ(at(0.5, 200), QColor(160, 176, 255)); // halfway beyond it
}

TEST(HandleDrawingTest, OnlyTheActiveNodeAndItsNeighboursShowHandles) {
  Plot plot;
  plot.resize(400, 200);
  Curve curve;
  for (int i = 0; i < 3; ++i) {
    CurveNode n;
    n.x = 0.5 + i;
    n.y = 20;
    n.xIn = -0.2;
    n.yIn = -10;
    n.xOut = 0.2;
    n.yOut = 10;
    curve.addNode(n);
  }
  plot.curve = &curve;
  plot.timeAxis().setScale(100);
  const auto countColor = [&plot](const QColor& c) {
    int count = 0;
    for (int y = 0; y < plot.plotHeight; ++y)
      for (int x = 0; x < plot.plotWidth; ++x)
        count += areaPixel(plot, x, y) == c;
    return count;
  };
  // Top middle of the square at the end of a node's outgoing handle.
  const auto outEnd = [&](int i) {
    const CurveNode& n = curve.nodes(i);
    return areaPixel(plot, plot.timeAxis().valueToX(n.x + n.xOut),
                     plot.valueAxis().valueToY(n.y + n.yOut) - 1);
  };
  plot.paint();
  // These are the handle colours looked for once a node is active. With no active node set, none
  // of them may occur in the area.
  for (const QColor& c :
       {QColor(255, 0, 0), QColor(0, 128, 255), QColor(128, 160, 255), QColor(255, 128, 128)})
    EXPECT_EQ(countColor(c), 0);
  showState(plot).activeNode = 0;
  plot.paint();
  EXPECT_EQ(outEnd(0), QColor(255, 0, 0));     // the active node's own handle
  EXPECT_EQ(outEnd(1), QColor(255, 128, 128)); // its neighbour's
  EXPECT_NE(outEnd(2), QColor(255, 128, 128)); // node 2 is no neighbour
  // The paler blue belongs to the incoming handle of node 1, the neighbour of node 0.
  EXPECT_GT(countColor(QColor(128, 160, 255)), 0);
}

class FrameTest : public ::testing::Test {
protected:
  Plot m_plot;
  QColor at(int x, int y) { return bufferPixel(m_plot, x, y); }
};

TEST_F(FrameTest, FocusShowsTwoBlueFramesOtherwiseASunkenOne) {
  showActive(m_plot);
  m_plot.setFocus();
  ASSERT_TRUE(m_plot.hasFocus());
  m_plot.paint();
  // Corners and edges that no tick mark or text reaches.
  const PlotRect& r = m_plot.plotRect;
  // Going outward from the area come the black border, the blue frame and the paler one: left - 1,
  // - 2, - 3 on the left and right, + 1, + 2 on the right. The outer frame is 0.6 of the way from
  // blue to the margin colour.
  const QColor blue(96, 160, 224);
  const QColor outer = mixColor(blue, m_plot.color(), 0.6);
  EXPECT_EQ(at(r.left - 2, r.top - 2), blue);
  EXPECT_EQ(at(r.right + 1, r.bottom + 1), blue);
  EXPECT_EQ(at(r.right + 1, r.top + 10), blue);
  EXPECT_EQ(at(r.left - 3, r.top - 3), outer);
  EXPECT_EQ(at(r.right + 2, r.top - 3), outer);
  EXPECT_EQ(at(r.right + 2, r.bottom + 2), outer);

  m_plot.clearFocus();
  m_plot.paint();
  const QColor shadow = colorToQColor(ClBtnShadow);
  // Without the focus the shadow is at the top left and white at the bottom right, which looks
  // sunken. The third ring goes back to the plain margin colour, so nothing of the focus frames
  // may remain.
  EXPECT_EQ(at(r.left - 2, r.top - 2), shadow);
  EXPECT_EQ(at(r.right + 1, r.top + 10), QColor(Qt::white));
  EXPECT_EQ(at(r.right + 1, r.bottom + 1), QColor(Qt::white));
  EXPECT_EQ(at(r.right, r.bottom + 1), QColor(Qt::white));
  EXPECT_EQ(at(r.left - 3, r.top - 3), m_plot.color());
  EXPECT_EQ(at(r.right + 2, r.top - 3), m_plot.color());
  EXPECT_EQ(at(r.right + 2, r.bottom + 1), m_plot.color());
}

TEST_F(FrameTest, BorderStylesDrawOnTheOuterRings) {
  const QColor light = colorToQColor(ClBtnHighlight), shadow = colorToQColor(ClBtnShadow);
  m_plot.paint();
  m_plot.setBorderStyle(FrameStyle::Raised); // drawn into the buffer at once
  // Read before any paint() call. The raised frame is one pixel deep, at columns 0 and 299 and
  // rows 0 and 79 of the default 300 x 80 widget; the bold one below is two deep.
  EXPECT_EQ(at(0, 40), light);
  EXPECT_EQ(at(150, 0), light);
  EXPECT_EQ(at(299, 40), shadow);
  EXPECT_EQ(at(150, 79), shadow);
  EXPECT_EQ(at(1, 40), m_plot.color());
  m_plot.setBorderStyle(FrameStyle::BoldRect);
  m_plot.paint();
  EXPECT_EQ(at(1, 40), QColor(Qt::black));
  EXPECT_EQ(at(298, 78), QColor(Qt::black));
  m_plot.setBorderStyle(FrameStyle::None);
  m_plot.paint();
  EXPECT_EQ(at(0, 40), m_plot.color());
}

TEST_F(FrameTest, DisabledPlotHasAButtonFaceArea) {
  m_plot.paint();
  EXPECT_EQ(mostCommonAreaColor(m_plot), QColor(Qt::white));
  m_plot.setEnabled(false);
  m_plot.paint();
  EXPECT_EQ(mostCommonAreaColor(m_plot), colorToQColor(ClBtnFace));
}

// Time labels crossing either end of the axis dissolve into the margin
// colour; a label font without antialiasing makes every glyph pixel show the
// exact colour of its character.
class LabelFadeTest : public ::testing::Test {
protected:
  void SetUp() override {
    QFont font = m_plot.font();
    font.setStyleStrategy(QFont::NoAntialias);
    m_plot.setFont(font);
    m_plot.setCursorTime(-1000);
    m_plot.paint();
    // The spacing of the labelled times depends on the grade, and thus on the scale. The helpers
    // below use the tick at four steps and need the grade to stay as it is here.
    m_step = Axis::step(AxisKind::Time, m_plot.timeAxis().grade());
  }
  // The colours in the label band of columns From..To-1, the margin colour
  // left out.
  std::map<QRgb, int> labelColors(int from, int to) {
    // Takes widget columns, clips them to the image and leaves out the two last columns and the
    // two top rows. An empty result means that no label pixel lies there.
    std::map<QRgb, int> colors;
    const int top = m_plot.plotRect.top - 14;
    const int bottom = top + QFontMetrics(m_plot.font()).height();
    for (int x = std::max(from, 0); x < std::min(to, m_plot.width() - 2); ++x)
      for (int y = std::max(top, 2); y < bottom; ++y)
        if (bufferPixel(m_plot, x, y) != m_plot.color())
          ++colors[bufferPixel(m_plot, x, y).rgb()];
    return colors;
  }
  // Puts the label of the tick at time Step * 4 with its centre at Pixel.
  void centreLabelAt(int pixel) {
    const int grade = m_plot.timeAxis().grade();
    // At the default 1 px/s a time lies at column time - position, so this puts the tick exactly
    // on the wanted column. setPos repaints at once, so the buffer can be read without paint().
    m_plot.timeAxis().setPos(m_step * 4 - pixel);
    ASSERT_EQ(m_plot.timeAxis().grade(), grade);
  }
  int labelWidth() {
    return QFontMetrics(m_plot.font())
        .horizontalAdvance(QString::fromStdString(formatTime(m_step * 4)));
  }
  Plot m_plot;
  double m_step = 0;
};

TEST_F(LabelFadeTest, LabelInsideTheAxisIsDrawnInTheFontColour) {
  centreLabelAt(m_plot.plotWidth / 2);
  const int x = m_plot.plotRect.left + m_plot.plotWidth / 2 - labelWidth() / 2;
  const auto colors = labelColors(x, x + labelWidth());
  ASSERT_EQ(colors.size(), 1u);
  EXPECT_EQ(QColor(colors.begin()->first), m_plot.fontColor());
}

TEST_F(LabelFadeTest, LabelAcrossTheRightEndFadesCharacterByCharacter) {
  centreLabelAt(m_plot.plotWidth);
  const QFontMetrics metrics(m_plot.font());
  const QString text = QString::fromStdString(formatTime(m_step * 4));
  // The fade at the right starts one "d" width before the area's end and lasts 15 pixels. A
  // character is judged by its left edge: at hi it has the full font colour, at hi + 5 it has 10 /
  // 15 of it, and from hi + 15 on it is gone.
  const int hi = m_plot.plotRect.right - metrics.horizontalAdvance(QChar('d'));
  int x = m_plot.plotRect.right - labelWidth() / 2;
  int faded = 0;
  for (const QChar ch : text) {
    const int w = metrics.horizontalAdvance(ch);
    const auto colors = labelColors(x, x + w);
    if (x >= hi && x < hi + 15) {
      const QColor expected = mixColor(m_plot.color(), m_plot.fontColor(), (hi + 15 - x) / 15.0);
      ASSERT_EQ(colors.size(), 1u) << "character at " << x;
      EXPECT_EQ(QColor(colors.begin()->first), expected);
      ++faded;
    }
    x += w;
  }
  // Guards against a label whose characters all lie outside the fading range, for which the loop
  // would check nothing.
  EXPECT_GT(faded, 0);
}

TEST_F(LabelFadeTest, LabelAcrossTheLeftEndFades) {
  centreLabelAt(0);
  const int lo = m_plot.plotRect.left;
  const int x = lo - labelWidth() / 2;
  // On the left the fade runs over the 15 pixels before the area. A label 12 px wide starts 6 px
  // before it, so its first character gets (15 - 6) / 15 = 0.6 of the font colour.
  const QColor expected = mixColor(m_plot.color(), m_plot.fontColor(), (x - (lo - 15)) / 15.0);
  const auto colors = labelColors(
      x, x + QFontMetrics(m_plot.font())
                 .horizontalAdvance(QString::fromStdString(formatTime(m_step * 4)).at(0)));
  ASSERT_EQ(colors.size(), 1u);
  EXPECT_EQ(QColor(colors.begin()->first), expected);
}

TEST_F(LabelFadeTest, NothingIsDrawnFifteenPixelsPastTheReducedEnd) {
  const QFontMetrics metrics(m_plot.font());
  const QString text = QString::fromStdString(formatTime(m_step * 4));
  const int hi = m_plot.plotRect.right - metrics.horizontalAdvance(QChar('d'));
  int hidden = 0;
  // Pushes the label outward in steps of 3 px, so that characters of different widths come to lie
  // past the end of the fade. The counter makes sure that at least one did.
  for (int pixel = m_plot.plotWidth; pixel < m_plot.plotWidth + 30; pixel += 3) {
    centreLabelAt(pixel);
    int x = m_plot.plotRect.left + pixel - labelWidth() / 2;
    for (const QChar ch : text) {
      const int w = metrics.horizontalAdvance(ch);
      if (x >= hi + 15) {
        EXPECT_TRUE(labelColors(x, x + w).empty()) << pixel << " " << x;
        ++hidden;
      }
      x += w;
    }
  }
  EXPECT_GT(hidden, 0);
}

TEST(PlotCaptionTest, CaptionReadsUpwardInTheLeftMargin) {
  Plot plot;
  plot.resize(300, 200);
  plot.setCaption("W....");
  plot.paint();
  const QFontMetrics metrics(plot.captionFont());
  const int w = metrics.horizontalAdvance(plot.caption());
  // The text is centred on the middle of the area and begins at the bottom, w pixels below its
  // end, since it reads upward. Its cell starts at column 2 and is one font height wide.
  const int bottom = plot.plotRect.top + plot.plotHeight / 2 + w / 2;
  // Ink only in the caption's cell; more of it at the bottom, where the W is.
  int inkLow = 0, inkHigh = 0, stray = 0;
  for (int y = plot.plotRect.top; y < plot.plotRect.bottom; ++y)
    for (int x = 0; x < 20; ++x) {
      if (bufferPixel(plot, x, y) == plot.color())
        continue;
      if (x < 2 || x >= 2 + metrics.height() || y > bottom || y < bottom - w)
        ++stray;
      else if (y > bottom - w / 3)
        ++inkLow;
      else if (y < bottom - 2 * w / 3)
        ++inkHigh;
    }
  EXPECT_EQ(stray, 0);
  EXPECT_GT(inkLow, 2 * inkHigh);
}

// Whether Text, written at (X, Y) in the plot's font and colours, shows in
// the back buffer: every pixel it inks below the plot-area frame matches.
bool showsText(const Plot& plot, int x, int y, const QString& text) {
  const QImage& buffer = plot.bitmap().canvas();
  QImage expected(buffer.size(), buffer.format());
  expected.fill(plot.color());
  {
    // The inner block ends the painter before the image is read. drawText places the baseline, so
    // the ascent is added to make y the top of the text.
    QPainter p(&expected);
    p.setFont(plot.font());
    p.setPen(plot.fontColor());
    p.drawText(x, y + QFontMetrics(plot.font()).ascent(), text);
  }
  int inked = 0;
  // Starts two rows down, where the plot-area frame no longer covers the text. Pixels the text
  // leaves empty aren't compared, so other drawing beside it does no harm.
  for (int row = y + 2; row < expected.height(); ++row)
    for (int column = 0; column < expected.width(); ++column) {
      if (expected.pixel(column, row) == expected.pixel(0, 0))
        continue;
      ++inked;
      if (buffer.pixel(column, row) != expected.pixel(column, row))
        return false;
    }
  // A text that inks nothing in these rows would match any buffer, so it counts as not shown.
  return inked > 0;
}

TEST(PlotReadoutTest, ScaleReadoutsShowTheGradesAndTheScales) {
  Plot plot;
  plot.resize(420, 100);
  plot.timeAxis().setScale(1);
  plot.valueAxis().setScale(4);
  plot.paint();
  // The expected texts hold for these grades only, so a different grade stops the test here. The
  // value scale of 4 reads 1:4, the text formatRatio gives for 0.25.
  ASSERT_EQ(plot.timeAxis().grade(), 11);
  ASSERT_EQ(plot.valueAxis().grade(), 11);
  const int y = plot.plotRect.bottom;
  // Only when asked for.
  EXPECT_FALSE(plot.scaleReadouts());
  EXPECT_FALSE(showsText(plot, 140, y, "10 11 14 scale=1:1"));
  EXPECT_FALSE(showsText(plot, 44, y, "9 11 14scale=1:4"));
  plot.setScaleReadouts(true);
  plot.paint();
  EXPECT_TRUE(showsText(plot, 140, y, "10 11 14 scale=1:1"));
  EXPECT_TRUE(showsText(plot, 44, y, "9 11 14scale=1:4"));
  // The extra space would shift the word after it, so this also shows that showsText tells near
  // misses apart.
  EXPECT_FALSE(showsText(plot, 44, y, "9 11 14 scale=1:4"));
}

TEST(PlotColourTest, MixAndHotColours) {
  // Half of 255 is 127.5 and is rounded up to 128. A weight of 0 gives the first colour and 1 the
  // second.
  EXPECT_EQ(mixColor(Qt::white, Qt::black, 0.5), QColor(128, 128, 128));
  EXPECT_EQ(mixColor(QColor(10, 20, 30), QColor(200, 100, 0), 0), QColor(10, 20, 30));
  EXPECT_EQ(mixColor(QColor(10, 20, 30), QColor(200, 100, 0), 1), QColor(200, 100, 0));
  EXPECT_EQ(hotColor(QColor(0, 0, 0)), QColor(77, 153, 0));
  EXPECT_EQ(colorToQColor(colorValue(1, 2, 3)), QColor(1, 2, 3));
  // Red is the lowest byte of the plain colour number and blue the highest, the reverse of QRgb.
  EXPECT_EQ(qColorToColor(QColor(1, 2, 3)), 0x030201);
  EXPECT_EQ(colorToQColor(ClBtnFace), QApplication::palette().color(QPalette::Button));
}

TEST(PlotTextTest, RatiosAndValueLabels) {
  const struct {
    double x;
    const char* text;
  } ratios[] = {{0.5, "1:2"},     {2, "2:1"},    {1, "1:1"},
                {1.0 / 3, "1:3"}, {0.25, "1:4"}, {2.5, "2:1"}};
  for (const auto& r : ratios)
    EXPECT_EQ(formatRatio(r.x), r.text) << r.x;
  const struct {
    double v;
    const char* text;
  } values[] = {{0, "0"},         {10, "10"},      {0.30000000000000004, "0.3"},
                {-2.5, "-2.5"},   {1.125, "1.13"}, {-0.001, "0"},
                {20000, "20000"}, {0.05, "0.05"}};
  // At most two decimals are kept and trailing zeros dropped: 1.125 becomes 1.13 and
  // 0.30000000000000004 becomes 0.3. A value that rounds to zero loses its sign, so -0.001 gives
  // "0".
  for (const auto& v : values)
    EXPECT_EQ(formatValueLabel(v.v), v.text) << v.v;
}

TEST(PlotSnapTest, SnapsHalvesAwayFromZero) {
  Plot plot;
  const struct {
    double x, snapped;
  } cases[] = {{0.074, 0.05}, {0.076, 0.1}, {-0.076, -0.1}, {1.0, 1.0}, {0.025, 0.05}};
  // With the default step of 0.05, 0.074 is 1.48 steps and goes to 1, 0.076 is 1.52 and goes to 2,
  // and 0.025 is exactly half a step and goes up to 0.05. The tolerance is for multiples of 0.05
  // that have no exact binary form.
  for (const auto& c : cases)
    EXPECT_NEAR(plot.snapTime(c.x), c.snapped, 1e-12) << c.x;
}

} // namespace

namespace {

// A plot whose value labels are as wide as "-100000.5", with a caption.
class WideLabelTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_plot.resize(300, 200);
    m_plot.setCaption("A");
    m_plot.setCursorTime(-1000);
    m_plot.paint();
    // At 200 px per unit the area shows less than one unit, so the ticks need decimals on top of
    // the six digits and the sign.
    m_plot.valueAxis().setScale(200);
    m_plot.valueAxis().setPos(-100000.4);
    m_plot.paint();
  }
  // Width of the widest label of the value axis.
  int widestLabel() const {
    int widest = 0;
    for (int i = 0; i < m_plot.valueAxis().tickCount(); ++i)
      if (m_plot.valueAxis().tickKind(i) != TickKind(0))
        widest = std::max(widest, QFontMetrics(m_plot.font())
                                      .horizontalAdvance(QString::fromStdString(
                                          formatValueLabel(m_plot.valueAxis().tickValue(i)))));
    return widest;
  }
  int captionRight() const { return 2 + QFontMetrics(m_plot.captionFont()).height(); }
  Plot m_plot;
};

TEST_F(WideLabelTest, LabelsKeepClearOfTheCaption) {
  const PlotRect& r = m_plot.plotRect;
  ASSERT_GT(widestLabel(), r.left - 6 - captionRight()); // they would reach into it
  // The caption "A" is a few rows high, in the middle: elsewhere its columns
  // stay empty.
  const int middle = r.top + m_plot.plotHeight / 2;
  // Skips the rows within 8 of the middle, where the caption has its own ink. Elsewhere a coloured
  // pixel in these columns can come only from a label that runs too far left.
  for (int y = r.top; y < r.bottom; ++y) {
    if (std::abs(y - middle) <= 8)
      continue;
    for (int x = 2; x <= captionRight(); ++x)
      ASSERT_EQ(bufferPixel(m_plot, x, y), m_plot.color()) << x << "," << y;
  }
  // The labels are there, squeezed between the caption and the ticks.
  int ink = 0;
  // Without this count the test would also pass if the labels were not drawn at all.
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = captionRight() + 1; x < r.left - 6; ++x)
      ink += bufferPixel(m_plot, x, y) != m_plot.color();
  EXPECT_GT(ink, 100);
}

TEST_F(WideLabelTest, LabelsKeepClearOfTheReadouts) {
  // The same scales with no label near the bottom edge draw the same
  // bottom margin: a label at the edge leaves the readouts alone.
  const PlotRect& r = m_plot.plotRect;
  // The strip under the area, left of the column where the value labels end. The fixture's
  // position puts a label close to the bottom edge, where it could spill into this strip.
  const QRect below(0, r.bottom, r.left - 6, m_plot.height() - r.bottom);
  const QImage atTheEdge = m_plot.bitmap().canvas().copy(below);
  // 0.1 units are 20 px at this scale, enough to take that label away from the edge while the
  // scales stay the same.
  m_plot.valueAxis().setPos(-100000.3);
  m_plot.paint();
  EXPECT_EQ(m_plot.bitmap().canvas().copy(below), atTheEdge);
}

} // namespace

} // namespace quellora
