// The test wave output keeps the guarantees every wave output gives, so that
// the engine tests built on it mean something.

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "synth/audio/TestWaveOut.h"

namespace quellora {

namespace {

using TFault = TestWaveOut::Fault;

// A buffer of Frames frames whose samples count up from First.
struct TOwnedBuffer {
  TOwnedBuffer(int Frames, std::int16_t First) : Samples(static_cast<std::size_t>(Frames) * 2) {
    std::iota(Samples.begin(), Samples.end(), First);
    Header = {Samples.data(), static_cast<std::uint32_t>(Frames * 4)};
  }
  std::vector<std::int16_t> Samples;
  WaveHeader Header;
};

// Counts done reports; called on whatever thread plays.
struct TDoneCounter {
  static void Done(void* Instance) noexcept { ++static_cast<TDoneCounter*>(Instance)->count; }
  std::atomic<int> count{0};
};

} // namespace

TEST(TestWaveOut, PlaysQueuedBuffersInOrderBackToBackAndReportsEachOnce) {
  TestWaveOut Out;
  TDoneCounter Done;
  ASSERT_TRUE(Out.open(TDoneCounter::Done, &Done));
  TOwnedBuffer A(100, 0), B(50, 1000);
  Out.prepare(A.Header);
  Out.prepare(B.Header);
  ASSERT_TRUE(Out.write(A.Header));
  ASSERT_TRUE(Out.write(B.Header));
  ASSERT_TRUE(Out.write(A.Header)) << "a prepared header is queued again and again";

  EXPECT_EQ(Out.advance(70), 70u);
  EXPECT_EQ(Done.count, 0);
  EXPECT_EQ(Out.advance(60), 60u); // the rest of A and 30 frames of B
  EXPECT_EQ(Done.count, 1);
  EXPECT_EQ(Out.position(), 130u);
  EXPECT_EQ(Out.fetchedFrames(), 130u);
  EXPECT_EQ(Out.advance(1000), 120u) << "the queue runs empty";
  EXPECT_EQ(Done.count, 3);
  EXPECT_EQ(Out.position(), 250u);
  EXPECT_EQ(Out.fetchedFrames(), 250u) << "the silence of an empty queue is not fetched";

  std::vector<std::int16_t> Expected = A.Samples;
  Expected.insert(Expected.end(), B.Samples.begin(), B.Samples.end());
  Expected.insert(Expected.end(), A.Samples.begin(), A.Samples.end());
  EXPECT_EQ(Out.played(), Expected);
}

TEST(TestWaveOut, ResetReturnsEveryQueuedBufferAndCloseEndsTheReports) {
  TestWaveOut Out;
  TDoneCounter Done;
  ASSERT_TRUE(Out.open(TDoneCounter::Done, &Done));
  TOwnedBuffer A(100, 0), B(100, 0);
  Out.prepare(A.Header);
  Out.prepare(B.Header);
  Out.write(A.Header);
  Out.write(B.Header);
  Out.advance(10);
  Out.reset();
  EXPECT_EQ(Done.count, 2);
  EXPECT_EQ(Out.stats().queued, 0u);
  EXPECT_EQ(Out.advance(100), 0u);
  EXPECT_EQ(Out.position(), 10u) << "the position counts up from the open";

  Out.write(A.Header);
  Out.close();
  EXPECT_EQ(Done.count, 3) << "closing returns what is still queued";
  EXPECT_EQ(Out.position(), 0u);
  EXPECT_FALSE(Out.write(A.Header)) << "closed";
  Out.reset(); // no effect on a closed device
  EXPECT_EQ(Done.count, 3);
}

TEST(TestWaveOut, RefusesHeadersThatAreNotPrepared) {
  TestWaveOut Out;
  TDoneCounter Done;
  ASSERT_TRUE(Out.open(TDoneCounter::Done, &Done));
  TOwnedBuffer A(10, 0);
  EXPECT_FALSE(Out.write(A.Header));
  Out.prepare(A.Header);
  Out.unprepare(A.Header);
  EXPECT_FALSE(Out.write(A.Header));
}

TEST(TestWaveOut, SimulatesTheFaultsOfARealDevice) {
  TDoneCounter Done;
  TestWaveOut Missing(TFault::NoDevice);
  EXPECT_FALSE(Missing.deviceExists());
  EXPECT_FALSE(Missing.open(TDoneCounter::Done, &Done));

  TestWaveOut Broken(TFault::OpenFails);
  EXPECT_TRUE(Broken.deviceExists());
  EXPECT_FALSE(Broken.open(TDoneCounter::Done, &Done));

  TestWaveOut Stuck(TFault::NeverReturns);
  ASSERT_TRUE(Stuck.open(TDoneCounter::Done, &Done));
  TOwnedBuffer A(10, 0);
  Stuck.prepare(A.Header);
  Stuck.write(A.Header);
  EXPECT_EQ(Stuck.advance(100), 0u);
  EXPECT_EQ(Done.count, 0);
  Stuck.reset();
  EXPECT_EQ(Done.count, 1) << "a reset still returns the buffer";

  TestWaveOut Holding;
  Holding.setLatency(0.001, 0.002); // 44 frames held, 2 ms reported
  EXPECT_EQ(Holding.outputLatency(), 0.0) << "closed";
  ASSERT_TRUE(Holding.open(TDoneCounter::Done, &Done));
  EXPECT_EQ(Holding.outputLatency(), 0.002);
  TOwnedBuffer Long(100, 0);
  Holding.prepare(Long.Header);
  Holding.write(Long.Header);
  Holding.advance(40);
  EXPECT_EQ(Holding.position(), 0u);
  Holding.advance(60);
  EXPECT_EQ(Holding.position(), 56u);
  EXPECT_EQ(Holding.fetchedFrames(), 100u);

  TestWaveOut NearWrap(TFault::None, 0xFFFFFFF0u);
  ASSERT_TRUE(NearWrap.open(TDoneCounter::Done, &Done));
  NearWrap.prepare(A.Header);
  NearWrap.write(A.Header);
  EXPECT_EQ(NearWrap.position(), 0xFFFFFFF0u);
  NearWrap.advance(10);
  EXPECT_EQ(NearWrap.position(), 0xFFFFFFFAu);
}

TEST(TestWaveOut, ClockPlaysInRealTime) {
  TestWaveOut Out;
  TDoneCounter Done;
  ASSERT_TRUE(Out.open(TDoneCounter::Done, &Done));
  TOwnedBuffer A(4410, 0); // 100 ms
  Out.prepare(A.Header);
  Out.write(A.Header);
  const auto Start = std::chrono::steady_clock::now();
  Out.startClock();
  ASSERT_TRUE(Out.waitFor([](const TestWaveOut::Stats& S) { return S.returned == 1; }));
  const auto Elapsed = std::chrono::steady_clock::now() - Start;
  Out.stopClock();
  EXPECT_GE(Elapsed, std::chrono::milliseconds(95));
  EXPECT_EQ(Out.playedFrames(), 4410u);
}

// Devices are listed, chosen by name (alone or after the host's name), and a
// failure says why in the host's words.
TEST(TestWaveOut, OpensTheDeviceNamedAndSaysWhyAnOpenFailed) {
  struct TCase {
    const char* Selected;
    TFault fault;
    bool AllowDeviceRate;
    const char* Opened; // nullptr: the open fails
    double Rate;
    const char* Failure;
  };
  const TCase Cases[] = {
      {"", TFault::None, false, "Test: Test output", 44100.0, ""},
      {"Second output", TFault::None, false, "Test: Second output", 44100.0, ""},
      {"Test: Second output", TFault::None, false, "Test: Second output", 44100.0, ""},
      {"Third output", TFault::None, false, nullptr, 0.0,
       "no output device named \"Third output\""},
      {"", TFault::NoDevice, false, nullptr, 0.0, "no audio output device"},
      {"", TFault::OpenFails, false, nullptr, 0.0, "Device unavailable"},
      {"", TFault::RefusesRate, false, nullptr, 0.0, "Invalid sample rate"},
      {"", TFault::RefusesRate, true, "Test: Test output", 48000.0, ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Selected) + " fault " + std::to_string(static_cast<int>(C.fault)));
    TestWaveOut Out(C.fault);
    TDoneCounter Done;
    Out.selectDevice(C.Selected);
    Out.allowDeviceRate(C.AllowDeviceRate);
    EXPECT_EQ(Out.open(TDoneCounter::Done, &Done), C.Opened != nullptr);
    EXPECT_EQ(Out.openedDevice(), C.Opened != nullptr ? C.Opened : "");
    EXPECT_EQ(Out.openRate(), C.Rate);
    EXPECT_EQ(Out.failureText(), C.Failure);
  }
  TestWaveOut Listing;
  const std::vector<WaveDevice> Devices = Listing.devices();
  ASSERT_EQ(Devices.size(), 2u);
  EXPECT_TRUE(Devices[0].isDefault);
  EXPECT_FALSE(Devices[1].isDefault);
  EXPECT_EQ(Devices[1].hostApi + ": " + Devices[1].name, "Test: Second output");
  EXPECT_TRUE(TestWaveOut(TFault::NoDevice).devices().empty());
}

TEST(TestWaveOut, AStreamThatEndsOnItsOwnSaysWhyAndPlaysNoMore) {
  TestWaveOut Out;
  TDoneCounter Done;
  ASSERT_TRUE(Out.open(TDoneCounter::Done, &Done));
  TOwnedBuffer A(100, 0);
  Out.prepare(A.Header);
  Out.write(A.Header);
  Out.advance(10);
  Out.endStream("Device disconnected");
  EXPECT_EQ(Out.advance(90), 0u);
  EXPECT_EQ(Out.failureText(), "Device disconnected");
  EXPECT_EQ(Done.count, 0);
  Out.reset();
  EXPECT_EQ(Done.count, 1) << "a reset still returns the buffer";
  Out.close();
  ASSERT_TRUE(Out.open(TDoneCounter::Done, &Done));
  EXPECT_EQ(Out.failureText(), "") << "a new stream starts without a failure";
}

} // namespace quellora
