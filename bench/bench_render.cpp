// 60 s of a document with eight moving filters rendered by quellora-cli,
// against sox making 60 s of white noise through eight fixed biquad effects.
// BM_CliVersusSox runs both in the same iteration and reports the ratio of
// their wall-clock times (below 1: quellora-cli is faster).
// BM_Delivery renders the same minute in process to a file on a RAM disk in
// each sample format at 44100 and 96000 Hz; BM_Variations eight variations
// on one job and on eight.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_documents.h"
#include "curve/Curve.h"
#include "doc/Document.h"
#include "doc/RenderFile.h"

namespace quellora {

namespace fs = std::filesystem;

namespace {

constexpr double Seconds = 60.0;

// The benchmark document: eight filters of every kind, all three curves
// moving, and a moving amplitude.
class BenchFiles {
public:
  BenchFiles() {
    std::string pattern = (fs::temp_directory_path() / "quellora-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      std::abort();
    dir = pattern;
    Document doc;
    bench::fillEightSweeps(doc, Seconds);
    document = (dir / "eight.crv").string();
    doc.save(document);
  }
  ~BenchFiles() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  fs::path dir;
  std::string document;
};

const BenchFiles& files() {
  static const BenchFiles instance;
  return instance;
}

double timeCommand(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return status == 0 ? elapsed.count() : -1.0;
}

std::string quelloraCommand() {
  return std::string(QUELLORA_BIN_DIR) + "/quellora-cli render " + files().document + " -o " +
         (files().dir / "quellora.wav").string() + " --duration 60 2>/dev/null";
}

std::string soxCommand() {
  return "sox -n -r 44100 -c 2 -b 16 " + (files().dir / "sox.wav").string() +
         " synth 60 whitenoise lowpass 1000 highpass 100 bandpass 1000 200 bandreject 3000 100"
         " equalizer 500 1q 3 bass 3 treble -3 allpass 2000 1q 2>/dev/null";
}

void BM_CliVersusSox(benchmark::State& state) {
  if (access((std::string(QUELLORA_BIN_DIR) + "/quellora-cli").c_str(), X_OK) != 0) {
    state.SkipWithError("build quellora-cli first");
    return;
  }
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const double q = timeCommand(quelloraCommand());
    const double s = timeCommand(soxCommand());
    if (q < 0 || s < 0) {
      state.SkipWithError(q < 0 ? "quellora-cli failed" : "sox failed (is it installed?)");
      return;
    }
    state.SetIterationTime(q);
    ours += q;
    theirs += s;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["quellora_s"] = ours / n;
  state.counters["sox_s"] = theirs / n;
  state.counters["ratio"] = ours / theirs;
}
BENCHMARK(BM_CliVersusSox)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The rendering alone, in process: one 8192-frame buffer of the same
// document, through both chains of eight filters.
void BM_RenderBuffer(benchmark::State& state) {
  Document doc;
  doc.open(files().document);
  DocumentRenderer renderer(doc, 0);
  std::vector<std::int16_t> buffer(RenderBufferFrames * 2);
  for (auto _ : state) {
    renderer.nextBuffer(buffer.data());
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["frames/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * RenderBufferFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderBuffer)->Unit(benchmark::kMicrosecond);

// The same as values before rounding, which the loops and the wider
// formats start from: Arg 0 limited as the 16-bit render, 1 with headroom.
void BM_RenderValues(benchmark::State& state) {
  Document doc;
  doc.open(files().document);
  DocumentRenderer renderer(doc, 0);
  const ValueRange range = state.range(0) == 0 ? ValueRange::Limited : ValueRange::Headroom;
  std::vector<double> values(RenderBufferFrames * 2);
  for (auto _ : state) {
    renderer.nextValues(values.data(), RenderBufferFrames, range);
    benchmark::DoNotOptimize(values.data());
  }
  state.counters["frames/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * RenderBufferFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderValues)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A RAM disk when there is one, so that the disk's flush stays out of the
// timing.
fs::path outputFolder() {
  return fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : files().dir;
}

// Args: rate, bits (16, 24, 32 for float).
void BM_Delivery(benchmark::State& state) {
  Document doc;
  doc.open(files().document);
  RenderSettings settings;
  settings.duration = Seconds;
  settings.sampleRate = static_cast<int>(state.range(0));
  settings.bits = state.range(1) == 16   ? SampleBits::Bits16
                  : state.range(1) == 24 ? SampleBits::Bits24
                                         : SampleBits::Float32;
  const std::string path =
      (outputFolder() / ("quellora-bench-" + std::to_string(getpid()) + ".wav")).string();
  for (auto _ : state)
    benchmark::DoNotOptimize(renderAudioFile(doc, path, settings));
  fs::remove(path);
  state.counters["x realtime"] = benchmark::Counter(
      Seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Delivery)
    ->ArgsProduct({{44100, 96000}, {16, 24, 32}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// Eight 60 s variations at 48000 Hz, 24 bits, Arg jobs at a time.
void BM_Variations(benchmark::State& state) {
  Document doc;
  doc.open(files().document);
  RenderSettings settings;
  settings.duration = Seconds;
  settings.sampleRate = 48000;
  settings.bits = SampleBits::Bits24;
  const std::string path =
      (outputFolder() / ("quellora-bench-" + std::to_string(getpid()) + ".wav")).string();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        renderVariations(doc, path, settings, 8, static_cast<int>(state.range(0))));
  for (int k = 1; k <= 8; ++k)
    fs::remove(variationPath(path, k));
}
BENCHMARK(BM_Variations)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

} // namespace

} // namespace quellora
