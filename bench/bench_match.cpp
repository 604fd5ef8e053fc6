// A design made from a 60 s recording on one core (the match runs on the
// calling thread alone): a render of the wind example, which moves all the
// time, with the default settings and with the most filters. The goal is
// under 5 s.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "doc/Document.h"
#include "doc/RecordingMatch.h"
#include "doc/RenderFile.h"

namespace quellora {

namespace {

constexpr double RecordingSeconds = 60.0;

Recording windRecording() {
  Document doc;
  doc.open(std::string(QUELLORA_SOURCE_DIR) + "/examples/wind.crv");
  Recording recording;
  recording.sampleRate = RenderSampleRate;
  recording.channels = 1;
  DocumentRenderer renderer(doc, 0.0, RenderSampleRate, 0x2468ACE1);
  const auto frames = static_cast<std::size_t>(RecordingSeconds * RenderSampleRate);
  std::vector<double> values(static_cast<std::size_t>(RenderBufferFrames) * 2);
  while (recording.samples.size() < frames) {
    renderer.nextValues(values.data(), RenderBufferFrames);
    for (int i = 0; i < RenderBufferFrames && recording.samples.size() < frames; ++i)
      recording.samples.push_back(
          static_cast<float>(values[static_cast<std::size_t>(2 * i)] / 32768.0));
  }
  return recording;
}

// Arg: filters.
void BM_MatchSixtySeconds(benchmark::State& state) {
  const Recording recording = windRecording();
  MatchSettings settings;
  settings.filters = static_cast<int>(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(matchRecording(recording, settings));
}
BENCHMARK(BM_MatchSixtySeconds)
    ->Arg(6)
    ->Arg(MaxMatchFilters)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

} // namespace quellora
