// One step of a node drag in the window with 16 filters, the plots 1600
// pixels wide: the node moves, the window's curve-change handler runs (the
// response picture, the live update, the map's request), the plot repaints
// and the events are handled, as between two pointer moves. Argument 1: the
// time-frequency map strip shown (its coarse pass computed off the window's
// thread, its pictures delivered and drawn); 0: hidden. The step with the
// map shown must cost the window's thread no more than without it, and the
// plot's repaint (plot_paint_ms) must not slow down.

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <chrono>
#include <memory>

#include "app/FrequencyMapPanel.h"
#include "app/MainWindow.h"
#include "app/PlotStack.h"
#include "bench_documents.h"
#include "curve/Curve.h"
#include "doc/Document.h"
#include "plot/Plot.h"
#include "synth/audio/TestWaveOut.h"

namespace quellora {

namespace {

constexpr int FilterCount = 16;
constexpr int PlotAreaWidth = 1600;

void BM_DragStep16Filters(benchmark::State& state) {
  MainWindow window([] { return std::make_unique<TestWaveOut>(); });
  bench::fillWindowDocument(window.document(), FilterCount);
  window.frequencyMap()->showAction()->setChecked(state.range(0) != 0);
  window.frequencyMap()->documentChanged();
  window.show();
  Plot* plot = window.plot(PlotStack::FrequencyPlot);
  window.resize(window.width() + PlotAreaWidth - plot->plotWidth, 800);
  QApplication::processEvents();
  plot->curve = &window.document().filter(3).curve(0);
  plot->timeAxis().setScale(plot->plotWidth / 4.0);
  QApplication::processEvents();
  state.counters["plot_width"] = plot->plotWidth;
  double y = 1000.0;
  std::chrono::steady_clock::duration painting{};
  for (auto _ : state) {
    y = y > 5000.0 ? 1000.0 : y + 37.0;
    plot->curve->nodes(1).y = y;
    emit plot->curveChanged(plot->curve);
    const auto before = std::chrono::steady_clock::now();
    plot->paint();
    painting += std::chrono::steady_clock::now() - before;
    QApplication::processEvents();
  }
  // The plot's own repaint within the step.
  state.counters["plot_paint_ms"] =
      benchmark::Counter(std::chrono::duration<double, std::milli>(painting).count(),
                         benchmark::Counter::kAvgIterations);
  window.frequencyMap()->showAction()->setChecked(false);
}
BENCHMARK(BM_DragStep16Filters)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

} // namespace quellora
