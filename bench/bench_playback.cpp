// The playback engine's real-time work, in milliseconds against the 185.8 ms
// one buffer of 8192 frames plays:
// - the audio thread's render of one buffer through both chains;
// - a live update after a curve edit (curveChanged: seek every copy and
//   re-render the playing and the queued buffer), which holds renderLock on
//   the window's thread while the audio thread waits;
// - the tap's share of the device callback: one push of a callback's 512
//   frames to the ring (in nanoseconds), and the window's read of them;
// - the meter panel's step on the window's thread: 30 ms of played frames
//   through the level meter and the live spectrum with its prediction.
//
//   build/bin/bench_playback --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "doc/LevelMeter.h"
#include "synth/ChainResponse.h"
#include "synth/Filter.h"
#include "synth/LiveSpectrum.h"
#include "synth/Noise.h"
#include "synth/Playback.h"
#include "synth/SampleRing.h"
#include "synth/audio/TestWaveOut.h"

#include "../tests/synth/curve_points.h"

namespace quellora {

namespace {

constexpr double BufferMs = 8192.0 / 44100.0 * 1000.0;

using synthtest::setPoints;

// Count filters of every type, all curves moving, and a moving amplitude.
struct BenchDoc {
  explicit BenchDoc(int count) {
    amp.setFilterType(FilterType::Amplitude);
    setPoints(amp.curve(0), {{0.0, -6.0}, {5.0, 0.0}, {10.0, -3.0}});
    for (int i = 0; i < count; ++i) {
      auto f = std::make_unique<Filter>();
      f->setFilterType(static_cast<FilterType>(1 + i % 7));
      const double base = 200.0 + 150.0 * i;
      setPoints(f->curve(0), {{0.0, base}, {5.0, base * 3.0}, {10.0, base}});
      setPoints(f->curve(1), {{0.0, 30.0}, {10.0, 60.0}});
      setPoints(f->curve(2), {{0.0, 2.0}, {10.0, -2.0}});
      filters.push_back(std::move(f));
    }
  }
  std::vector<std::unique_ptr<Filter>> filters;
  Filter amp;
};

void reportBudget(benchmark::State& state) {
  state.counters["budget_ms"] = BufferMs;
  state.counters["filters"] = static_cast<double>(state.range(0));
}

// What the audio thread does once per pass: one fresh buffer.
void BM_RenderBuffer(benchmark::State& state) {
  BenchDoc doc(static_cast<int>(state.range(0)));
  RenderChains chains = RenderChains::make(doc.filters, doc.amp);
  seekChains(chains, 0.0);
  std::vector<std::int16_t> buffer(PlayState::BufferValues);
  for (auto _ : state) {
    renderNoise(chains, buffer.data(), RenderRequest::fresh(), PlayState::BufferValues);
    benchmark::DoNotOptimize(buffer.data());
    // Stay inside the curves' span so that every pass costs alike.
    if (chains.gainPlan->currentTime() > 9.0)
      seekChains(chains, 0.0);
  }
  reportBudget(state);
}
BENCHMARK(BM_RenderBuffer)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

// The live update on a running engine whose device waits with two buffers
// queued: the work the window does after each curve edit.
void BM_LiveUpdate(benchmark::State& state) {
  BenchDoc doc(static_cast<int>(state.range(0)));
  auto out = std::make_unique<TestWaveOut>();
  TestWaveOut* device = out.get();
  PlayEngine engine(std::move(out));
  engine.start(1.0, doc.filters, doc.amp);
  if (!device->waitFor([](const TestWaveOut::Stats& s) { return s.writes >= 2; })) {
    state.SkipWithError("the engine did not start");
    return;
  }
  device->advance(4410); // 100 ms into the playing buffer
  for (auto _ : state)
    engine.curveChanged();
  engine.stop();
  reportBudget(state);
}
BENCHMARK(BM_LiveUpdate)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

// A callback's push to the tap and the window's read of it, alternately, so
// that the ring never fills and every push stores its frames.
void BM_TapPushAndPop(benchmark::State& state) {
  SampleRing ring;
  std::vector<std::int16_t> frames(2 * 512, 1234), read(2 * 512);
  std::uint64_t first = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ring.push(frames.data(), 512, first));
    benchmark::DoNotOptimize(ring.pop(read.data(), 512));
    first += 512;
  }
}
BENCHMARK(BM_TapPushAndPop)->Unit(benchmark::kNanosecond);

// The meter panel's step: the frames of 30 ms (a 4096-frame spectrum every
// 2048 of them, each predicted from the curves).
void BM_MeterStep(benchmark::State& state) {
  BenchDoc doc(static_cast<int>(state.range(0)));
  RenderChains chains = RenderChains::make(doc.filters, doc.amp);
  seekChains(chains, 0.0);
  constexpr int stepFrames = 1323;
  std::vector<std::int16_t> sound(2 * 8192 * 4);
  for (int b = 0; b < 4; ++b)
    renderNoise(chains, sound.data() + 2 * 8192 * b, RenderRequest::fresh(), 2 * 8192);
  std::vector<double> frequencies(160);
  for (std::size_t i = 0; i < frequencies.size(); ++i)
    frequencies[i] = 20.0 * std::pow(1000.0, i / 159.0);
  LevelMeter meter(44100.0);
  LiveSpectrum spectrum(44100.0, frequencies);
  const LiveSpectrum::Predictor predict = [&doc](std::uint64_t centre, const std::vector<double>& f,
                                                 std::vector<double>& gainDb) {
    const ChainResponse r = chainResponseAt(doc.filters, doc.amp, centre / 44100.0);
    for (std::size_t i = 0; i < f.size(); ++i)
      gainDb[i] = chainLevelDb(r, f[i]);
    return true;
  };
  std::uint64_t first = 0;
  for (auto _ : state) {
    const std::int16_t* frames = sound.data() + 2 * (first % (8192 * 4 - stepFrames));
    meter.addFrames(frames, stepFrames);
    spectrum.addFrames(frames, stepFrames, first, predict);
    first += stepFrames;
  }
  state.counters["filters"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_MeterStep)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace quellora
