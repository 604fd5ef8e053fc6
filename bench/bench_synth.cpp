// Rendering speed of the noise renderer and the cost of one coefficient
// evaluation. One buffer of 8192 frames plays for 185.8 ms; x_realtime is
// how many times faster than that the render runs on one core.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "curve/dpCurve.h"
#include "synth/dpFilter.h"
#include "synth/dpNoise.h"

namespace {

constexpr int BufferFrames = 8192;
constexpr double SampleRate = 44100.0;

// A smooth curve through Count nodes over Length seconds, alternating
// between Low and High.
void FillMovingCurve(TdCurve& Curve, double Low, double High, int Count, double Length) {
  Curve.Clear();
  for (int I = 0; I < Count; ++I) {
    TdCurveNode N;
    N.X = Length * I / (Count - 1);
    N.Y = I % 2 == 0 ? Low : High;
    N.XIn = -Length / Count / 3.0;
    N.XOut = Length / Count / 3.0;
    N.Smooth = true;
    Curve.AddNode(N);
  }
}

const TdFilterType MixedTypes[] = {ft_LowPass, ft_Peak,     ft_HighPass,  ft_LowShelf,
                                   ft_Notch,   ft_BandPass, ft_HighShelf, ft_Peak};

std::unique_ptr<TdFilter> MovingFilter(TdFilterType Type, int Index) {
  auto F = std::make_unique<TdFilter>();
  F->SetFilterType(Type);
  const double Length = 2.0 + 0.37 * (Index % 5);
  FillMovingCurve(F->Curve(0), 200.0 + 10.0 * Index, 6000.0 + 50.0 * Index, 9, Length);
  FillMovingCurve(F->Curve(1), 20.0, 70.0, 5, Length * 1.3);
  FillMovingCurve(F->Curve(2), -9.0, 9.0, 7, Length * 0.7);
  return F;
}

struct Document {
  std::vector<std::unique_ptr<TdFilter>> Filters;
  std::unique_ptr<TdFilter> Amp;

  explicit Document(int FilterCount) {
    for (int I = 0; I < FilterCount; ++I)
      Filters.push_back(MovingFilter(MixedTypes[I % std::size(MixedTypes)], I));
    Amp = std::make_unique<TdFilter>();
    Amp->SetFilterType(ft_Amplitude);
    // Quiet enough that the long chains stay inside the output range.
    FillMovingCurve(Amp->Curve(0), -40.0, -20.0, 6, 3.0);
  }
};

// Wall time of the timed loop, for counters in plain units.
class LoopClock {
public:
  LoopClock() : FStart(std::chrono::steady_clock::now()) {}
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
  }

private:
  std::chrono::steady_clock::time_point FStart;
};

// ns_per_frame: nanoseconds per stereo frame; x_realtime: seconds of sound
// rendered per second.
void ReportFrames(benchmark::State& State, double FramesPerIteration, double Seconds) {
  const double Frames = FramesPerIteration * static_cast<double>(State.iterations());
  State.counters["ns_per_frame"] = Seconds * 1e9 / Frames;
  State.counters["x_realtime"] = Frames / SampleRate / Seconds;
}

void BM_RenderNoise(benchmark::State& State) {
  Document Doc(static_cast<int>(State.range(0)));
  TdRenderChains Chains = TdRenderChains::Make(Doc.Filters, *Doc.Amp);
  SeekChains(Chains, 0.0);
  std::vector<std::int16_t> Buffer(2 * BufferFrames);
  const LoopClock Clock;
  for (auto _ : State) {
    RenderNoise(Chains, Buffer.data(), FreshRender, 2 * BufferFrames);
    benchmark::DoNotOptimize(Buffer.data());
    benchmark::ClobberMemory();
  }
  ReportFrames(State, BufferFrames, Clock.Seconds());
}
BENCHMARK(BM_RenderNoise)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

// A live update: both buffers re-rendered behind a skip and a fade.
void BM_RenderNoiseResplice(benchmark::State& State) {
  Document Doc(static_cast<int>(State.range(0)));
  TdRenderChains Chains = TdRenderChains::Make(Doc.Filters, *Doc.Amp);
  std::vector<std::int16_t> Playing(2 * BufferFrames), Queued(2 * BufferFrames);
  double Time = 0.0;
  const LoopClock Clock;
  for (auto _ : State) {
    SeekChains(Chains, Time);
    RenderNoise(Chains, Playing.data(), 3000 + 5000, 2 * BufferFrames);
    RenderNoise(Chains, Queued.data(), 3000 + 5000 - BufferFrames, 2 * BufferFrames);
    benchmark::DoNotOptimize(Playing.data());
    benchmark::DoNotOptimize(Queued.data());
    Time += 0.2;
  }
  ReportFrames(State, 2 * BufferFrames, Clock.Seconds());
}
BENCHMARK(BM_RenderNoiseResplice)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

// One block start with moved parameters: curve reads and the formulas.
void BM_CoefsAt(benchmark::State& State) {
  const auto Type = static_cast<TdFilterType>(State.range(0));
  auto F = MovingFilter(Type, 3);
  F->Seek(0.0, PlaybackCursor);
  double Time = 0.0;
  for (auto _ : State) {
    Time += 0.01;
    benchmark::DoNotOptimize(F->CoefsAt(PlaybackCursor, Time));
  }
}
BENCHMARK(BM_CoefsAt)->DenseRange(ft_None, ft_HighShelf);

} // namespace
