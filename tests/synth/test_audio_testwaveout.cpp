// The test wave output keeps the guarantees every wave output gives, so that
// the engine tests built on it mean something.

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "synth/audio/TestWaveOut.h"

namespace quellora {

namespace {

using Fault = TestWaveOut::Fault;

// A buffer of Frames frames whose samples count up from First.
struct OwnedBuffer {
  OwnedBuffer(int frames, std::int16_t first) : samples(static_cast<std::size_t>(frames) * 2) {
    std::iota(samples.begin(), samples.end(), first);
    header = {samples.data(), static_cast<std::uint32_t>(frames * 4)};
  }
  std::vector<std::int16_t> samples;
  WaveHeader header;
};

// Counts done reports; called on whatever thread plays.
struct DoneCounter {
  static void done(void* instance) noexcept { ++static_cast<DoneCounter*>(instance)->count; }
  std::atomic<int> count{0};
};

} // namespace

TEST(TestWaveOut, PlaysQueuedBuffersInOrderBackToBackAndReportsEachOnce) {
  TestWaveOut out;
  DoneCounter done;
  ASSERT_TRUE(out.open(DoneCounter::done, &done));
  OwnedBuffer a(100, 0), b(50, 1000);
  out.prepare(a.header);
  out.prepare(b.header);
  ASSERT_TRUE(out.write(a.header));
  ASSERT_TRUE(out.write(b.header));
  ASSERT_TRUE(out.write(a.header)) << "a prepared header is queued again and again";

  EXPECT_EQ(out.advance(70), 70u);
  EXPECT_EQ(done.count, 0);
  EXPECT_EQ(out.advance(60), 60u); // the rest of A and 30 frames of B
  EXPECT_EQ(done.count, 1);
  EXPECT_EQ(out.position(), 130u);
  EXPECT_EQ(out.fetchedFrames(), 130u);
  EXPECT_EQ(out.advance(1000), 120u) << "the queue runs empty";
  EXPECT_EQ(done.count, 3);
  EXPECT_EQ(out.position(), 250u);
  EXPECT_EQ(out.fetchedFrames(), 250u) << "the silence of an empty queue is not fetched";

  std::vector<std::int16_t> expected = a.samples;
  expected.insert(expected.end(), b.samples.begin(), b.samples.end());
  expected.insert(expected.end(), a.samples.begin(), a.samples.end());
  EXPECT_EQ(out.played(), expected);
}

TEST(TestWaveOut, ResetReturnsEveryQueuedBufferAndCloseEndsTheReports) {
  TestWaveOut out;
  DoneCounter done;
  ASSERT_TRUE(out.open(DoneCounter::done, &done));
  OwnedBuffer a(100, 0), b(100, 0);
  out.prepare(a.header);
  out.prepare(b.header);
  out.write(a.header);
  out.write(b.header);
  out.advance(10);
  out.reset();
  EXPECT_EQ(done.count, 2);
  EXPECT_EQ(out.stats().queued, 0u);
  EXPECT_EQ(out.advance(100), 0u);
  EXPECT_EQ(out.position(), 10u) << "the position counts up from the open";

  out.write(a.header);
  out.close();
  EXPECT_EQ(done.count, 3) << "closing returns what is still queued";
  EXPECT_EQ(out.position(), 0u);
  EXPECT_FALSE(out.write(a.header)) << "closed";
  out.reset(); // no effect on a closed device
  EXPECT_EQ(done.count, 3);
}

TEST(TestWaveOut, RefusesHeadersThatAreNotPrepared) {
  TestWaveOut out;
  DoneCounter done;
  ASSERT_TRUE(out.open(DoneCounter::done, &done));
  OwnedBuffer a(10, 0);
  EXPECT_FALSE(out.write(a.header));
  out.prepare(a.header);
  out.unprepare(a.header);
  EXPECT_FALSE(out.write(a.header));
}

TEST(TestWaveOut, SimulatesTheFaultsOfARealDevice) {
  DoneCounter done;
  TestWaveOut missing(Fault::NoDevice);
  EXPECT_FALSE(missing.deviceExists());
  EXPECT_FALSE(missing.open(DoneCounter::done, &done));

  TestWaveOut broken(Fault::OpenFails);
  EXPECT_TRUE(broken.deviceExists());
  EXPECT_FALSE(broken.open(DoneCounter::done, &done));

  TestWaveOut stuck(Fault::NeverReturns);
  ASSERT_TRUE(stuck.open(DoneCounter::done, &done));
  OwnedBuffer a(10, 0);
  stuck.prepare(a.header);
  stuck.write(a.header);
  EXPECT_EQ(stuck.advance(100), 0u);
  EXPECT_EQ(done.count, 0);
  stuck.reset();
  EXPECT_EQ(done.count, 1) << "a reset still returns the buffer";

  TestWaveOut holding;
  holding.setLatency(0.001, 0.002); // 44 frames held, 2 ms reported
  EXPECT_EQ(holding.outputLatency(), 0.0) << "closed";
  ASSERT_TRUE(holding.open(DoneCounter::done, &done));
  EXPECT_EQ(holding.outputLatency(), 0.002);
  OwnedBuffer longBuffer(100, 0);
  holding.prepare(longBuffer.header);
  holding.write(longBuffer.header);
  holding.advance(40);
  EXPECT_EQ(holding.position(), 0u);
  holding.advance(60);
  EXPECT_EQ(holding.position(), 56u);
  EXPECT_EQ(holding.fetchedFrames(), 100u);

  TestWaveOut nearWrap(Fault::None, 0xFFFFFFF0u);
  ASSERT_TRUE(nearWrap.open(DoneCounter::done, &done));
  nearWrap.prepare(a.header);
  nearWrap.write(a.header);
  EXPECT_EQ(nearWrap.position(), 0xFFFFFFF0u);
  nearWrap.advance(10);
  EXPECT_EQ(nearWrap.position(), 0xFFFFFFFAu);
}

TEST(TestWaveOut, ClockPlaysInRealTime) {
  TestWaveOut out;
  DoneCounter done;
  ASSERT_TRUE(out.open(DoneCounter::done, &done));
  OwnedBuffer a(4410, 0); // 100 ms
  out.prepare(a.header);
  out.write(a.header);
  const auto start = std::chrono::steady_clock::now();
  out.startClock();
  ASSERT_TRUE(out.waitFor([](const TestWaveOut::Stats& s) { return s.returned == 1; }));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  out.stopClock();
  EXPECT_GE(elapsed, std::chrono::milliseconds(95));
  EXPECT_EQ(out.playedFrames(), 4410u);
}

// Devices are listed, chosen by name (alone or after the host's name), and a
// failure says why in the host's words.
TEST(TestWaveOut, OpensTheDeviceNamedAndSaysWhyAnOpenFailed) {
  struct Case {
    const char* selected;
    Fault fault;
    bool allowDeviceRate;
    const char* opened; // nullptr: the open fails
    double rate;
    const char* failure;
  };
  const Case cases[] = {
      {"", Fault::None, false, "Test: Test output", 44100.0, ""},
      {"Second output", Fault::None, false, "Test: Second output", 44100.0, ""},
      {"Test: Second output", Fault::None, false, "Test: Second output", 44100.0, ""},
      {"Third output", Fault::None, false, nullptr, 0.0, "no output device named \"Third output\""},
      {"", Fault::NoDevice, false, nullptr, 0.0, "no audio output device"},
      {"", Fault::OpenFails, false, nullptr, 0.0, "Device unavailable"},
      {"", Fault::RefusesRate, false, nullptr, 0.0, "Invalid sample rate"},
      {"", Fault::RefusesRate, true, "Test: Test output", 48000.0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.selected) + " fault " + std::to_string(static_cast<int>(c.fault)));
    TestWaveOut out(c.fault);
    DoneCounter done;
    out.selectDevice(c.selected);
    out.allowDeviceRate(c.allowDeviceRate);
    EXPECT_EQ(out.open(DoneCounter::done, &done), c.opened != nullptr);
    EXPECT_EQ(out.openedDevice(), c.opened != nullptr ? c.opened : "");
    EXPECT_EQ(out.openRate(), c.rate);
    EXPECT_EQ(out.failureText(), c.failure);
  }
  TestWaveOut listing;
  const std::vector<WaveDevice> devices = listing.devices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_TRUE(devices[0].isDefault);
  EXPECT_FALSE(devices[1].isDefault);
  EXPECT_EQ(devices[1].hostApi + ": " + devices[1].name, "Test: Second output");
  EXPECT_TRUE(TestWaveOut(Fault::NoDevice).devices().empty());
}

TEST(TestWaveOut, AStreamThatEndsOnItsOwnSaysWhyAndPlaysNoMore) {
  TestWaveOut out;
  DoneCounter done;
  ASSERT_TRUE(out.open(DoneCounter::done, &done));
  OwnedBuffer a(100, 0);
  out.prepare(a.header);
  out.write(a.header);
  out.advance(10);
  out.endStream("Device disconnected");
  EXPECT_EQ(out.advance(90), 0u);
  EXPECT_EQ(out.failureText(), "Device disconnected");
  EXPECT_EQ(done.count, 0);
  out.reset();
  EXPECT_EQ(done.count, 1) << "a reset still returns the buffer";
  out.close();
  ASSERT_TRUE(out.open(DoneCounter::done, &done));
  EXPECT_EQ(out.failureText(), "") << "a new stream starts without a failure";
}

} // namespace quellora
