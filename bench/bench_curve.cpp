// Cost of one curve evaluation: forward sweeps as playback and drawing make
// them, the second channel's cached call, and random access for contrast.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "curve/Curve.h"
#include "curve/CurveReader.h"
#include "doc/Document.h"
#include "doc/DocumentFile.h"

namespace quellora {

namespace {

constexpr int NodeCount = 1000;
constexpr double NodeSpacing = 0.5; // seconds

// A curve of smooth nodes with handles of varying length and random values.
void buildCurve(Curve& c) {
  std::mt19937 random(12345);
  std::uniform_real_distribution<double> value(-40.0, 10.0);
  std::uniform_real_distribution<double> handle(0.05, 0.4);
  for (int i = 0; i < NodeCount; ++i) {
    CurveNode n;
    n.x = i * NodeSpacing;
    n.y = value(random);
    n.xIn = -handle(random);
    n.yIn = value(random) / 20;
    n.xOut = handle(random);
    n.yOut = -n.yIn;
    n.smooth = true;
    c.addNode(n);
  }
}

// Arg: the time step of the sweep in microseconds (10000 = the renderer's
// 10 ms control step; 370000 = a node crossed at most calls).
void BM_ValueAtForwardSweep(benchmark::State& state) {
  Curve c;
  buildCurve(c);
  CurveReader reader;
  const double step = state.range(0) * 1e-6;
  const double end = NodeCount * NodeSpacing * 3; // three repetitions
  reader.reset(c.allNodes());
  double t = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(reader.valueAt(c.allNodes(), t));
    t += step;
    if (t > end) {
      t = 0.0;
      reader.reset(c.allNodes());
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ValueAtForwardSweep)->Arg(10000)->Arg(370000)->Arg(23);

// The second channel asks for the same time as the first.
void BM_ValueAtSecondChannelCached(benchmark::State& state) {
  Curve c;
  buildCurve(c);
  CurveReader reader;
  reader.reset(c.allNodes());
  double t = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(reader.valueAt(c.allNodes(), t));
    benchmark::DoNotOptimize(reader.valueAt(c.allNodes(), t));
    t += 0.01;
    if (t > NodeCount * NodeSpacing) {
      t = 0.0;
      reader.reset(c.allNodes());
    }
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_ValueAtSecondChannelCached);

// Random times: the reader only moves forward, so every call starts from a
// reset and walks from the first node.
void BM_ValueAtRandomAccess(benchmark::State& state) {
  Curve c;
  buildCurve(c);
  CurveReader reader;
  std::mt19937 random(777);
  std::uniform_real_distribution<double> time(0.0, NodeCount * NodeSpacing);
  std::vector<double> times(4096);
  for (double& t : times)
    t = time(random);
  std::size_t i = 0;
  for (auto _ : state) {
    reader.reset(c.allNodes());
    benchmark::DoNotOptimize(reader.valueAt(c.allNodes(), times[i]));
    i = (i + 1) % times.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ValueAtRandomAccess);

// A two-node curve repeating with a period of 10^-Arg seconds, swept in 10 ms
// control steps: 8 is the worst case (each step passes a million periods one
// by one), 20 a period far below the node tolerance (passed by one jump).
void BM_ValueAtTinyPeriod(benchmark::State& state) {
  Curve c;
  CurveNode n;
  c.addNode(n);
  n.x = std::pow(10.0, -static_cast<double>(state.range(0)));
  n.y = 1.0;
  c.addNode(n);
  CurveReader reader;
  reader.reset(c.allNodes());
  double t = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(reader.valueAt(c.allNodes(), t));
    t += 0.01;
    if (t > 60.0) {
      t = 0.0;
      reader.reset(c.allNodes());
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ValueAtTinyPeriod)->Arg(5)->Arg(8)->Arg(12)->Arg(20)->Arg(323);

// Opening a document whose amplitude curve holds Arg nodes stored in reverse
// time order: each node read goes to the front of those before it.
std::string reversedDocument(int count) {
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<noise version=\"0.1\">\n"
                     "  <amplitude>\n    <curve name=\"default\" color=\"0x000000\">\n";
  for (int i = count - 1; i >= 0; --i)
    text += "      <value x=\"" + std::to_string(i * 0.01) +
            "\" y=\"-6\" x_in=\"-0.003\" y_in=\"0\" x_out=\"0.003\" y_out=\"0\" "
            "smooth=\"True\"/>\n";
  return text + "    </curve>\n  </amplitude>\n</noise>\n";
}

void BM_OpenReversedNodes(benchmark::State& state) {
  const std::string text = reversedDocument(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Document doc;
    loadDocumentText(doc, text);
    benchmark::DoNotOptimize(doc.ampCurve().count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenReversedNodes)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace quellora
