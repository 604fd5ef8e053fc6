// The renders that run in vector lanes, each against the render it is
// measured by, in the same iteration: 60 s of eight moving filters to a
// 16-bit WAV on a RAM disk. BM_TrueStereo: width 1 against the dual-mono
// default ("ratio" = stereo / mono). BM_Variations: --variations 8 --jobs 1
// against one variation ("ratio" = eight / one). QUELLORA_LANES=sse2 or
// scalar holds the lanes down to that set; "lanes" names the set measured
// (0 scalar, 1 SSE2, 2 AVX2). Pin to one core:
//   taskset -c 2 build/bin/bench_lanes
//   QUELLORA_LANES=sse2 taskset -c 2 build/bin/bench_lanes

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_documents.h"
#include "doc/Document.h"
#include "doc/RenderFile.h"
#include "synth/LaneKernel.h"

namespace quellora {

namespace fs = std::filesystem;

namespace {

constexpr double Seconds = 60.0;

// Eight filters of every kind with all three curves moving over the minute,
// and a moving amplitude.
void fillEightFilters(Document& doc) {
  bench::fillMovingCurve(doc.ampCurve(), -12.0, -3.0, 13, Seconds);
  for (int j = 0; j < 8; ++j) {
    const int index = doc.addFilter();
    doc.setFilterType(index, bench::MixedTypes[j]);
    Filter& filter = doc.filter(index);
    bench::fillMovingCurve(filter.curve(0), 200.0 + 100 * j, 4000.0 + 500 * j, 16 + j, Seconds);
    bench::fillMovingCurve(filter.curve(1), 10.0, 60.0, 10 + j, Seconds);
    bench::fillMovingCurve(filter.curve(2), -6.0, 6.0, 8 + j, Seconds);
  }
}

fs::path outputFolder() {
  return fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
}

std::string outputPath(const char* name) {
  return (outputFolder() /
          ("quellora-bench-lanes-" + std::to_string(getpid()) + "-" + name + ".wav"))
      .string();
}

template <class Job> double secondsOf(Job&& job) {
  const auto start = std::chrono::steady_clock::now();
  job();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Times the measured job and its reference once each per iteration,
// alternating, and reports both medians and their ratio.
template <class Measured, class Reference>
void compare(benchmark::State& state, Measured&& measured, Reference&& reference) {
  std::vector<double> ours, theirs;
  for (auto _ : state) {
    const double r = secondsOf(reference);
    const double m = secondsOf(measured);
    state.SetIterationTime(m);
    ours.push_back(m);
    theirs.push_back(r);
  }
  state.counters["measured_ms"] = 1000.0 * median(ours);
  state.counters["reference_ms"] = 1000.0 * median(theirs);
  state.counters["ratio"] = median(ours) / median(theirs);
  state.counters["lanes"] = static_cast<double>(chosenLaneSet());
}

void BM_TrueStereo(benchmark::State& state) {
  Document mono;
  fillEightFilters(mono);
  Document stereo;
  fillEightFilters(stereo);
  stereo.setSource({SourceColor::White, 1.0});
  RenderSettings settings;
  settings.duration = Seconds;
  const std::string monoPath = outputPath("mono"), stereoPath = outputPath("stereo");
  compare(
      state, [&] { benchmark::DoNotOptimize(renderAudioFile(stereo, stereoPath, settings)); },
      [&] { benchmark::DoNotOptimize(renderAudioFile(mono, monoPath, settings)); });
  fs::remove(monoPath);
  fs::remove(stereoPath);
}
BENCHMARK(BM_TrueStereo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_Variations(benchmark::State& state) {
  Document doc;
  fillEightFilters(doc);
  RenderSettings settings;
  settings.duration = Seconds;
  const std::string onePath = outputPath("one"), setPath = outputPath("set");
  compare(
      state, [&] { benchmark::DoNotOptimize(renderVariations(doc, setPath, settings, 8, 1)); },
      [&] { benchmark::DoNotOptimize(renderVariations(doc, onePath, settings, 1, 1)); });
  fs::remove(variationPath(onePath, 1));
  for (int k = 1; k <= 8; ++k)
    fs::remove(variationPath(setPath, k));
}
BENCHMARK(BM_Variations)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

} // namespace

} // namespace quellora
