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
#include "plot/Plot.h"

namespace quellora {

namespace {

QRgb Inverted(QRgb C) {
  return qRgb(255 - qRed(C), 255 - qGreen(C), 255 - qBlue(C));
}

// The colour covering most of the plot area.
QColor MostCommonAreaColor(const Plot& plot) {
  std::map<QRgb, int> Counts;
  for (int Y = 0; Y < plot.plotHeight; ++Y)
    for (int X = 0; X < plot.plotWidth; ++X)
      ++Counts[AreaPixel(plot, X, Y).rgb()];
  auto Best = Counts.begin();
  for (auto It = Counts.begin(); It != Counts.end(); ++It)
    if (It->second > Best->second)
      Best = It;
  return QColor(Best->first);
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
  EXPECT_EQ(QFontInfo(plot.font()).pixelSize(), 8); // whatever face stands in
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
  const int H = QFontMetrics(plot.font()).height();
  EXPECT_EQ(plot.plotRect.left, 44 + H);
  EXPECT_EQ(plot.plotRect.top, 16);
  EXPECT_EQ(plot.plotRect.right, 284);
  EXPECT_EQ(plot.plotRect.bottom, 68);
  EXPECT_EQ(plot.plotWidth, 240 - H);
  EXPECT_EQ(plot.plotHeight, 52);
  EXPECT_EQ(plot.timeAxis().size(), plot.plotWidth);
  EXPECT_EQ(plot.valueAxis().size(), plot.plotHeight);
  // The plot area's black border encloses it exactly.
  const PlotRect& R = plot.plotRect;
  for (const QPoint P : {QPoint(R.left - 1, R.top - 1), QPoint(R.right, R.bottom),
                         QPoint(R.left - 1, R.bottom), QPoint(R.right, R.top + 20)})
    EXPECT_EQ(BufferPixel(plot, P.x(), P.y()), QColor(Qt::black)) << P.x() << "," << P.y();
}

TEST(PlotTest, RightMarginRepaintsAtOnceOthersLater) {
  Plot plot;
  plot.paint();
  plot.margins().setRight(30);
  EXPECT_EQ(plot.plotRect.right, 270);
  plot.margins().setTop(20);
  EXPECT_EQ(plot.plotRect.top, 16);
  plot.paint();
  EXPECT_EQ(plot.plotRect.top, 20);
}

TEST(PlotTest, ResizeRepaintsAtOnce) {
  Plot plot;
  ShowActive(plot);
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
  EXPECT_LE(plot.plotWidth, 0);
  const QColor Back = plot.color();
  EXPECT_EQ(BufferPixel(plot, 25, 10), Back);
}

TEST(PlotTest, PartialPaintRedrawsOnlyItsBox) {
  Plot plot;
  plot.setCursorTime(-1000);
  Curve curve;
  for (const double X : {20.0, 150.0}) {
    CurveNode N;
    N.x = X;
    N.y = 10;
    curve.addNode(N);
  }
  plot.curve = &curve;
  plot.paint();
  const QImage Before = plot.bitmap().canvas().copy();
  curve.nodes(0).y = 40;
  curve.nodes(1).y = 40;
  const QRect Box(plot.plotRect.left, plot.plotRect.top, 60, plot.plotHeight);
  plot.paintRect(Box);
  const QImage& After = plot.bitmap().canvas();
  int Inside = 0, Outside = 0;
  for (int Y = 0; Y < After.height(); ++Y)
    for (int X = 0; X < After.width(); ++X)
      if (After.pixel(X, Y) != Before.pixel(X, Y))
        ++(Box.contains(X, Y) ? Inside : Outside);
  EXPECT_GT(Inside, 0);
  EXPECT_EQ(Outside, 0);
  // A whole paint then shows the same as a plot painted afresh.
  plot.paint();
  Plot Fresh;
  Fresh.setCursorTime(-1000);
  Fresh.curve = &curve;
  Fresh.paint();
  EXPECT_EQ(plot.bitmap().canvas(), Fresh.bitmap().canvas());
}

class CursorTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_plot.setCursorTime(-1000);
    m_plot.paint();
    Reference = m_plot.bitmap().canvas().copy();
    m_plot.onTimeChange = [this](Plot*) { ++TimeChanges; };
  }
  bool ColumnInverted(int Column) const {
    for (int Y = 0; Y < m_plot.plotHeight; ++Y) {
      const int X = m_plot.plotRect.left + Column, Row = m_plot.plotRect.top + Y;
      if (m_plot.bitmap().canvas().pixel(X, Row) != Inverted(Reference.pixel(X, Row)))
        return false;
    }
    return true;
  }
  int DifferingColumns() const {
    int count = 0;
    for (int X = 0; X < Reference.width(); ++X)
      for (int Y = 0; Y < Reference.height(); ++Y)
        if (m_plot.bitmap().canvas().pixel(X, Y) != Reference.pixel(X, Y)) {
          ++count;
          break;
        }
    return count;
  }
  Plot m_plot;
  QImage Reference;
  int TimeChanges = 0;
};

TEST_F(CursorTest, ExclusiveOrLineIsErasedExactly) {
  m_plot.setCursorTime(50);
  EXPECT_EQ(m_plot.cursorPixel(), 50);
  EXPECT_TRUE(ColumnInverted(50));
  EXPECT_EQ(DifferingColumns(), 1);
  m_plot.setCursorTime(100);
  EXPECT_TRUE(ColumnInverted(100));
  EXPECT_EQ(DifferingColumns(), 1);
  m_plot.setCursorTime(-1000);
  EXPECT_EQ(m_plot.bitmap().canvas(), Reference);
  EXPECT_EQ(TimeChanges, 0); // only user moves raise onTimeChange
}

TEST_F(CursorTest, TheScreenShowsTheBackBuffer) {
  ShowActive(m_plot);
  m_plot.paint();
  m_plot.setCursorTime(70);
  const QImage Screen = m_plot.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(Screen, m_plot.bitmap().canvas());
  EXPECT_TRUE(ColumnInverted(70));
}

TEST_F(CursorTest, SameColumnDrawsAndRaisesNothing) {
  m_plot.setCursorTime(50);
  const QImage Before = m_plot.bitmap().canvas().copy();
  m_plot.userTimeChange = true;
  m_plot.setCursorTime(50.3);
  EXPECT_EQ(m_plot.cursorTime(), 50.3);
  EXPECT_EQ(m_plot.bitmap().canvas(), Before);
  EXPECT_EQ(TimeChanges, 0);
  m_plot.setCursorTime(60);
  EXPECT_EQ(TimeChanges, 1);
}

TEST_F(CursorTest, LeavingTheViewErasesAndTheNextMoveDrawsOneLine) {
  m_plot.setCursorTime(50);
  m_plot.setCursorTime(-5);
  EXPECT_EQ(m_plot.cursorPixel(), -5);
  EXPECT_EQ(m_plot.bitmap().canvas(), Reference);
  m_plot.setCursorTime(20);
  EXPECT_EQ(DifferingColumns(), 1);
  EXPECT_TRUE(ColumnInverted(20));
}

TEST_F(CursorTest, ScrollingTheCursorAwayLeavesOneLineForTheNextMove) {
  m_plot.setCursorTime(50);
  m_plot.timeAxis().setPos(100); // repaints now; the cursor is left of the view
  EXPECT_EQ(m_plot.cursorPixel(), -50);
  Reference = m_plot.bitmap().canvas().copy();
  m_plot.setCursorTime(130);
  EXPECT_EQ(DifferingColumns(), 1);
  EXPECT_TRUE(ColumnInverted(30));
}

// A curve of five corner nodes one second apart at value 0, with level
// handles of 0.3 s, shown at 40 px/s.
class NodeDrawingTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_plot.resize(400, 200);
    m_plot.setCursorTime(-1000);
    for (int i = 0; i < 5; ++i) {
      CurveNode N;
      N.x = 1 + i;
      N.xIn = -0.3;
      N.xOut = 0.3;
      m_curve.addNode(N);
    }
    m_curve.deselectAll();
    m_plot.curve = &m_curve;
    m_plot.timeAxis().setScale(40);
    m_plot.valueAxis().setScale(10);
    m_plot.valueAxis().setPos(-5);
  }
  QPoint NodePixel(int i) {
    const CurveNode& N = m_curve.nodes(i);
    return {m_plot.plotRect.left + m_plot.timeAxis().valueToX(N.x),
            m_plot.plotRect.top + m_plot.valueAxis().valueToY(N.y)};
  }
  // Half width K - 1 of a square node: the corner at (-K + 1, -K + 1) has
  // the outline colour and the pixel diagonally beyond it does not.
  void ExpectSquare(int i, int K, const QColor& Pen, const QColor& Brush) {
    const QPoint C = NodePixel(i);
    EXPECT_EQ(BufferPixel(m_plot, C.x() - K + 1, C.y() - K + 1), Pen) << "node " << i;
    EXPECT_EQ(BufferPixel(m_plot, C.x() + K - 1, C.y() + K - 1), Pen) << "node " << i;
    EXPECT_NE(BufferPixel(m_plot, C.x() - K, C.y() - K), Pen) << "node " << i;
    EXPECT_NE(BufferPixel(m_plot, C.x() + K, C.y() + K), Pen) << "node " << i;
    if (K > 2) {
      EXPECT_EQ(BufferPixel(m_plot, C.x() - K + 2, C.y() - K + 2), Brush) << "node " << i;
    }
  }
  Plot m_plot;
  EditView& View = ShowState(m_plot);
  Curve m_curve;
  const QColor ActivePen{0, 128, 0}, ActiveBrush{0, 255, 0};
  const QColor NodePen{64, 128, 64}, NodeBrush{128, 192, 128};
};

TEST_F(NodeDrawingTest, ActiveNodeAndNeighboursAreLarger) {
  View.activeNode = 2;
  m_plot.paint();
  ExpectSquare(2, 4, ActivePen, ActiveBrush);
  ExpectSquare(1, 3, NodePen, NodeBrush);
  ExpectSquare(3, 3, NodePen, NodeBrush);
  ExpectSquare(0, 2, NodePen, NodeBrush);
  ExpectSquare(4, 2, NodePen, NodeBrush);
}

TEST_F(NodeDrawingTest, HoveredNodeGrowsInTheHotColour) {
  View.activeNode = 2;
  View.hoverNode = 4;
  View.hoverSide = 0;
  m_plot.paint();
  ExpectSquare(4, 3, hotColor(NodePen), NodeBrush);
  View.hoverNode = 2; // the active node keeps its size
  m_plot.paint();
  ExpectSquare(2, 4, hotColor(ActivePen), ActiveBrush);
}

TEST_F(NodeDrawingTest, SmoothNodesAreRound) {
  m_curve.nodes(2).smooth = true;
  m_curve.nodes(0).smooth = true;
  View.activeNode = 2;
  m_plot.paint();
  const QPoint C = NodePixel(2);
  EXPECT_NE(BufferPixel(m_plot, C.x() - 3, C.y() - 3), ActivePen);
  EXPECT_EQ(BufferPixel(m_plot, C.x(), C.y() - 3), ActivePen);
  EXPECT_EQ(BufferPixel(m_plot, C.x(), C.y() - 1), ActiveBrush);
  ExpectSquare(0, 2, NodePen, NodeBrush); // too small to be round
}

TEST_F(NodeDrawingTest, SelectedNodesOfAFocusedPlotAreBlueAndLarge) {
  m_curve.selectNode(0);
  View.activeNode = 2;
  m_plot.paint();
  ExpectSquare(0, 2, NodePen, NodeBrush); // no focus: selection not shown
  ShowActive(m_plot);
  m_plot.setFocus();
  ASSERT_TRUE(m_plot.hasFocus());
  m_plot.paint();
  ExpectSquare(0, 4, QColor(0, 0, 255), QColor(0, 128, 255));
}

TEST(HandleDrawingTest, LongHandleShowsItsEffectivePartInTheFirstColour) {
  // The incoming handle of the active node reaches twice as far back as the
  // previous node: up to that node's time it is drawn in the first colour,
  // beyond it in the paler second one. 100 px/s, 1 px per value unit.
  Plot plot;
  plot.resize(400, 300);
  plot.setCursorTime(-1000);
  Curve curve;
  CurveNode A;
  A.x = 1;
  A.y = 50;
  CurveNode B = A;
  B.x = 2;
  B.xIn = -2;
  B.yIn = 200;
  curve.addNode(A);
  curve.addNode(B);
  curve.deselectAll();
  plot.curve = &curve;
  ShowState(plot).activeNode = 1;
  plot.timeAxis().setScale(100);
  plot.paint();
  const auto At = [&](double T, double V) {
    return AreaPixel(plot, plot.timeAxis().valueToX(T), plot.valueAxis().valueToY(V));
  };
  EXPECT_EQ(At(1.5, 100), QColor(0, 128, 255));   // halfway to the effective point
  EXPECT_EQ(At(0.5, 200), QColor(160, 176, 255)); // halfway beyond it
}

TEST(HandleDrawingTest, OnlyTheActiveNodeAndItsNeighboursShowHandles) {
  Plot plot;
  plot.resize(400, 200);
  Curve curve;
  for (int i = 0; i < 3; ++i) {
    CurveNode N;
    N.x = 0.5 + i;
    N.y = 20;
    N.xIn = -0.2;
    N.yIn = -10;
    N.xOut = 0.2;
    N.yOut = 10;
    curve.addNode(N);
  }
  curve.deselectAll();
  plot.curve = &curve;
  plot.timeAxis().setScale(100);
  const auto CountColor = [&plot](const QColor& C) {
    int count = 0;
    for (int Y = 0; Y < plot.plotHeight; ++Y)
      for (int X = 0; X < plot.plotWidth; ++X)
        count += AreaPixel(plot, X, Y) == C;
    return count;
  };
  // Top middle of the square at the end of a node's outgoing handle.
  const auto OutEnd = [&](int i) {
    const CurveNode& N = curve.nodes(i);
    return AreaPixel(plot, plot.timeAxis().valueToX(N.x + N.xOut),
                     plot.valueAxis().valueToY(N.y + N.yOut) - 1);
  };
  plot.paint();
  for (const QColor& C :
       {QColor(255, 0, 0), QColor(0, 128, 255), QColor(128, 160, 255), QColor(255, 128, 128)})
    EXPECT_EQ(CountColor(C), 0);
  ShowState(plot).activeNode = 0;
  plot.paint();
  EXPECT_EQ(OutEnd(0), QColor(255, 0, 0));     // the active node's own handle
  EXPECT_EQ(OutEnd(1), QColor(255, 128, 128)); // its neighbour's
  EXPECT_NE(OutEnd(2), QColor(255, 128, 128)); // node 2 is no neighbour
  EXPECT_GT(CountColor(QColor(128, 160, 255)), 0);
}

class FrameTest : public ::testing::Test {
protected:
  Plot m_plot;
  QColor At(int X, int Y) { return BufferPixel(m_plot, X, Y); }
};

TEST_F(FrameTest, FocusShowsTwoBlueFramesOtherwiseASunkenOne) {
  ShowActive(m_plot);
  m_plot.setFocus();
  ASSERT_TRUE(m_plot.hasFocus());
  m_plot.paint();
  // Corners and edges that no tick mark or text reaches.
  const PlotRect& R = m_plot.plotRect;
  const QColor Blue(96, 160, 224);
  const QColor Outer = mixColor(Blue, m_plot.color(), 0.6);
  EXPECT_EQ(At(R.left - 2, R.top - 2), Blue);
  EXPECT_EQ(At(R.right + 1, R.bottom + 1), Blue);
  EXPECT_EQ(At(R.right + 1, R.top + 10), Blue);
  EXPECT_EQ(At(R.left - 3, R.top - 3), Outer);
  EXPECT_EQ(At(R.right + 2, R.top - 3), Outer);
  EXPECT_EQ(At(R.right + 2, R.bottom + 2), Outer);

  m_plot.clearFocus();
  m_plot.paint();
  const QColor Shadow = colorToQColor(ClBtnShadow);
  EXPECT_EQ(At(R.left - 2, R.top - 2), Shadow);
  EXPECT_EQ(At(R.right + 1, R.top + 10), QColor(Qt::white));
  EXPECT_EQ(At(R.right + 1, R.bottom + 1), QColor(Qt::white));
  EXPECT_EQ(At(R.right, R.bottom + 1), QColor(Qt::white));
  EXPECT_EQ(At(R.left - 3, R.top - 3), m_plot.color());
  EXPECT_EQ(At(R.right + 2, R.top - 3), m_plot.color());
  EXPECT_EQ(At(R.right + 2, R.bottom + 1), m_plot.color());
}

TEST_F(FrameTest, BorderStylesDrawOnTheOuterRings) {
  const QColor Light = colorToQColor(ClBtnHighlight), Shadow = colorToQColor(ClBtnShadow);
  m_plot.paint();
  m_plot.setBorderStyle(FrameStyle::Raised); // drawn into the buffer at once
  EXPECT_EQ(At(0, 40), Light);
  EXPECT_EQ(At(150, 0), Light);
  EXPECT_EQ(At(299, 40), Shadow);
  EXPECT_EQ(At(150, 79), Shadow);
  EXPECT_EQ(At(1, 40), m_plot.color());
  m_plot.setBorderStyle(FrameStyle::BoldRect);
  m_plot.paint();
  EXPECT_EQ(At(1, 40), QColor(Qt::black));
  EXPECT_EQ(At(298, 78), QColor(Qt::black));
  m_plot.setBorderStyle(FrameStyle::None);
  m_plot.paint();
  EXPECT_EQ(At(0, 40), m_plot.color());
}

TEST_F(FrameTest, DisabledPlotHasAButtonFaceArea) {
  m_plot.paint();
  EXPECT_EQ(MostCommonAreaColor(m_plot), QColor(Qt::white));
  m_plot.setEnabled(false);
  m_plot.paint();
  EXPECT_EQ(MostCommonAreaColor(m_plot), colorToQColor(ClBtnFace));
}

// Time labels crossing either end of the axis dissolve into the margin
// colour; a label font without antialiasing makes every glyph pixel show the
// exact colour of its character.
class LabelFadeTest : public ::testing::Test {
protected:
  void SetUp() override {
    QFont Font = m_plot.font();
    Font.setStyleStrategy(QFont::NoAntialias);
    m_plot.setFont(Font);
    m_plot.setCursorTime(-1000);
    m_plot.paint();
    Step = Axis::step(AxisKind::Time, m_plot.timeAxis().grade());
  }
  // The colours in the label band of columns From..To-1, the margin colour
  // left out.
  std::map<QRgb, int> LabelColors(int From, int To) {
    std::map<QRgb, int> Colors;
    const int Top = m_plot.plotRect.top - 14;
    const int Bottom = Top + QFontMetrics(m_plot.font()).height();
    for (int X = std::max(From, 0); X < std::min(To, m_plot.width() - 2); ++X)
      for (int Y = std::max(Top, 2); Y < Bottom; ++Y)
        if (BufferPixel(m_plot, X, Y) != m_plot.color())
          ++Colors[BufferPixel(m_plot, X, Y).rgb()];
    return Colors;
  }
  // Puts the label of the tick at time Step * 4 with its centre at Pixel.
  void CentreLabelAt(int Pixel) {
    const int Grade = m_plot.timeAxis().grade();
    m_plot.timeAxis().setPos(Step * 4 - Pixel);
    ASSERT_EQ(m_plot.timeAxis().grade(), Grade);
  }
  int LabelWidth() {
    return QFontMetrics(m_plot.font())
        .horizontalAdvance(QString::fromStdString(formatTime(Step * 4)));
  }
  Plot m_plot;
  double Step = 0;
};

TEST_F(LabelFadeTest, LabelInsideTheAxisIsDrawnInTheFontColour) {
  CentreLabelAt(m_plot.plotWidth / 2);
  const int X = m_plot.plotRect.left + m_plot.plotWidth / 2 - LabelWidth() / 2;
  const auto Colors = LabelColors(X, X + LabelWidth());
  ASSERT_EQ(Colors.size(), 1u);
  EXPECT_EQ(QColor(Colors.begin()->first), m_plot.fontColor());
}

TEST_F(LabelFadeTest, LabelAcrossTheRightEndFadesCharacterByCharacter) {
  CentreLabelAt(m_plot.plotWidth);
  const QFontMetrics Metrics(m_plot.font());
  const QString Text = QString::fromStdString(formatTime(Step * 4));
  const int Hi = m_plot.plotRect.right - Metrics.horizontalAdvance(QChar('d'));
  int X = m_plot.plotRect.right - LabelWidth() / 2;
  int Faded = 0;
  for (const QChar Ch : Text) {
    const int W = Metrics.horizontalAdvance(Ch);
    const auto Colors = LabelColors(X, X + W);
    if (X >= Hi && X < Hi + 15) {
      const QColor Expected = mixColor(m_plot.color(), m_plot.fontColor(), (Hi + 15 - X) / 15.0);
      ASSERT_EQ(Colors.size(), 1u) << "character at " << X;
      EXPECT_EQ(QColor(Colors.begin()->first), Expected);
      ++Faded;
    }
    X += W;
  }
  EXPECT_GT(Faded, 0);
}

TEST_F(LabelFadeTest, LabelAcrossTheLeftEndFades) {
  CentreLabelAt(0);
  const int Lo = m_plot.plotRect.left;
  const int X = Lo - LabelWidth() / 2;
  const QColor Expected = mixColor(m_plot.color(), m_plot.fontColor(), (X - (Lo - 15)) / 15.0);
  const auto Colors = LabelColors(
      X, X + QFontMetrics(m_plot.font())
                 .horizontalAdvance(QString::fromStdString(formatTime(Step * 4)).at(0)));
  ASSERT_EQ(Colors.size(), 1u);
  EXPECT_EQ(QColor(Colors.begin()->first), Expected);
}

TEST_F(LabelFadeTest, NothingIsDrawnFifteenPixelsPastTheReducedEnd) {
  const QFontMetrics Metrics(m_plot.font());
  const QString Text = QString::fromStdString(formatTime(Step * 4));
  const int Hi = m_plot.plotRect.right - Metrics.horizontalAdvance(QChar('d'));
  int Hidden = 0;
  for (int Pixel = m_plot.plotWidth; Pixel < m_plot.plotWidth + 30; Pixel += 3) {
    CentreLabelAt(Pixel);
    int X = m_plot.plotRect.left + Pixel - LabelWidth() / 2;
    for (const QChar Ch : Text) {
      const int W = Metrics.horizontalAdvance(Ch);
      if (X >= Hi + 15) {
        EXPECT_TRUE(LabelColors(X, X + W).empty()) << Pixel << " " << X;
        ++Hidden;
      }
      X += W;
    }
  }
  EXPECT_GT(Hidden, 0);
}

TEST(PlotCaptionTest, CaptionReadsUpwardInTheLeftMargin) {
  Plot plot;
  plot.resize(300, 200);
  plot.setCaption("W....");
  plot.paint();
  const QFontMetrics Metrics(plot.captionFont());
  const int W = Metrics.horizontalAdvance(plot.caption());
  const int Bottom = plot.plotRect.top + plot.plotHeight / 2 + W / 2;
  // Ink only in the caption's cell; more of it at the bottom, where the W is.
  int InkLow = 0, InkHigh = 0, Stray = 0;
  for (int Y = plot.plotRect.top; Y < plot.plotRect.bottom; ++Y)
    for (int X = 0; X < 20; ++X) {
      if (BufferPixel(plot, X, Y) == plot.color())
        continue;
      if (X < 2 || X >= 2 + Metrics.height() || Y > Bottom || Y < Bottom - W)
        ++Stray;
      else if (Y > Bottom - W / 3)
        ++InkLow;
      else if (Y < Bottom - 2 * W / 3)
        ++InkHigh;
    }
  EXPECT_EQ(Stray, 0);
  EXPECT_GT(InkLow, 2 * InkHigh);
}

// Whether Text, written at (X, Y) in the plot's font and colours, shows in
// the back buffer: every pixel it inks below the plot-area frame matches.
bool ShowsText(const Plot& plot, int X, int Y, const QString& Text) {
  const QImage& Buffer = plot.bitmap().canvas();
  QImage Expected(Buffer.size(), Buffer.format());
  Expected.fill(plot.color());
  {
    QPainter P(&Expected);
    P.setFont(plot.font());
    P.setPen(plot.fontColor());
    P.drawText(X, Y + QFontMetrics(plot.font()).ascent(), Text);
  }
  int Inked = 0;
  for (int Row = Y + 2; Row < Expected.height(); ++Row)
    for (int Column = 0; Column < Expected.width(); ++Column) {
      if (Expected.pixel(Column, Row) == Expected.pixel(0, 0))
        continue;
      ++Inked;
      if (Buffer.pixel(Column, Row) != Expected.pixel(Column, Row))
        return false;
    }
  return Inked > 0;
}

TEST(PlotReadoutTest, ScaleReadoutsShowTheGradesAndTheScales) {
  Plot plot;
  plot.resize(420, 100);
  plot.timeAxis().setScale(1);
  plot.valueAxis().setScale(4);
  plot.paint();
  ASSERT_EQ(plot.timeAxis().grade(), 11);
  ASSERT_EQ(plot.valueAxis().grade(), 11);
  const int Y = plot.plotRect.bottom;
  EXPECT_TRUE(ShowsText(plot, 140, Y, "10 11 14 scale=1:1"));
  EXPECT_TRUE(ShowsText(plot, 44, Y, "9 11 14scale=1:4"));
  EXPECT_FALSE(ShowsText(plot, 44, Y, "9 11 14 scale=1:4"));
}

TEST(PlotColourTest, MixAndHotColours) {
  EXPECT_EQ(mixColor(Qt::white, Qt::black, 0.5), QColor(128, 128, 128));
  EXPECT_EQ(mixColor(QColor(10, 20, 30), QColor(200, 100, 0), 0), QColor(10, 20, 30));
  EXPECT_EQ(mixColor(QColor(10, 20, 30), QColor(200, 100, 0), 1), QColor(200, 100, 0));
  EXPECT_EQ(hotColor(QColor(0, 0, 0)), QColor(77, 153, 0));
  EXPECT_EQ(colorToQColor(colorValue(1, 2, 3)), QColor(1, 2, 3));
  EXPECT_EQ(qColorToColor(QColor(1, 2, 3)), 0x030201);
  EXPECT_EQ(colorToQColor(ClBtnFace), QApplication::palette().color(QPalette::Button));
}

TEST(PlotTextTest, RatiosAndValueLabels) {
  const struct {
    double X;
    const char* Text;
  } Ratios[] = {{0.5, "1:2"},     {2, "2:1"},    {1, "1:1"},
                {1.0 / 3, "1:3"}, {0.25, "1:4"}, {2.5, "2:1"}};
  for (const auto& R : Ratios)
    EXPECT_EQ(formatRatio(R.X), R.Text) << R.X;
  const struct {
    double V;
    const char* Text;
  } Values[] = {{0, "0"},         {10, "10"},      {0.30000000000000004, "0.3"},
                {-2.5, "-2.5"},   {1.125, "1.13"}, {-0.001, "0"},
                {20000, "20000"}, {0.05, "0.05"}};
  for (const auto& V : Values)
    EXPECT_EQ(formatValueLabel(V.V), V.Text) << V.V;
}

TEST(PlotSnapTest, SnapsHalvesAwayFromZero) {
  Plot plot;
  const struct {
    double X, Snapped;
  } Cases[] = {{0.074, 0.05}, {0.076, 0.1}, {-0.076, -0.1}, {1.0, 1.0}, {0.025, 0.05}};
  for (const auto& C : Cases)
    EXPECT_NEAR(plot.snapTime(C.X), C.Snapped, 1e-12) << C.X;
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
    m_plot.valueAxis().setScale(200);
    m_plot.valueAxis().setPos(-100000.4);
    m_plot.paint();
  }
  // Width of the widest label of the value axis.
  int WidestLabel() const {
    int Widest = 0;
    for (int i = 0; i < m_plot.valueAxis().tickCount(); ++i)
      if (m_plot.valueAxis().tickKind(i) != TickKind(0))
        Widest = std::max(Widest, QFontMetrics(m_plot.font())
                                      .horizontalAdvance(QString::fromStdString(
                                          formatValueLabel(m_plot.valueAxis().tickValue(i)))));
    return Widest;
  }
  int CaptionRight() const { return 2 + QFontMetrics(m_plot.captionFont()).height(); }
  Plot m_plot;
};

TEST_F(WideLabelTest, LabelsKeepClearOfTheCaption) {
  const PlotRect& R = m_plot.plotRect;
  ASSERT_GT(WidestLabel(), R.left - 6 - CaptionRight()); // they would reach into it
  // The caption "A" is a few rows high, in the middle: elsewhere its columns
  // stay empty.
  const int Middle = R.top + m_plot.plotHeight / 2;
  for (int Y = R.top; Y < R.bottom; ++Y) {
    if (std::abs(Y - Middle) <= 8)
      continue;
    for (int X = 2; X <= CaptionRight(); ++X)
      ASSERT_EQ(BufferPixel(m_plot, X, Y), m_plot.color()) << X << "," << Y;
  }
  // The labels are there, squeezed between the caption and the ticks.
  int Ink = 0;
  for (int Y = R.top; Y < R.bottom; ++Y)
    for (int X = CaptionRight() + 1; X < R.left - 6; ++X)
      Ink += BufferPixel(m_plot, X, Y) != m_plot.color();
  EXPECT_GT(Ink, 100);
}

TEST_F(WideLabelTest, LabelsKeepClearOfTheReadouts) {
  // The same scales with no label near the bottom edge draw the same
  // bottom margin: a label at the edge leaves the readouts alone.
  const PlotRect& R = m_plot.plotRect;
  const QRect Below(0, R.bottom, R.left - 6, m_plot.height() - R.bottom);
  const QImage AtTheEdge = m_plot.bitmap().canvas().copy(Below);
  m_plot.valueAxis().setPos(-100000.3);
  m_plot.paint();
  EXPECT_EQ(m_plot.bitmap().canvas().copy(Below), AtTheEdge);
}

} // namespace

} // namespace quellora
