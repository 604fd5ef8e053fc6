// The window's two costly steps: the live update after a curve edit during
// playback (two buffers re-rendered under the render lock; it must finish well
// inside one buffer's 185.8 ms) and the frequency-response picture.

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
  out->waitFor([](const TestWaveOut::Stats& s) { return s.writes >= 2; });
  const int played = static_cast<int>(state.range(0));
  if (played == 0) {
    // Right after a buffer switch both buffers are re-rendered the most.
    out->advance(PlayState::BufferFrames);
    out->waitFor([](const TestWaveOut::Stats& s) { return s.writes >= 3; });
  } else {
    out->advance(played);
  }
  if (!engine.ready()) {
    state.SkipWithError("playback did not start");
    return;
  }
  for (auto _ : state)
    engine.curveChanged();
  engine.stop();
}
// Argument: frames of the playing buffer already heard (0: just switched;
// 4410: 100 ms in).
BENCHMARK(BM_LiveUpdate16Filters)->Arg(0)->Arg(4410)->Unit(benchmark::kMillisecond);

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
