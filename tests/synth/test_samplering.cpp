// The ring of played frames the device's reader hands to the window, and
// the engine's tap that feeds it: what is read is exactly what was pushed,
// in order, and a producer faster than the consumer drops frames instead of
// waiting.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "synth/SampleRing.h"
#include "test_playback_support.h"

namespace quellora {

namespace {

// Frame Index of a known sequence: both samples tell the index.
std::int16_t LeftOf(std::uint64_t Index) {
  return static_cast<std::int16_t>(Index * 7 % 65536 - 32768);
}
std::int16_t RightOf(std::uint64_t Index) {
  return static_cast<std::int16_t>(Index * 13 % 65521 - 32000);
}

std::vector<std::int16_t> Sequence(std::uint64_t First, std::uint32_t count) {
  std::vector<std::int16_t> Frames(std::size_t{count} * 2);
  for (std::uint32_t I = 0; I < count; ++I) {
    Frames[2 * I] = LeftOf(First + I);
    Frames[2 * I + 1] = RightOf(First + I);
  }
  return Frames;
}

// Everything the ring holds, read in pieces of at most Piece frames; the
// device index of each frame read is appended to Indices.
std::vector<std::int16_t> Drain(SampleRing& Ring, std::uint32_t Piece,
                                std::vector<std::uint64_t>* Indices = nullptr) {
  std::vector<std::int16_t> all, Buffer(std::size_t{Piece} * 2);
  for (;;) {
    const SampleRing::Read read = Ring.pop(Buffer.data(), Piece);
    if (read.frames == 0)
      return all;
    all.insert(all.end(), Buffer.begin(), Buffer.begin() + std::ptrdiff_t{read.frames} * 2);
    if (Indices != nullptr)
      for (std::uint32_t I = 0; I < read.frames; ++I)
        Indices->push_back(read.deviceFrame + I);
  }
}

} // namespace

TEST(SampleRing, ReadsWhatWasPushedInOrderAcrossTheWrap) {
  // Pushes and reads of sizes that do not divide the capacity make every
  // block wrap somewhere over the rounds.
  struct TCase {
    std::uint32_t Push;
    std::uint32_t Piece;
  };
  for (const TCase C : {TCase{100, 64}, TCase{1000, 1000}, TCase{37, 5000}, TCase{1024, 1}}) {
    SCOPED_TRACE(C.Push);
    SampleRing Ring(1024, 64);
    std::uint64_t Next = 0;
    for (int Round = 0; Round < 20; ++Round) {
      const std::uint64_t First = Next;
      for (std::uint32_t Stored = 0; Stored + C.Push <= 1024 && Stored < 3000; Stored += C.Push) {
        const std::vector<std::int16_t> Frames = Sequence(Next, C.Push);
        ASSERT_EQ(Ring.push(Frames.data(), C.Push, Next), C.Push);
        Next += C.Push;
      }
      std::vector<std::uint64_t> Indices;
      EXPECT_EQ(Drain(Ring, C.Piece, &Indices),
                Sequence(First, static_cast<std::uint32_t>(Next - First)));
      ASSERT_EQ(Indices.size(), Next - First);
      for (std::size_t I = 0; I < Indices.size(); ++I)
        ASSERT_EQ(Indices[I], First + I);
    }
    EXPECT_EQ(Ring.dropped(), 0u);
  }
}

TEST(SampleRing, APushThatDoesNotFitKeepsItsOldestFramesAndCountsTheRest) {
  SampleRing Ring(256, 4);
  const std::vector<std::int16_t> First = Sequence(0, 200);
  ASSERT_EQ(Ring.push(First.data(), 200, 0), 200u);
  const std::vector<std::int16_t> Second = Sequence(200, 100);
  EXPECT_EQ(Ring.push(Second.data(), 100, 200), 56u);
  EXPECT_EQ(Ring.dropped(), 44u);
  // Full: nothing more is stored until the consumer reads.
  EXPECT_EQ(Ring.push(Second.data(), 100, 300), 0u);
  EXPECT_EQ(Ring.dropped(), 144u);
  EXPECT_EQ(Drain(Ring, 1000), Sequence(0, 256));

  // Out of block slots: the push is dropped whole though frames would fit.
  for (std::uint64_t B = 0; B < 4; ++B)
    ASSERT_EQ(Ring.push(First.data(), 1, B), 1u);
  EXPECT_EQ(Ring.push(First.data(), 1, 4), 0u);
  EXPECT_EQ(Ring.dropped(), 145u);
  Ring.discard();
  EXPECT_EQ(Ring.pop(nullptr, 10).frames, 0u);
  EXPECT_EQ(Ring.push(First.data(), 10, 5), 10u);
}

TEST(SampleRing, RefusesCapacitiesThatAreNoPowerOfTwo) {
  EXPECT_THROW(SampleRing(1000, 64), std::invalid_argument);
  EXPECT_THROW(SampleRing(1024, 0), std::invalid_argument);
}

// A producer that pushes far faster than the consumer reads is never held
// up: every push returns, what does not fit is counted as dropped, and what
// the consumer reads is exact, frame by frame, with gaps only where frames
// were dropped. The consumer takes a small piece only after every sixteen
// pushes (twice the ring's capacity); the producer never waits for it.
TEST(SampleRing, AFastProducerDropsAndNeverWaitsForASlowConsumer) {
  SampleRing Ring(4096, 256);
  constexpr std::uint32_t Piece = 512;
  constexpr std::uint64_t Pushes = 4000;
  std::atomic<std::uint64_t> Pushed{0};
  std::uint64_t Stored = 0;
  std::thread Producer([&] {
    for (std::uint64_t P = 0; P < Pushes; ++P) {
      const std::uint64_t First = P * Piece;
      const std::vector<std::int16_t> Slice = Sequence(First, Piece);
      Stored += Ring.push(Slice.data(), Piece, First);
      Pushed.store(P + 1, std::memory_order_release);
    }
  });
  std::uint64_t read = 0, Last = 0, Seen = 0;
  bool Any = false, Exact = true, Ordered = true;
  std::vector<std::int16_t> Buffer(2 * 300);
  for (;;) {
    const std::uint64_t Now = Pushed.load(std::memory_order_acquire);
    if (Now < std::min(Seen + 16, Pushes)) {
      std::this_thread::yield();
      continue;
    }
    Seen = Now;
    const SampleRing::Read R = Ring.pop(Buffer.data(), 300);
    if (R.frames == 0 && Now == Pushes)
      break;
    for (std::uint32_t I = 0; I < R.frames; ++I) {
      const std::uint64_t Index = R.deviceFrame + I;
      Exact = Exact && Buffer[2 * I] == LeftOf(Index) && Buffer[2 * I + 1] == RightOf(Index);
      Ordered = Ordered && (!Any || Index > Last);
      Any = true;
      Last = Index;
    }
    read += R.frames;
  }
  Producer.join();
  EXPECT_TRUE(Exact);
  EXPECT_TRUE(Ordered);
  EXPECT_EQ(read, Stored);
  EXPECT_EQ(Stored + Ring.dropped(), Pushes * Piece);
  EXPECT_GT(Ring.dropped(), Pushes * Piece / 2);
}

TEST(SampleRing, AStalledConsumerLeavesTheProducerDroppingEverythingBeyondTheCapacity) {
  SampleRing Ring(1024, 16);
  std::thread Producer([&Ring] {
    const std::vector<std::int16_t> Frames = Sequence(0, 100);
    for (std::uint64_t P = 0; P < 1000; ++P)
      Ring.push(Frames.data(), 100, P * 100);
  });
  Producer.join();
  // 10 pushes of 100 and 24 frames of the 11th fit.
  EXPECT_EQ(Ring.dropped(), 100000u - 1024u);
  EXPECT_EQ(Drain(Ring, 4096).size(), 2u * 1024u);
}

// ---------------------------------------------------------------- the tap

using namespace playtest;

namespace {

// Everything the tap holds, with the device frame of each block checked to
// continue the one before from 0 on.
std::vector<std::int16_t> DrainTap(SampleRing& Ring) {
  std::vector<std::uint64_t> Indices;
  std::vector<std::int16_t> all = Drain(Ring, 1000, &Indices);
  for (std::size_t I = 0; I < Indices.size(); ++I)
    EXPECT_EQ(Indices[I], I) << "frame " << I;
  return all;
}

} // namespace

// The tap holds what the device fetched, which is what is heard: after a
// live update too, where the queued frames were rendered again.
TEST(PlaybackTap, HoldsExactlyTheFramesTheDevicePlayedAcrossALiveUpdate) {
  TRig R;
  R.Engine->enableTap();
  ASSERT_NE(R.Engine->tap(), nullptr);
  R.Start(0.25);
  R.WaitForWrites(2);
  ASSERT_EQ(R.Device->advance(3000), 3000u);
  {
    std::lock_guard Guard(R.Engine->renderLock());
    R.Doc.Edit();
  }
  R.Engine->curveChanged();
  for (int Pass = 0; Pass < 3; ++Pass)
    R.PlayBuffer();
  R.Device->advance(1234);
  R.Engine->stop();
  const std::vector<std::int16_t> Tapped = DrainTap(*R.Engine->tap());
  EXPECT_EQ(Tapped.size(), R.Device->played().size());
  EXPECT_EQ(Tapped, R.Device->played());
  EXPECT_EQ(R.Engine->tap()->dropped(), 0u);
}

// Without edits the tap holds the consecutive fresh buffers of an
// independent render, fetched in pieces that do not line up with them.
TEST(PlaybackTap, HoldsTheRenderedFrames) {
  TDocFilters RefDoc;
  const std::vector<std::int16_t> Expected = ReferenceFrames(RefDoc, 0.55, 3);
  TRig R;
  R.Engine->enableTap();
  R.Start(0.55);
  R.WaitForWrites(2);
  for (int Buffer = 1; Buffer <= 3; ++Buffer) {
    while (R.Device->playedFrames() + 1000 < static_cast<std::size_t>(Buffer) * Frames)
      R.Device->advance(1000);
    R.Device->advance(Buffer * Frames - R.Device->playedFrames());
    R.WaitForWrites(Buffer + 2);
  }
  R.Engine->stop();
  EXPECT_EQ(DrainTap(*R.Engine->tap()), Expected);
}

TEST(PlaybackTap, WithoutATapNothingIsCopiedAndEnablingWhilePlayingWaitsForTheNextStart) {
  TRig R;
  EXPECT_EQ(R.Engine->tap(), nullptr);
  R.Start();
  R.WaitForWrites(2);
  R.Engine->enableTap();
  EXPECT_EQ(R.Engine->tap(), nullptr);
  R.PlayBuffer();
  R.Engine->stop();
  R.Engine->enableTap();
  ASSERT_NE(R.Engine->tap(), nullptr);
  R.Device->clearPlayed();
  const int Writes = R.Device->stats().writes;
  R.Start();
  R.WaitForWrites(Writes + 2);
  R.PlayBuffer();
  R.Engine->stop();
  EXPECT_EQ(DrainTap(*R.Engine->tap()), R.Device->played());
}

TEST(PlaybackTap, TellsTheDocumentTimeOfAFetchedFrame) {
  TRig R;
  R.Engine->enableTap();
  EXPECT_FALSE(R.Engine->fetchedFrameTime(0).has_value());
  R.Start(0.5);
  R.WaitForWrites(2);
  R.PlayBuffer();
  R.PlayBuffer();
  for (const std::uint64_t Frame : {0ull, 5000ull, 20000ull, 30000ull}) {
    const std::optional<double> T = R.Engine->fetchedFrameTime(Frame);
    ASSERT_TRUE(T.has_value());
    EXPECT_NEAR(*T, 0.5 + Frame / Rate, 1e-9) << Frame;
  }
  R.Engine->stop();
}

// The device plays on a clock of its own while the window's thread reads the
// ring: the reader is the only producer, the window the only consumer, and
// the frames read are those played.
TEST(PlaybackTap, IsReadWhileTheDeviceClockPlays) {
  TRig R;
  R.Engine->enableTap();
  R.Start();
  R.Device->startClock(8.0);
  SampleRing& Ring = *R.Engine->tap();
  std::vector<std::int16_t> Tapped, Buffer(2 * 512);
  while (Tapped.size() < std::size_t{6} * Values) {
    const SampleRing::Read read = Ring.pop(Buffer.data(), 512);
    if (read.frames == 0) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(read.deviceFrame, Tapped.size() / 2);
    Tapped.insert(Tapped.end(), Buffer.begin(), Buffer.begin() + std::ptrdiff_t{read.frames} * 2);
  }
  R.Device->stopClock();
  R.Engine->stop();
  const std::vector<std::int16_t> Rest = Drain(Ring, 1000);
  Tapped.insert(Tapped.end(), Rest.begin(), Rest.end());
  EXPECT_EQ(Tapped, R.Device->played());
}

} // namespace quellora
