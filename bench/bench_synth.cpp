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
#include "synth/FilterPlan.h"
#include "synth/Noise.h"

namespace quellora {

namespace {

using bench::fillMovingCurve;
using bench::MixedTypes;

constexpr int BufferFrames = 8192;
constexpr double SampleRate = 44100.0;

std::unique_ptr<Filter> movingFilter(FilterType type, int index) {
  auto f = std::make_unique<Filter>();
  f->setFilterType(type);
  const double length = 2.0 + 0.37 * (index % 5);
  fillMovingCurve(f->curve(0), 200.0 + 10.0 * index, 6000.0 + 50.0 * index, 9, length);
  fillMovingCurve(f->curve(1), 20.0, 70.0, 5, length * 1.3);
  fillMovingCurve(f->curve(2), -9.0, 9.0, 7, length * 0.7);
  return f;
}

struct Document {
  std::vector<std::unique_ptr<Filter>> filters;
  std::unique_ptr<Filter> amp;

  explicit Document(int filterCount) {
    for (int i = 0; i < filterCount; ++i)
      filters.push_back(movingFilter(MixedTypes[i % std::size(MixedTypes)], i));
    amp = std::make_unique<Filter>();
    amp->setFilterType(FilterType::Amplitude);
    // Quiet enough that the long chains stay inside the output range.
    fillMovingCurve(amp->curve(0), -40.0, -20.0, 6, 3.0);
  }
};

// Wall time of the timed loop, for counters in plain units.
class LoopClock {
public:
  LoopClock() : m_start(std::chrono::steady_clock::now()) {}
  double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
  }

private:
  std::chrono::steady_clock::time_point m_start;
};

// ns_per_frame: nanoseconds per stereo frame; x_realtime: seconds of sound
// rendered per second.
void reportFrames(benchmark::State& state, double framesPerIteration, double seconds) {
  const double frames = framesPerIteration * static_cast<double>(state.iterations());
  state.counters["ns_per_frame"] = seconds * 1e9 / frames;
  state.counters["x_realtime"] = frames / SampleRate / seconds;
}

// One 8192-frame buffer after another through the range(0) filters of the
// benchmark document, from Source.
void renderBuffers(benchmark::State& state, const NoiseSource& source) {
  Document doc(static_cast<int>(state.range(0)));
  RenderChains chains = RenderChains::make(doc.filters, *doc.amp, NoiseStartState, source);
  seekChains(chains, 0.0);
  std::vector<std::int16_t> buffer(2 * BufferFrames);
  const LoopClock clock;
  for (auto _ : state) {
    renderNoise(chains, buffer.data(), RenderRequest::fresh(), 2 * BufferFrames);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  reportFrames(state, BufferFrames, clock.seconds());
}

void BM_RenderNoise(benchmark::State& state) {
  renderBuffers(state, {});
}
BENCHMARK(BM_RenderNoise)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

// The same with a stereo width: each channel through its own section states,
// both on one plan per filter.
void BM_RenderNoiseWide(benchmark::State& state) {
  renderBuffers(state, {SourceColor::White, 0.5});
}
BENCHMARK(BM_RenderNoiseWide)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

// A live update: both buffers re-rendered behind a skip and a fade.
void BM_RenderNoiseResplice(benchmark::State& state) {
  Document doc(static_cast<int>(state.range(0)));
  RenderChains chains = RenderChains::make(doc.filters, *doc.amp);
  std::vector<std::int16_t> playing(2 * BufferFrames), queued(2 * BufferFrames);
  double time = 0.0;
  const LoopClock clock;
  for (auto _ : state) {
    seekChains(chains, time);
    renderNoise(chains, playing.data(), RenderRequest::spliceAt(3000 + 5000), 2 * BufferFrames);
    renderNoise(chains, queued.data(), RenderRequest::spliceAt(3000 + 5000 - BufferFrames),
                2 * BufferFrames);
    benchmark::DoNotOptimize(playing.data());
    benchmark::DoNotOptimize(queued.data());
    time += 0.2;
  }
  reportFrames(state, 2 * BufferFrames, clock.seconds());
}
BENCHMARK(BM_RenderNoiseResplice)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

// The bare loop the renderer is measured against: Sections transposed
// direct form II sections in a cascade, each sample through all of them,
// every coefficient moved by its increment after every sample, built with
// the project's own flags. No curves, no generator, no limiting, no storing.
template <int Sections> struct BareCascade {
  std::array<CoefSet, Sections> coefs;
  std::array<CoefSet, Sections> deltas;
  std::array<double, 2 * Sections> z{};

  BareCascade() {
    for (int j = 0; j < Sections; ++j) {
      coefs[j] = lowPassCoefs({2000.0 + 700.0 * j, 30.0, 0.0}, 44100.0f);
      const CoefSet end = lowPassCoefs({2100.0 + 700.0 * j, 30.0, 0.0}, 44100.0f);
      deltas[j] = deltaCoefs(coefs[j], end, 441 * 20);
    }
  }

  void run(const double* in, double* out, int frames) {
    std::array<CoefSet, Sections> c = coefs;
    std::array<double, 2 * Sections> s = z;
    for (int i = 0; i < frames; ++i) {
      double x = in[i];
      for (int j = 0; j < Sections; ++j) {
        x = biquadStep(c[j], x, s[2 * j], s[2 * j + 1]);
        c[j] += deltas[j];
      }
      out[i] = x;
    }
    z = s;
  }
};

double secondsOf(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One 8192-frame buffer of eight moving filters through renderNoise against
// the bare cascade of eight sections over 8192 samples, alternately in every
// iteration. Per section-sample: the renderer counts one chain's sections
// per frame (both channels carry one signal); render_vs_bare is the bare
// loop's time over the renderer's, the fraction of the bare loop's speed the
// whole renderer reaches (block ends, curves, generator, limiting and
// storing included).
void BM_RenderVersusBareCascade(benchmark::State& state) {
  constexpr int sections = 8;
  Document doc(sections);
  RenderChains chains = RenderChains::make(doc.filters, *doc.amp);
  seekChains(chains, 0.0);
  std::vector<std::int16_t> buffer(2 * BufferFrames);
  std::vector<double> in(BufferFrames), out(BufferFrames);
  std::uint32_t noise = NoiseStartState;
  for (double& x : in)
    x = nextNoise(noise) - 32768;
  double renderSeconds = 0.0, bareSeconds = 0.0;
  for (auto _ : state) {
    const auto renderStart = std::chrono::steady_clock::now();
    renderNoise(chains, buffer.data(), RenderRequest::fresh(), 2 * BufferFrames);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
    renderSeconds += secondsOf(renderStart);

    BareCascade<sections> bare;
    const auto bareStart = std::chrono::steady_clock::now();
    bare.run(in.data(), out.data(), BufferFrames);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    bareSeconds += secondsOf(bareStart);
  }
  const double sectionSamples = static_cast<double>(state.iterations()) * BufferFrames * sections;
  state.counters["render_ns"] = renderSeconds * 1e9 / sectionSamples;
  state.counters["bare_ns"] = bareSeconds * 1e9 / sectionSamples;
  state.counters["render_vs_bare"] = bareSeconds / renderSeconds;
}
BENCHMARK(BM_RenderVersusBareCascade)->Unit(benchmark::kMillisecond);

// The renderer's section loop alone against the same bare cascade: the
// eight moving filters' plans, in pairs over runs of 440 samples as the
// renderer takes them (one run per 10 ms block), with blocks long enough
// that no curve is read.
void BM_SectionRunsVersusBareCascade(benchmark::State& state) {
  constexpr int sections = 8;
  constexpr int run = 440;
  Document doc(sections);
  std::vector<FilterPlan> plans;
  std::vector<SectionState> states(sections);
  for (const auto& f : doc.filters) {
    f->setStep(1.0);
    plans.emplace_back(*f);
  }
  std::vector<double> in(BufferFrames), x(BufferFrames), out(BufferFrames);
  std::uint32_t noise = NoiseStartState;
  for (double& v : in)
    v = nextNoise(noise) - 32768;
  double runSeconds = 0.0, bareSeconds = 0.0;
  for (auto _ : state) {
    for (FilterPlan& plan : plans)
      plan.seek(0.0);
    x = in;
    const auto runStart = std::chrono::steady_clock::now();
    for (int i = 0; i < BufferFrames; i += run)
      for (int j = 0; j < sections; j += 2)
        FilterPlan::processPairRun(plans[j], states[j], plans[j + 1], states[j + 1], x.data() + i,
                                   std::min(run, BufferFrames - i));
    benchmark::DoNotOptimize(x.data());
    benchmark::ClobberMemory();
    runSeconds += secondsOf(runStart);

    BareCascade<sections> bare;
    const auto bareStart = std::chrono::steady_clock::now();
    bare.run(in.data(), out.data(), BufferFrames);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    bareSeconds += secondsOf(bareStart);
  }
  const double sectionSamples = static_cast<double>(state.iterations()) * BufferFrames * sections;
  state.counters["runs_ns"] = runSeconds * 1e9 / sectionSamples;
  state.counters["bare_ns"] = bareSeconds * 1e9 / sectionSamples;
  state.counters["runs_vs_bare"] = bareSeconds / runSeconds;
}
BENCHMARK(BM_SectionRunsVersusBareCascade)->Unit(benchmark::kMillisecond);

// One block start with moved parameters: curve reads and the formulas.
void BM_CoefsAt(benchmark::State& state) {
  const auto type = static_cast<FilterType>(state.range(0));
  const auto f = movingFilter(type, 3);
  FilterPlan plan(*f);
  plan.seek(0.0);
  double time = 0.0;
  for (auto _ : state) {
    time += 0.01;
    benchmark::DoNotOptimize(plan.coefsAt(time));
  }
}
BENCHMARK(BM_CoefsAt)->Apply([](benchmark::internal::Benchmark* b) {
  for (const FilterTypeInfo& info : FilterTypes)
    if (info.listed)
      b->Arg(static_cast<int>(info.type));
});

} // namespace

} // namespace quellora
