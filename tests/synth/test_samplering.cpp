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
std::int16_t leftOf(std::uint64_t index) {
  return static_cast<std::int16_t>(index * 7 % 65536 - 32768);
}
std::int16_t rightOf(std::uint64_t index) {
  return static_cast<std::int16_t>(index * 13 % 65521 - 32000);
}

std::vector<std::int16_t> sequence(std::uint64_t first, std::uint32_t count) {
  std::vector<std::int16_t> frames(std::size_t{count} * 2);
  for (std::uint32_t i = 0; i < count; ++i) {
    frames[2 * i] = leftOf(first + i);
    frames[2 * i + 1] = rightOf(first + i);
  }
  return frames;
}

// Everything the ring holds, read in pieces of at most Piece frames; the
// device index of each frame read is appended to Indices.
std::vector<std::int16_t> drain(SampleRing& ring, std::uint32_t piece,
                                std::vector<std::uint64_t>* indices = nullptr) {
  std::vector<std::int16_t> all, buffer(std::size_t{piece} * 2);
  for (;;) {
    const SampleRing::Read read = ring.pop(buffer.data(), piece);
    if (read.frames == 0)
      return all;
    all.insert(all.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t{read.frames} * 2);
    if (indices != nullptr)
      for (std::uint32_t i = 0; i < read.frames; ++i)
        indices->push_back(read.deviceFrame + i);
  }
}

} // namespace

TEST(SampleRing, ReadsWhatWasPushedInOrderAcrossTheWrap) {
  // Pushes and reads of sizes that do not divide the capacity make every
  // block wrap somewhere over the rounds.
  struct Case {
    std::uint32_t push;
    std::uint32_t piece;
  };
  for (const Case c : {Case{100, 64}, Case{1000, 1000}, Case{37, 5000}, Case{1024, 1}}) {
    SCOPED_TRACE(c.push);
    SampleRing ring(1024, 64);
    std::uint64_t next = 0;
    for (int round = 0; round < 20; ++round) {
      const std::uint64_t first = next;
      for (std::uint32_t stored = 0; stored + c.push <= 1024 && stored < 3000; stored += c.push) {
        const std::vector<std::int16_t> frames = sequence(next, c.push);
        ASSERT_EQ(ring.push(frames.data(), c.push, next), c.push);
        next += c.push;
      }
      std::vector<std::uint64_t> indices;
      EXPECT_EQ(drain(ring, c.piece, &indices),
                sequence(first, static_cast<std::uint32_t>(next - first)));
      ASSERT_EQ(indices.size(), next - first);
      for (std::size_t i = 0; i < indices.size(); ++i)
        ASSERT_EQ(indices[i], first + i);
    }
    EXPECT_EQ(ring.dropped(), 0u);
  }
}

TEST(SampleRing, APushThatDoesNotFitKeepsItsOldestFramesAndCountsTheRest) {
  SampleRing ring(256, 4);
  const std::vector<std::int16_t> first = sequence(0, 200);
  ASSERT_EQ(ring.push(first.data(), 200, 0), 200u);
  const std::vector<std::int16_t> second = sequence(200, 100);
  EXPECT_EQ(ring.push(second.data(), 100, 200), 56u);
  EXPECT_EQ(ring.dropped(), 44u);
  // Full: nothing more is stored until the consumer reads.
  EXPECT_EQ(ring.push(second.data(), 100, 300), 0u);
  EXPECT_EQ(ring.dropped(), 144u);
  EXPECT_EQ(drain(ring, 1000), sequence(0, 256));

  // Out of block slots: the push is dropped whole though frames would fit.
  for (std::uint64_t b = 0; b < 4; ++b)
    ASSERT_EQ(ring.push(first.data(), 1, b), 1u);
  EXPECT_EQ(ring.push(first.data(), 1, 4), 0u);
  EXPECT_EQ(ring.dropped(), 145u);
  ring.discard();
  EXPECT_EQ(ring.pop(nullptr, 10).frames, 0u);
  EXPECT_EQ(ring.push(first.data(), 10, 5), 10u);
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
  SampleRing ring(4096, 256);
  constexpr std::uint32_t piece = 512;
  constexpr std::uint64_t pushes = 4000;
  std::atomic<std::uint64_t> pushed{0};
  std::uint64_t stored = 0;
  std::thread producer([&] {
    for (std::uint64_t p = 0; p < pushes; ++p) {
      const std::uint64_t first = p * piece;
      const std::vector<std::int16_t> slice = sequence(first, piece);
      stored += ring.push(slice.data(), piece, first);
      pushed.store(p + 1, std::memory_order_release);
    }
  });
  std::uint64_t read = 0, last = 0, seen = 0;
  bool any = false, exact = true, ordered = true;
  std::vector<std::int16_t> buffer(2 * 300);
  for (;;) {
    const std::uint64_t now = pushed.load(std::memory_order_acquire);
    if (now < std::min(seen + 16, pushes)) {
      std::this_thread::yield();
      continue;
    }
    seen = now;
    const SampleRing::Read r = ring.pop(buffer.data(), 300);
    if (r.frames == 0 && now == pushes)
      break;
    for (std::uint32_t i = 0; i < r.frames; ++i) {
      const std::uint64_t index = r.deviceFrame + i;
      exact = exact && buffer[2 * i] == leftOf(index) && buffer[2 * i + 1] == rightOf(index);
      ordered = ordered && (!any || index > last);
      any = true;
      last = index;
    }
    read += r.frames;
  }
  producer.join();
  EXPECT_TRUE(exact);
  EXPECT_TRUE(ordered);
  EXPECT_EQ(read, stored);
  EXPECT_EQ(stored + ring.dropped(), pushes * piece);
  EXPECT_GT(ring.dropped(), pushes * piece / 2);
}

TEST(SampleRing, AStalledConsumerLeavesTheProducerDroppingEverythingBeyondTheCapacity) {
  SampleRing ring(1024, 16);
  std::thread producer([&ring] {
    const std::vector<std::int16_t> frames = sequence(0, 100);
    for (std::uint64_t p = 0; p < 1000; ++p)
      ring.push(frames.data(), 100, p * 100);
  });
  producer.join();
  // 10 pushes of 100 and 24 frames of the 11th fit.
  EXPECT_EQ(ring.dropped(), 100000u - 1024u);
  EXPECT_EQ(drain(ring, 4096).size(), 2u * 1024u);
}

// ---------------------------------------------------------------- the tap

using namespace playtest;

// The device plays on a clock of its own while the window's thread reads the
// ring: the device is the only producer, the window the only consumer, and
// the frames read are those played.
TEST(PlaybackTap, IsReadWhileTheDeviceClockPlays) {
  Rig r;
  r.engine->enableTap();
  r.device->startClock(8.0);
  r.start();
  SampleRing& ring = *r.engine->tap();
  std::vector<std::int16_t> tapped, buffer(2 * 512);
  while (tapped.size() < std::size_t{6} * 8192 * 2) {
    const SampleRing::Read read = ring.pop(buffer.data(), 512);
    if (read.frames == 0) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(read.deviceFrame, tapped.size() / 2);
    tapped.insert(tapped.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t{read.frames} * 2);
  }
  r.device->stopClock();
  r.engine->stop();
  const std::vector<std::int16_t> rest = drain(ring, 1000);
  tapped.insert(tapped.end(), rest.begin(), rest.end());
  EXPECT_EQ(tapped, r.device->played());
}

} // namespace quellora
