// SPDX-License-Identifier: MIT
// The runtime library's work on the audio thread: one qlr_engine_process of
// 256 stereo frames at 48 kHz (5.3 ms of sound) of a design with 8 and with
// 64 filters of every type whose curves keep moving, called through the
// shared library as a game or a plug-in calls it.
//
//   build/bin/bench_runtime

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <quellora/quellora.h>

#include "bench_documents.h"
#include "doc/DocumentFile.h"

namespace quellora {

namespace {

// Longer than any run plays, so that every block moves its coefficients.
constexpr double DesignSeconds = 3600.0;

qlr_document* movingDesign(int filterCount) {
  Document doc;
  bench::fillMovingCurve(doc.ampCurve(), -9.0, -3.0, 1800, DesignSeconds);
  for (int i = 0; i < filterCount; ++i) {
    const int index = doc.addFilter();
    doc.setFilterType(index, bench::MixedTypes[i % 8]);
    Filter& filter = doc.filter(index);
    bench::fillMovingCurve(filter.curve(0), 200.0 + 50.0 * i, 3000.0 + 100.0 * i, 3600,
                           DesignSeconds);
    bench::fillMovingCurve(filter.curve(1), 20.0, 60.0, 900, DesignSeconds);
    bench::fillMovingCurve(filter.curve(2), -3.0, 3.0, 900, DesignSeconds);
  }
  const std::string text = documentXMLText(doc);
  qlr_document* design = nullptr;
  if (qlr_document_load(text.data(), text.size(), &design, nullptr, 0) != QLR_OK)
    std::abort();
  return design;
}

void BM_RuntimeProcess256(benchmark::State& state) {
  const int filters = static_cast<int>(state.range(0));
  qlr_document* design = movingDesign(filters);
  const qlr_engine_config config{sizeof(qlr_engine_config), 48000.0, 256, 0};
  qlr_engine* engine = nullptr;
  if (qlr_engine_create(&config, &engine) != QLR_OK ||
      qlr_engine_set_document(engine, design) != QLR_OK)
    std::abort();
  qlr_document_release(design);
  std::vector<float> left(256), right(256);
  float* channels[2] = {left.data(), right.data()};
  for (auto _ : state) {
    qlr_engine_process(engine, channels, 2, 256);
    benchmark::DoNotOptimize(left.data());
    benchmark::ClobberMemory();
  }
  const double seconds = state.iterations() * 256.0 / 48000.0;
  if (seconds > DesignSeconds)
    state.SkipWithError("the run played past the design's moving curves");
  qlr_engine_destroy(engine);
}
BENCHMARK(BM_RuntimeProcess256)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace quellora
