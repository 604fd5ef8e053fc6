// The plot under a dark palette: the area, the grid, the curves and the
// labels keep their contrast; under the light palette the classic colours
// stay exactly as they were.

#include <QApplication>
#include <QPalette>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "PlotFixture.h"
#include "curve/Curve.h"
#include "plot/dpPaintTools.h"
#include "plot/dpPlot.h"

namespace quellora {

namespace {

using dpPaint::ContrastRatio;

// Fusion's dark colours as desktops set them (Qt 6.4's Fusion has no dark
// palette of its own).
QPalette DarkPalette() {
  QPalette P;
  const QColor Window(53, 53, 53), Base(42, 42, 42), Text(232, 232, 232);
  P.setColor(QPalette::Window, Window);
  P.setColor(QPalette::WindowText, Text);
  P.setColor(QPalette::Base, Base);
  P.setColor(QPalette::AlternateBase, Window);
  P.setColor(QPalette::Text, Text);
  P.setColor(QPalette::Button, Window);
  P.setColor(QPalette::ButtonText, Text);
  P.setColor(QPalette::Light, QColor(90, 90, 90));
  P.setColor(QPalette::Midlight, QColor(70, 70, 70));
  P.setColor(QPalette::Mid, QColor(40, 40, 40));
  P.setColor(QPalette::Dark, QColor(30, 30, 30));
  P.setColor(QPalette::Shadow, QColor(20, 20, 20));
  P.setColor(QPalette::Highlight, QColor(42, 130, 218));
  P.setColor(QPalette::HighlightedText, Qt::white);
  return P;
}

// A plot with labelled axes and a black curve across it.
class PlotColours : public ::testing::Test {
protected:
  // The plot is made once the palette is in place, as at a program's start.
  void SetUp() override {
    Owned = std::make_unique<TdPlot>();
    TdPlot& Plot = *Owned;
    Plot.resize(400, 160);
    Plot.SetCursorTime(-1000);
    m_curve.color = 0; // black, the amplitude's colour
    CurveNode A{}, B{};
    A.x = 0.0;
    A.y = 10.0;
    B.x = 3.0;
    B.y = 60.0;
    m_curve.addNode(A);
    m_curve.addNode(B);
    Plot.curve = &m_curve;
    Plot.TimeAxis().SetScale(100);
  }
  // How many area pixels have colour C.
  int AreaCount(const QColor& C) {
    const TdPlot& Plot = *Owned;
    int N = 0;
    for (int Y = 0; Y < Plot.PlotHeight; ++Y)
      for (int X = 0; X < Plot.PlotWidth; ++X)
        N += AreaPixel(Plot, X, Y) == C;
    return N;
  }
  Curve m_curve;
  std::unique_ptr<TdPlot> Owned;
};

class DarkPlotColours : public PlotColours {
protected:
  void SetUp() override {
    Saved = QApplication::palette();
    QApplication::setPalette(DarkPalette());
    PlotColours::SetUp();
    Owned->Paint();
  }
  void TearDown() override { QApplication::setPalette(Saved); }
  QPalette Saved;
};

} // namespace

TEST_F(PlotColours, TheLightPaletteKeepsTheClassicColours) {
  const TdPlot& Plot = *Owned;
  const TdAreaColors C = Plot.AreaColors();
  EXPECT_FALSE(C.Dark);
  EXPECT_EQ(C.Area, QColor(Qt::white));
  EXPECT_EQ(C.Frame, QColor(Qt::black));
  EXPECT_EQ(C.Grid[0], QColor(224, 232, 240));
  EXPECT_EQ(C.Grid[1], QColor(200, 216, 224));
  EXPECT_EQ(C.Grid[2], QColor(176, 192, 208));
  EXPECT_EQ(C.Tick, QColor(Qt::black));
  EXPECT_EQ(C.TickShade, QColor(Qt::white));
  for (const QColor& Own : {QColor(Qt::black), QColor(255, 255, 0), QColor(200, 200, 200)})
    EXPECT_EQ(ReadableCurveColor(C, Own), Own);
}

TEST_F(DarkPlotColours, TheAreaIsDarkAndEverythingOnItStandsOut) {
  const TdPlot& Plot = *Owned;
  const TdAreaColors C = Plot.AreaColors();
  ASSERT_TRUE(C.Dark);
  EXPECT_LT(C.Area.lightness(), 80);
  EXPECT_GT(AreaCount(C.Area), Plot.PlotWidth * Plot.PlotHeight / 2);
  // The grid is quieter than the curve but visible, finer lines fainter.
  for (int K = 0; K < 3; ++K) {
    SCOPED_TRACE(K);
    EXPECT_GT(ContrastRatio(C.Grid[K], C.Area), 1.1);
    EXPECT_LT(ContrastRatio(C.Grid[K], C.Area), 3.0);
    if (K == 0)
      continue;
    EXPECT_GT(ContrastRatio(C.Grid[K], C.Area), ContrastRatio(C.Grid[K - 1], C.Area));
  }
  EXPECT_GT(AreaCount(C.Grid[0]) + AreaCount(C.Grid[1]) + AreaCount(C.Grid[2]), 0);
  // The black curve is drawn light enough to read.
  const QColor Drawn = ReadableCurveColor(C, QColor(Qt::black));
  EXPECT_GE(ContrastRatio(Drawn, C.Area), 3.0);
  EXPECT_GT(AreaCount(Drawn), 100);
  EXPECT_EQ(AreaCount(QColor(Qt::black)), 0);
  // Labels and ticks in the margins against the window colour.
  EXPECT_GE(ContrastRatio(Plot.FontColor(), Plot.Color()), 4.5);
  EXPECT_GE(ContrastRatio(C.Tick, Plot.Color()), 4.5);
  EXPECT_GE(ContrastRatio(C.Frame, C.Area), 3.0);
}

TEST_F(DarkPlotColours, ALightCurveColourStaysAsChosen) {
  const TdAreaColors C = Owned->AreaColors();
  for (const QColor& Own : {QColor(255, 255, 0), QColor(0, 255, 0), QColor(255, 128, 128)})
    EXPECT_EQ(ReadableCurveColor(C, Own), Own);
}

} // namespace quellora
