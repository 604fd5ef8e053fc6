// What a level costs beside the plain render, and the time-frequency map on
// the CPUs the process may use. Renders the render benchmarks' document
// (eight moving filters) to a RAM disk, as 16-bit WAV, plain, with
// --normalize peak:-1 and with lufs:-23, in turns, in process and as
// quellora-cli processes (as a user runs it, memory fresh each time), and
// computes the map of 16 moving filters at 1600 x 300; prints medians:
//
//   level: plain P ms, peak:-1 Q ms (A x plain), lufs:-23 R ms (B x plain); S s, C CPUs, N rounds
//   cli: plain P ms, peak:-1 Q ms (A x plain), lufs:-23 R ms (B x plain); S s, C CPUs, N rounds
//   map: 16 filters, 1600 x 300: M ms on T threads (W ms on H, one per CPU of the machine), C CPUs,
//   N rounds
//
//   taskset -c 2 build/bin/bench_speed_level [--seconds S] [--rounds N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench_documents.h"
#include "doc/Document.h"
#include "doc/RenderFile.h"
#include "doc/TimeFrequencyMap.h"
#include "doc/UsableCpus.h"

using namespace quellora;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
  double seconds = 60.0;
  int rounds = 9;
};

const char* const Usage =
    "Usage: bench_speed_level [--seconds S] [--rounds N]\n"
    "Times a plain 16-bit render of eight moving filters against the same render\n"
    "with --normalize peak:-1 and lufs:-23, in process and as quellora-cli\n"
    "processes, and the time-frequency map of 16 filters at 1600 x 300, on the\n"
    "CPUs the process may use; prints medians.\n"
    "  --seconds S  the render's length (60)\n"
    "  --rounds N   renders and maps measured, each (9)\n";

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << Usage;
      std::exit(0);
    }
    if (i + 1 >= argc)
      return false;
    const char* value = argv[++i];
    if (arg == "--seconds")
      o.seconds = std::atof(value);
    else if (arg == "--rounds")
      o.rounds = std::atoi(value);
    else
      return false;
  }
  return o.seconds > 0.0 && o.rounds > 0;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

template <class Work> double millisecondsOf(Work work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A RAM disk when there is one, so that the disk's flush stays out of the
// timing.
fs::path outputFolder() {
  return fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
}

const char* const Levels[] = {nullptr, "peak:-1", "lufs:-23"};

void printLevels(const char* name, const std::vector<double> (&times)[3], const Options& o) {
  const double plain = median(times[0]);
  const double peak = median(times[1]);
  const double loudness = median(times[2]);
  std::printf("%s: plain %.1f ms, peak:-1 %.1f ms (%.2f x plain), lufs:-23 %.1f ms (%.2f x "
              "plain); %g s, %d CPUs, %d rounds\n",
              name, plain, peak, peak / plain, loudness, loudness / plain, o.seconds,
              usableCpuCount(), o.rounds);
}

void measureLevels(const Options& o) {
  Document doc;
  bench::fillEightSweeps(doc, o.seconds);
  const std::string path =
      (outputFolder() / ("quellora-level-" + std::to_string(getpid()) + ".wav")).string();
  std::vector<double> times[3];
  for (int round = 0; round < o.rounds; ++round)
    for (int k = 0; k < 3; ++k) {
      RenderSettings settings;
      settings.duration = o.seconds;
      if (Levels[k])
        settings.level = parseLevelTarget(Levels[k]);
      times[k].push_back(millisecondsOf([&] {
        if (!renderAudioFile(doc, path, settings))
          std::abort();
      }));
    }
  fs::remove(path);
  printLevels("level", times, o);
}

void measureCliLevels(const Options& o) {
  const std::string cli = std::string(QUELLORA_BIN_DIR) + "/quellora-cli";
  if (access(cli.c_str(), X_OK) != 0) {
    std::printf("cli: build quellora-cli first\n");
    return;
  }
  const std::string stem =
      (outputFolder() / ("quellora-level-" + std::to_string(getpid()))).string();
  Document doc;
  bench::fillEightSweeps(doc, o.seconds);
  doc.save(stem + ".crv");
  std::vector<double> times[3];
  for (int round = 0; round < o.rounds; ++round)
    for (int k = 0; k < 3; ++k) {
      const std::string command = cli + " render " + stem + ".crv -o " + stem +
                                  ".wav -q --duration " + std::to_string(o.seconds) +
                                  (Levels[k] ? std::string(" --normalize ") + Levels[k] : "");
      times[k].push_back(millisecondsOf([&] {
        if (std::system(command.c_str()) != 0)
          std::abort();
      }));
    }
  fs::remove(stem + ".crv");
  fs::remove(stem + ".wav");
  printLevels("cli", times, o);
}

void measureMap(const Options& o) {
  constexpr int Width = 1600, Height = 300, Filters = 16;
  constexpr double Seconds = 60.0;
  Document doc;
  for (int i = 0; i < Filters; ++i) {
    const int j = doc.addFilter();
    doc.setFilterType(j, bench::MixedTypes[i % 8]);
    Filter& f = doc.filter(j);
    const double length = 20.0 + 3.7 * (i % 5);
    bench::fillMovingCurve(f.curve(0), 200.0 + 10.0 * i, 6000.0 + 50.0 * i, 30, length);
    bench::fillMovingCurve(f.curve(1), 20.0, 70.0, 12, length * 1.3);
    bench::fillMovingCurve(f.curve(2), -9.0, 9.0, 20, length * 0.7);
  }
  bench::fillMovingCurve(doc.ampCurve(), -12.0, 0.0, 40, Seconds);
  MapRequest request;
  request.rows = Height;
  for (int c = 0; c < Width; ++c)
    request.times.push_back(Seconds * c / Width);
  // Beside it, one thread per CPU of the machine, whatever the process may
  // use.
  MapRequest machineWide = request;
  machineWide.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<double> times, machineTimes;
  for (int round = 0; round < o.rounds; ++round)
    for (MapRequest* r : {&request, &machineWide}) {
      const double ms = millisecondsOf([&] {
        if (!computeFrequencyMap(doc, *r))
          std::abort();
      });
      (r == &request ? times : machineTimes).push_back(ms);
    }
  std::printf("map: %d filters, %d x %d: %.1f ms on %d threads (%.1f ms on %d, one per CPU of the "
              "machine), %d CPUs, %d rounds\n",
              Filters, Width, Height, median(times), frequencyMapThreads(request, doc),
              median(machineTimes), machineWide.threads, usableCpuCount(), o.rounds);
}

} // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::cerr << Usage;
    return 2;
  }
  measureLevels(o);
  measureCliLevels(o);
  measureMap(o);
  return 0;
}
