// The playback engine on the test wave output: its life from start to stop,
// what it queues and plays, and the device position.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

#include "test_playback_support.h"

namespace quellora {

using namespace playtest;
using TFault = TTestWaveOut::TFault;
using TStats = TTestWaveOut::TStats;

namespace {

// Runs Stop on another thread so that a hang fails the test instead of
// blocking it.
bool StopsWithin(TPlayEngine& Engine, std::chrono::seconds Limit = std::chrono::seconds(10)) {
  auto Done = std::async(std::launch::async, [&Engine] { Engine.Stop(); });
  return Done.wait_for(Limit) == std::future_status::ready;
}

// The thread of an empty or failed playback ends on its own.
bool EndsEarly(const TPlayEngine& Engine) {
  const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Engine.EndedEarly()) {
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
  ASSERT_TRUE(R.Engine->Ready());
  const TStats S = R.Device->Stats();
  ASSERT_EQ(S.QueuedAfterWrite.size(), 6u);
  EXPECT_EQ(S.QueuedAfterWrite[0], 1u);
  for (std::size_t I = 1; I < S.QueuedAfterWrite.size(); ++I)
    EXPECT_EQ(S.QueuedAfterWrite[I], 2u) << "write " << I;
  EXPECT_EQ(S.MaxQueued, 2u);
  EXPECT_EQ(S.Opens, 1);
  EXPECT_EQ(S.Prepares, 2);
  {
    // Waiting for buffer 5 to come back: buffer 4 plays, 5 is queued behind.
    std::lock_guard Guard(R.Engine->RenderLock());
    EXPECT_EQ(R.Engine->State().CurBuffer, 1);
  }
  R.Engine->Stop();
  EXPECT_FALSE(R.Engine->Playing());
  const TStats End = R.Device->Stats();
  EXPECT_EQ(End.Unprepares, 2);
  EXPECT_EQ(End.Closes, 1);
  EXPECT_FALSE(End.IsOpen);
  EXPECT_EQ(End.Queued, 0u);
  EXPECT_EQ(End.Returned, End.Writes) << "every buffer written comes back";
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
      const int Writes = R.Device->Stats().Writes;
      const std::size_t Before = Played;
      Played +=
          R.Device->Advance(std::min(C.Piece, static_cast<std::size_t>(Buffers) * Frames - Played));
      // Whenever a buffer was used up, let the engine queue the next one.
      if (Played / Frames != Before / Frames)
        R.WaitForWrites(Writes + static_cast<int>(Played / Frames - Before / Frames));
    }
    R.Engine->Stop();
    EXPECT_EQ(R.Device->Played(), Expected);
  }
}

// Shorter buffers (less latency) play the same sound, in more pieces; a
// request beyond the limits is kept within them.
TEST(Playback, ShorterBuffersPlayTheSameFrames) {
  constexpr int Small = 2048;
  constexpr int Pieces = 8;
  constexpr double BaseTime = 0.3;
  TDocFilters RefDoc;
  TdRenderChains Chains = TdRenderChains::Make(RefDoc.Filters, RefDoc.Amp);
  SeekChains(Chains, BaseTime);
  std::vector<std::int16_t> Expected(2 * Small * Pieces);
  for (int P = 0; P < Pieces; ++P)
    RenderNoise(Chains, Expected.data() + 2 * Small * P, FreshRender, 2 * Small);

  TRig R;
  R.Engine->SetBufferFrames(Small);
  R.Start(BaseTime);
  R.WaitForWrites(2);
  EXPECT_EQ(R.Device->Stats().QueuedAfterWrite.back(), 2u);
  for (int P = 2; P < Pieces; ++P) {
    ASSERT_EQ(R.Device->Advance(Small), static_cast<std::size_t>(Small));
    R.WaitForWrites(P + 1);
  }
  R.Device->Advance(2 * Small);
  R.Engine->Stop();
  EXPECT_EQ(R.Device->Played(), Expected);

  R.Engine->SetBufferFrames(1);
  EXPECT_EQ(R.Engine->BufferFrames(), TPlayState::MinBufferFrames);
  R.Engine->SetBufferFrames(1 << 20);
  EXPECT_EQ(R.Engine->BufferFrames(), TPlayState::BufferFrames);
}

TEST(Playback, EmptyFilterListPlaysNothingAndTheNextPlayReturnsToIdle) {
  TRig R(TFault::fl_None, 0, 0);
  R.Start();
  EXPECT_TRUE(R.Engine->Playing());
  // PlayThread stays set until the next Play.
  ASSERT_TRUE(EndsEarly(*R.Engine));
  EXPECT_TRUE(R.Engine->Playing());
  EXPECT_FALSE(R.Engine->Ready());
  EXPECT_FALSE(R.Engine->PlayingTime());
  R.Engine->CurveChanged();
  R.Engine->TimeChanged(1.0);
  EXPECT_EQ(R.Device->Stats().Opens, 0) << "no device is opened";
  EXPECT_FALSE(R.Engine->OpenFailed()) << "nothing was to be played";
  EXPECT_TRUE(StopsWithin(*R.Engine));
  EXPECT_FALSE(R.Engine->Playing());
  EXPECT_EQ(R.Device->Stats().Writes, 0);
}

TEST(Playback, DeviceThatWillNotOpenEndsTheThreadAndTheNextPlayRunsTheStopSequence) {
  TRig R(TFault::fl_OpenFails);
  EXPECT_TRUE(R.Engine->DeviceExists());
  R.Start();
  ASSERT_TRUE(EndsEarly(*R.Engine));
  EXPECT_TRUE(R.Engine->Playing());
  EXPECT_FALSE(R.Engine->Ready());
  EXPECT_TRUE(R.Engine->OpenFailed());
  const TStats S = R.Device->Stats();
  EXPECT_EQ(S.Opens, 0);
  EXPECT_EQ(S.Prepares, 0);
  EXPECT_EQ(S.Writes, 0);
  // Starting again stops the ended thread first, then runs a new one.
  R.Start();
  ASSERT_TRUE(EndsEarly(*R.Engine));
  EXPECT_TRUE(StopsWithin(*R.Engine));
  EXPECT_FALSE(R.Engine->Playing());
}

// Why a playback made no sound can be told: a device that would not open,
// one that refuses the rate, a stream that ended while playing.
TEST(Playback, TellsWhyTheDeviceFailed) {
  for (const TFault Fault : {TFault::fl_OpenFails, TFault::fl_RefusesRate}) {
    TRig R(Fault);
    R.Start();
    ASSERT_TRUE(EndsEarly(*R.Engine));
    EXPECT_EQ(R.Engine->FailureText(),
              Fault == TFault::fl_OpenFails ? "Device unavailable" : "Invalid sample rate");
    EXPECT_EQ(R.Engine->DeviceRate(), 0.0);
  }
  TRig R;
  R.Start();
  R.WaitForWrites(2);
  EXPECT_EQ(R.Engine->FailureText(), "");
  EXPECT_EQ(R.Engine->DeviceRate(), 44100.0);
  R.Device->EndStream("Device disconnected");
  EXPECT_EQ(R.Engine->FailureText(), "Device disconnected");
  EXPECT_TRUE(StopsWithin(*R.Engine));
}

TEST(Playback, NoDeviceIsReportedBeforeStart) {
  TRig R(TFault::fl_NoDevice);
  EXPECT_FALSE(R.Engine->DeviceExists());
  TRig Present;
  EXPECT_TRUE(Present.Engine->DeviceExists());
}

TEST(Playback, StopReturnsWhenTheDeviceNeverReturnsABuffer) {
  TRig R(TFault::fl_NeverReturns);
  R.Start();
  R.WaitForWrites(2);
  EXPECT_EQ(R.Device->Advance(Frames), 0u);
  ASSERT_TRUE(StopsWithin(*R.Engine));
  const TStats S = R.Device->Stats();
  EXPECT_EQ(S.Writes, 2);
  EXPECT_EQ(S.Returned, 2) << "the reset returned both buffers";
  EXPECT_EQ(S.Closes, 1);
  EXPECT_EQ(R.Device->PlayedFrames(), 0u);
}

TEST(Playback, StopDuringTheWaitEndsWithoutAnotherBuffer) {
  TRig R;
  R.Start();
  R.WaitForWrites(2);
  R.PlayBuffer();
  ASSERT_TRUE(StopsWithin(*R.Engine));
  const TStats S = R.Device->Stats();
  EXPECT_EQ(S.Writes, 3) << "nothing is rendered or queued after the stop";
  EXPECT_GE(S.Resets, 1);
  EXPECT_EQ(S.Returned, 3);
  EXPECT_EQ(R.Device->PlayedFrames(), static_cast<std::size_t>(Frames));
}

TEST(Playback, PositionWrapAt27BitsMovesBaseTimeOnAndTimeKeepsIncreasing) {
  constexpr std::uint32_t Wrap = 1u << 27;
  TRig R(TFault::fl_None, Wrap - 3000);
  R.Start(0.5);
  R.WaitForWrites(2);
  const auto T0 = R.Engine->PlayingTime();
  ASSERT_TRUE(T0);
  EXPECT_DOUBLE_EQ(*T0, 0.5 + (Wrap - 3000) / Rate);

  R.Device->Advance(2000);
  const auto T1 = R.Engine->PlayingTime();
  ASSERT_TRUE(T1);
  EXPECT_GT(*T1, *T0);
  {
    std::lock_guard Guard(R.Engine->State().PositionLock);
    EXPECT_EQ(R.Engine->State().BaseTime, 0.5);
  }

  R.Device->Advance(2000); // 1000 frames past the wrap
  const auto T2 = R.Engine->PlayingTime();
  ASSERT_TRUE(T2);
  EXPECT_GT(*T2, *T1);
  {
    std::lock_guard Guard(R.Engine->State().PositionLock);
    EXPECT_EQ(R.Engine->State().LastPos, 1000u);
    EXPECT_DOUBLE_EQ(R.Engine->State().BaseTime, 0.5 + 134217728.0 / 44100.0);
  }
  EXPECT_NEAR(*T2, 0.5 + (Wrap + 1000) / Rate, 1e-9);
}

TEST(Playback, ChainsKeepTheLengthTheFilterListHadAtStart) {
  TRig R(TFault::fl_None, 0, 3);
  R.Start();
  R.WaitForWrites(2);
  R.Doc.Filters.push_back(std::make_unique<TdFilter>());
  R.PlayBuffer();
  {
    std::lock_guard Guard(R.Engine->RenderLock());
    EXPECT_EQ(R.Engine->State().LeftChain.size(), 3u);
    EXPECT_EQ(R.Engine->State().RightChain.size(), 3u);
    ASSERT_NE(R.Engine->State().GainCopy, nullptr);
  }
  R.Engine->Stop();
  std::lock_guard Guard(R.Engine->RenderLock());
  EXPECT_TRUE(R.Engine->State().LeftChain.empty());
  EXPECT_TRUE(R.Engine->State().RightChain.empty());
  EXPECT_EQ(R.Engine->State().GainCopy, nullptr);
}

TEST(Playback, EndsTheSoundAfterTheGivenFrames) {
  constexpr int Sound = 10000;
  TDocFilters RefDoc;
  std::vector<std::int16_t> Expected = ReferenceFrames(RefDoc, 0.0, 3);
  std::fill(Expected.begin() + Sound * 2, Expected.end(), std::int16_t{0});

  TRig R;
  R.Engine->Start(0.0, R.Doc.Filters, R.Doc.Amp, Sound);
  R.WaitForWrites(2);
  R.PlayBuffer();
  R.PlayBuffer();
  R.Device->Advance(Frames);
  R.Engine->Stop();
  EXPECT_EQ(R.Device->Played(), Expected);
}

TEST(Playback, DiagnosticTextFollowsTheFirstPass) {
  TRig R;
  EXPECT_EQ(R.Engine->DiagnosticText(), "");
  R.Start();
  R.WaitForWrites(2);
  R.PlayBuffer();
  // The thread sets the text right after its wait, before the next render.
  R.PlayBuffer();
  const std::string Text = R.Engine->DiagnosticText();
  ASSERT_GE(Text.size(), 3u);
  EXPECT_EQ(Text.substr(Text.size() - 2), " 0");
  EXPECT_NE(Text.find_first_of("0123456789"), std::string::npos);
  R.Engine->Stop();
}

// Start and stop at every stage of the thread's life, on a device that plays
// in real time: no hang, no leak (the sanitizer build checks), every device
// opened is closed with its buffers returned.
TEST(Playback, StartsAndStopsAHundredTimes) {
  TRig R;
  R.Device->StartClock(4.0);
  for (int I = 0; I < 100; ++I) {
    const TStats Before = R.Device->Stats();
    R.Start(0.05 * I);
    if (I % 3 == 1) { // stopped while the thread sets up or renders its first buffer
      ASSERT_TRUE(R.Device->WaitFor([&](const TStats& S) { return S.Opens > Before.Opens; }));
    } else if (I % 3 == 2) { // stopped in its loop
      R.WaitForWrites(Before.Writes + 3);
    }
    ASSERT_TRUE(StopsWithin(*R.Engine)) << "round " << I;
  }
  R.Device->StopClock();
  const TStats S = R.Device->Stats();
  EXPECT_EQ(S.Opens, 100);
  EXPECT_EQ(S.Closes, 100);
  EXPECT_EQ(S.Prepares, 200);
  EXPECT_EQ(S.Unprepares, 200);
  EXPECT_EQ(S.Returned, S.Writes);
  EXPECT_FALSE(S.IsOpen);
}

TEST(AutoResetEvent, ASetBeforeTheWaitIsKeptOnceAndASetFromAnotherThreadWakesTheWaiter) {
  TAutoResetEvent Event;
  Event.Set();
  Event.Set();
  Event.Wait(); // returns: the event was set (once)
  std::atomic<bool> Woken{false};
  std::thread Waiter([&] {
    Event.Wait();
    Woken = true;
  });
  Event.Set();
  Waiter.join();
  EXPECT_TRUE(Woken);
}

} // namespace quellora
