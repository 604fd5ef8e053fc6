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

#include "curve/Curve.h"
#include "doc/Document.h"
#include "doc/RenderFile.h"

namespace quellora {

namespace fs = std::filesystem;

namespace {

constexpr double Seconds = 60.0;

CurveNode Smooth(double X, double Y, double Handle) {
  CurveNode N;
  N.x = X;
  N.y = Y;
  N.xIn = -Handle;
  N.xOut = Handle;
  N.smooth = true;
  return N;
}

// A curve that moves between Low and High over the whole minute.
void Sweep(Curve& curve, double Low, double High, int Nodes, double Phase) {
  for (int I = 0; I <= Nodes; ++I) {
    const double X = Seconds * I / Nodes;
    const double Y = Low + (High - Low) * 0.5 * (1 + std::sin(Phase + I * 1.3));
    curve.addNode(Smooth(X, Y, Seconds / Nodes / 3));
  }
}

// The benchmark document: eight filters of every kind, all three curves
// moving, and a moving amplitude.
class TBenchFiles {
public:
  TBenchFiles() {
    std::string Template = (fs::temp_directory_path() / "quellora-bench-XXXXXX").string();
    if (!mkdtemp(Template.data()))
      std::abort();
    Dir = Template;
    Document Doc;
    Sweep(Doc.ampCurve(), -12, -3, 12, 0);
    const FilterType Types[] = {FilterType::LowPass,   FilterType::HighPass, FilterType::BandPass,
                                FilterType::Notch,     FilterType::Peak,     FilterType::LowShelf,
                                FilterType::HighShelf, FilterType::Peak};
    for (int J = 0; J < 8; ++J) {
      Doc.addFilter();
      Doc.setFilterType(J, Types[J]);
      Sweep(Doc.filter(J).curve(0), 200 + 100 * J, 4000 + 500 * J, 15 + J, J);
      Sweep(Doc.filter(J).curve(1), 10, 60, 9 + J, J * 0.7);
      Sweep(Doc.filter(J).curve(2), -6, 6, 7 + J, J * 0.3);
    }
    document = (Dir / "eight.crv").string();
    Doc.save(document);
  }
  ~TBenchFiles() {
    std::error_code Ignored;
    fs::remove_all(Dir, Ignored);
  }

  fs::path Dir;
  std::string document;
};

const TBenchFiles& Files() {
  static const TBenchFiles Instance;
  return Instance;
}

double TimeCommand(const std::string& Command) {
  const auto Start = std::chrono::steady_clock::now();
  const int Status = std::system(Command.c_str());
  const std::chrono::duration<double> Elapsed = std::chrono::steady_clock::now() - Start;
  return Status == 0 ? Elapsed.count() : -1.0;
}

std::string QuelloraCommand() {
  return std::string(QUELLORA_BIN_DIR) + "/quellora-cli render " + Files().document + " -o " +
         (Files().Dir / "quellora.wav").string() + " --duration 60 2>/dev/null";
}

std::string SoxCommand() {
  return "sox -n -r 44100 -c 2 -b 16 " + (Files().Dir / "sox.wav").string() +
         " synth 60 whitenoise lowpass 1000 highpass 100 bandpass 1000 200 bandreject 3000 100"
         " equalizer 500 1q 3 bass 3 treble -3 allpass 2000 1q 2>/dev/null";
}

void BM_CliVersusSox(benchmark::State& state) {
  if (access((std::string(QUELLORA_BIN_DIR) + "/quellora-cli").c_str(), X_OK) != 0) {
    state.SkipWithError("build quellora-cli first");
    return;
  }
  double Ours = 0, Theirs = 0;
  for (auto _ : state) {
    const double Q = TimeCommand(QuelloraCommand());
    const double S = TimeCommand(SoxCommand());
    if (Q < 0 || S < 0) {
      state.SkipWithError(Q < 0 ? "quellora-cli failed" : "sox failed (is it installed?)");
      return;
    }
    state.SetIterationTime(Q);
    Ours += Q;
    Theirs += S;
  }
  const double N = static_cast<double>(state.iterations());
  state.counters["quellora_s"] = Ours / N;
  state.counters["sox_s"] = Theirs / N;
  state.counters["ratio"] = Ours / Theirs;
}
BENCHMARK(BM_CliVersusSox)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The rendering alone, in process: one 8192-frame buffer of the same
// document, through both chains of eight filters.
void BM_RenderBuffer(benchmark::State& state) {
  Document Doc;
  Doc.open(Files().document);
  DocumentRenderer Renderer(Doc, 0);
  std::vector<std::int16_t> Buffer(RenderBufferFrames * 2);
  for (auto _ : state) {
    Renderer.nextBuffer(Buffer.data());
    benchmark::DoNotOptimize(Buffer.data());
  }
  state.counters["frames/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * RenderBufferFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderBuffer)->Unit(benchmark::kMicrosecond);

// The same as values before rounding, which the loops and the wider
// formats start from: Arg 0 limited as the 16-bit render, 1 with headroom.
void BM_RenderValues(benchmark::State& state) {
  Document Doc;
  Doc.open(Files().document);
  DocumentRenderer Renderer(Doc, 0);
  const ValueRange range = state.range(0) == 0 ? ValueRange::Limited : ValueRange::Headroom;
  std::vector<double> Values(RenderBufferFrames * 2);
  for (auto _ : state) {
    Renderer.nextValues(Values.data(), RenderBufferFrames, range);
    benchmark::DoNotOptimize(Values.data());
  }
  state.counters["frames/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * RenderBufferFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderValues)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A RAM disk when there is one, so that the disk's flush stays out of the
// timing.
fs::path OutputFolder() {
  return fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : Files().Dir;
}

// Args: rate, bits (16, 24, 32 for float).
void BM_Delivery(benchmark::State& state) {
  Document Doc;
  Doc.open(Files().document);
  RenderSettings Settings;
  Settings.duration = Seconds;
  Settings.sampleRate = static_cast<int>(state.range(0));
  Settings.bits = state.range(1) == 16   ? SampleBits::Bits16
                  : state.range(1) == 24 ? SampleBits::Bits24
                                         : SampleBits::Float32;
  const std::string Path =
      (OutputFolder() / ("quellora-bench-" + std::to_string(getpid()) + ".wav")).string();
  for (auto _ : state)
    benchmark::DoNotOptimize(renderAudioFile(Doc, Path, Settings));
  fs::remove(Path);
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
  Document Doc;
  Doc.open(Files().document);
  RenderSettings Settings;
  Settings.duration = Seconds;
  Settings.sampleRate = 48000;
  Settings.bits = SampleBits::Bits24;
  const std::string Path =
      (OutputFolder() / ("quellora-bench-" + std::to_string(getpid()) + ".wav")).string();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        renderVariations(Doc, Path, Settings, 8, static_cast<int>(state.range(0))));
  for (int K = 1; K <= 8; ++K)
    fs::remove(variationPath(Path, K));
}
BENCHMARK(BM_Variations)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

} // namespace

} // namespace quellora
