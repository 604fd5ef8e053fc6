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

using synthtest::SetPoints;

// Count filters of every type, all curves moving, and a moving amplitude.
struct TBenchDoc {
  explicit TBenchDoc(int count) {
    Amp.setFilterType(FilterType::Amplitude);
    SetPoints(Amp.curve(0), {{0.0, -6.0}, {5.0, 0.0}, {10.0, -3.0}});
    for (int I = 0; I < count; ++I) {
      auto F = std::make_unique<Filter>();
      F->setFilterType(static_cast<FilterType>(1 + I % 7));
      const double Base = 200.0 + 150.0 * I;
      SetPoints(F->curve(0), {{0.0, Base}, {5.0, Base * 3.0}, {10.0, Base}});
      SetPoints(F->curve(1), {{0.0, 30.0}, {10.0, 60.0}});
      SetPoints(F->curve(2), {{0.0, 2.0}, {10.0, -2.0}});
      Filters.push_back(std::move(F));
    }
  }
  std::vector<std::unique_ptr<Filter>> Filters;
  Filter Amp;
};

void ReportBudget(benchmark::State& state) {
  state.counters["budget_ms"] = BufferMs;
  state.counters["filters"] = static_cast<double>(state.range(0));
}

// What the audio thread does once per pass: one fresh buffer.
void BM_RenderBuffer(benchmark::State& state) {
  TBenchDoc Doc(static_cast<int>(state.range(0)));
  RenderChains Chains = RenderChains::make(Doc.Filters, Doc.Amp);
  seekChains(Chains, 0.0);
  std::vector<std::int16_t> Buffer(PlayState::BufferValues);
  for (auto _ : state) {
    renderNoise(Chains, Buffer.data(), FreshRender, PlayState::BufferValues);
    benchmark::DoNotOptimize(Buffer.data());
    // Stay inside the curves' span so that every pass costs alike.
    if (Chains.gainCopy->currentTime() > 9.0)
      seekChains(Chains, 0.0);
  }
  ReportBudget(state);
}
BENCHMARK(BM_RenderBuffer)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

// The live update on a running engine whose device waits with two buffers
// queued: the work the window does after each curve edit.
void BM_LiveUpdate(benchmark::State& state) {
  TBenchDoc Doc(static_cast<int>(state.range(0)));
  auto Out = std::make_unique<TestWaveOut>();
  TestWaveOut* Device = Out.get();
  PlayEngine Engine(std::move(Out));
  Engine.start(1.0, Doc.Filters, Doc.Amp);
  if (!Device->waitFor([](const TestWaveOut::Stats& S) { return S.writes >= 2; })) {
    state.SkipWithError("the engine did not start");
    return;
  }
  Device->advance(4410); // 100 ms into the playing buffer
  for (auto _ : state)
    Engine.curveChanged();
  Engine.stop();
  ReportBudget(state);
}
BENCHMARK(BM_LiveUpdate)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

// A callback's push to the tap and the window's read of it, alternately, so
// that the ring never fills and every push stores its frames.
void BM_TapPushAndPop(benchmark::State& state) {
  SampleRing Ring;
  std::vector<std::int16_t> Frames(2 * 512, 1234), read(2 * 512);
  std::uint64_t First = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Ring.push(Frames.data(), 512, First));
    benchmark::DoNotOptimize(Ring.pop(read.data(), 512));
    First += 512;
  }
}
BENCHMARK(BM_TapPushAndPop)->Unit(benchmark::kNanosecond);

// The meter panel's step: the frames of 30 ms (a 4096-frame spectrum every
// 2048 of them, each predicted from the curves).
void BM_MeterStep(benchmark::State& state) {
  TBenchDoc Doc(static_cast<int>(state.range(0)));
  RenderChains Chains = RenderChains::make(Doc.Filters, Doc.Amp);
  seekChains(Chains, 0.0);
  constexpr int StepFrames = 1323;
  std::vector<std::int16_t> Sound(2 * 8192 * 4);
  for (int B = 0; B < 4; ++B)
    renderNoise(Chains, Sound.data() + 2 * 8192 * B, FreshRender, 2 * 8192);
  std::vector<double> Frequencies(160);
  for (std::size_t I = 0; I < Frequencies.size(); ++I)
    Frequencies[I] = 20.0 * std::pow(1000.0, I / 159.0);
  LevelMeter Meter(44100.0);
  LiveSpectrum spectrum(44100.0, Frequencies);
  const LiveSpectrum::Predictor Predict = [&Doc](std::uint64_t Centre, const std::vector<double>& F,
                                                 std::vector<double>& GainDb) {
    const ChainResponse R = chainResponseAt(Doc.Filters, Doc.Amp, Centre / 44100.0);
    for (std::size_t I = 0; I < F.size(); ++I)
      GainDb[I] = chainLevelDb(R, F[I]);
    return true;
  };
  std::uint64_t First = 0;
  for (auto _ : state) {
    const std::int16_t* Frames = Sound.data() + 2 * (First % (8192 * 4 - StepFrames));
    Meter.addFrames(Frames, StepFrames);
    spectrum.addFrames(Frames, StepFrames, First, Predict);
    First += StepFrames;
  }
  state.counters["filters"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_MeterStep)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace quellora
