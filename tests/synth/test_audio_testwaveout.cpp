// The test wave output: stepped by the caller or pulled by its own clock at
// real-time pace, it hands out what the render callback writes, records it,
// feeds the tap, counts frames heard behind its latency, and plays the
// faults of a real device.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "synth/audio/TestWaveOut.h"

namespace quellora {

namespace {

// Writes the index of each frame since the first call to both channels.
struct Counter {
  // The instance is the pointer handed to open. Frames are interleaved, left then right, and the
  // index wraps when it no longer fits 16 bits: 32768 becomes -32768.
  static void render(void* instance, std::int16_t* frames, int count) noexcept {
    auto* c = static_cast<Counter*>(instance);
    for (int i = 0; i < count; ++i)
      frames[2 * i] = frames[2 * i + 1] = static_cast<std::int16_t>(c->next++);
    c->calls.fetch_add(1);
  }
  // Touched in render alone, and it runs on across calls, so a lost or repeated frame shifts the
  // values after it.
  std::uint64_t next = 0;
  // Atomic, so a test can read it whichever thread render is called on.
  std::atomic<int> calls{0};
};

} // namespace

// Pulls that are refused must not reach the callback: the first frame played has to carry index 0.
TEST(TestWaveOut, HandsOutTheFramesRenderedInTheBufferSizesAsked) {
  TestWaveOut out;
  Counter counter;
  // Nothing is popped until the five pulls are over, so the ring has to hold all 4703 frames.
  SampleRing tap(8192);
  out.setTap(&tap);
  EXPECT_EQ(out.pull(100), 0u) << "not open";
  ASSERT_TRUE(out.open(Counter::render, &counter, 256));
  EXPECT_EQ(out.pull(100), 0u) << "not started";
  ASSERT_TRUE(out.start());
  EXPECT_FALSE(out.start()) << "already started";
  std::uint64_t total = 0;
  // Sizes below, at and above the opened 256. Each pull is answered in full by one callback, also
  // the one for 4096, which is why five callbacks are expected; the sum is 1 + 17 + 256 + 4096 +
  // 333 = 4703.
  for (const int n : {1, 17, 256, 4096, 333}) {
    EXPECT_EQ(out.pull(n), static_cast<std::size_t>(n));
    total += static_cast<std::uint64_t>(n);
  }
  // No latency was set, so what was pulled counts as heard at once.
  EXPECT_EQ(out.heardFrames(), total);
  const std::vector<std::int16_t> played = out.played();
  ASSERT_EQ(played.size(), 2 * total);
  for (std::uint64_t i = 0; i < total; ++i)
    ASSERT_EQ(played[2 * i + 1], static_cast<std::int16_t>(i));
  std::vector<std::int16_t> tapped(2 * total);
  std::uint64_t got = 0;
  // Ends at the first pop that brings no frames, at the latest when total - got has reached 0.
  for (SampleRing::Read r;
       (r = tap.pop(tapped.data() + 2 * got, static_cast<std::uint32_t>(total - got))).frames >
       0;) {
    // The position reported with each piece must follow on from the last one, which rules out
    // gaps.
    EXPECT_EQ(r.deviceFrame, got);
    got += r.frames;
  }
  EXPECT_EQ(tapped, played);
  const TestWaveOut::Stats s = out.stats();
  EXPECT_EQ(s.callbacks, 5u);
  EXPECT_EQ(s.bufferFrames, 256);
  out.close();
  EXPECT_FALSE(out.isOpen());
  // Closing a started output counts as one stop, and the statistics can still be read afterwards.
  EXPECT_EQ(out.stats().stops, 1);
}

TEST(TestWaveOut, ClockPullsBuffersOfTheOpenedSizeAtRealTimePace) {
  TestWaveOut out;
  Counter counter;
  ASSERT_TRUE(out.open(Counter::render, &counter, 441));
  out.startClock(1.0);
  // Taken before start, because the first buffer is pulled right away.
  const auto begun = std::chrono::steady_clock::now();
  ASSERT_TRUE(out.start());
  ASSERT_TRUE(out.waitFor([](const TestWaveOut::Stats& s) { return s.callbacks >= 20; }));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begun;
  out.stop();
  // Twenty buffers of 10 ms: the first at once, the twentieth 190 ms on.
  EXPECT_GE(took.count(), 0.185);
  EXPECT_EQ(out.pull(10), 0u) << "stopped";
  const TestWaveOut::Stats s = out.stats();
  // Compared with the callbacks counted, not with 20, as more may have come before the stop.
  EXPECT_EQ(s.pulledFrames, s.callbacks * 441);
  EXPECT_EQ(s.overruns, 0u);
}

// The two latencies are separate: the first delays the frames heard, 0.01 s being 441 frames, and
// the second is what outputLatency reports while open.
TEST(TestWaveOut, CountsFramesHeardBehindItsLatency) {
  TestWaveOut out;
  Counter counter;
  out.setLatency(0.01, 0.02);
  EXPECT_EQ(out.outputLatency(), 0.0) << "closed";
  ASSERT_TRUE(out.open(Counter::render, &counter, 256));
  EXPECT_EQ(out.outputLatency(), 0.02);
  ASSERT_TRUE(out.start());
  out.pull(300);
  // 300 frames are fewer than the 441 of delay, so the count must stay at 0 instead of wrapping
  // below it. After 1300 frames it is 859.
  EXPECT_EQ(out.heardFrames(), 0u);
  out.pull(1000);
  EXPECT_EQ(out.heardFrames(), 1300u - 441u);
}

// One counter serves all the devices here, so its final count covers every fault together.
TEST(TestWaveOut, PlaysTheFaultsOfARealDevice) {
  Counter counter;
  {
    TestWaveOut out(TestWaveOut::Fault::NoDevice);
    EXPECT_FALSE(out.deviceExists());
    EXPECT_FALSE(out.open(Counter::render, &counter, 256));
    EXPECT_EQ(out.failureText(), "no audio output device");
  }
  {
    TestWaveOut out(TestWaveOut::Fault::OpenFails);
    EXPECT_TRUE(out.deviceExists());
    EXPECT_FALSE(out.open(Counter::render, &counter, 256));
    EXPECT_EQ(out.failureText(), "Device unavailable");
  }
  {
    TestWaveOut out(TestWaveOut::Fault::RefusesRate);
    EXPECT_FALSE(out.open(Counter::render, &counter, 256));
    EXPECT_EQ(out.failureText(), "Invalid sample rate");
    // The same object must be able to open after a refusal, now at a rate of the device's
    // choosing.
    out.allowDeviceRate(true);
    ASSERT_TRUE(out.open(Counter::render, &counter, 256));
    EXPECT_EQ(out.openRate(), TestWaveOut::RefusedRateDefault);
  }
  {
    TestWaveOut out(TestWaveOut::Fault::NeverPulls);
    ASSERT_TRUE(out.open(Counter::render, &counter, 256));
    ASSERT_TRUE(out.start());
    // Opening and starting succeed, so the fault shows only in the frames that never come.
    EXPECT_EQ(out.pull(256), 0u);
  }
  {
    TestWaveOut out;
    out.selectDevice("Nothing");
    EXPECT_FALSE(out.open(Counter::render, &counter, 256));
    EXPECT_EQ(out.failureText(), "no output device named \"Nothing\"");
    // A failed selection is not final: another name can be chosen and opened on the same object.
    out.selectDevice("Test: Second output");
    ASSERT_TRUE(out.open(Counter::render, &counter, 256));
    EXPECT_EQ(out.openedDevice(), "Test: Second output");
    ASSERT_TRUE(out.start());
    // Ends the stream before its first pull; the text given here becomes the failure text.
    out.endStream("gone");
    EXPECT_EQ(out.pull(256), 0u);
    EXPECT_EQ(out.failureText(), "gone");
  }
  // Not one of the cases above may have reached the callback, the opened and started ones
  // included.
  EXPECT_EQ(counter.calls.load(), 0);
}

TEST(TestWaveOut, KeepsTheBufferSizeWithinWhatAStreamMayAsk) {
  Counter counter;
  // Pairs of the size asked for and the size opened: 1 is raised to 64, 64 stays, 9000 is lowered
  // to 4096.
  for (const auto& [asked, opened] : {std::pair{1, 64}, std::pair{64, 64}, std::pair{9000, 4096}}) {
    TestWaveOut out;
    ASSERT_TRUE(out.open(Counter::render, &counter, asked));
    EXPECT_EQ(out.stats().bufferFrames, opened) << asked;
  }
}

} // namespace quellora
