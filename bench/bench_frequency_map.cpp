// The time-frequency map: a full and a coarse (every fourth column and row)
// repaint of a 1600 x 300 map with 1, 16 and 64 moving filters over 60 s,
// on every core (threads states how many). The budget is a full repaint
// with 16 filters within 50 ms.

#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "bench_documents.h"
#include "curve/Curve.h"
#include "doc/Document.h"
#include "doc/TimeFrequencyMap.h"

namespace quellora {

namespace {

using bench::FillMovingCurve;
using bench::MixedTypes;

constexpr int MapWidth = 1600;
constexpr int MapHeight = 300;
constexpr double MapSeconds = 60.0;
constexpr int CoarseStride = 4;

void BuildDocument(Document& Doc, int Filters) {
  for (int I = 0; I < Filters; ++I) {
    const int J = Doc.addFilter();
    Doc.setFilterType(J, MixedTypes[I % 8]);
    Filter& F = Doc.filter(J);
    const double Length = 20.0 + 3.7 * (I % 5);
    FillMovingCurve(F.curve(0), 200.0 + 10.0 * I, 6000.0 + 50.0 * I, 30, Length);
    FillMovingCurve(F.curve(1), 20.0, 70.0, 12, Length * 1.3);
    FillMovingCurve(F.curve(2), -9.0, 9.0, 20, Length * 0.7);
  }
  FillMovingCurve(Doc.ampCurve(), -12.0, 0.0, 40, MapSeconds);
}

// The whole map's columns over MapSeconds; Threads 0 takes every core.
MapRequest mapRequest(int Stride, int Threads = 0) {
  MapRequest Request;
  Request.rows = MapHeight;
  Request.stride = Stride;
  Request.threads = Threads;
  for (int C = 0; C < MapWidth; ++C)
    Request.times.push_back(MapSeconds * C / MapWidth);
  return Request;
}

// Args: filters, stride (1 full, 4 coarse).
void BM_FrequencyMap(benchmark::State& state) {
  Document Doc;
  BuildDocument(Doc, static_cast<int>(state.range(0)));
  const MapRequest Request = mapRequest(static_cast<int>(state.range(1)));
  for (auto _ : state)
    benchmark::DoNotOptimize(computeFrequencyMap(Doc, Request));
  state.counters["threads"] = std::thread::hardware_concurrency();
}
BENCHMARK(BM_FrequencyMap)
    ->ArgsProduct({{1, 16, 64}, {1, CoarseStride}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A full repaint with 16 filters on a given number of threads, and the
// coarse one with a single filter on one: the cost the cores share and the
// fixed cost of starting them.
void BM_FrequencyMapThreads(benchmark::State& state) {
  Document Doc;
  BuildDocument(Doc, static_cast<int>(state.range(0)));
  const MapRequest Request =
      mapRequest(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
  for (auto _ : state)
    benchmark::DoNotOptimize(computeFrequencyMap(Doc, Request));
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
  Document Doc;
  BuildDocument(Doc, static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(Doc.clone());
}
BENCHMARK(BM_DocumentSnapshot)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace quellora
