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
void SpliceAtTheReader(PlayEngine& Engine) {
  std::lock_guard Guard(Engine.renderLock());
  Engine.state().spliceLeadFrames = 0;
}

// One step of a drag of the first filter's frequency, made as the plot makes
// it: under the render lock.
void DragStep(PlayEngine& Engine, TDocFilters& Doc, int Step) {
  std::lock_guard Guard(Engine.renderLock());
  SetPoints(Doc.Filters[0]->curve(0), {{0.0, 300.0 + (Step % 50) * 40.0}, {2.0, 900.0}});
}

// Step(0) to Step(Count - 1) at a steady PerSecond a second; a step that
// took too long is not made up with a burst.
template <class FStep> void RunAtPace(int count, int PerSecond, FStep Step) {
  auto Due = Clock::now();
  for (int I = 0; I < count; ++I) {
    Step(I);
    Due = std::max(Due + std::chrono::milliseconds(1000 / PerSecond), Clock::now());
    std::this_thread::sleep_until(Due);
  }
}

} // namespace

TEST(PlaybackSoak, LiveEditsAndRestartsKeepTheSoundFlowing) {
  TDocFilters Doc;
  auto Out = std::make_unique<TestWaveOut>();
  TestWaveOut& Device = *Out;
  PlayEngine Engine(std::move(Out));
  Device.startClock();

  int Splices = 0;
  bool Close = false;
  RunAtPace(Edits, EditsPerSecond, [&](int Edit) {
    const int Cycle = Edit / EditsPerCycle;
    if (Edit % EditsPerCycle == 0) {
      Engine.start(0.05 * Cycle, Doc.Filters, Doc.Amp); // stops first
      Close = false;
    }
    DragStep(Engine, Doc, Edit);
    if (Engine.ready()) {
      ++Splices;
      if (Cycle % 2 == 1 && !Close) {
        SpliceAtTheReader(Engine);
        Close = true;
      }
    }
    Engine.curveChanged();
    if (Edit % EditsPerCursorMove == 0)
      Engine.timeChanged(0.5 + (Edit % 7) * 0.1);
    if (Edit % EditsPerTimerTick == 0)
      Engine.playingTime();
  });
  Engine.stop();
  Device.stopClock();

  const TestWaveOut::Stats S = Device.stats();
  RecordProperty("Splices", Splices);
  RecordProperty("StarvedFrames", std::to_string(S.starvedFrames));
  RecordProperty("PlayedFrames", std::to_string(Device.playedFrames()));
  EXPECT_EQ(Engine.state().spliceOverruns.load(), 0)
      << "a live update rewrote frames the device was fetching";
  EXPECT_GT(Splices, Edits / 2) << "most edits reach a running playback";
  EXPECT_EQ(S.starvedFrames, 0u) << "the device ran dry";
  EXPECT_EQ(S.opens, StartStopCycles);
  EXPECT_EQ(S.closes, StartStopCycles);
  EXPECT_EQ(S.returned, S.writes) << "every buffer written came back";
  // Real time passed while playing, less the moments between a stop and the
  // next start.
  EXPECT_GT(Device.playedFrames(), static_cast<std::size_t>(Seconds * Rate * 0.8));
}

// Filters added, retyped and deleted while playing at real-time pace, 50
// times a second, with curve drags in between; a deleted filter is
// destroyed as soon as its copies are swapped out. The ThreadSanitizer and
// address sanitizer builds see any read of a destroyed filter's curves or a
// race on the chains.
TEST(PlaybackSoak, FilterListChangesKeepTheSoundFlowing) {
  constexpr int ChangesPerSecond = 50;
  constexpr int Changes = std::max(1, Seconds / 3) * ChangesPerSecond;
  TDocFilters Doc(3);
  auto Out = std::make_unique<TestWaveOut>();
  TestWaveOut& Device = *Out;
  PlayEngine Engine(std::move(Out));
  Device.startClock();
  Engine.start(0.0, Doc.Filters, Doc.Amp);

  int Swaps = 0;
  RunAtPace(Changes, ChangesPerSecond, [&](int Change) {
    std::unique_ptr<Filter> Removed;
    switch (Change % 3) {
    case 0: {
      auto Added = std::make_unique<Filter>();
      Added->setFilterType(FilterType::Peak);
      SetPoints(Added->curve(0), {{0.0, 700.0 + Change}, {2.0, 1500.0}});
      SetPoints(Added->curve(1), {{0.0, 10.0}});
      SetPoints(Added->curve(2), {{0.0, 1.0}});
      Doc.Filters.push_back(std::move(Added));
      break;
    }
    case 1:
      Doc.Filters[0]->setFilterType(Change % 2 == 0 ? FilterType::HighPass : FilterType::LowPass);
      break;
    default:
      Removed = std::move(Doc.Filters.back());
      Doc.Filters.pop_back();
      break;
    }
    // A playback not yet under way starts over with the new list, as the
    // window's does; only then may a removed filter go.
    if (Engine.filtersChanged(Doc.Filters))
      ++Swaps;
    else
      Engine.start(0.0, Doc.Filters, Doc.Amp);
    Removed.reset();
    DragStep(Engine, Doc, Change);
    Engine.curveChanged();
    Engine.playingTime();
  });
  Engine.stop();
  Device.stopClock();

  const TestWaveOut::Stats S = Device.stats();
  RecordProperty("Swaps", Swaps);
  EXPECT_GT(Swaps, Changes / 2) << "most changes reach a running playback";
  EXPECT_EQ(Engine.state().spliceOverruns.load(), 0);
  EXPECT_EQ(S.starvedFrames, 0u) << "the device ran dry";
}

// A short loop set, moved and cleared while playing at real-time pace, with
// curve drags and cursor moves in between: the jumps and the live updates
// share the chains, and the sound never runs dry.
TEST(PlaybackSoak, LoopChangesWhileLoopingKeepTheSoundFlowing) {
  constexpr int ChangesPerSecond = 100;
  constexpr int Changes = std::max(1, Seconds / 3) * ChangesPerSecond;
  TDocFilters Doc;
  auto Out = std::make_unique<TestWaveOut>();
  TestWaveOut& Device = *Out;
  PlayEngine Engine(std::move(Out));
  Device.startClock();
  Engine.setLoop(0.1, 0.3);
  Engine.start(0.0, Doc.Filters, Doc.Amp);

  RunAtPace(Changes, ChangesPerSecond, [&](int Change) {
    DragStep(Engine, Doc, Change);
    Engine.curveChanged();
    if (Change % 7 == 0)
      Engine.setLoop(0.1 + (Change % 5) * 0.02, 0.25 + (Change % 3) * 0.05);
    if (Change % 23 == 0)
      Engine.clearLoop();
    if (Change % 31 == 0)
      Engine.timeChanged(0.05 * (Change % 9));
    Engine.playingTime();
  });
  Engine.stop();
  Device.stopClock();

  const TestWaveOut::Stats S = Device.stats();
  EXPECT_EQ(Engine.state().spliceOverruns.load(), 0);
  EXPECT_EQ(S.starvedFrames, 0u) << "the device ran dry";
  EXPECT_EQ(S.returned, S.writes) << "every buffer written came back";
}

} // namespace quellora
