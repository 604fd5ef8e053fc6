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
QPalette darkPalette() {
  QPalette p;
  const QColor window(53, 53, 53), base(42, 42, 42), text(232, 232, 232);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, window);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Light, QColor(90, 90, 90));
  p.setColor(QPalette::Midlight, QColor(70, 70, 70));
  p.setColor(QPalette::Mid, QColor(40, 40, 40));
  p.setColor(QPalette::Dark, QColor(30, 30, 30));
  p.setColor(QPalette::Shadow, QColor(20, 20, 20));
  p.setColor(QPalette::Highlight, QColor(42, 130, 218));
  p.setColor(QPalette::HighlightedText, Qt::white);
  return p;
}

// A plot with labelled axes and a black curve across it.
class PlotColours : public ::testing::Test {
protected:
  // The plot is made once the palette is in place, as at a program's start.
  void SetUp() override {
    m_owned = std::make_unique<Plot>();
    Plot& plot = *m_owned;
    plot.resize(400, 160);
    plot.setCursorTime(-1000);
    m_curve.color = 0; // black, the amplitude's colour
    CurveNode a{}, b{};
    a.x = 0.0;
    a.y = 10.0;
    b.x = 3.0;
    b.y = 60.0;
    m_curve.addNode(a);
    m_curve.addNode(b);
    plot.curve = &m_curve;
    plot.timeAxis().setScale(100);
  }
  // How many area pixels have colour C.
  int areaCount(const QColor& c) {
    const Plot& plot = *m_owned;
    int n = 0;
    for (int y = 0; y < plot.plotHeight; ++y)
      for (int x = 0; x < plot.plotWidth; ++x)
        n += areaPixel(plot, x, y) == c;
    return n;
  }
  Curve m_curve;
  std::unique_ptr<Plot> m_owned;
};

class DarkPlotColours : public PlotColours {
protected:
  void SetUp() override {
    m_saved = QApplication::palette();
    QApplication::setPalette(darkPalette());
    PlotColours::SetUp();
    m_owned->paint();
  }
  void TearDown() override { QApplication::setPalette(m_saved); }
  QPalette m_saved;
};

} // namespace

TEST_F(PlotColours, TheLightPaletteKeepsTheClassicColours) {
  const Plot& plot = *m_owned;
  const AreaColors c = plot.areaColors();
  EXPECT_FALSE(c.dark);
  EXPECT_EQ(c.area, QColor(Qt::white));
  EXPECT_EQ(c.frame, QColor(Qt::black));
  EXPECT_EQ(c.grid[0], QColor(224, 232, 240));
  EXPECT_EQ(c.grid[1], QColor(200, 216, 224));
  EXPECT_EQ(c.grid[2], QColor(176, 192, 208));
  EXPECT_EQ(c.tick, QColor(Qt::black));
  EXPECT_EQ(c.tickShade, QColor(Qt::white));
  for (const QColor& own : {QColor(Qt::black), QColor(255, 255, 0), QColor(200, 200, 200)})
    EXPECT_EQ(readableCurveColor(c, own), own);
}

TEST_F(DarkPlotColours, TheAreaIsDarkAndEverythingOnItStandsOut) {
  const Plot& plot = *m_owned;
  const AreaColors c = plot.areaColors();
  ASSERT_TRUE(c.dark);
  EXPECT_LT(c.area.lightness(), 80);
  EXPECT_GT(areaCount(c.area), plot.plotWidth * plot.plotHeight / 2);
  // The grid is quieter than the curve but visible, finer lines fainter.
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_GT(contrastRatio(c.grid[k], c.area), 1.1);
    EXPECT_LT(contrastRatio(c.grid[k], c.area), 3.0);
    if (k == 0)
      continue;
    EXPECT_GT(contrastRatio(c.grid[k], c.area), contrastRatio(c.grid[k - 1], c.area));
  }
  EXPECT_GT(areaCount(c.grid[0]) + areaCount(c.grid[1]) + areaCount(c.grid[2]), 0);
  // The black curve is drawn light enough to read.
  const QColor drawn = readableCurveColor(c, QColor(Qt::black));
  EXPECT_GE(contrastRatio(drawn, c.area), 3.0);
  EXPECT_GT(areaCount(drawn), 100);
  EXPECT_EQ(areaCount(QColor(Qt::black)), 0);
  // Labels and ticks in the margins against the window colour.
  EXPECT_GE(contrastRatio(plot.fontColor(), plot.color()), 4.5);
  EXPECT_GE(contrastRatio(c.tick, plot.color()), 4.5);
  EXPECT_GE(contrastRatio(c.frame, c.area), 3.0);
}

TEST_F(DarkPlotColours, ALightCurveColourStaysAsChosen) {
  const AreaColors c = m_owned->areaColors();
  for (const QColor& own : {QColor(255, 255, 0), QColor(0, 255, 0), QColor(255, 128, 128)})
    EXPECT_EQ(readableCurveColor(c, own), own);
}

} // namespace quellora
