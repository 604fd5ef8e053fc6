// Painting of curves with many nodes per pixel column. At ordinary densities
// the plot area's pixels are pinned (they were taken from the drawing that
// paints every node and segment one by one); crowded columns keep the
// curve's envelope and the markers that stand out.

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "PlotFixture.h"
#include "curve/Curve.h"
#include "plot/CurveDraw.h"
#include "plot/Plot.h"

namespace quellora {

namespace {

// Nodes Spacing seconds apart from time 0 on a wavy line, with handles, every
// third a corner and every seventh selected (as the paint benchmark's).
void FillCurve(Curve& curve, int count, double Spacing, double Handle) {
  curve.color = colorValue(0, 0, 160);
  for (int i = 0; i < count; ++i) {
    CurveNode N;
    N.x = i * Spacing;
    N.y = 50 * std::sin(i * 0.37) + 20 * std::sin(i * 0.05);
    N.xIn = -Handle;
    N.yIn = 8 * std::cos(i * 0.37);
    N.xOut = Handle;
    N.yOut = -N.yIn;
    N.smooth = i % 3 != 0;
    N.selected = i % 7 == 0;
    curve.addNode(N);
  }
}

// FNV-1a over the plot area's pixels: the area holds no text, so its
// pixels do not depend on the fonts installed.
std::uint64_t AreaHash(const Plot& plot) {
  std::uint64_t H = 1469598103934665603ull;
  for (int Y = 0; Y < plot.plotHeight; ++Y)
    for (int X = 0; X < plot.plotWidth; ++X) {
      const QRgb C = AreaPixel(plot, X, Y).rgb() & 0xFFFFFF;
      for (int Shift = 0; Shift < 24; Shift += 8) {
        H ^= (C >> Shift) & 0xFF;
        H *= 1099511628211ull;
      }
    }
  return H;
}

struct TPaintFixture {
  const char* Name;
  int Width, Height;
  int count;
  double Spacing, Handle;
  double TimeScale, TimePos; // pixels per second, first time shown
  EditView View;
  bool Focus;
  bool Back; // a background curve as well
  std::uint64_t Hash;
};

void PrintTo(const TPaintFixture& F, std::ostream* OS) {
  *OS << F.Name;
}

EditView Active(int Node, int Side = 0, int Hover = -1, int HoverSide = 0, bool OnLine = false) {
  EditView V;
  V.activeNode = Node;
  V.activeSide = Side;
  V.hoverNode = Hover;
  V.hoverSide = HoverSide;
  V.hoverOnLine = OnLine;
  return V;
}

class PinnedPaint : public ::testing::TestWithParam<TPaintFixture> {};

TEST_P(PinnedPaint, PlotAreaIsPixelForPixelAsPinned) {
  const TPaintFixture& F = GetParam();
  Curve curve, Back;
  FillCurve(curve, F.count, F.Spacing, F.Handle);
  Plot plot;
  plot.resize(F.Width, F.Height);
  plot.curve = &curve;
  if (F.Back) {
    Back.color = colorValue(200, 0, 0);
    for (int i = 0; i < 6; ++i) {
      CurveNode N;
      N.x = 0.3 + i * 0.9;
      N.y = 30 - 12 * i;
      N.xIn = -0.3;
      N.xOut = 0.3;
      Back.addNode(N);
    }
    plot.backCurves = {&Back};
  }
  ShowState(plot) = F.View;
  if (F.Focus) {
    ShowActive(plot);
    plot.setFocus();
    ASSERT_TRUE(plot.hasFocus());
  }
  plot.paint();
  plot.timeAxis().setScale(F.TimeScale);
  plot.timeAxis().setPos(F.TimePos);
  plot.valueAxis().setScale(plot.plotHeight / 160.0);
  plot.valueAxis().setPos(-80);
  plot.setCursorTime(-1000);
  plot.paint();
  char Text[32];
  std::snprintf(Text, sizeof Text, "0x%016llx", static_cast<unsigned long long>(AreaHash(plot)));
  char Pinned[32];
  std::snprintf(Pinned, sizeof Pinned, "0x%016llx", static_cast<unsigned long long>(F.Hash));
  EXPECT_EQ(std::string(Text), std::string(Pinned));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, PinnedPaint,
    ::testing::Values(TPaintFixture{"Sparse", 600, 300, 12, 1.0, 0.3, 100, -0.5, Active(3, 0, 5),
                                    true, false, 0x2c5006a8a32bf0ff},
                      TPaintFixture{"HandleHovered", 600, 300, 12, 1.0, 0.3, 100, -0.5,
                                    Active(3, +1, 3, +1, true), false, true, 0x0c238f080bbb206f},
                      TPaintFixture{"SnapMarkers", 600, 300, 3, 1.0, 0.4, 200, -0.2,
                                    Active(1, -1, 2), false, false, 0x7c7f628846f188d8},
                      TPaintFixture{"TwoPixelsApart", 1600, 300, 800, 0.05, 0.02, 40, 0,
                                    Active(400), true, false, 0xc51fcc97eb042248},
                      TPaintFixture{"TwoPerColumn", 1600, 300, 3000, 0.05, 0.02, 10, 0,
                                    Active(1500), true, true, 0xa2b8e1804c05854a},
                      TPaintFixture{"Zoomed200", 1600, 300, 10000, 0.5, 0.2, 16, 2000, Active(4100),
                                    false, false, 0x1e5227a7fda56a2a}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A crowded plot: three nodes per snap step, at 50, 0 and 25 in turn, with
// 20 nodes in every pixel column; no handles, all corners. Every node lies
// within the rows of the highest and the lowest value, so a marker at 25 hides
// under the neighbouring columns' lines and only the markers at the top and
// the bottom of a column can be told apart.
class CrowdedPaint : public ::testing::Test {
protected:
  void SetUp() override {
    m_curve.color = colorValue(0, 0, 160);
    const double Values[3] = {50, 0, 25};
    for (int i = 0; i < Count; ++i) {
      CurveNode N;
      N.x = i * SnapStep / 3;
      N.y = Values[i % 3];
      m_curve.addNode(N);
    }
    m_curve.deselectAll();
    m_plot.resize(700, 200);
    m_plot.curve = &m_curve;
    m_plot.paint();
    // 20 nodes per column: a column spans 20 / 3 snap steps.
    m_plot.timeAxis().setScale(3 / (20 * SnapStep));
    m_plot.timeAxis().setPos(0);
    m_plot.valueAxis().setScale(2);
    m_plot.valueAxis().setPos(-20);
    m_plot.setCursorTime(-1000);
  }
  int Row(double V) const { return m_plot.valueAxis().valueToY(V); }
  // The columns that hold nodes and are not the first or the last of them.
  int FirstColumn() const { return m_plot.timeAxis().valueToX(m_curve.nodes(0).x) + 1; }
  int LastColumn() const {
    return std::min(m_plot.timeAxis().valueToX(m_curve.nodes(Count - 1).x), m_plot.plotWidth) - 1;
  }

  static constexpr int Count = 12000;
  Curve m_curve;
  Plot m_plot;
  const QColor Line{0, 0, 160};
};

TEST_F(CrowdedPaint, EveryColumnShowsTheEnvelopeOfItsNodes) {
  m_plot.paint();
  const int Top = Row(50), Bottom = Row(0);
  ASSERT_GT(LastColumn() - FirstColumn(), 400);
  for (int X = FirstColumn(); X < LastColumn(); ++X)
    for (int Y = Top; Y < Bottom; ++Y)
      ASSERT_EQ(AreaPixel(m_plot, X, Y), Line) << X << "," << Y;
}

TEST_F(CrowdedPaint, TheHighestAndLowestNodesOfAColumnKeepTheirMarkers) {
  const QColor NodePen(64, 128, 64);
  m_plot.paint();
  for (int X = FirstColumn(); X < LastColumn(); ++X) {
    ASSERT_EQ(AreaPixel(m_plot, X, Row(50) - 1), NodePen) << X;
    ASSERT_EQ(AreaPixel(m_plot, X, Row(0) + 1), NodePen) << X;
  }
}

TEST_F(CrowdedPaint, SelectedNodesShowAtTheColumnsEnds) {
  const QColor SelectedPen(0, 0, 255);
  ShowActive(m_plot);
  m_plot.setFocus();
  ASSERT_TRUE(m_plot.hasFocus());
  // The highest nodes selected: each column shows a large blue square there,
  // and the lowest keep their plain markers.
  for (int i = 0; i < Count; i += 3)
    m_curve.selectNode(i);
  m_plot.paint();
  for (int X = FirstColumn(); X < LastColumn(); ++X) {
    ASSERT_EQ(AreaPixel(m_plot, X, Row(50) - 3), SelectedPen) << X;
    ASSERT_EQ(AreaPixel(m_plot, X, Row(0) + 1), QColor(64, 128, 64)) << X;
  }
}

TEST_F(CrowdedPaint, RubberBandShowsTheEndsOfCrowdedColumns) {
  EditView& View = ShowState(m_plot);
  View.rubberBand = true;
  View.bandTime = m_curve.nodes(Count - 1).x + 1;
  View.bandValue = -10;
  View.mouseX = 0;
  View.mouseY = 0;
  m_plot.paint();
  ASSERT_EQ(nodesInBand(m_plot, m_curve, View).size(), static_cast<std::size_t>(Count));
  for (int X = FirstColumn(); X < LastColumn(); ++X) {
    ASSERT_EQ(AreaPixel(m_plot, X, Row(50) - 2), QColor(0, 0, 255)) << X;
    ASSERT_EQ(AreaPixel(m_plot, X, Row(0) + 2), QColor(0, 0, 255)) << X;
  }
}

} // namespace

} // namespace quellora
