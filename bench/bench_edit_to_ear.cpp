// How soon an edit is heard: the design plays through the test device at
// real-time pace, curve edits are published at random moments, and for each
// the time from its publication to the moment the device was handed the
// first frame rendered from it (the engine takes a snapshot at its next
// block boundary) is measured. Prints the median:
//
//   edit-to-ear: N.N ms (median of K edits), B frames at R Hz
//
//   build/bin/bench_edit_to_ear [--buffer FRAMES] [--rate HZ] [--edits K] [--filters N]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "curve/Curve.h"
#include "synth/Engine.h"
#include "synth/Filter.h"
#include "synth/Playback.h"
#include "synth/audio/TestWaveOut.h"

using namespace quellora;

namespace {

using Clock = std::chrono::steady_clock;

// The defaults hold for each flag left out; parse() overwrites the others and checks the ranges
// once at the end.
struct Options {
  int buffer = 256;
  double rate = 48000.0;
  int edits = 60;
  int filters = 16;
};

const char* const Usage =
    "Usage: bench_edit_to_ear [--buffer FRAMES] [--rate HZ] [--edits K] [--filters N]\n"
    "Plays a design through the test device at real-time pace and measures how\n"
    "long a curve edit takes from its publication to the first frame rendered\n"
    "from it that the device is handed.\n"
    "  --buffer FRAMES  the device buffer, 64 to 4096 frames (256)\n"
    "  --rate HZ        the device rate (48000)\n"
    "  --edits K        edits measured (60)\n"
    "  --filters N      filters of the design (16)\n";

// Reads flags in name and value pairs. It returns false on an unknown name, a missing value or a
// number out of range, and main then prints the usage to stderr. Help exits at once with status 0.
bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << Usage;
      std::exit(0);
    }
    if (i + 1 >= argc)
      return false;
    // Text that is no number reads as 0, which the range check below rejects for every flag.
    // Fractions are cut for the integer options, so --edits 0.5 becomes 0 and is refused too.
    const double value = std::atof(argv[++i]);
    if (arg == "--buffer")
      o.buffer = static_cast<int>(value);
    else if (arg == "--rate")
      o.rate = value;
    else if (arg == "--edits")
      o.edits = static_cast<int>(value);
    else if (arg == "--filters")
      o.filters = static_cast<int>(value);
    else
      return false;
  }
  return o.buffer >= WaveOut::MinBufferFrames && o.buffer <= WaveOut::MaxBufferFrames &&
         o.rate >= 8000.0 && o.edits > 0 && o.filters > 0;
}

void setNodes(Curve& c, std::initializer_list<std::pair<double, double>> points) {
  c.clear();
  for (const auto& [x, y] : points) {
    CurveNode n;
    n.x = x;
    n.y = y;
    c.addNode(n);
  }
}

// When the device was handed each buffer, by its first frame.
struct Handed {
  // The buffer covers frames first up to, but not including, first + count.
  std::uint64_t first = 0;
  int count = 0;
  Clock::time_point at;
};

} // namespace

// Exits with 2 on bad arguments, 1 when playback does not start or an edit goes unheard for five
// seconds, and 0 otherwise, even when buffers were late.
int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::cerr << Usage;
    return 2;
  }
  std::vector<std::unique_ptr<Filter>> filters;
  for (int i = 0; i < options.filters; ++i) {
    auto f = std::make_unique<Filter>();
    f->setFilterType(i % 2 == 0 ? FilterType::Peak : FilterType::LowPass);
    // The first curve spans 60 s and starts 200 higher per filter: filter 2 runs from 700 to 1000.
    setNodes(f->curve(0), {{0.0, 300.0 + 200.0 * i}, {60.0, 600.0 + 200.0 * i}});
    setNodes(f->curve(1), {{0.0, 40.0}});
    setNodes(f->curve(2), {{0.0, 3.0}});
    filters.push_back(std::move(f));
  }
  Filter amp;
  amp.setFilterType(FilterType::Amplitude);
  setNodes(amp.curve(0), {{0.0, -6.0}});

  auto out = std::make_unique<TestWaveOut>(TestWaveOut::Fault::None, options.rate);
  // Ownership moves into the engine below, so this reference is how main still reaches the device.
  TestWaveOut& device = *out;
  device.setRecording(false);
  // Allocated in full up front, so the observer never grows the vector while main reads it.
  // Buffers past 1048576 are dropped. The log and its counter are declared before the engine, so
  // they outlive the device that the engine owns.
  std::vector<Handed> handed(1 << 20);
  std::atomic<std::size_t> handedCount{0};
  device.setObserver(
      [&](std::uint64_t first, const std::int16_t*, int count, Clock::time_point at) {
        // Only the observer writes the counter, so a relaxed load is enough here. The entry is
        // filled before the release store, so a reader that acquires the count sees complete
        // entries below it.
        const std::size_t n = handedCount.load(std::memory_order_relaxed);
        if (n < handed.size()) {
          handed[n] = {first, count, at};
          handedCount.store(n + 1, std::memory_order_release);
        }
      });
  device.startClock(1.0);
  PlayEngine engine(std::move(out));
  engine.setBufferFrames(options.buffer);
  engine.start(0.0, filters, amp);
  if (!engine.ready()) {
    std::cerr << "bench_edit_to_ear: the test device did not play\n";
    return 1;
  }
  const Engine& core = *engine.engine();
  // The fixed seed repeats the same pauses in each run. They vary from 15 to 45 ms, so edits fall
  // at different points within a buffer, which lasts about 5.3 ms by default.
  std::mt19937 random(23);
  std::uniform_int_distribution<int> pause(15, 45);
  std::vector<double> latencies;
  for (int e = 0; e < options.edits; ++e) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    Curve& c = filters[static_cast<std::size_t>(e) % filters.size()]->curve(0);
    c.nodes(0).y += e % 2 == 0 ? 1000.0 : -1000.0;
    // Read before the update: a count above this value then shows that a snapshot was taken after
    // this point. The clock is also read first, so the time spent building and publishing the
    // snapshot is part of the latency.
    const std::uint64_t taken = core.snapshotsTaken();
    const Clock::time_point published = Clock::now();
    engine.update(filters, amp, NoiseSource{});
    const bool heard = device.waitFor(
        [&](const TestWaveOut::Stats&) {
          // Until the count rises, lastTakenFrame() still belongs to an earlier snapshot and would
          // end the wait too soon.
          if (core.snapshotsTaken() <= taken)
            return false;
          const std::size_t n = handedCount.load(std::memory_order_acquire);
          // The newest buffer must reach past the snapshot's first frame. With that frame at 5120,
          // a buffer of 256 starting at 4864 ends exactly there and does not count; the next one,
          // ending at 5376, does.
          return n > 0 && handed[n - 1].first + static_cast<std::uint64_t>(handed[n - 1].count) >
                              core.lastTakenFrame();
        },
        std::chrono::seconds(5));
    if (!heard) {
      std::cerr << "bench_edit_to_ear: an edit was never heard\n";
      return 1;
    }
    const std::uint64_t frame = core.lastTakenFrame();
    const std::size_t n = handedCount.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < n; ++i) {
      const Handed& h = handed[i];
      // The ranges are half-open, so a frame on a boundary belongs to the later buffer alone. The
      // latency runs to the moment that buffer was handed over, not to the moment the wait above
      // woke up.
      if (h.first <= frame && frame < h.first + static_cast<std::uint64_t>(h.count)) {
        latencies.push_back(std::chrono::duration<double, std::milli>(h.at - published).count());
        break;
      }
    }
  }
  const TestWaveOut::Stats stats = device.stats();
  engine.stop();
  std::sort(latencies.begin(), latencies.end());
  // For an even count this takes the upper of the two middle values: of 60 latencies, the 31st
  // smallest.
  const double median = latencies[latencies.size() / 2];
  std::printf("edit-to-ear: %.1f ms (median of %zu edits), %d frames at %.0f Hz\n", median,
              latencies.size(), options.buffer, options.rate);
  // Goes to stderr, so stdout carries just the result line.
  if (stats.late > 0 || stats.overruns > 0)
    std::fprintf(stderr, "bench_edit_to_ear: %llu late buffers, %llu overruns\n",
                 static_cast<unsigned long long>(stats.late),
                 static_cast<unsigned long long>(stats.overruns));
  return 0;
}
