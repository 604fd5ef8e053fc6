// The window's two costly steps: the live update after a curve edit during
// playback (a snapshot of the design published to the engine) and the
// frequency-response picture.

#include <benchmark/benchmark.h>
#include <memory>

#include "app/ResponseView.h"
#include "bench_documents.h"
#include "curve/Curve.h"
#include "doc/Document.h"
#include "plot/MemBmp.h"
#include "synth/Playback.h"
#include "synth/audio/TestWaveOut.h"

namespace quellora {

namespace {

constexpr int FilterCount = 16;

void BM_LiveUpdate16Filters(benchmark::State& state) {
  Document doc;
  bench::fillWindowDocument(doc, FilterCount);
  auto device = std::make_unique<TestWaveOut>();
  TestWaveOut* out = device.get();
  PlayEngine engine(std::move(device));
  engine.start(0.0, doc.filters(), doc.ampFilter());
  if (!engine.ready()) {
    state.SkipWithError("playback did not start");
    return;
  }
  out->setRecording(false);
  Curve& dragged = doc.filter(0).curve(0);
  double y = dragged.nodes(0).y;
  for (auto _ : state) {
    // A drag's move: one node changes, and the design is published.
    y = y == dragged.nodes(0).y ? y + 1.0 : y - 1.0;
    dragged.nodes(0).y = y;
    engine.update(doc.filters(), doc.ampFilter(), doc.source());
    state.PauseTiming();
    out->pull(256);
    state.ResumeTiming();
  }
  engine.stop();
}
// The window thread's share of an edit while playing: the snapshot built and
// published (the engine takes it on the device's thread).
BENCHMARK(BM_LiveUpdate16Filters)->Unit(benchmark::kMicrosecond);

void BM_ResponsePicture146x375With16Filters(benchmark::State& state) {
  Document doc;
  bench::fillWindowDocument(doc, FilterCount);
  MemBmp surface(146, 375);
  double time = 0.0;
  for (auto _ : state) {
    drawResponse(surface, doc, 3, time);
    time += 0.03; // as the timer does during playback
    benchmark::DoNotOptimize(surface.canvas().constBits());
  }
}
BENCHMARK(BM_ResponsePicture146x375With16Filters)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace quellora
