// The playback engine's real-time work, in milliseconds against the 185.8 ms
// one buffer of 8192 frames plays:
// - the audio thread's render of one buffer through both chains;
// - a live update after a curve edit (CurveChanged: seek every copy and
//   re-render the playing and the queued buffer), which holds RenderLock on
//   the window's thread while the audio thread waits.
//
//   build/bin/bench_playback --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "synth/audio/dpTestWaveOut.h"
#include "synth/dpFilter.h"
#include "synth/dpNoise.h"
#include "synth/dpPlayback.h"

#include "../tests/synth/curve_points.h"

namespace quellora {

namespace {

constexpr double BufferMs = 8192.0 / 44100.0 * 1000.0;

using synthtest::SetPoints;

// Count filters of every type, all curves moving, and a moving amplitude.
struct TBenchDoc {
  explicit TBenchDoc(int Count) {
    Amp.SetFilterType(ft_Amplitude);
    SetPoints(Amp.Curve(0), {{0.0, -6.0}, {5.0, 0.0}, {10.0, -3.0}});
    for (int I = 0; I < Count; ++I) {
      auto F = std::make_unique<TdFilter>();
      F->SetFilterType(static_cast<TdFilterType>(1 + I % 7));
      const double Base = 200.0 + 150.0 * I;
      SetPoints(F->Curve(0), {{0.0, Base}, {5.0, Base * 3.0}, {10.0, Base}});
      SetPoints(F->Curve(1), {{0.0, 30.0}, {10.0, 60.0}});
      SetPoints(F->Curve(2), {{0.0, 2.0}, {10.0, -2.0}});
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

} // namespace

} // namespace quellora
