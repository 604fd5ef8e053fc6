// A full paint of a 1600 x 300 plot showing a curve of 10 000 nodes with
// handles, zoomed in so that about 200 nodes are visible and zoomed out to
// show all of them, and a curve of 100 000 nodes shown whole. Each iteration invalidates the plot
// and has it repainted on the screen: back buffer and copy. One frame of the display is 16 ms.

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "curve/Curve.h"
#include "plot/CurveEdit.h"
#include "plot/Plot.h"

namespace quellora {

namespace {

constexpr int NodeCount = 10000;
constexpr int DenseNodeCount = 100000;
constexpr double NodeSpacing = 0.5; // seconds

std::unique_ptr<Curve> MakeCurve(int count) {
  auto curve = std::make_unique<Curve>();
  curve->color = colorValue(0, 0, 160);
  for (int i = 0; i < count; ++i) {
    CurveNode N;
    N.x = i * NodeSpacing;
    N.y = 50 * std::sin(i * 0.37) + 20 * std::sin(i * 0.05);
    N.xIn = -0.2;
    N.yIn = 8 * std::cos(i * 0.37);
    N.xOut = 0.2;
    N.yOut = -N.yIn;
    N.smooth = i % 3 != 0;
    N.selected = i % 7 == 0;
    curve->addNode(N);
  }
  return curve;
}

// Paints with the given number of node spacings across the plot area.
void PaintPlot(benchmark::State& state, int count, double VisibleNodes, double FirstTime) {
  auto curve = MakeCurve(count);
  Plot plot;
  plot.resize(1600, 300);
  plot.setCaption("Frequency (F),Hz");
  plot.setBorderStyle(FrameStyle::Raised);
  plot.curve = curve.get();
  plot.show();
  QApplication::processEvents();
  plot.paint();
  plot.timeAxis().setScale(plot.plotWidth / (VisibleNodes * NodeSpacing));
  plot.timeAxis().setPos(FirstTime);
  plot.valueAxis().setScale(plot.plotHeight / 160.0);
  plot.valueAxis().setPos(-80);
  auto Editor = std::make_unique<CurveEdit>(plot);
  Editor->setActiveNode(static_cast<int>(FirstTime / NodeSpacing + VisibleNodes / 2));
  plot.setEditor(std::move(Editor));
  plot.setCursorTime(FirstTime + 10);
  for (auto _ : state) {
    plot.invalidate();
    plot.repaint();
  }
}

void BM_PaintPlot200NodesVisible(benchmark::State& state) {
  PaintPlot(state, NodeCount, 200, 2000);
}
void BM_PaintPlotAllNodesVisible(benchmark::State& state) {
  PaintPlot(state, NodeCount, NodeCount, 2000);
}
void BM_PaintPlot100000NodesVisible(benchmark::State& state) {
  PaintPlot(state, DenseNodeCount, DenseNodeCount, 0);
}

BENCHMARK(BM_PaintPlot200NodesVisible)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintPlotAllNodesVisible)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintPlot100000NodesVisible)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace quellora
