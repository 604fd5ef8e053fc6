// Cost of one curve evaluation: forward sweeps as playback and drawing make
// them, the second channel's cached call, and random access for contrast.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "curve/Curve.h"
#include "doc/Document.h"
#include "doc/DocumentFile.h"

namespace quellora {

namespace {

constexpr int NodeCount = 1000;
constexpr double NodeSpacing = 0.5; // seconds

// A curve of smooth nodes with handles of varying length and random values.
void BuildCurve(Curve& C) {
  std::mt19937 Random(12345);
  std::uniform_real_distribution<double> value(-40.0, 10.0);
  std::uniform_real_distribution<double> Handle(0.05, 0.4);
  for (int I = 0; I < NodeCount; ++I) {
    CurveNode N;
    N.x = I * NodeSpacing;
    N.y = value(Random);
    N.xIn = -Handle(Random);
    N.yIn = value(Random) / 20;
    N.xOut = Handle(Random);
    N.yOut = -N.yIn;
    N.smooth = true;
    C.addNode(N);
  }
}

// Arg: the time step of the sweep in microseconds (10000 = the renderer's
// 10 ms control step; 370000 = a node crossed at most calls).
void BM_ValueAtForwardSweep(benchmark::State& state) {
  Curve C;
  BuildCurve(C);
  const double Step = state.range(0) * 1e-6;
  const double End = NodeCount * NodeSpacing * 3; // three repetitions
  C.resetCursor(1);
  double T = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(C.valueAt(1, T));
    T += Step;
    if (T > End) {
      T = 0.0;
      C.resetCursor(1);
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ValueAtForwardSweep)->Arg(10000)->Arg(370000)->Arg(23);

// The second channel asks for the same time as the first.
void BM_ValueAtSecondChannelCached(benchmark::State& state) {
  Curve C;
  BuildCurve(C);
  C.resetCursor(1);
  double T = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(C.valueAt(1, T));
    benchmark::DoNotOptimize(C.valueAt(1, T));
    T += 0.01;
    if (T > NodeCount * NodeSpacing) {
      T = 0.0;
      C.resetCursor(1);
    }
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_ValueAtSecondChannelCached);

// Random times: the cursor only moves forward, so every call starts from a
// reset and walks from the first node.
void BM_ValueAtRandomAccess(benchmark::State& state) {
  Curve C;
  BuildCurve(C);
  std::mt19937 Random(777);
  std::uniform_real_distribution<double> time(0.0, NodeCount * NodeSpacing);
  std::vector<double> Times(4096);
  for (double& T : Times)
    T = time(Random);
  std::size_t I = 0;
  for (auto _ : state) {
    C.resetCursor(0);
    benchmark::DoNotOptimize(C.valueAt(0, Times[I]));
    I = (I + 1) % Times.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ValueAtRandomAccess);

// A two-node curve repeating with a period of 10^-Arg seconds, swept in 10 ms
// control steps: 8 is the worst case (each step passes a million periods one
// by one), 20 a period far below the node tolerance (passed by one jump).
void BM_ValueAtTinyPeriod(benchmark::State& state) {
  Curve C;
  CurveNode N;
  C.addNode(N);
  N.x = std::pow(10.0, -static_cast<double>(state.range(0)));
  N.y = 1.0;
  C.addNode(N);
  C.resetCursor(1);
  double T = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(C.valueAt(1, T));
    T += 0.01;
    if (T > 60.0) {
      T = 0.0;
      C.resetCursor(1);
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ValueAtTinyPeriod)->Arg(5)->Arg(8)->Arg(12)->Arg(20)->Arg(323);

// Opening a document whose amplitude curve holds Arg nodes stored in reverse
// time order: each node read goes to the front of those before it.
std::string ReversedDocument(int count) {
  std::string Text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<noise version=\"0.1\">\n"
                     "  <amplitude>\n    <curve name=\"default\" color=\"0x000000\">\n";
  for (int I = count - 1; I >= 0; --I)
    Text += "      <value x=\"" + std::to_string(I * 0.01) +
            "\" y=\"-6\" x_in=\"-0.003\" y_in=\"0\" x_out=\"0.003\" y_out=\"0\" "
            "smooth=\"True\"/>\n";
  return Text + "    </curve>\n  </amplitude>\n</noise>\n";
}

void BM_OpenReversedNodes(benchmark::State& state) {
  const std::string Text = ReversedDocument(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Document Doc;
    loadDocumentText(Doc, Text);
    benchmark::DoNotOptimize(Doc.ampCurve().count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenReversedNodes)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace quellora
