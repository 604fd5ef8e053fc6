// The playback engine's real-time work, in milliseconds against the 185.8 ms
// one buffer of 8192 frames plays:
// - the audio thread's render of one buffer through both chains;
// - a live update after a curve edit (CurveChanged: seek every copy and
//   re-render the playing and the queued buffer), which holds RenderLock on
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

#include "doc/dpLevelMeter.h"
#include "synth/audio/dpTestWaveOut.h"
#include "synth/dpChainResponse.h"
#include "synth/dpFilter.h"
#include "synth/dpLiveSpectrum.h"
#include "synth/dpNoise.h"
#include "synth/dpPlayback.h"
#include "synth/dpSampleRing.h"

#include "../tests/synth/curve_points.h"

namespace quellora {

namespace {

constexpr double BufferMs = 8192.0 / 44100.0 * 1000.0;

using synthtest::SetPoints;

// Count filters of every type, all curves moving, and a moving amplitude.
struct TBenchDoc {
  explicit TBenchDoc(int Count) {
    Amp.SetFilterType(ft_Amplitude);
    SetPoints(Amp.curve(0), {{0.0, -6.0}, {5.0, 0.0}, {10.0, -3.0}});
    for (int I = 0; I < Count; ++I) {
      auto F = std::make_unique<TdFilter>();
      F->SetFilterType(static_cast<TdFilterType>(1 + I % 7));
      const double Base = 200.0 + 150.0 * I;
      SetPoints(F->curve(0), {{0.0, Base}, {5.0, Base * 3.0}, {10.0, Base}});
      SetPoints(F->curve(1), {{0.0, 30.0}, {10.0, 60.0}});
      SetPoints(F->curve(2), {{0.0, 2.0}, {10.0, -2.0}});
      Filters.push_back(std::move(F));
    }
  }
  std::vector<std::unique_ptr<TdFilter>> Filters;
  TdFilter Amp;
};

void ReportBudget(benchmark::State& State) {
  State.counters["budget_ms"] = BufferMs;
  State.counters["filters"] = static_cast<double>(State.range(0));
}

// What the audio thread does once per pass: one fresh buffer.
void BM_RenderBuffer(benchmark::State& State) {
  TBenchDoc Doc(static_cast<int>(State.range(0)));
  TdRenderChains Chains = TdRenderChains::Make(Doc.Filters, Doc.Amp);
  SeekChains(Chains, 0.0);
  std::vector<std::int16_t> Buffer(TPlayState::BufferValues);
  for (auto _ : State) {
    RenderNoise(Chains, Buffer.data(), FreshRender, TPlayState::BufferValues);
    benchmark::DoNotOptimize(Buffer.data());
    // Stay inside the curves' span so that every pass costs alike.
    if (Chains.GainCopy->CurrentTime() > 9.0)
      SeekChains(Chains, 0.0);
  }
  ReportBudget(State);
}
BENCHMARK(BM_RenderBuffer)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

// The live update on a running engine whose device waits with two buffers
// queued: the work the window does after each curve edit.
void BM_LiveUpdate(benchmark::State& State) {
  TBenchDoc Doc(static_cast<int>(State.range(0)));
  auto Out = std::make_unique<TTestWaveOut>();
  TTestWaveOut* Device = Out.get();
  TPlayEngine Engine(std::move(Out));
  Engine.Start(1.0, Doc.Filters, Doc.Amp);
  if (!Device->WaitFor([](const TTestWaveOut::TStats& S) { return S.Writes >= 2; })) {
    State.SkipWithError("the engine did not start");
    return;
  }
  Device->Advance(4410); // 100 ms into the playing buffer
  for (auto _ : State)
    Engine.CurveChanged();
  Engine.Stop();
  ReportBudget(State);
}
BENCHMARK(BM_LiveUpdate)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

// A callback's push to the tap and the window's read of it, alternately, so
// that the ring never fills and every push stores its frames.
void BM_TapPushAndPop(benchmark::State& State) {
  TdSampleRing Ring;
  std::vector<std::int16_t> Frames(2 * 512, 1234), Read(2 * 512);
  std::uint64_t First = 0;
  for (auto _ : State) {
    benchmark::DoNotOptimize(Ring.Push(Frames.data(), 512, First));
    benchmark::DoNotOptimize(Ring.Pop(Read.data(), 512));
    First += 512;
  }
}
BENCHMARK(BM_TapPushAndPop)->Unit(benchmark::kNanosecond);

// The meter panel's step: the frames of 30 ms (a 4096-frame spectrum every
// 2048 of them, each predicted from the curves).
void BM_MeterStep(benchmark::State& State) {
  TBenchDoc Doc(static_cast<int>(State.range(0)));
  TdRenderChains Chains = TdRenderChains::Make(Doc.Filters, Doc.Amp);
  SeekChains(Chains, 0.0);
  constexpr int StepFrames = 1323;
  std::vector<std::int16_t> Sound(2 * 8192 * 4);
  for (int B = 0; B < 4; ++B)
    RenderNoise(Chains, Sound.data() + 2 * 8192 * B, FreshRender, 2 * 8192);
  std::vector<double> Frequencies(160);
  for (std::size_t I = 0; I < Frequencies.size(); ++I)
    Frequencies[I] = 20.0 * std::pow(1000.0, I / 159.0);
  TdLevelMeter Meter(44100.0);
  TdLiveSpectrum Spectrum(44100.0, Frequencies);
  const TdLiveSpectrum::TPredictor Predict =
      [&Doc](std::uint64_t Centre, const std::vector<double>& F, std::vector<double>& GainDb) {
        const TdChainResponse R = ChainResponseAt(Doc.Filters, Doc.Amp, Centre / 44100.0);
        for (std::size_t I = 0; I < F.size(); ++I)
          GainDb[I] = ChainLevelDb(R, F[I]);
        return true;
      };
  std::uint64_t First = 0;
  for (auto _ : State) {
    const std::int16_t* Frames = Sound.data() + 2 * (First % (8192 * 4 - StepFrames));
    Meter.AddFrames(Frames, StepFrames);
    Spectrum.AddFrames(Frames, StepFrames, First, Predict);
    First += StepFrames;
  }
  State.counters["filters"] = static_cast<double>(State.range(0));
}
BENCHMARK(BM_MeterStep)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace quellora
