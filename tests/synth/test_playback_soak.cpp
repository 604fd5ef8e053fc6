// A soak of live editing: playback on the test wave output at real-time pace
// while a curve is dragged 100 times a second, the time cursor moves now and
// then, the position is followed as the window's timer does, and playback is
// stopped and started again 20 times. The ThreadSanitizer build runs it for
// 30 s: the live splice and the device's reader hand the buffers over without
// a race. Every other playback splices as close to the reader as the engine
// ever does (at the fetched count plus the margin, the lead after the play
// point taken away), where nothing but the published hand-over orders the
// new frames before the device reads them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "test_playback_support.h"

namespace quellora {

using namespace playtest;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Seconds = QUELLORA_SOAK_SECONDS;
constexpr int EditsPerSecond = 100;
constexpr int StartStopCycles = 20;
constexpr int Edits = Seconds * EditsPerSecond;
constexpr int EditsPerCycle = Edits / StartStopCycles;
// The window's timer follows the position every 30 ms.
constexpr int EditsPerTimerTick = 3;
// A cursor move splices the sound from another time.
constexpr int EditsPerCursorMove = 37;

// Once the playback is ready: lets the fetched count alone decide where a
// splice starts.
void spliceAtTheReader(PlayEngine& engine) {
  std::lock_guard guard(engine.renderLock());
  engine.state().spliceLeadFrames = 0;
}

// One step of a drag of the first filter's frequency, made as the plot makes
// it: under the render lock.
void dragStep(PlayEngine& engine, DocFilters& doc, int step) {
  std::lock_guard guard(engine.renderLock());
  setPoints(doc.filters[0]->curve(0), {{0.0, 300.0 + (step % 50) * 40.0}, {2.0, 900.0}});
}

// Step(0) to Step(Count - 1) at a steady perSecond a second; a step that
// took too long is not made up with a burst.
template <class FStep> void runAtPace(int count, int perSecond, FStep step) {
  auto due = Clock::now();
  for (int i = 0; i < count; ++i) {
    step(i);
    due = std::max(due + std::chrono::milliseconds(1000 / perSecond), Clock::now());
    std::this_thread::sleep_until(due);
  }
}

} // namespace

TEST(PlaybackSoak, LiveEditsAndRestartsKeepTheSoundFlowing) {
  DocFilters doc;
  auto out = std::make_unique<TestWaveOut>();
  TestWaveOut& device = *out;
  PlayEngine engine(std::move(out));
  device.startClock();

  int splices = 0;
  bool close = false;
  runAtPace(Edits, EditsPerSecond, [&](int edit) {
    const int cycle = edit / EditsPerCycle;
    if (edit % EditsPerCycle == 0) {
      engine.start(0.05 * cycle, doc.filters, doc.amp); // stops first
      close = false;
    }
    dragStep(engine, doc, edit);
    if (engine.ready()) {
      ++splices;
      if (cycle % 2 == 1 && !close) {
        spliceAtTheReader(engine);
        close = true;
      }
    }
    engine.curveChanged();
    if (edit % EditsPerCursorMove == 0)
      engine.timeChanged(0.5 + (edit % 7) * 0.1);
    if (edit % EditsPerTimerTick == 0)
      engine.playingTime();
  });
  engine.stop();
  device.stopClock();

  const TestWaveOut::Stats s = device.stats();
  RecordProperty("Splices", splices);
  RecordProperty("StarvedFrames", std::to_string(s.starvedFrames));
  RecordProperty("PlayedFrames", std::to_string(device.playedFrames()));
  EXPECT_EQ(engine.state().spliceOverruns.load(), 0)
      << "a live update rewrote frames the device was fetching";
  EXPECT_GT(splices, Edits / 2) << "most edits reach a running playback";
  EXPECT_EQ(s.starvedFrames, 0u) << "the device ran dry";
  EXPECT_EQ(s.opens, StartStopCycles);
  EXPECT_EQ(s.closes, StartStopCycles);
  EXPECT_EQ(s.returned, s.writes) << "every buffer written came back";
  // Real time passed while playing, less the moments between a stop and the
  // next start.
  EXPECT_GT(device.playedFrames(), static_cast<std::size_t>(Seconds * Rate * 0.8));
}

// Filters added, retyped and deleted while playing at real-time pace, 50
// times a second, with curve drags in between; a deleted filter is
// destroyed as soon as its copies are swapped out. The ThreadSanitizer and
// address sanitizer builds see any read of a destroyed filter's curves or a
// race on the chains.
TEST(PlaybackSoak, FilterListChangesKeepTheSoundFlowing) {
  constexpr int changesPerSecond = 50;
  constexpr int changes = std::max(1, Seconds / 3) * changesPerSecond;
  DocFilters doc(3);
  auto out = std::make_unique<TestWaveOut>();
  TestWaveOut& device = *out;
  PlayEngine engine(std::move(out));
  device.startClock();
  engine.start(0.0, doc.filters, doc.amp);

  int swaps = 0;
  runAtPace(changes, changesPerSecond, [&](int change) {
    std::unique_ptr<Filter> removed;
    switch (change % 3) {
    case 0: {
      auto added = std::make_unique<Filter>();
      added->setFilterType(FilterType::Peak);
      setPoints(added->curve(0), {{0.0, 700.0 + change}, {2.0, 1500.0}});
      setPoints(added->curve(1), {{0.0, 10.0}});
      setPoints(added->curve(2), {{0.0, 1.0}});
      doc.filters.push_back(std::move(added));
      break;
    }
    case 1:
      doc.filters[0]->setFilterType(change % 2 == 0 ? FilterType::HighPass : FilterType::LowPass);
      break;
    default:
      removed = std::move(doc.filters.back());
      doc.filters.pop_back();
      break;
    }
    // A playback not yet under way starts over with the new list, as the
    // window's does; only then may a removed filter go.
    if (engine.filtersChanged(doc.filters))
      ++swaps;
    else
      engine.start(0.0, doc.filters, doc.amp);
    removed.reset();
    dragStep(engine, doc, change);
    engine.curveChanged();
    engine.playingTime();
  });
  engine.stop();
  device.stopClock();

  const TestWaveOut::Stats s = device.stats();
  RecordProperty("Swaps", swaps);
  EXPECT_GT(swaps, changes / 2) << "most changes reach a running playback";
  EXPECT_EQ(engine.state().spliceOverruns.load(), 0);
  EXPECT_EQ(s.starvedFrames, 0u) << "the device ran dry";
}

// A short loop set, moved and cleared while playing at real-time pace, with
// curve drags and cursor moves in between: the jumps and the live updates
// share the chains, and the sound never runs dry.
TEST(PlaybackSoak, LoopChangesWhileLoopingKeepTheSoundFlowing) {
  constexpr int changesPerSecond = 100;
  constexpr int changes = std::max(1, Seconds / 3) * changesPerSecond;
  DocFilters doc;
  auto out = std::make_unique<TestWaveOut>();
  TestWaveOut& device = *out;
  PlayEngine engine(std::move(out));
  device.startClock();
  engine.setLoop(0.1, 0.3);
  engine.start(0.0, doc.filters, doc.amp);

  runAtPace(changes, changesPerSecond, [&](int change) {
    dragStep(engine, doc, change);
    engine.curveChanged();
    if (change % 7 == 0)
      engine.setLoop(0.1 + (change % 5) * 0.02, 0.25 + (change % 3) * 0.05);
    if (change % 23 == 0)
      engine.clearLoop();
    if (change % 31 == 0)
      engine.timeChanged(0.05 * (change % 9));
    engine.playingTime();
  });
  engine.stop();
  device.stopClock();

  const TestWaveOut::Stats s = device.stats();
  EXPECT_EQ(engine.state().spliceOverruns.load(), 0);
  EXPECT_EQ(s.starvedFrames, 0u) << "the device ran dry";
  EXPECT_EQ(s.returned, s.writes) << "every buffer written came back";
}

} // namespace quellora
