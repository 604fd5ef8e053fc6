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
#include "plot/PaintTools.h"
#include "plot/Plot.h"

namespace quellora {

namespace {

using dpPaint::contrastRatio;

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
    Owned = std::make_unique<Plot>();
    Plot& plot = *Owned;
    plot.resize(400, 160);
    plot.setCursorTime(-1000);
    m_curve.color = 0; // black, the amplitude's colour
    CurveNode A{}, B{};
    A.x = 0.0;
    A.y = 10.0;
    B.x = 3.0;
    B.y = 60.0;
    m_curve.addNode(A);
    m_curve.addNode(B);
    plot.curve = &m_curve;
    plot.timeAxis().setScale(100);
  }
  // How many area pixels have colour C.
  int AreaCount(const QColor& C) {
    const Plot& plot = *Owned;
    int N = 0;
    for (int Y = 0; Y < plot.plotHeight; ++Y)
      for (int X = 0; X < plot.plotWidth; ++X)
        N += AreaPixel(plot, X, Y) == C;
    return N;
  }
  Curve m_curve;
  std::unique_ptr<Plot> Owned;
};

class DarkPlotColours : public PlotColours {
protected:
  void SetUp() override {
    Saved = QApplication::palette();
    QApplication::setPalette(DarkPalette());
    PlotColours::SetUp();
    Owned->paint();
  }
  void TearDown() override { QApplication::setPalette(Saved); }
  QPalette Saved;
};

} // namespace

TEST_F(PlotColours, TheLightPaletteKeepsTheClassicColours) {
  const Plot& plot = *Owned;
  const AreaColors C = plot.areaColors();
  EXPECT_FALSE(C.dark);
  EXPECT_EQ(C.area, QColor(Qt::white));
  EXPECT_EQ(C.frame, QColor(Qt::black));
  EXPECT_EQ(C.grid[0], QColor(224, 232, 240));
  EXPECT_EQ(C.grid[1], QColor(200, 216, 224));
  EXPECT_EQ(C.grid[2], QColor(176, 192, 208));
  EXPECT_EQ(C.tick, QColor(Qt::black));
  EXPECT_EQ(C.tickShade, QColor(Qt::white));
  for (const QColor& Own : {QColor(Qt::black), QColor(255, 255, 0), QColor(200, 200, 200)})
    EXPECT_EQ(readableCurveColor(C, Own), Own);
}

TEST_F(DarkPlotColours, TheAreaIsDarkAndEverythingOnItStandsOut) {
  const Plot& plot = *Owned;
  const AreaColors C = plot.areaColors();
  ASSERT_TRUE(C.dark);
  EXPECT_LT(C.area.lightness(), 80);
  EXPECT_GT(AreaCount(C.area), plot.plotWidth * plot.plotHeight / 2);
  // The grid is quieter than the curve but visible, finer lines fainter.
  for (int K = 0; K < 3; ++K) {
    SCOPED_TRACE(K);
    EXPECT_GT(contrastRatio(C.grid[K], C.area), 1.1);
    EXPECT_LT(contrastRatio(C.grid[K], C.area), 3.0);
    if (K == 0)
      continue;
    EXPECT_GT(contrastRatio(C.grid[K], C.area), contrastRatio(C.grid[K - 1], C.area));
  }
  EXPECT_GT(AreaCount(C.grid[0]) + AreaCount(C.grid[1]) + AreaCount(C.grid[2]), 0);
  // The black curve is drawn light enough to read.
  const QColor Drawn = readableCurveColor(C, QColor(Qt::black));
  EXPECT_GE(contrastRatio(Drawn, C.area), 3.0);
  EXPECT_GT(AreaCount(Drawn), 100);
  EXPECT_EQ(AreaCount(QColor(Qt::black)), 0);
  // Labels and ticks in the margins against the window colour.
  EXPECT_GE(contrastRatio(plot.fontColor(), plot.color()), 4.5);
  EXPECT_GE(contrastRatio(C.tick, plot.color()), 4.5);
  EXPECT_GE(contrastRatio(C.frame, C.area), 3.0);
}

TEST_F(DarkPlotColours, ALightCurveColourStaysAsChosen) {
  const AreaColors C = Owned->areaColors();
  for (const QColor& Own : {QColor(255, 255, 0), QColor(0, 255, 0), QColor(255, 128, 128)})
    EXPECT_EQ(readableCurveColor(C, Own), Own);
}

} // namespace quellora
