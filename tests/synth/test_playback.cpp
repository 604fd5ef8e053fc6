// The playback engine on the test wave output: its life from start to stop,
// what it queues and plays, and the device position.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

#include "test_playback_support.h"

namespace quellora {

using namespace playtest;
using Fault = TestWaveOut::Fault;
using Stats = TestWaveOut::Stats;

namespace {

// Runs Stop on another thread so that a hang fails the test instead of
// blocking it.
bool stopsWithin(PlayEngine& engine, std::chrono::seconds limit = std::chrono::seconds(10)) {
  auto done = std::async(std::launch::async, [&engine] { engine.stop(); });
  return done.wait_for(limit) == std::future_status::ready;
}

// The thread of an empty or failed playback ends on its own.
bool endsEarly(const PlayEngine& engine) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!engine.endedEarly()) {
    if (std::chrono::steady_clock::now() > limit)
      return false;
    std::this_thread::yield();
  }
  return true;
}

} // namespace

TEST(Playback, QueuesTheFirstBufferAloneThenKeepsTwoQueued) {
  Rig r;
  r.start();
  r.waitForWrites(2);
  for (int pass = 0; pass < 4; ++pass)
    r.playBuffer();
  ASSERT_TRUE(r.engine->ready());
  const Stats s = r.device->stats();
  ASSERT_EQ(s.queuedAfterWrite.size(), 6u);
  EXPECT_EQ(s.queuedAfterWrite[0], 1u);
  for (std::size_t i = 1; i < s.queuedAfterWrite.size(); ++i)
    EXPECT_EQ(s.queuedAfterWrite[i], 2u) << "write " << i;
  EXPECT_EQ(s.maxQueued, 2u);
  EXPECT_EQ(s.opens, 1);
  EXPECT_EQ(s.prepares, 2);
  {
    // Waiting for buffer 5 to come back: buffer 4 plays, 5 is queued behind.
    std::lock_guard guard(r.engine->renderLock());
    EXPECT_EQ(r.engine->state().curBuffer, 1);
  }
  r.engine->stop();
  EXPECT_FALSE(r.engine->playing());
  const Stats end = r.device->stats();
  EXPECT_EQ(end.unprepares, 2);
  EXPECT_EQ(end.closes, 1);
  EXPECT_FALSE(end.isOpen);
  EXPECT_EQ(end.queued, 0u);
  EXPECT_EQ(end.returned, end.writes) << "every buffer written comes back";
}

// The device plays in pieces that do not line up with the buffers; what it
// plays must still be the consecutive fresh buffers of an independent render.
TEST(Playback, PlaysConsecutiveFreshBuffersFromTheStartTime) {
  struct Case {
    double baseTime;
    std::size_t piece;
  };
  for (const Case c : {Case{0.0, 8192}, Case{0.55, 1000}, Case{1.25, 3001}}) {
    SCOPED_TRACE(c.baseTime);
    constexpr int buffers = 6;
    DocFilters refDoc;
    const std::vector<std::int16_t> expected = referenceFrames(refDoc, c.baseTime, buffers);

    Rig r;
    r.start(c.baseTime);
    r.waitForWrites(2);
    std::size_t played = 0;
    while (played < static_cast<std::size_t>(buffers) * Frames) {
      const int writes = r.device->stats().writes;
      const std::size_t before = played;
      played +=
          r.device->advance(std::min(c.piece, static_cast<std::size_t>(buffers) * Frames - played));
      // Whenever a buffer was used up, let the engine queue the next one.
      if (played / Frames != before / Frames)
        r.waitForWrites(writes + static_cast<int>(played / Frames - before / Frames));
    }
    r.engine->stop();
    EXPECT_EQ(r.device->played(), expected);
  }
}

// Shorter buffers (less latency) play the same sound, in more pieces; a
// request beyond the limits is kept within them.
TEST(Playback, ShorterBuffersPlayTheSameFrames) {
  constexpr int small = 2048;
  constexpr int pieces = 8;
  constexpr double baseTime = 0.3;
  DocFilters refDoc;
  RenderChains chains = RenderChains::make(refDoc.filters, refDoc.amp);
  seekChains(chains, baseTime);
  std::vector<std::int16_t> expected(2 * small * pieces);
  for (int p = 0; p < pieces; ++p)
    renderNoise(chains, expected.data() + 2 * small * p, RenderRequest::fresh(), 2 * small);

  Rig r;
  r.engine->setBufferFrames(small);
  r.start(baseTime);
  r.waitForWrites(2);
  EXPECT_EQ(r.device->stats().queuedAfterWrite.back(), 2u);
  for (int p = 2; p < pieces; ++p) {
    ASSERT_EQ(r.device->advance(small), static_cast<std::size_t>(small));
    r.waitForWrites(p + 1);
  }
  r.device->advance(2 * small);
  r.engine->stop();
  EXPECT_EQ(r.device->played(), expected);

  r.engine->setBufferFrames(1);
  EXPECT_EQ(r.engine->bufferFrames(), PlayState::MinBufferFrames);
  r.engine->setBufferFrames(1 << 20);
  EXPECT_EQ(r.engine->bufferFrames(), PlayState::BufferFrames);
}

TEST(Playback, EmptyFilterListPlaysNothingAndTheNextPlayReturnsToIdle) {
  Rig r(Fault::None, 0, 0);
  r.start();
  EXPECT_TRUE(r.engine->playing());
  // playThread stays set until the next Play.
  ASSERT_TRUE(endsEarly(*r.engine));
  EXPECT_TRUE(r.engine->playing());
  EXPECT_FALSE(r.engine->ready());
  EXPECT_FALSE(r.engine->playingTime());
  r.engine->curveChanged();
  r.engine->timeChanged(1.0);
  EXPECT_EQ(r.device->stats().opens, 0) << "no device is opened";
  EXPECT_FALSE(r.engine->openFailed()) << "nothing was to be played";
  EXPECT_TRUE(stopsWithin(*r.engine));
  EXPECT_FALSE(r.engine->playing());
  EXPECT_EQ(r.device->stats().writes, 0);
}

TEST(Playback, DeviceThatWillNotOpenEndsTheThreadAndTheNextPlayRunsTheStopSequence) {
  Rig r(Fault::OpenFails);
  EXPECT_TRUE(r.engine->deviceExists());
  r.start();
  ASSERT_TRUE(endsEarly(*r.engine));
  EXPECT_TRUE(r.engine->playing());
  EXPECT_FALSE(r.engine->ready());
  EXPECT_TRUE(r.engine->openFailed());
  const Stats s = r.device->stats();
  EXPECT_EQ(s.opens, 0);
  EXPECT_EQ(s.prepares, 0);
  EXPECT_EQ(s.writes, 0);
  // Starting again stops the ended thread first, then runs a new one.
  r.start();
  ASSERT_TRUE(endsEarly(*r.engine));
  EXPECT_TRUE(stopsWithin(*r.engine));
  EXPECT_FALSE(r.engine->playing());
}

// Why a playback made no sound can be told: a device that would not open,
// one that refuses the rate, a stream that ended while playing.
TEST(Playback, TellsWhyTheDeviceFailed) {
  for (const Fault fault : {Fault::OpenFails, Fault::RefusesRate}) {
    Rig r(fault);
    r.start();
    ASSERT_TRUE(endsEarly(*r.engine));
    EXPECT_EQ(r.engine->failureText(),
              fault == Fault::OpenFails ? "Device unavailable" : "Invalid sample rate");
    EXPECT_EQ(r.engine->deviceRate(), 0.0);
  }
  Rig r;
  r.start();
  r.waitForWrites(2);
  EXPECT_EQ(r.engine->failureText(), "");
  EXPECT_EQ(r.engine->deviceRate(), 44100.0);
  r.device->endStream("Device disconnected");
  EXPECT_EQ(r.engine->failureText(), "Device disconnected");
  EXPECT_TRUE(stopsWithin(*r.engine));
}

TEST(Playback, NoDeviceIsReportedBeforeStart) {
  Rig r(Fault::NoDevice);
  EXPECT_FALSE(r.engine->deviceExists());
  Rig present;
  EXPECT_TRUE(present.engine->deviceExists());
}

TEST(Playback, StopReturnsWhenTheDeviceNeverReturnsABuffer) {
  Rig r(Fault::NeverReturns);
  r.start();
  r.waitForWrites(2);
  EXPECT_EQ(r.device->advance(Frames), 0u);
  ASSERT_TRUE(stopsWithin(*r.engine));
  const Stats s = r.device->stats();
  EXPECT_EQ(s.writes, 2);
  EXPECT_EQ(s.returned, 2) << "the reset returned both buffers";
  EXPECT_EQ(s.closes, 1);
  EXPECT_EQ(r.device->playedFrames(), 0u);
}

TEST(Playback, StopDuringTheWaitEndsWithoutAnotherBuffer) {
  Rig r;
  r.start();
  r.waitForWrites(2);
  r.playBuffer();
  ASSERT_TRUE(stopsWithin(*r.engine));
  const Stats s = r.device->stats();
  EXPECT_EQ(s.writes, 3) << "nothing is rendered or queued after the stop";
  EXPECT_GE(s.resets, 1);
  EXPECT_EQ(s.returned, 3);
  EXPECT_EQ(r.device->playedFrames(), static_cast<std::size_t>(Frames));
}

TEST(Playback, PositionWrapAt27BitsMovesBaseTimeOnAndTimeKeepsIncreasing) {
  constexpr std::uint32_t wrap = 1u << 27;
  Rig r(Fault::None, wrap - 3000);
  r.start(0.5);
  r.waitForWrites(2);
  const auto t0 = r.engine->playingTime();
  ASSERT_TRUE(t0);
  EXPECT_DOUBLE_EQ(*t0, 0.5 + (wrap - 3000) / Rate);

  r.device->advance(2000);
  const auto t1 = r.engine->playingTime();
  ASSERT_TRUE(t1);
  EXPECT_GT(*t1, *t0);
  {
    std::lock_guard guard(r.engine->state().positionLock);
    EXPECT_EQ(r.engine->state().baseTime, 0.5);
  }

  r.device->advance(2000); // 1000 frames past the wrap
  const auto t2 = r.engine->playingTime();
  ASSERT_TRUE(t2);
  EXPECT_GT(*t2, *t1);
  {
    std::lock_guard guard(r.engine->state().positionLock);
    EXPECT_EQ(r.engine->state().lastPos, 1000u);
    EXPECT_DOUBLE_EQ(r.engine->state().baseTime, 0.5 + 134217728.0 / 44100.0);
  }
  EXPECT_NEAR(*t2, 0.5 + (wrap + 1000) / Rate, 1e-9);
}

TEST(Playback, ChainsKeepTheLengthTheFilterListHadAtStart) {
  Rig r(Fault::None, 0, 3);
  r.start();
  r.waitForWrites(2);
  r.doc.filters.push_back(std::make_unique<Filter>());
  r.playBuffer();
  {
    std::lock_guard guard(r.engine->renderLock());
    EXPECT_EQ(r.engine->state().plans.size(), 3u);
    EXPECT_EQ(r.engine->state().sections.size(), 3u);
    ASSERT_TRUE(r.engine->state().gainPlan);
  }
  r.engine->stop();
  std::lock_guard guard(r.engine->renderLock());
  EXPECT_TRUE(r.engine->state().plans.empty());
  EXPECT_TRUE(r.engine->state().sections.empty());
  EXPECT_FALSE(r.engine->state().gainPlan);
}

TEST(Playback, EndsTheSoundAfterTheGivenFrames) {
  constexpr int sound = 10000;
  DocFilters refDoc;
  std::vector<std::int16_t> expected = referenceFrames(refDoc, 0.0, 3);
  std::fill(expected.begin() + sound * 2, expected.end(), std::int16_t{0});

  Rig r;
  r.engine->start(0.0, r.doc.filters, r.doc.amp, sound);
  r.waitForWrites(2);
  r.playBuffer();
  r.playBuffer();
  r.device->advance(Frames);
  r.engine->stop();
  EXPECT_EQ(r.device->played(), expected);
}

TEST(Playback, DiagnosticTextFollowsTheFirstPass) {
  Rig r;
  EXPECT_EQ(r.engine->diagnosticText(), "");
  r.start();
  r.waitForWrites(2);
  r.playBuffer();
  // The thread sets the text right after its wait, before the next render.
  r.playBuffer();
  const std::string text = r.engine->diagnosticText();
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text.substr(text.size() - 2), " 0");
  EXPECT_NE(text.find_first_of("0123456789"), std::string::npos);
  r.engine->stop();
}

// Start and stop at every stage of the thread's life, on a device that plays
// in real time: no hang, no leak (the sanitizer build checks), every device
// opened is closed with its buffers returned.
TEST(Playback, StartsAndStopsAHundredTimes) {
  Rig r;
  r.device->startClock(4.0);
  for (int i = 0; i < 100; ++i) {
    const Stats before = r.device->stats();
    r.start(0.05 * i);
    if (i % 3 == 1) { // stopped while the thread sets up or renders its first buffer
      ASSERT_TRUE(r.device->waitFor([&](const Stats& s) { return s.opens > before.opens; }));
    } else if (i % 3 == 2) { // stopped in its loop
      r.waitForWrites(before.writes + 3);
    }
    ASSERT_TRUE(stopsWithin(*r.engine)) << "round " << i;
  }
  r.device->stopClock();
  const Stats s = r.device->stats();
  EXPECT_EQ(s.opens, 100);
  EXPECT_EQ(s.closes, 100);
  EXPECT_EQ(s.prepares, 200);
  EXPECT_EQ(s.unprepares, 200);
  EXPECT_EQ(s.returned, s.writes);
  EXPECT_FALSE(s.isOpen);
}

TEST(AutoResetEvent, ASetBeforeTheWaitIsKeptOnceAndASetFromAnotherThreadWakesTheWaiter) {
  AutoResetEvent event;
  event.set();
  event.set();
  event.wait(); // returns: the event was set (once)
  std::atomic<bool> woken{false};
  std::thread waiter([&] {
    event.wait();
    woken = true;
  });
  event.set();
  waiter.join();
  EXPECT_TRUE(woken);
}

} // namespace quellora
