// The time-frequency map: a full and a coarse (every fourth column and row)
// repaint of a 1600 x 300 map with 1, 16 and 64 moving filters over 60 s,
// on every CPU the process may use (threads states how many). The budget is
// a full repaint with 16 filters within 50 ms.

#include <benchmark/benchmark.h>

#include <vector>

#include "bench_documents.h"
#include "curve/Curve.h"
#include "doc/Document.h"
#include "doc/TimeFrequencyMap.h"

namespace quellora {

namespace {

using bench::fillMovingCurve;
using bench::MixedTypes;

constexpr int MapWidth = 1600;
constexpr int MapHeight = 300;
constexpr double MapSeconds = 60.0;
constexpr int CoarseStride = 4;

void buildDocument(Document& doc, int filters) {
  for (int i = 0; i < filters; ++i) {
    const int j = doc.addFilter();
    doc.setFilterType(j, MixedTypes[i % 8]);
    Filter& f = doc.filter(j);
    const double length = 20.0 + 3.7 * (i % 5);
    fillMovingCurve(f.curve(0), 200.0 + 10.0 * i, 6000.0 + 50.0 * i, 30, length);
    fillMovingCurve(f.curve(1), 20.0, 70.0, 12, length * 1.3);
    fillMovingCurve(f.curve(2), -9.0, 9.0, 20, length * 0.7);
  }
  fillMovingCurve(doc.ampCurve(), -12.0, 0.0, 40, MapSeconds);
}

// The whole map's columns over MapSeconds; Threads 0 takes every CPU the
// process may use.
MapRequest mapRequest(int stride, int threads = 0) {
  MapRequest request;
  request.rows = MapHeight;
  request.stride = stride;
  request.threads = threads;
  for (int c = 0; c < MapWidth; ++c)
    request.times.push_back(MapSeconds * c / MapWidth);
  return request;
}

// Args: filters, stride (1 full, 4 coarse).
void BM_FrequencyMap(benchmark::State& state) {
  Document doc;
  buildDocument(doc, static_cast<int>(state.range(0)));
  const MapRequest request = mapRequest(static_cast<int>(state.range(1)));
  for (auto _ : state)
    benchmark::DoNotOptimize(computeFrequencyMap(doc, request));
  state.counters["threads"] = frequencyMapThreads(request, doc);
}
BENCHMARK(BM_FrequencyMap)
    ->ArgsProduct({{1, 16, 64}, {1, CoarseStride}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A full repaint with 16 filters on a given number of threads, and the
// coarse one with a single filter on one: the cost the cores share and the
// fixed cost of starting them.
void BM_FrequencyMapThreads(benchmark::State& state) {
  Document doc;
  buildDocument(doc, static_cast<int>(state.range(0)));
  const MapRequest request =
      mapRequest(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
  for (auto _ : state)
    benchmark::DoNotOptimize(computeFrequencyMap(doc, request));
}
BENCHMARK(BM_FrequencyMapThreads)
    ->Args({16, 1, 1})
    ->Args({16, 1, 2})
    ->Args({16, 1, 4})
    ->Args({16, 1, 8})
    ->Args({1, 1, 1})
    ->Args({1, 4, 1})
    ->Args({16, 4, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Taking the copy that a repaint beside the editing starts from.
void BM_DocumentSnapshot(benchmark::State& state) {
  Document doc;
  buildDocument(doc, static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(doc.clone());
}
BENCHMARK(BM_DocumentSnapshot)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace quellora
