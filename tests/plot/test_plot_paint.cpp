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
#include "plot/dpPlot.h"

namespace quellora {

namespace {

QRgb Inverted(QRgb C) {
  return qRgb(255 - qRed(C), 255 - qGreen(C), 255 - qBlue(C));
}

// The colour covering most of the plot area.
QColor MostCommonAreaColor(const TdPlot& Plot) {
  std::map<QRgb, int> Counts;
  for (int Y = 0; Y < Plot.PlotHeight; ++Y)
    for (int X = 0; X < Plot.PlotWidth; ++X)
      ++Counts[AreaPixel(Plot, X, Y).rgb()];
  auto Best = Counts.begin();
  for (auto It = Counts.begin(); It != Counts.end(); ++It)
    if (It->second > Best->second)
      Best = It;
  return QColor(Best->first);
}

TEST(PlotTest, StartsWithItsDefaults) {
  TdPlot Plot;
  EXPECT_EQ(Plot.curve, nullptr);
  EXPECT_EQ(Plot.Margins().Left(), 44);
  EXPECT_EQ(Plot.Margins().Right(), 16);
  EXPECT_EQ(Plot.Margins().Top(), 16);
  EXPECT_EQ(Plot.Margins().Bottom(), 12);
  EXPECT_EQ(Plot.width(), 300);
  EXPECT_EQ(Plot.height(), 80);
  EXPECT_EQ(Plot.font().family(), "Small Fonts");
  EXPECT_EQ(Plot.font().pixelSize(), 8);
  EXPECT_EQ(QFontInfo(Plot.font()).pixelSize(), 8); // whatever face stands in
  EXPECT_EQ(Plot.EditView().ActiveNode, -2);
  EXPECT_EQ(Plot.EditView().HoverNode, -1);
  EXPECT_EQ(Plot.LastDragNode(), -1);
  EXPECT_FALSE(Plot.EditStepPending());
  EXPECT_EQ(Plot.CursorTime(), 0);
  EXPECT_EQ(Plot.HandleTolerance, 3);
  EXPECT_EQ(Plot.SnapStep, 0.05);
  EXPECT_FALSE(Plot.WantArrows);
  EXPECT_EQ(Plot.BorderStyle(), TdFrameStyle::bs_None);
  EXPECT_LE(QFontMetrics(Plot.CaptionFont()).height(), 10);
  EXPECT_TRUE(Plot.focusPolicy() & Qt::TabFocus);
}

TEST(PlotTest, MarginsBelowFourBecomeFour) {
  TdPlot Plot;
  Plot.Margins().SetLeft(2);
  Plot.Margins().SetBottom(-7);
  EXPECT_EQ(Plot.Margins().Left(), 4);
  EXPECT_EQ(Plot.Margins().Bottom(), 4);
  Plot.Margins().SetTop(5);
  EXPECT_EQ(Plot.Margins().Top(), 5);
}

TEST(PlotTest, LayoutLeavesRoomForTheCaptionHeight) {
  TdPlot Plot;
  Plot.SetCaption("Amplitude,dB");
  Plot.Paint();
  const int H = QFontMetrics(Plot.font()).height();
  EXPECT_EQ(Plot.PlotRect.Left, 44 + H);
  EXPECT_EQ(Plot.PlotRect.Top, 16);
  EXPECT_EQ(Plot.PlotRect.Right, 284);
  EXPECT_EQ(Plot.PlotRect.Bottom, 68);
  EXPECT_EQ(Plot.PlotWidth, 240 - H);
  EXPECT_EQ(Plot.PlotHeight, 52);
  EXPECT_EQ(Plot.TimeAxis().Size(), Plot.PlotWidth);
  EXPECT_EQ(Plot.ValueAxis().Size(), Plot.PlotHeight);
  // The plot area's black border encloses it exactly.
  const TdPlotRect& R = Plot.PlotRect;
  for (const QPoint P : {QPoint(R.Left - 1, R.Top - 1), QPoint(R.Right, R.Bottom),
                         QPoint(R.Left - 1, R.Bottom), QPoint(R.Right, R.Top + 20)})
    EXPECT_EQ(BufferPixel(Plot, P.x(), P.y()), QColor(Qt::black)) << P.x() << "," << P.y();
}

TEST(PlotTest, RightMarginRepaintsAtOnceOthersLater) {
  TdPlot Plot;
  Plot.Paint();
  Plot.Margins().SetRight(30);
  EXPECT_EQ(Plot.PlotRect.Right, 270);
  Plot.Margins().SetTop(20);
  EXPECT_EQ(Plot.PlotRect.Top, 16);
  Plot.Paint();
  EXPECT_EQ(Plot.PlotRect.Top, 20);
}

TEST(PlotTest, ResizeRepaintsAtOnce) {
  TdPlot Plot;
  ShowActive(Plot);
  Plot.resize(400, 120);
  EXPECT_EQ(Plot.Bitmap().Width(), 400);
  EXPECT_EQ(Plot.Bitmap().Height(), 120);
  EXPECT_EQ(Plot.PlotRect.Right, 384);
  EXPECT_EQ(Plot.PlotRect.Bottom, 108);
  EXPECT_EQ(Plot.ValueAxis().Size(), Plot.PlotHeight);
}

TEST(PlotTest, TooSmallPlotShowsOnlyMargins) {
  TdPlot Plot;
  Plot.resize(50, 20);
  Plot.Paint();
  EXPECT_LE(Plot.PlotWidth, 0);
  const QColor Back = Plot.Color();
  EXPECT_EQ(BufferPixel(Plot, 25, 10), Back);
}

TEST(PlotTest, PartialPaintRedrawsOnlyItsBox) {
  TdPlot Plot;
  Plot.SetCursorTime(-1000);
  Curve curve;
  for (const double X : {20.0, 150.0}) {
    CurveNode N;
    N.x = X;
    N.y = 10;
    curve.addNode(N);
  }
  Plot.curve = &curve;
  Plot.Paint();
  const QImage Before = Plot.Bitmap().Canvas().copy();
  curve.nodes(0).y = 40;
  curve.nodes(1).y = 40;
  const QRect Box(Plot.PlotRect.Left, Plot.PlotRect.Top, 60, Plot.PlotHeight);
  Plot.PaintRect(Box);
  const QImage& After = Plot.Bitmap().Canvas();
  int Inside = 0, Outside = 0;
  for (int Y = 0; Y < After.height(); ++Y)
    for (int X = 0; X < After.width(); ++X)
      if (After.pixel(X, Y) != Before.pixel(X, Y))
        ++(Box.contains(X, Y) ? Inside : Outside);
  EXPECT_GT(Inside, 0);
  EXPECT_EQ(Outside, 0);
  // A whole paint then shows the same as a plot painted afresh.
  Plot.Paint();
  TdPlot Fresh;
  Fresh.SetCursorTime(-1000);
  Fresh.curve = &curve;
  Fresh.Paint();
  EXPECT_EQ(Plot.Bitmap().Canvas(), Fresh.Bitmap().Canvas());
}

class CursorTest : public ::testing::Test {
protected:
  void SetUp() override {
    Plot.SetCursorTime(-1000);
    Plot.Paint();
    Reference = Plot.Bitmap().Canvas().copy();
    Plot.OnTimeChange = [this](TdPlot*) { ++TimeChanges; };
  }
  bool ColumnInverted(int Column) const {
    for (int Y = 0; Y < Plot.PlotHeight; ++Y) {
      const int X = Plot.PlotRect.Left + Column, Row = Plot.PlotRect.Top + Y;
      if (Plot.Bitmap().Canvas().pixel(X, Row) != Inverted(Reference.pixel(X, Row)))
        return false;
    }
    return true;
  }
  int DifferingColumns() const {
    int Count = 0;
    for (int X = 0; X < Reference.width(); ++X)
      for (int Y = 0; Y < Reference.height(); ++Y)
        if (Plot.Bitmap().Canvas().pixel(X, Y) != Reference.pixel(X, Y)) {
          ++Count;
          break;
        }
    return Count;
  }
  TdPlot Plot;
  QImage Reference;
  int TimeChanges = 0;
};

TEST_F(CursorTest, ExclusiveOrLineIsErasedExactly) {
  Plot.SetCursorTime(50);
  EXPECT_EQ(Plot.CursorPixel(), 50);
  EXPECT_TRUE(ColumnInverted(50));
  EXPECT_EQ(DifferingColumns(), 1);
  Plot.SetCursorTime(100);
  EXPECT_TRUE(ColumnInverted(100));
  EXPECT_EQ(DifferingColumns(), 1);
  Plot.SetCursorTime(-1000);
  EXPECT_EQ(Plot.Bitmap().Canvas(), Reference);
  EXPECT_EQ(TimeChanges, 0); // only user moves raise OnTimeChange
}

TEST_F(CursorTest, TheScreenShowsTheBackBuffer) {
  ShowActive(Plot);
  Plot.Paint();
  Plot.SetCursorTime(70);
  const QImage Screen = Plot.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(Screen, Plot.Bitmap().Canvas());
  EXPECT_TRUE(ColumnInverted(70));
}

TEST_F(CursorTest, SameColumnDrawsAndRaisesNothing) {
  Plot.SetCursorTime(50);
  const QImage Before = Plot.Bitmap().Canvas().copy();
  Plot.UserTimeChange = true;
  Plot.SetCursorTime(50.3);
  EXPECT_EQ(Plot.CursorTime(), 50.3);
  EXPECT_EQ(Plot.Bitmap().Canvas(), Before);
  EXPECT_EQ(TimeChanges, 0);
  Plot.SetCursorTime(60);
  EXPECT_EQ(TimeChanges, 1);
}

TEST_F(CursorTest, LeavingTheViewErasesAndTheNextMoveDrawsOneLine) {
  Plot.SetCursorTime(50);
  Plot.SetCursorTime(-5);
  EXPECT_EQ(Plot.CursorPixel(), -5);
  EXPECT_EQ(Plot.Bitmap().Canvas(), Reference);
  Plot.SetCursorTime(20);
  EXPECT_EQ(DifferingColumns(), 1);
  EXPECT_TRUE(ColumnInverted(20));
}

TEST_F(CursorTest, ScrollingTheCursorAwayLeavesOneLineForTheNextMove) {
  Plot.SetCursorTime(50);
  Plot.TimeAxis().SetPos(100); // repaints now; the cursor is left of the view
  EXPECT_EQ(Plot.CursorPixel(), -50);
  Reference = Plot.Bitmap().Canvas().copy();
  Plot.SetCursorTime(130);
  EXPECT_EQ(DifferingColumns(), 1);
  EXPECT_TRUE(ColumnInverted(30));
}

// A curve of five corner nodes one second apart at value 0, with level
// handles of 0.3 s, shown at 40 px/s.
class NodeDrawingTest : public ::testing::Test {
protected:
  void SetUp() override {
    Plot.resize(400, 200);
    Plot.SetCursorTime(-1000);
    for (int i = 0; i < 5; ++i) {
      CurveNode N;
      N.x = 1 + i;
      N.xIn = -0.3;
      N.xOut = 0.3;
      m_curve.addNode(N);
    }
    m_curve.deselectAll();
    Plot.curve = &m_curve;
    Plot.TimeAxis().SetScale(40);
    Plot.ValueAxis().SetScale(10);
    Plot.ValueAxis().SetPos(-5);
  }
  QPoint NodePixel(int i) {
    const CurveNode& N = m_curve.nodes(i);
    return {Plot.PlotRect.Left + Plot.TimeAxis().ValueToX(N.x),
            Plot.PlotRect.Top + Plot.ValueAxis().ValueToY(N.y)};
  }
  // Half width K - 1 of a square node: the corner at (-K + 1, -K + 1) has
  // the outline colour and the pixel diagonally beyond it does not.
  void ExpectSquare(int i, int K, const QColor& Pen, const QColor& Brush) {
    const QPoint C = NodePixel(i);
    EXPECT_EQ(BufferPixel(Plot, C.x() - K + 1, C.y() - K + 1), Pen) << "node " << i;
    EXPECT_EQ(BufferPixel(Plot, C.x() + K - 1, C.y() + K - 1), Pen) << "node " << i;
    EXPECT_NE(BufferPixel(Plot, C.x() - K, C.y() - K), Pen) << "node " << i;
    EXPECT_NE(BufferPixel(Plot, C.x() + K, C.y() + K), Pen) << "node " << i;
    if (K > 2) {
      EXPECT_EQ(BufferPixel(Plot, C.x() - K + 2, C.y() - K + 2), Brush) << "node " << i;
    }
  }
  TdPlot Plot;
  TdEditView& View = ShowState(Plot);
  Curve m_curve;
  const QColor ActivePen{0, 128, 0}, ActiveBrush{0, 255, 0};
  const QColor NodePen{64, 128, 64}, NodeBrush{128, 192, 128};
};

TEST_F(NodeDrawingTest, ActiveNodeAndNeighboursAreLarger) {
  View.ActiveNode = 2;
  Plot.Paint();
  ExpectSquare(2, 4, ActivePen, ActiveBrush);
  ExpectSquare(1, 3, NodePen, NodeBrush);
  ExpectSquare(3, 3, NodePen, NodeBrush);
  ExpectSquare(0, 2, NodePen, NodeBrush);
  ExpectSquare(4, 2, NodePen, NodeBrush);
}

TEST_F(NodeDrawingTest, HoveredNodeGrowsInTheHotColour) {
  View.ActiveNode = 2;
  View.HoverNode = 4;
  View.HoverSide = 0;
  Plot.Paint();
  ExpectSquare(4, 3, HotColor(NodePen), NodeBrush);
  View.HoverNode = 2; // the active node keeps its size
  Plot.Paint();
  ExpectSquare(2, 4, HotColor(ActivePen), ActiveBrush);
}

TEST_F(NodeDrawingTest, SmoothNodesAreRound) {
  m_curve.nodes(2).smooth = true;
  m_curve.nodes(0).smooth = true;
  View.ActiveNode = 2;
  Plot.Paint();
  const QPoint C = NodePixel(2);
  EXPECT_NE(BufferPixel(Plot, C.x() - 3, C.y() - 3), ActivePen);
  EXPECT_EQ(BufferPixel(Plot, C.x(), C.y() - 3), ActivePen);
  EXPECT_EQ(BufferPixel(Plot, C.x(), C.y() - 1), ActiveBrush);
  ExpectSquare(0, 2, NodePen, NodeBrush); // too small to be round
}

TEST_F(NodeDrawingTest, SelectedNodesOfAFocusedPlotAreBlueAndLarge) {
  m_curve.selectNode(0);
  View.ActiveNode = 2;
  Plot.Paint();
  ExpectSquare(0, 2, NodePen, NodeBrush); // no focus: selection not shown
  ShowActive(Plot);
  Plot.setFocus();
  ASSERT_TRUE(Plot.hasFocus());
  Plot.Paint();
  ExpectSquare(0, 4, QColor(0, 0, 255), QColor(0, 128, 255));
}

TEST(HandleDrawingTest, LongHandleShowsItsEffectivePartInTheFirstColour) {
  // The incoming handle of the active node reaches twice as far back as the
  // previous node: up to that node's time it is drawn in the first colour,
  // beyond it in the paler second one. 100 px/s, 1 px per value unit.
  TdPlot Plot;
  Plot.resize(400, 300);
  Plot.SetCursorTime(-1000);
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
  Plot.curve = &curve;
  ShowState(Plot).ActiveNode = 1;
  Plot.TimeAxis().SetScale(100);
  Plot.Paint();
  const auto At = [&](double T, double V) {
    return AreaPixel(Plot, Plot.TimeAxis().ValueToX(T), Plot.ValueAxis().ValueToY(V));
  };
  EXPECT_EQ(At(1.5, 100), QColor(0, 128, 255));   // halfway to the effective point
  EXPECT_EQ(At(0.5, 200), QColor(160, 176, 255)); // halfway beyond it
}

TEST(HandleDrawingTest, OnlyTheActiveNodeAndItsNeighboursShowHandles) {
  TdPlot Plot;
  Plot.resize(400, 200);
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
  Plot.curve = &curve;
  Plot.TimeAxis().SetScale(100);
  const auto CountColor = [&Plot](const QColor& C) {
    int Count = 0;
    for (int Y = 0; Y < Plot.PlotHeight; ++Y)
      for (int X = 0; X < Plot.PlotWidth; ++X)
        Count += AreaPixel(Plot, X, Y) == C;
    return Count;
  };
  // Top middle of the square at the end of a node's outgoing handle.
  const auto OutEnd = [&](int i) {
    const CurveNode& N = curve.nodes(i);
    return AreaPixel(Plot, Plot.TimeAxis().ValueToX(N.x + N.xOut),
                     Plot.ValueAxis().ValueToY(N.y + N.yOut) - 1);
  };
  Plot.Paint();
  for (const QColor& C :
       {QColor(255, 0, 0), QColor(0, 128, 255), QColor(128, 160, 255), QColor(255, 128, 128)})
    EXPECT_EQ(CountColor(C), 0);
  ShowState(Plot).ActiveNode = 0;
  Plot.Paint();
  EXPECT_EQ(OutEnd(0), QColor(255, 0, 0));     // the active node's own handle
  EXPECT_EQ(OutEnd(1), QColor(255, 128, 128)); // its neighbour's
  EXPECT_NE(OutEnd(2), QColor(255, 128, 128)); // node 2 is no neighbour
  EXPECT_GT(CountColor(QColor(128, 160, 255)), 0);
}

class FrameTest : public ::testing::Test {
protected:
  TdPlot Plot;
  QColor At(int X, int Y) { return BufferPixel(Plot, X, Y); }
};

TEST_F(FrameTest, FocusShowsTwoBlueFramesOtherwiseASunkenOne) {
  ShowActive(Plot);
  Plot.setFocus();
  ASSERT_TRUE(Plot.hasFocus());
  Plot.Paint();
  // Corners and edges that no tick mark or text reaches.
  const TdPlotRect& R = Plot.PlotRect;
  const QColor Blue(96, 160, 224);
  const QColor Outer = MixColor(Blue, Plot.Color(), 0.6);
  EXPECT_EQ(At(R.Left - 2, R.Top - 2), Blue);
  EXPECT_EQ(At(R.Right + 1, R.Bottom + 1), Blue);
  EXPECT_EQ(At(R.Right + 1, R.Top + 10), Blue);
  EXPECT_EQ(At(R.Left - 3, R.Top - 3), Outer);
  EXPECT_EQ(At(R.Right + 2, R.Top - 3), Outer);
  EXPECT_EQ(At(R.Right + 2, R.Bottom + 2), Outer);

  Plot.clearFocus();
  Plot.Paint();
  const QColor Shadow = ColorToQColor(clBtnShadow);
  EXPECT_EQ(At(R.Left - 2, R.Top - 2), Shadow);
  EXPECT_EQ(At(R.Right + 1, R.Top + 10), QColor(Qt::white));
  EXPECT_EQ(At(R.Right + 1, R.Bottom + 1), QColor(Qt::white));
  EXPECT_EQ(At(R.Right, R.Bottom + 1), QColor(Qt::white));
  EXPECT_EQ(At(R.Left - 3, R.Top - 3), Plot.Color());
  EXPECT_EQ(At(R.Right + 2, R.Top - 3), Plot.Color());
  EXPECT_EQ(At(R.Right + 2, R.Bottom + 1), Plot.Color());
}

TEST_F(FrameTest, BorderStylesDrawOnTheOuterRings) {
  const QColor Light = ColorToQColor(clBtnHighlight), Shadow = ColorToQColor(clBtnShadow);
  Plot.Paint();
  Plot.SetBorderStyle(TdFrameStyle::bs_Raised); // drawn into the buffer at once
  EXPECT_EQ(At(0, 40), Light);
  EXPECT_EQ(At(150, 0), Light);
  EXPECT_EQ(At(299, 40), Shadow);
  EXPECT_EQ(At(150, 79), Shadow);
  EXPECT_EQ(At(1, 40), Plot.Color());
  Plot.SetBorderStyle(TdFrameStyle::bs_BoldRect);
  Plot.Paint();
  EXPECT_EQ(At(1, 40), QColor(Qt::black));
  EXPECT_EQ(At(298, 78), QColor(Qt::black));
  Plot.SetBorderStyle(TdFrameStyle::bs_None);
  Plot.Paint();
  EXPECT_EQ(At(0, 40), Plot.Color());
}

TEST_F(FrameTest, DisabledPlotHasAButtonFaceArea) {
  Plot.Paint();
  EXPECT_EQ(MostCommonAreaColor(Plot), QColor(Qt::white));
  Plot.setEnabled(false);
  Plot.Paint();
  EXPECT_EQ(MostCommonAreaColor(Plot), ColorToQColor(clBtnFace));
}

// Time labels crossing either end of the axis dissolve into the margin
// colour; a label font without antialiasing makes every glyph pixel show the
// exact colour of its character.
class LabelFadeTest : public ::testing::Test {
protected:
  void SetUp() override {
    QFont Font = Plot.font();
    Font.setStyleStrategy(QFont::NoAntialias);
    Plot.setFont(Font);
    Plot.SetCursorTime(-1000);
    Plot.Paint();
    Step = TdAxis::Step(TdAxisKind::ak_Time, Plot.TimeAxis().Grade());
  }
  // The colours in the label band of columns From..To-1, the margin colour
  // left out.
  std::map<QRgb, int> LabelColors(int From, int To) {
    std::map<QRgb, int> Colors;
    const int Top = Plot.PlotRect.Top - 14;
    const int Bottom = Top + QFontMetrics(Plot.font()).height();
    for (int X = std::max(From, 0); X < std::min(To, Plot.width() - 2); ++X)
      for (int Y = std::max(Top, 2); Y < Bottom; ++Y)
        if (BufferPixel(Plot, X, Y) != Plot.Color())
          ++Colors[BufferPixel(Plot, X, Y).rgb()];
    return Colors;
  }
  // Puts the label of the tick at time Step * 4 with its centre at Pixel.
  void CentreLabelAt(int Pixel) {
    const int Grade = Plot.TimeAxis().Grade();
    Plot.TimeAxis().SetPos(Step * 4 - Pixel);
    ASSERT_EQ(Plot.TimeAxis().Grade(), Grade);
  }
  int LabelWidth() {
    return QFontMetrics(Plot.font())
        .horizontalAdvance(QString::fromStdString(formatTime(Step * 4)));
  }
  TdPlot Plot;
  double Step = 0;
};

TEST_F(LabelFadeTest, LabelInsideTheAxisIsDrawnInTheFontColour) {
  CentreLabelAt(Plot.PlotWidth / 2);
  const int X = Plot.PlotRect.Left + Plot.PlotWidth / 2 - LabelWidth() / 2;
  const auto Colors = LabelColors(X, X + LabelWidth());
  ASSERT_EQ(Colors.size(), 1u);
  EXPECT_EQ(QColor(Colors.begin()->first), Plot.FontColor());
}

TEST_F(LabelFadeTest, LabelAcrossTheRightEndFadesCharacterByCharacter) {
  CentreLabelAt(Plot.PlotWidth);
  const QFontMetrics Metrics(Plot.font());
  const QString Text = QString::fromStdString(formatTime(Step * 4));
  const int Hi = Plot.PlotRect.Right - Metrics.horizontalAdvance(QChar('d'));
  int X = Plot.PlotRect.Right - LabelWidth() / 2;
  int Faded = 0;
  for (const QChar Ch : Text) {
    const int W = Metrics.horizontalAdvance(Ch);
    const auto Colors = LabelColors(X, X + W);
    if (X >= Hi && X < Hi + 15) {
      const QColor Expected = MixColor(Plot.Color(), Plot.FontColor(), (Hi + 15 - X) / 15.0);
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
  const int Lo = Plot.PlotRect.Left;
  const int X = Lo - LabelWidth() / 2;
  const QColor Expected = MixColor(Plot.Color(), Plot.FontColor(), (X - (Lo - 15)) / 15.0);
  const auto Colors = LabelColors(
      X, X + QFontMetrics(Plot.font())
                 .horizontalAdvance(QString::fromStdString(formatTime(Step * 4)).at(0)));
  ASSERT_EQ(Colors.size(), 1u);
  EXPECT_EQ(QColor(Colors.begin()->first), Expected);
}

TEST_F(LabelFadeTest, NothingIsDrawnFifteenPixelsPastTheReducedEnd) {
  const QFontMetrics Metrics(Plot.font());
  const QString Text = QString::fromStdString(formatTime(Step * 4));
  const int Hi = Plot.PlotRect.Right - Metrics.horizontalAdvance(QChar('d'));
  int Hidden = 0;
  for (int Pixel = Plot.PlotWidth; Pixel < Plot.PlotWidth + 30; Pixel += 3) {
    CentreLabelAt(Pixel);
    int X = Plot.PlotRect.Left + Pixel - LabelWidth() / 2;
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
  TdPlot Plot;
  Plot.resize(300, 200);
  Plot.SetCaption("W....");
  Plot.Paint();
  const QFontMetrics Metrics(Plot.CaptionFont());
  const int W = Metrics.horizontalAdvance(Plot.Caption());
  const int Bottom = Plot.PlotRect.Top + Plot.PlotHeight / 2 + W / 2;
  // Ink only in the caption's cell; more of it at the bottom, where the W is.
  int InkLow = 0, InkHigh = 0, Stray = 0;
  for (int Y = Plot.PlotRect.Top; Y < Plot.PlotRect.Bottom; ++Y)
    for (int X = 0; X < 20; ++X) {
      if (BufferPixel(Plot, X, Y) == Plot.Color())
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
bool ShowsText(const TdPlot& Plot, int X, int Y, const QString& Text) {
  const QImage& Buffer = Plot.Bitmap().Canvas();
  QImage Expected(Buffer.size(), Buffer.format());
  Expected.fill(Plot.Color());
  {
    QPainter P(&Expected);
    P.setFont(Plot.font());
    P.setPen(Plot.FontColor());
    P.drawText(X, Y + QFontMetrics(Plot.font()).ascent(), Text);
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
  TdPlot Plot;
  Plot.resize(420, 100);
  Plot.TimeAxis().SetScale(1);
  Plot.ValueAxis().SetScale(4);
  Plot.Paint();
  ASSERT_EQ(Plot.TimeAxis().Grade(), 11);
  ASSERT_EQ(Plot.ValueAxis().Grade(), 11);
  const int Y = Plot.PlotRect.Bottom;
  EXPECT_TRUE(ShowsText(Plot, 140, Y, "10 11 14 scale=1:1"));
  EXPECT_TRUE(ShowsText(Plot, 44, Y, "9 11 14scale=1:4"));
  EXPECT_FALSE(ShowsText(Plot, 44, Y, "9 11 14 scale=1:4"));
}

TEST(PlotColourTest, MixAndHotColours) {
  EXPECT_EQ(MixColor(Qt::white, Qt::black, 0.5), QColor(128, 128, 128));
  EXPECT_EQ(MixColor(QColor(10, 20, 30), QColor(200, 100, 0), 0), QColor(10, 20, 30));
  EXPECT_EQ(MixColor(QColor(10, 20, 30), QColor(200, 100, 0), 1), QColor(200, 100, 0));
  EXPECT_EQ(HotColor(QColor(0, 0, 0)), QColor(77, 153, 0));
  EXPECT_EQ(ColorToQColor(ColorValue(1, 2, 3)), QColor(1, 2, 3));
  EXPECT_EQ(QColorToColor(QColor(1, 2, 3)), 0x030201);
  EXPECT_EQ(ColorToQColor(clBtnFace), QApplication::palette().color(QPalette::Button));
}

TEST(PlotTextTest, RatiosAndValueLabels) {
  const struct {
    double X;
    const char* Text;
  } Ratios[] = {{0.5, "1:2"},     {2, "2:1"},    {1, "1:1"},
                {1.0 / 3, "1:3"}, {0.25, "1:4"}, {2.5, "2:1"}};
  for (const auto& R : Ratios)
    EXPECT_EQ(FormatRatio(R.X), R.Text) << R.X;
  const struct {
    double V;
    const char* Text;
  } Values[] = {{0, "0"},         {10, "10"},      {0.30000000000000004, "0.3"},
                {-2.5, "-2.5"},   {1.125, "1.13"}, {-0.001, "0"},
                {20000, "20000"}, {0.05, "0.05"}};
  for (const auto& V : Values)
    EXPECT_EQ(FormatValueLabel(V.V), V.Text) << V.V;
}

TEST(PlotSnapTest, SnapsHalvesAwayFromZero) {
  TdPlot Plot;
  const struct {
    double X, Snapped;
  } Cases[] = {{0.074, 0.05}, {0.076, 0.1}, {-0.076, -0.1}, {1.0, 1.0}, {0.025, 0.05}};
  for (const auto& C : Cases)
    EXPECT_NEAR(Plot.SnapTime(C.X), C.Snapped, 1e-12) << C.X;
}

} // namespace

namespace {

// A plot whose value labels are as wide as "-100000.5", with a caption.
class WideLabelTest : public ::testing::Test {
protected:
  void SetUp() override {
    Plot.resize(300, 200);
    Plot.SetCaption("A");
    Plot.SetCursorTime(-1000);
    Plot.Paint();
    Plot.ValueAxis().SetScale(200);
    Plot.ValueAxis().SetPos(-100000.4);
    Plot.Paint();
  }
  // Width of the widest label of the value axis.
  int WidestLabel() const {
    int Widest = 0;
    for (int i = 0; i < Plot.ValueAxis().TickCount(); ++i)
      if (Plot.ValueAxis().TickKind(i) != TdTickKind(0))
        Widest = std::max(Widest, QFontMetrics(Plot.font())
                                      .horizontalAdvance(QString::fromStdString(
                                          FormatValueLabel(Plot.ValueAxis().TickValue(i)))));
    return Widest;
  }
  int CaptionRight() const { return 2 + QFontMetrics(Plot.CaptionFont()).height(); }
  TdPlot Plot;
};

TEST_F(WideLabelTest, LabelsKeepClearOfTheCaption) {
  const TdPlotRect& R = Plot.PlotRect;
  ASSERT_GT(WidestLabel(), R.Left - 6 - CaptionRight()); // they would reach into it
  // The caption "A" is a few rows high, in the middle: elsewhere its columns
  // stay empty.
  const int Middle = R.Top + Plot.PlotHeight / 2;
  for (int Y = R.Top; Y < R.Bottom; ++Y) {
    if (std::abs(Y - Middle) <= 8)
      continue;
    for (int X = 2; X <= CaptionRight(); ++X)
      ASSERT_EQ(BufferPixel(Plot, X, Y), Plot.Color()) << X << "," << Y;
  }
  // The labels are there, squeezed between the caption and the ticks.
  int Ink = 0;
  for (int Y = R.Top; Y < R.Bottom; ++Y)
    for (int X = CaptionRight() + 1; X < R.Left - 6; ++X)
      Ink += BufferPixel(Plot, X, Y) != Plot.Color();
  EXPECT_GT(Ink, 100);
}

TEST_F(WideLabelTest, LabelsKeepClearOfTheReadouts) {
  // The same scales with no label near the bottom edge draw the same
  // bottom margin: a label at the edge leaves the readouts alone.
  const TdPlotRect& R = Plot.PlotRect;
  const QRect Below(0, R.Bottom, R.Left - 6, Plot.height() - R.Bottom);
  const QImage AtTheEdge = Plot.Bitmap().Canvas().copy(Below);
  Plot.ValueAxis().SetPos(-100000.3);
  Plot.Paint();
  EXPECT_EQ(Plot.Bitmap().Canvas().copy(Below), AtTheEdge);
}

} // namespace

} // namespace quellora
