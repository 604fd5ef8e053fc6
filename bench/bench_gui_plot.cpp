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

std::unique_ptr<Curve> makeCurve(int count) {
  auto curve = std::make_unique<Curve>();
  curve->color = colorValue(0, 0, 160);
  for (int i = 0; i < count; ++i) {
    CurveNode n;
    n.x = i * NodeSpacing;
    n.y = 50 * std::sin(i * 0.37) + 20 * std::sin(i * 0.05);
    n.xIn = -0.2;
    n.yIn = 8 * std::cos(i * 0.37);
    n.xOut = 0.2;
    n.yOut = -n.yIn;
    n.smooth = i % 3 != 0;
    curve->addNode(n);
  }
  return curve;
}

// Paints with the given number of node spacings across the plot area.
void paintPlot(benchmark::State& state, int count, double visibleNodes, double firstTime) {
  auto curve = makeCurve(count);
  Plot plot;
  plot.resize(1600, 300);
  plot.setCaption("Frequency (F),Hz");
  plot.setBorderStyle(FrameStyle::Raised);
  plot.curve = curve.get();
  plot.show();
  QApplication::processEvents();
  plot.paint();
  plot.timeAxis().setScale(plot.plotWidth / (visibleNodes * NodeSpacing));
  plot.timeAxis().setPos(firstTime);
  plot.valueAxis().setScale(plot.plotHeight / 160.0);
  plot.valueAxis().setPos(-80);
  auto editor = std::make_unique<CurveEdit>(plot);
  CurveSelection& selection = editor->selectionOf(*curve);
  for (int i = 0; i < count; i += 7)
    selection.select(i);
  editor->setActiveNode(static_cast<int>(firstTime / NodeSpacing + visibleNodes / 2));
  plot.setEditor(std::move(editor));
  plot.setCursorTime(firstTime + 10);
  for (auto _ : state) {
    plot.invalidate();
    plot.repaint();
  }
}

void BM_PaintPlot200NodesVisible(benchmark::State& state) {
  paintPlot(state, NodeCount, 200, 2000);
}
void BM_PaintPlotAllNodesVisible(benchmark::State& state) {
  paintPlot(state, NodeCount, NodeCount, 2000);
}
void BM_PaintPlot100000NodesVisible(benchmark::State& state) {
  paintPlot(state, DenseNodeCount, DenseNodeCount, 0);
}

BENCHMARK(BM_PaintPlot200NodesVisible)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintPlotAllNodesVisible)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintPlot100000NodesVisible)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace quellora
