// A soak of live editing: 64 filters played on the test device at real-time
// pace (256-frame buffers at 48 kHz) while the design changes 100 times a
// second (drags on a curve, filters added, deleted and retyped, the source,
// the loop region, holds and seeks), the position followed as the window's
// timer does. No buffer may come late and no callback overrun its buffer's
// time, and the memory stays flat. QUELLORA_SOAK_SECONDS in the environment
// sets the duration (the build's default otherwise); the ThreadSanitizer
// build runs it longer, for the hand-overs between the threads, and the
// sanitizers' builds count late buffers without failing on them.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

#include "test_playback_support.h"

namespace quellora {

using namespace playtest;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int EditsPerSecond = 100;
constexpr int Filters = 64;
constexpr double SoakRate = 48000.0;

int soakSeconds() {
  if (const char* text = std::getenv("QUELLORA_SOAK_SECONDS");
      text != nullptr && std::atoi(text) > 0)
    return std::atoi(text);
  return QUELLORA_SOAK_SECONDS;
}

// Resident memory in KiB.
long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The change of edit Index of the design (filters and source) or of the
// transport.
void change(Rig& r, int index) {
  DocFilters& doc = r.doc;
  const double t = 0.001 * (index % 1000);
  switch (index % 10) {
  case 0:
  case 1:
  case 2:
  case 3: {
    // A drag: one node of a curve moves.
    Filter& f = *doc.filters[static_cast<std::size_t>(index / 10 % doc.filters.size())];
    setPoints(f.curve(0), {{0.0, 300.0 + (index % 500)}, {1.0, 5000.0 - (index % 700)}});
    break;
  }
  case 4: {
    auto f = std::make_unique<Filter>();
    f->setFilterType(FilterType::Peak);
    setPoints(f->curve(0), {{0.0, 1000.0 + index % 3000}});
    setPoints(f->curve(1), {{0.0, 30.0}});
    setPoints(f->curve(2), {{0.0, 2.0}});
    doc.filters.insert(doc.filters.begin() + index % static_cast<int>(doc.filters.size()),
                       std::move(f));
    break;
  }
  case 5:
    if (doc.filters.size() > 2)
      doc.filters.erase(doc.filters.begin() + index % static_cast<int>(doc.filters.size()));
    break;
  case 6:
    doc.filters[static_cast<std::size_t>(index % doc.filters.size())]->setFilterType(
        index % 20 == 6 ? FilterType::LowPass : FilterType::BandPass);
    break;
  case 7:
    doc.source = {index % 30 == 7 ? SourceColor::Brown : SourceColor::White, 0.1 * (index % 5)};
    break;
  case 8:
    if (index % 20 == 8)
      r.engine->setLoop(t, t + 0.5);
    else
      r.engine->clearLoop();
    break;
  default:
    if (index % 40 == 9)
      r.engine->timeChanged(t);
    else
      r.engine->setHold(index % 20 == 19);
  }
  r.engine->update(doc.filters, doc.amp, doc.source);
}

} // namespace

TEST(PlaybackSoak, LiveEditsAtRealTimePaceNeverStarveTheDevice) {
  const int seconds = soakSeconds();
  Rig r(TestWaveOut::Fault::None, Filters, SoakRate);
  r.engine->setBufferFrames(256);
  r.device->setRecording(false);
  r.device->startClock(1.0);
  r.start(0.0);
  ASSERT_TRUE(r.engine->ready());
  ASSERT_EQ(r.engine->playbackRate(), SoakRate);

  const int edits = seconds * EditsPerSecond;
  long memoryAtTenth = 0;
  const Clock::time_point begun = Clock::now();
  for (int i = 0; i < edits; ++i) {
    change(r, i);
    if (i % 3 == 0) {
      ASSERT_TRUE(r.engine->playingTime().has_value());
    }
    if (i == edits / 10)
      memoryAtTenth = residentKiB();
    std::this_thread::sleep_until(begun + std::chrono::milliseconds(10 * (i + 1)));
  }
  const long memoryAtEnd = residentKiB();
  const TestWaveOut::Stats s = r.device->stats();
  r.engine->stop();

  const double played = static_cast<double>(s.pulledFrames) / SoakRate;
  std::cout << "soak: " << seconds << " s, " << edits << " edits, " << s.callbacks << " buffers, "
            << s.late << " late, " << s.overruns << " overruns, memory " << memoryAtTenth
            << " KiB -> " << memoryAtEnd << " KiB\n";
  RecordProperty("LateBuffers", std::to_string(s.late));
  RecordProperty("Overruns", std::to_string(s.overruns));
  EXPECT_NEAR(played, seconds, 0.5);
#if QUELLORA_SOAK_STRICT
  EXPECT_EQ(s.late, 0u);
  EXPECT_EQ(s.overruns, 0u);
#endif
#if !defined(__SANITIZE_ADDRESS__)
  // (The address sanitizer keeps freed memory in quarantine for a while.)
  EXPECT_LT(memoryAtEnd - memoryAtTenth, 4096) << "memory grows";
#endif
}

} // namespace quellora
