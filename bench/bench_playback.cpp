// The playback engine's work:
// - a render of one 8192-frame buffer through both chains (185.8 ms of
//   sound);
// - the engine's share of one device callback of 256 frames at 48 kHz
//   (5.3 ms of sound) with 64 filters, a snapshot taken now and then;
// - a live update after a curve edit on the window's thread: the design's
//   snapshot built (the changed filter copied) and published, also for a
//   drag on a curve of 100 000 nodes, which must stay within 2 ms;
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

#include "curve/Curve.h"
#include "doc/LevelMeter.h"
#include "synth/ChainResponse.h"
#include "synth/Engine.h"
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
constexpr double CallbackMs = 256.0 / 48000.0 * 1000.0;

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
  std::vector<std::int16_t> buffer(2 * 8192);
  for (auto _ : state) {
    renderNoise(chains, buffer.data(), RenderRequest::fresh(), 2 * 8192);
    benchmark::DoNotOptimize(buffer.data());
    // Stay inside the curves' span so that every pass costs alike.
    if (chains.gainPlan->currentTime() > 9.0)
      seekChains(chains, 0.0);
  }
  reportBudget(state);
}
BENCHMARK(BM_RenderBuffer)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

std::vector<const Filter*> heardOf(const BenchDoc& doc) {
  std::vector<const Filter*> heard;
  for (const auto& f : doc.filters)
    heard.push_back(f.get());
  return heard;
}

// The engine's process for one 256-frame callback at 48 kHz, with an edit's
// snapshot taken every tenth callback (published outside the timing).
void BM_EngineCallback(benchmark::State& state) {
  BenchDoc doc(static_cast<int>(state.range(0)));
  SnapshotBuilder builder;
  Engine engine(48000.0);
  engine.start(builder.build(heardOf(doc), doc.amp, {}), 0.0, NoiseStartState);
  std::vector<std::int16_t> out(2 * 256);
  int callback = 0;
  for (auto _ : state) {
    if (++callback % 10 == 0) {
      state.PauseTiming();
      Curve& c =
          doc.filters[static_cast<std::size_t>(callback / 10) % doc.filters.size()]->curve(0);
      c.nodes(1).y += callback % 20 == 0 ? 10.0 : -10.0;
      engine.publish(builder.build(heardOf(doc), doc.amp, {}));
      state.ResumeTiming();
    }
    engine.process(out.data(), 256);
    benchmark::DoNotOptimize(out.data());
    if (engine.frames() > 9 * 48000) {
      state.PauseTiming();
      engine.seek(0.0);
      state.ResumeTiming();
    }
  }
  state.counters["budget_ms"] = CallbackMs;
  state.counters["filters"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_EngineCallback)->Arg(64)->Unit(benchmark::kMicrosecond);

// The window's part of a live update while the engine plays: one node of
// the first filter moved, the snapshot built and published.
void BM_PublishEdit(benchmark::State& state) {
  BenchDoc doc(static_cast<int>(state.range(0)));
  auto out = std::make_unique<TestWaveOut>();
  TestWaveOut* device = out.get();
  PlayEngine engine(std::move(out));
  engine.start(1.0, doc.filters, doc.amp);
  device->setRecording(false);
  Curve& dragged = doc.filters[0]->curve(0);
  int move = 0;
  for (auto _ : state) {
    dragged.nodes(1).y += ++move % 2 == 0 ? 10.0 : -10.0;
    engine.update(doc.filters, doc.amp, NoiseSource{});
    state.PauseTiming();
    device->pull(256);
    state.ResumeTiming();
  }
  engine.stop();
  state.counters["filters"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_PublishEdit)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

// A drag on a curve of 100 000 nodes: each move copies that curve into the
// memory of a retired snapshot's filter (the others are shared).
void BM_DragOnALongCurve(benchmark::State& state) {
  BenchDoc doc(8);
  Curve& dragged = doc.filters[0]->curve(0);
  dragged.clear();
  constexpr int nodes = 100000;
  dragged.reserveNodes(nodes);
  for (int i = 0; i < nodes; ++i) {
    CurveNode n;
    n.x = i * 1e-3;
    n.y = 500.0 + 400.0 * std::sin(i * 0.01);
    dragged.addNode(n);
  }
  auto out = std::make_unique<TestWaveOut>();
  TestWaveOut* device = out.get();
  PlayEngine engine(std::move(out));
  engine.start(0.0, doc.filters, doc.amp);
  device->setRecording(false);
  int move = 0;
  for (auto _ : state) {
    dragged.nodes(nodes / 2).y += ++move % 2 == 0 ? 5.0 : -5.0;
    engine.update(doc.filters, doc.amp, NoiseSource{});
    state.PauseTiming();
    device->pull(256);
    state.ResumeTiming();
  }
  engine.stop();
  state.counters["budget_ms"] = 2.0;
}
BENCHMARK(BM_DragOnALongCurve)->Unit(benchmark::kMillisecond);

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
