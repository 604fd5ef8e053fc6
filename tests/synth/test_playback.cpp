// The playback engine on the test wave output: its life from start to stop,
// what it queues and plays, and the device position.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

#include "test_playback_support.h"

namespace quellora {

using namespace playtest;
using TFault = TestWaveOut::Fault;
using TStats = TestWaveOut::Stats;

namespace {

// Runs Stop on another thread so that a hang fails the test instead of
// blocking it.
bool StopsWithin(PlayEngine& Engine, std::chrono::seconds Limit = std::chrono::seconds(10)) {
  auto Done = std::async(std::launch::async, [&Engine] { Engine.stop(); });
  return Done.wait_for(Limit) == std::future_status::ready;
}

// The thread of an empty or failed playback ends on its own.
bool EndsEarly(const PlayEngine& Engine) {
  const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Engine.endedEarly()) {
    if (std::chrono::steady_clock::now() > Limit)
      return false;
    std::this_thread::yield();
  }
  return true;
}

} // namespace

TEST(Playback, QueuesTheFirstBufferAloneThenKeepsTwoQueued) {
  TRig R;
  R.Start();
  R.WaitForWrites(2);
  for (int Pass = 0; Pass < 4; ++Pass)
    R.PlayBuffer();
  ASSERT_TRUE(R.Engine->ready());
  const TStats S = R.Device->stats();
  ASSERT_EQ(S.queuedAfterWrite.size(), 6u);
  EXPECT_EQ(S.queuedAfterWrite[0], 1u);
  for (std::size_t I = 1; I < S.queuedAfterWrite.size(); ++I)
    EXPECT_EQ(S.queuedAfterWrite[I], 2u) << "write " << I;
  EXPECT_EQ(S.maxQueued, 2u);
  EXPECT_EQ(S.opens, 1);
  EXPECT_EQ(S.prepares, 2);
  {
    // Waiting for buffer 5 to come back: buffer 4 plays, 5 is queued behind.
    std::lock_guard Guard(R.Engine->renderLock());
    EXPECT_EQ(R.Engine->state().curBuffer, 1);
  }
  R.Engine->stop();
  EXPECT_FALSE(R.Engine->playing());
  const TStats End = R.Device->stats();
  EXPECT_EQ(End.unprepares, 2);
  EXPECT_EQ(End.closes, 1);
  EXPECT_FALSE(End.isOpen);
  EXPECT_EQ(End.queued, 0u);
  EXPECT_EQ(End.returned, End.writes) << "every buffer written comes back";
}

// The device plays in pieces that do not line up with the buffers; what it
// plays must still be the consecutive fresh buffers of an independent render.
TEST(Playback, PlaysConsecutiveFreshBuffersFromTheStartTime) {
  struct TCase {
    double BaseTime;
    std::size_t Piece;
  };
  for (const TCase C : {TCase{0.0, 8192}, TCase{0.55, 1000}, TCase{1.25, 3001}}) {
    SCOPED_TRACE(C.BaseTime);
    constexpr int Buffers = 6;
    TDocFilters RefDoc;
    const std::vector<std::int16_t> Expected = ReferenceFrames(RefDoc, C.BaseTime, Buffers);

    TRig R;
    R.Start(C.BaseTime);
    R.WaitForWrites(2);
    std::size_t Played = 0;
    while (Played < static_cast<std::size_t>(Buffers) * Frames) {
      const int Writes = R.Device->stats().writes;
      const std::size_t Before = Played;
      Played +=
          R.Device->advance(std::min(C.Piece, static_cast<std::size_t>(Buffers) * Frames - Played));
      // Whenever a buffer was used up, let the engine queue the next one.
      if (Played / Frames != Before / Frames)
        R.WaitForWrites(Writes + static_cast<int>(Played / Frames - Before / Frames));
    }
    R.Engine->stop();
    EXPECT_EQ(R.Device->played(), Expected);
  }
}

// Shorter buffers (less latency) play the same sound, in more pieces; a
// request beyond the limits is kept within them.
TEST(Playback, ShorterBuffersPlayTheSameFrames) {
  constexpr int Small = 2048;
  constexpr int Pieces = 8;
  constexpr double BaseTime = 0.3;
  TDocFilters RefDoc;
  RenderChains Chains = RenderChains::make(RefDoc.Filters, RefDoc.Amp);
  seekChains(Chains, BaseTime);
  std::vector<std::int16_t> Expected(2 * Small * Pieces);
  for (int P = 0; P < Pieces; ++P)
    renderNoise(Chains, Expected.data() + 2 * Small * P, FreshRender, 2 * Small);

  TRig R;
  R.Engine->setBufferFrames(Small);
  R.Start(BaseTime);
  R.WaitForWrites(2);
  EXPECT_EQ(R.Device->stats().queuedAfterWrite.back(), 2u);
  for (int P = 2; P < Pieces; ++P) {
    ASSERT_EQ(R.Device->advance(Small), static_cast<std::size_t>(Small));
    R.WaitForWrites(P + 1);
  }
  R.Device->advance(2 * Small);
  R.Engine->stop();
  EXPECT_EQ(R.Device->played(), Expected);

  R.Engine->setBufferFrames(1);
  EXPECT_EQ(R.Engine->bufferFrames(), PlayState::MinBufferFrames);
  R.Engine->setBufferFrames(1 << 20);
  EXPECT_EQ(R.Engine->bufferFrames(), PlayState::BufferFrames);
}

TEST(Playback, EmptyFilterListPlaysNothingAndTheNextPlayReturnsToIdle) {
  TRig R(TFault::None, 0, 0);
  R.Start();
  EXPECT_TRUE(R.Engine->playing());
  // playThread stays set until the next Play.
  ASSERT_TRUE(EndsEarly(*R.Engine));
  EXPECT_TRUE(R.Engine->playing());
  EXPECT_FALSE(R.Engine->ready());
  EXPECT_FALSE(R.Engine->playingTime());
  R.Engine->curveChanged();
  R.Engine->timeChanged(1.0);
  EXPECT_EQ(R.Device->stats().opens, 0) << "no device is opened";
  EXPECT_FALSE(R.Engine->openFailed()) << "nothing was to be played";
  EXPECT_TRUE(StopsWithin(*R.Engine));
  EXPECT_FALSE(R.Engine->playing());
  EXPECT_EQ(R.Device->stats().writes, 0);
}

TEST(Playback, DeviceThatWillNotOpenEndsTheThreadAndTheNextPlayRunsTheStopSequence) {
  TRig R(TFault::OpenFails);
  EXPECT_TRUE(R.Engine->deviceExists());
  R.Start();
  ASSERT_TRUE(EndsEarly(*R.Engine));
  EXPECT_TRUE(R.Engine->playing());
  EXPECT_FALSE(R.Engine->ready());
  EXPECT_TRUE(R.Engine->openFailed());
  const TStats S = R.Device->stats();
  EXPECT_EQ(S.opens, 0);
  EXPECT_EQ(S.prepares, 0);
  EXPECT_EQ(S.writes, 0);
  // Starting again stops the ended thread first, then runs a new one.
  R.Start();
  ASSERT_TRUE(EndsEarly(*R.Engine));
  EXPECT_TRUE(StopsWithin(*R.Engine));
  EXPECT_FALSE(R.Engine->playing());
}

// Why a playback made no sound can be told: a device that would not open,
// one that refuses the rate, a stream that ended while playing.
TEST(Playback, TellsWhyTheDeviceFailed) {
  for (const TFault fault : {TFault::OpenFails, TFault::RefusesRate}) {
    TRig R(fault);
    R.Start();
    ASSERT_TRUE(EndsEarly(*R.Engine));
    EXPECT_EQ(R.Engine->failureText(),
              fault == TFault::OpenFails ? "Device unavailable" : "Invalid sample rate");
    EXPECT_EQ(R.Engine->deviceRate(), 0.0);
  }
  TRig R;
  R.Start();
  R.WaitForWrites(2);
  EXPECT_EQ(R.Engine->failureText(), "");
  EXPECT_EQ(R.Engine->deviceRate(), 44100.0);
  R.Device->endStream("Device disconnected");
  EXPECT_EQ(R.Engine->failureText(), "Device disconnected");
  EXPECT_TRUE(StopsWithin(*R.Engine));
}

TEST(Playback, NoDeviceIsReportedBeforeStart) {
  TRig R(TFault::NoDevice);
  EXPECT_FALSE(R.Engine->deviceExists());
  TRig Present;
  EXPECT_TRUE(Present.Engine->deviceExists());
}

TEST(Playback, StopReturnsWhenTheDeviceNeverReturnsABuffer) {
  TRig R(TFault::NeverReturns);
  R.Start();
  R.WaitForWrites(2);
  EXPECT_EQ(R.Device->advance(Frames), 0u);
  ASSERT_TRUE(StopsWithin(*R.Engine));
  const TStats S = R.Device->stats();
  EXPECT_EQ(S.writes, 2);
  EXPECT_EQ(S.returned, 2) << "the reset returned both buffers";
  EXPECT_EQ(S.closes, 1);
  EXPECT_EQ(R.Device->playedFrames(), 0u);
}

TEST(Playback, StopDuringTheWaitEndsWithoutAnotherBuffer) {
  TRig R;
  R.Start();
  R.WaitForWrites(2);
  R.PlayBuffer();
  ASSERT_TRUE(StopsWithin(*R.Engine));
  const TStats S = R.Device->stats();
  EXPECT_EQ(S.writes, 3) << "nothing is rendered or queued after the stop";
  EXPECT_GE(S.resets, 1);
  EXPECT_EQ(S.returned, 3);
  EXPECT_EQ(R.Device->playedFrames(), static_cast<std::size_t>(Frames));
}

TEST(Playback, PositionWrapAt27BitsMovesBaseTimeOnAndTimeKeepsIncreasing) {
  constexpr std::uint32_t Wrap = 1u << 27;
  TRig R(TFault::None, Wrap - 3000);
  R.Start(0.5);
  R.WaitForWrites(2);
  const auto T0 = R.Engine->playingTime();
  ASSERT_TRUE(T0);
  EXPECT_DOUBLE_EQ(*T0, 0.5 + (Wrap - 3000) / Rate);

  R.Device->advance(2000);
  const auto T1 = R.Engine->playingTime();
  ASSERT_TRUE(T1);
  EXPECT_GT(*T1, *T0);
  {
    std::lock_guard Guard(R.Engine->state().positionLock);
    EXPECT_EQ(R.Engine->state().baseTime, 0.5);
  }

  R.Device->advance(2000); // 1000 frames past the wrap
  const auto T2 = R.Engine->playingTime();
  ASSERT_TRUE(T2);
  EXPECT_GT(*T2, *T1);
  {
    std::lock_guard Guard(R.Engine->state().positionLock);
    EXPECT_EQ(R.Engine->state().lastPos, 1000u);
    EXPECT_DOUBLE_EQ(R.Engine->state().baseTime, 0.5 + 134217728.0 / 44100.0);
  }
  EXPECT_NEAR(*T2, 0.5 + (Wrap + 1000) / Rate, 1e-9);
}

TEST(Playback, ChainsKeepTheLengthTheFilterListHadAtStart) {
  TRig R(TFault::None, 0, 3);
  R.Start();
  R.WaitForWrites(2);
  R.Doc.Filters.push_back(std::make_unique<Filter>());
  R.PlayBuffer();
  {
    std::lock_guard Guard(R.Engine->renderLock());
    EXPECT_EQ(R.Engine->state().leftChain.size(), 3u);
    EXPECT_EQ(R.Engine->state().rightChain.size(), 3u);
    ASSERT_NE(R.Engine->state().gainCopy, nullptr);
  }
  R.Engine->stop();
  std::lock_guard Guard(R.Engine->renderLock());
  EXPECT_TRUE(R.Engine->state().leftChain.empty());
  EXPECT_TRUE(R.Engine->state().rightChain.empty());
  EXPECT_EQ(R.Engine->state().gainCopy, nullptr);
}

TEST(Playback, EndsTheSoundAfterTheGivenFrames) {
  constexpr int Sound = 10000;
  TDocFilters RefDoc;
  std::vector<std::int16_t> Expected = ReferenceFrames(RefDoc, 0.0, 3);
  std::fill(Expected.begin() + Sound * 2, Expected.end(), std::int16_t{0});

  TRig R;
  R.Engine->start(0.0, R.Doc.Filters, R.Doc.Amp, Sound);
  R.WaitForWrites(2);
  R.PlayBuffer();
  R.PlayBuffer();
  R.Device->advance(Frames);
  R.Engine->stop();
  EXPECT_EQ(R.Device->played(), Expected);
}

TEST(Playback, DiagnosticTextFollowsTheFirstPass) {
  TRig R;
  EXPECT_EQ(R.Engine->diagnosticText(), "");
  R.Start();
  R.WaitForWrites(2);
  R.PlayBuffer();
  // The thread sets the text right after its wait, before the next render.
  R.PlayBuffer();
  const std::string Text = R.Engine->diagnosticText();
  ASSERT_GE(Text.size(), 3u);
  EXPECT_EQ(Text.substr(Text.size() - 2), " 0");
  EXPECT_NE(Text.find_first_of("0123456789"), std::string::npos);
  R.Engine->stop();
}

// Start and stop at every stage of the thread's life, on a device that plays
// in real time: no hang, no leak (the sanitizer build checks), every device
// opened is closed with its buffers returned.
TEST(Playback, StartsAndStopsAHundredTimes) {
  TRig R;
  R.Device->startClock(4.0);
  for (int I = 0; I < 100; ++I) {
    const TStats Before = R.Device->stats();
    R.Start(0.05 * I);
    if (I % 3 == 1) { // stopped while the thread sets up or renders its first buffer
      ASSERT_TRUE(R.Device->waitFor([&](const TStats& S) { return S.opens > Before.opens; }));
    } else if (I % 3 == 2) { // stopped in its loop
      R.WaitForWrites(Before.writes + 3);
    }
    ASSERT_TRUE(StopsWithin(*R.Engine)) << "round " << I;
  }
  R.Device->stopClock();
  const TStats S = R.Device->stats();
  EXPECT_EQ(S.opens, 100);
  EXPECT_EQ(S.closes, 100);
  EXPECT_EQ(S.prepares, 200);
  EXPECT_EQ(S.unprepares, 200);
  EXPECT_EQ(S.returned, S.writes);
  EXPECT_FALSE(S.isOpen);
}

TEST(AutoResetEvent, ASetBeforeTheWaitIsKeptOnceAndASetFromAnotherThreadWakesTheWaiter) {
  AutoResetEvent Event;
  Event.set();
  Event.set();
  Event.wait(); // returns: the event was set (once)
  std::atomic<bool> Woken{false};
  std::thread Waiter([&] {
    Event.wait();
    Woken = true;
  });
  Event.set();
  Waiter.join();
  EXPECT_TRUE(Woken);
}

} // namespace quellora
