// Rendering speed of the noise renderer and the cost of one coefficient
// evaluation. One buffer of 8192 frames plays for 185.8 ms; x_realtime is
// how many times faster than that the render runs on one core.
// BM_RenderVersusBareCascade and BM_SectionRunsVersusBareCascade print how
// close the whole renderer and its section loop come to a bare loop of the
// same sections (pin them to one core: taskset -c 2 bench_synth
// --benchmark_filter=Bare).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench_documents.h"
#include "curve/Curve.h"
#include "synth/CoefMakers.h"
#include "synth/Filter.h"
#include "synth/Noise.h"

namespace quellora {

namespace {

using bench::FillMovingCurve;
using bench::MixedTypes;

constexpr int BufferFrames = 8192;
constexpr double SampleRate = 44100.0;

std::unique_ptr<Filter> MovingFilter(FilterType Type, int Index) {
  auto F = std::make_unique<Filter>();
  F->setFilterType(Type);
  const double Length = 2.0 + 0.37 * (Index % 5);
  FillMovingCurve(F->curve(0), 200.0 + 10.0 * Index, 6000.0 + 50.0 * Index, 9, Length);
  FillMovingCurve(F->curve(1), 20.0, 70.0, 5, Length * 1.3);
  FillMovingCurve(F->curve(2), -9.0, 9.0, 7, Length * 0.7);
  return F;
}

struct Document {
  std::vector<std::unique_ptr<Filter>> Filters;
  std::unique_ptr<Filter> Amp;

  explicit Document(int FilterCount) {
    for (int I = 0; I < FilterCount; ++I)
      Filters.push_back(MovingFilter(MixedTypes[I % std::size(MixedTypes)], I));
    Amp = std::make_unique<Filter>();
    Amp->setFilterType(FilterType::Amplitude);
    // Quiet enough that the long chains stay inside the output range.
    FillMovingCurve(Amp->curve(0), -40.0, -20.0, 6, 3.0);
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
void ReportFrames(benchmark::State& state, double FramesPerIteration, double Seconds) {
  const double Frames = FramesPerIteration * static_cast<double>(state.iterations());
  state.counters["ns_per_frame"] = Seconds * 1e9 / Frames;
  state.counters["x_realtime"] = Frames / SampleRate / Seconds;
}

void BM_RenderNoise(benchmark::State& state) {
  Document Doc(static_cast<int>(state.range(0)));
  RenderChains Chains = RenderChains::make(Doc.Filters, *Doc.Amp);
  seekChains(Chains, 0.0);
  std::vector<std::int16_t> Buffer(2 * BufferFrames);
  const LoopClock clock;
  for (auto _ : state) {
    renderNoise(Chains, Buffer.data(), FreshRender, 2 * BufferFrames);
    benchmark::DoNotOptimize(Buffer.data());
    benchmark::ClobberMemory();
  }
  ReportFrames(state, BufferFrames, clock.Seconds());
}
BENCHMARK(BM_RenderNoise)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

// A live update: both buffers re-rendered behind a skip and a fade.
void BM_RenderNoiseResplice(benchmark::State& state) {
  Document Doc(static_cast<int>(state.range(0)));
  RenderChains Chains = RenderChains::make(Doc.Filters, *Doc.Amp);
  std::vector<std::int16_t> Playing(2 * BufferFrames), queued(2 * BufferFrames);
  double time = 0.0;
  const LoopClock clock;
  for (auto _ : state) {
    seekChains(Chains, time);
    renderNoise(Chains, Playing.data(), 3000 + 5000, 2 * BufferFrames);
    renderNoise(Chains, queued.data(), 3000 + 5000 - BufferFrames, 2 * BufferFrames);
    benchmark::DoNotOptimize(Playing.data());
    benchmark::DoNotOptimize(queued.data());
    time += 0.2;
  }
  ReportFrames(state, 2 * BufferFrames, clock.Seconds());
}
BENCHMARK(BM_RenderNoiseResplice)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

// The bare loop the renderer is measured against: Sections transposed
// direct form II sections in a cascade, each sample through all of them,
// every coefficient moved by its increment after every sample, built with
// the project's own flags. No curves, no generator, no limiting, no storing.
template <int Sections> struct TBareCascade {
  std::array<CoefSet, Sections> Coefs;
  std::array<CoefSet, Sections> Deltas;
  std::array<double, 2 * Sections> Z{};

  TBareCascade() {
    for (int J = 0; J < Sections; ++J) {
      Coefs[J] = lowPassCoefs({2000.0 + 700.0 * J, 30.0, 0.0}, 44100.0f);
      const CoefSet End = lowPassCoefs({2100.0 + 700.0 * J, 30.0, 0.0}, 44100.0f);
      Deltas[J] = deltaCoefs(Coefs[J], End, 441 * 20);
    }
  }

  void Run(const double* In, double* Out, int Frames) {
    std::array<CoefSet, Sections> C = Coefs;
    std::array<double, 2 * Sections> S = Z;
    for (int I = 0; I < Frames; ++I) {
      double X = In[I];
      for (int J = 0; J < Sections; ++J) {
        X = biquadStep(C[J], X, S[2 * J], S[2 * J + 1]);
        C[J] += Deltas[J];
      }
      Out[I] = X;
    }
    Z = S;
  }
};

double SecondsOf(const std::chrono::steady_clock::time_point& Start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// One 8192-frame buffer of eight moving filters through renderNoise against
// the bare cascade of eight sections over 8192 samples, alternately in every
// iteration. Per section-sample: the renderer counts one chain's sections
// per frame (both channels carry one signal); render_vs_bare is the bare
// loop's time over the renderer's, the fraction of the bare loop's speed the
// whole renderer reaches (block ends, curves, generator, limiting and
// storing included).
void BM_RenderVersusBareCascade(benchmark::State& state) {
  constexpr int Sections = 8;
  Document Doc(Sections);
  RenderChains Chains = RenderChains::make(Doc.Filters, *Doc.Amp);
  seekChains(Chains, 0.0);
  std::vector<std::int16_t> Buffer(2 * BufferFrames);
  std::vector<double> In(BufferFrames), Out(BufferFrames);
  std::uint32_t Noise = NoiseStartState;
  for (double& X : In)
    X = nextNoise(Noise) - 32768;
  double RenderSeconds = 0.0, BareSeconds = 0.0;
  for (auto _ : state) {
    const auto RenderStart = std::chrono::steady_clock::now();
    renderNoise(Chains, Buffer.data(), FreshRender, 2 * BufferFrames);
    benchmark::DoNotOptimize(Buffer.data());
    benchmark::ClobberMemory();
    RenderSeconds += SecondsOf(RenderStart);

    TBareCascade<Sections> Bare;
    const auto BareStart = std::chrono::steady_clock::now();
    Bare.Run(In.data(), Out.data(), BufferFrames);
    benchmark::DoNotOptimize(Out.data());
    benchmark::ClobberMemory();
    BareSeconds += SecondsOf(BareStart);
  }
  const double SectionSamples = static_cast<double>(state.iterations()) * BufferFrames * Sections;
  state.counters["render_ns"] = RenderSeconds * 1e9 / SectionSamples;
  state.counters["bare_ns"] = BareSeconds * 1e9 / SectionSamples;
  state.counters["render_vs_bare"] = BareSeconds / RenderSeconds;
}
BENCHMARK(BM_RenderVersusBareCascade)->Unit(benchmark::kMillisecond);

// The renderer's section loop alone against the same bare cascade: the
// eight moving filters' copies, in pairs over runs of 440 samples as the
// renderer takes them (one run per 10 ms block), with blocks long enough
// that no curve is read.
void BM_SectionRunsVersusBareCascade(benchmark::State& state) {
  constexpr int Sections = 8;
  constexpr int Run = 440;
  Document Doc(Sections);
  std::vector<std::unique_ptr<Filter>> Copies;
  for (const auto& F : Doc.Filters) {
    Copies.push_back(Filter::createCopy(*F));
    Copies.back()->setStep(1.0);
  }
  std::vector<double> In(BufferFrames), X(BufferFrames), Out(BufferFrames);
  std::uint32_t Noise = NoiseStartState;
  for (double& V : In)
    V = nextNoise(Noise) - 32768;
  double RunSeconds = 0.0, BareSeconds = 0.0;
  for (auto _ : state) {
    for (auto& F : Copies)
      F->seek(0.0, PlaybackCursor);
    X = In;
    const auto RunStart = std::chrono::steady_clock::now();
    for (int I = 0; I < BufferFrames; I += Run)
      for (int J = 0; J < Sections; J += 2)
        Filter::processPairRun(*Copies[J], *Copies[J + 1], X.data() + I,
                               std::min(Run, BufferFrames - I));
    benchmark::DoNotOptimize(X.data());
    benchmark::ClobberMemory();
    RunSeconds += SecondsOf(RunStart);

    TBareCascade<Sections> Bare;
    const auto BareStart = std::chrono::steady_clock::now();
    Bare.Run(In.data(), Out.data(), BufferFrames);
    benchmark::DoNotOptimize(Out.data());
    benchmark::ClobberMemory();
    BareSeconds += SecondsOf(BareStart);
  }
  const double SectionSamples = static_cast<double>(state.iterations()) * BufferFrames * Sections;
  state.counters["runs_ns"] = RunSeconds * 1e9 / SectionSamples;
  state.counters["bare_ns"] = BareSeconds * 1e9 / SectionSamples;
  state.counters["runs_vs_bare"] = BareSeconds / RunSeconds;
}
BENCHMARK(BM_SectionRunsVersusBareCascade)->Unit(benchmark::kMillisecond);

// One block start with moved parameters: curve reads and the formulas.
void BM_CoefsAt(benchmark::State& state) {
  const auto Type = static_cast<FilterType>(state.range(0));
  auto F = MovingFilter(Type, 3);
  F->seek(0.0, PlaybackCursor);
  double time = 0.0;
  for (auto _ : state) {
    time += 0.01;
    benchmark::DoNotOptimize(F->coefsAt(PlaybackCursor, time));
  }
}
BENCHMARK(BM_CoefsAt)->DenseRange(FilterType::None, FilterType::HighShelf);

} // namespace

} // namespace quellora
