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
#include "curve/CurveSelection.h"
#include "plot/CurveDraw.h"
#include "plot/Plot.h"

namespace quellora {

namespace {

// Nodes Spacing seconds apart from time 0 on a wavy line, with handles, every
// third a corner and every seventh selected (as the paint benchmark's).
void fillCurve(Curve& curve, CurveSelection& selection, int count, double spacing, double handle) {
  curve.color = colorValue(0, 0, 160);
  for (int i = 0; i < count; ++i) {
    CurveNode n;
    n.x = i * spacing;
    n.y = 50 * std::sin(i * 0.37) + 20 * std::sin(i * 0.05);
    n.xIn = -handle;
    n.yIn = 8 * std::cos(i * 0.37);
    n.xOut = handle;
    n.yOut = -n.yIn;
    n.smooth = i % 3 != 0;
    const int index = curve.addNode(n);
    if (i % 7 == 0)
      selection.select(index);
  }
}

// FNV-1a over the plot area's pixels: the area holds no text, so its
// pixels do not depend on the fonts installed.
std::uint64_t areaHash(const Plot& plot) {
  std::uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < plot.plotHeight; ++y)
    for (int x = 0; x < plot.plotWidth; ++x) {
      const QRgb c = areaPixel(plot, x, y).rgb() & 0xFFFFFF;
      for (int shift = 0; shift < 24; shift += 8) {
        h ^= (c >> shift) & 0xFF;
        h *= 1099511628211ull;
      }
    }
  return h;
}

struct PaintFixture {
  const char* name;
  int width, height;
  int count;
  double spacing, handle;
  double timeScale, timePos; // pixels per second, first time shown
  EditView view;
  bool focus;
  bool back; // a background curve as well
  std::uint64_t hash;
};

void PrintTo(const PaintFixture& f, std::ostream* os) {
  *os << f.name;
}

EditView active(int node, int side = 0, int hover = -1, int hoverSide = 0, bool onLine = false) {
  EditView v;
  v.activeNode = node;
  v.activeSide = side;
  v.hoverNode = hover;
  v.hoverSide = hoverSide;
  v.hoverOnLine = onLine;
  return v;
}

class PinnedPaint : public ::testing::TestWithParam<PaintFixture> {};

TEST_P(PinnedPaint, PlotAreaIsPixelForPixelAsPinned) {
  const PaintFixture& f = GetParam();
  Curve curve, back;
  CurveSelection selection(curve);
  fillCurve(curve, selection, f.count, f.spacing, f.handle);
  Plot plot;
  plot.resize(f.width, f.height);
  plot.curve = &curve;
  if (f.back) {
    back.color = colorValue(200, 0, 0);
    for (int i = 0; i < 6; ++i) {
      CurveNode n;
      n.x = 0.3 + i * 0.9;
      n.y = 30 - 12 * i;
      n.xIn = -0.3;
      n.xOut = 0.3;
      back.addNode(n);
    }
    plot.backCurves = {&back};
  }
  EditView& shown = showState(plot);
  shown = f.view;
  shown.selection = &selection;
  if (f.focus) {
    showActive(plot);
    plot.setFocus();
    ASSERT_TRUE(plot.hasFocus());
  }
  plot.paint();
  plot.timeAxis().setScale(f.timeScale);
  plot.timeAxis().setPos(f.timePos);
  plot.valueAxis().setScale(plot.plotHeight / 160.0);
  plot.valueAxis().setPos(-80);
  plot.setCursorTime(-1000);
  plot.paint();
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(areaHash(plot)));
  char pinned[32];
  std::snprintf(pinned, sizeof pinned, "0x%016llx", static_cast<unsigned long long>(f.hash));
  EXPECT_EQ(std::string(text), std::string(pinned));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, PinnedPaint,
    ::testing::Values(PaintFixture{"Sparse", 600, 300, 12, 1.0, 0.3, 100, -0.5, active(3, 0, 5),
                                   true, false, 0x2c5006a8a32bf0ff},
                      PaintFixture{"HandleHovered", 600, 300, 12, 1.0, 0.3, 100, -0.5,
                                   active(3, +1, 3, +1, true), false, true, 0x0c238f080bbb206f},
                      PaintFixture{"SnapMarkers", 600, 300, 3, 1.0, 0.4, 200, -0.2,
                                   active(1, -1, 2), false, false, 0x7c7f628846f188d8},
                      PaintFixture{"TwoPixelsApart", 1600, 300, 800, 0.05, 0.02, 40, 0, active(400),
                                   true, false, 0xc51fcc97eb042248},
                      PaintFixture{"TwoPerColumn", 1600, 300, 3000, 0.05, 0.02, 10, 0, active(1500),
                                   true, true, 0xa2b8e1804c05854a},
                      PaintFixture{"Zoomed200", 1600, 300, 10000, 0.5, 0.2, 16, 2000, active(4100),
                                   false, false, 0x1e5227a7fda56a2a}),
    [](const auto& info) { return std::string(info.param.name); });

// A crowded plot: three nodes per snap step, at 50, 0 and 25 in turn, with
// 20 nodes in every pixel column; no handles, all corners. Every node lies
// within the rows of the highest and the lowest value, so a marker at 25 hides
// under the neighbouring columns' lines and only the markers at the top and
// the bottom of a column can be told apart.
class CrowdedPaint : public ::testing::Test {
protected:
  void SetUp() override {
    m_curve.color = colorValue(0, 0, 160);
    const double values[3] = {50, 0, 25};
    for (int i = 0; i < Count; ++i) {
      CurveNode n;
      n.x = i * SnapStep / 3;
      n.y = values[i % 3];
      m_curve.addNode(n);
    }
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
  int row(double v) const { return m_plot.valueAxis().valueToY(v); }
  // The columns that hold nodes and are not the first or the last of them.
  int firstColumn() const { return m_plot.timeAxis().valueToX(m_curve.nodes(0).x) + 1; }
  int lastColumn() const {
    return std::min(m_plot.timeAxis().valueToX(m_curve.nodes(Count - 1).x), m_plot.plotWidth) - 1;
  }

  static constexpr int Count = 12000;
  Curve m_curve;
  Plot m_plot;
  const QColor m_line{0, 0, 160};
};

TEST_F(CrowdedPaint, EveryColumnShowsTheEnvelopeOfItsNodes) {
  m_plot.paint();
  const int top = row(50), bottom = row(0);
  ASSERT_GT(lastColumn() - firstColumn(), 400);
  for (int x = firstColumn(); x < lastColumn(); ++x)
    for (int y = top; y < bottom; ++y)
      ASSERT_EQ(areaPixel(m_plot, x, y), m_line) << x << "," << y;
}

TEST_F(CrowdedPaint, TheHighestAndLowestNodesOfAColumnKeepTheirMarkers) {
  const QColor nodePen(64, 128, 64);
  m_plot.paint();
  for (int x = firstColumn(); x < lastColumn(); ++x) {
    ASSERT_EQ(areaPixel(m_plot, x, row(50) - 1), nodePen) << x;
    ASSERT_EQ(areaPixel(m_plot, x, row(0) + 1), nodePen) << x;
  }
}

TEST_F(CrowdedPaint, SelectedNodesShowAtTheColumnsEnds) {
  const QColor selectedPen(0, 0, 255);
  showActive(m_plot);
  m_plot.setFocus();
  ASSERT_TRUE(m_plot.hasFocus());
  // The highest nodes selected: each column shows a large blue square there,
  // and the lowest keep their plain markers.
  CurveSelection selection(m_curve);
  for (int i = 0; i < Count; i += 3)
    selection.select(i);
  showState(m_plot).selection = &selection;
  m_plot.paint();
  for (int x = firstColumn(); x < lastColumn(); ++x) {
    ASSERT_EQ(areaPixel(m_plot, x, row(50) - 3), selectedPen) << x;
    ASSERT_EQ(areaPixel(m_plot, x, row(0) + 1), QColor(64, 128, 64)) << x;
  }
}

TEST_F(CrowdedPaint, RubberBandShowsTheEndsOfCrowdedColumns) {
  EditView& view = showState(m_plot);
  view.rubberBand = true;
  view.bandTime = m_curve.nodes(Count - 1).x + 1;
  view.bandValue = -10;
  view.mouseX = 0;
  view.mouseY = 0;
  m_plot.paint();
  ASSERT_EQ(nodesInBand(m_plot, m_curve, view).size(), static_cast<std::size_t>(Count));
  for (int x = firstColumn(); x < lastColumn(); ++x) {
    ASSERT_EQ(areaPixel(m_plot, x, row(50) - 2), QColor(0, 0, 255)) << x;
    ASSERT_EQ(areaPixel(m_plot, x, row(0) + 2), QColor(0, 0, 255)) << x;
  }
}

} // namespace

} // namespace quellora
