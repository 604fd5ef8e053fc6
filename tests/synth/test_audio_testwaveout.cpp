// The test wave output keeps the guarantees every wave output gives, so that
// the engine tests built on it mean something.

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "synth/audio/dpTestWaveOut.h"

namespace quellora {

namespace {

using TFault = TTestWaveOut::TFault;

// A buffer of Frames frames whose samples count up from First.
struct TOwnedBuffer {
  // Takes two samples and four bytes per frame, so 100 frames from 0 hold the samples 0 to 199.
  TOwnedBuffer(int Frames, std::int16_t First) : Samples(static_cast<std::size_t>(Frames) * 2) {
    std::iota(Samples.begin(), Samples.end(), First);
    // Header points into the storage of Samples, so the vector must not be resized while the
    // header is in use.
    Header = {Samples.data(), static_cast<std::uint32_t>(Frames * 4)};
  }
  std::vector<std::int16_t> Samples;
  TWaveHeader Header;
};

// Counts done reports; called on whatever thread plays.
struct TDoneCounter {
  // Instance is the pointer given to Open along with this function, which is how each report finds
  // its own counter.
  static void Done(void* Instance) noexcept { ++static_cast<TDoneCounter*>(Instance)->Count; }
  // Atomic because a device with a running clock may report while the test thread reads the count.
  std::atomic<int> Count{0};
};

} // namespace

TEST(TestWaveOut, PlaysQueuedBuffersInOrderBackToBackAndReportsEachOnce) {
  TTestWaveOut Out;
  TDoneCounter Done;
  ASSERT_TRUE(Out.Open(TDoneCounter::Done, &Done));
  // The sample ranges 0 to 199 and 1000 to 1099 don't overlap, so a wrong order or a gap shows in
  // Played().
  TOwnedBuffer A(100, 0), B(50, 1000);
  Out.Prepare(A.Header);
  Out.Prepare(B.Header);
  ASSERT_TRUE(Out.Write(A.Header));
  ASSERT_TRUE(Out.Write(B.Header));
  ASSERT_TRUE(Out.Write(A.Header)) << "a prepared header is queued again and again";

  // A has 100 frames; with 70 taken it is still unfinished, and a buffer is reported only once its
  // last frame is played.
  EXPECT_EQ(Out.Advance(70), 70u);
  EXPECT_EQ(Done.Count, 0);
  EXPECT_EQ(Out.Advance(60), 60u); // the rest of A and 30 frames of B
  EXPECT_EQ(Done.Count, 1);
  EXPECT_EQ(Out.Position(), 130u);
  EXPECT_EQ(Out.FetchedFrames(), 130u);
  // Of the 250 frames queued, 120 are left: 20 of B and the 100 of A's second pass. Advance
  // returns the frames really played, not the number asked for.
  EXPECT_EQ(Out.Advance(1000), 120u) << "the queue runs empty";
  EXPECT_EQ(Done.Count, 3);
  EXPECT_EQ(Out.Position(), 250u);
  EXPECT_EQ(Out.FetchedFrames(), 250u) << "the silence of an empty queue is not fetched";

  std::vector<std::int16_t> Expected = A.Samples;
  Expected.insert(Expected.end(), B.Samples.begin(), B.Samples.end());
  Expected.insert(Expected.end(), A.Samples.begin(), A.Samples.end());
  EXPECT_EQ(Out.Played(), Expected);
}

TEST(TestWaveOut, ResetReturnsEveryQueuedBufferAndCloseEndsTheReports) {
  TTestWaveOut Out;
  TDoneCounter Done;
  ASSERT_TRUE(Out.Open(TDoneCounter::Done, &Done));
  TOwnedBuffer A(100, 0), B(100, 0);
  Out.Prepare(A.Header);
  Out.Prepare(B.Header);
  Out.Write(A.Header);
  Out.Write(B.Header);
  // Stops inside A, so the reset has to return one buffer that is partly played and one that is
  // untouched.
  Out.Advance(10);
  Out.Reset();
  EXPECT_EQ(Done.Count, 2);
  EXPECT_EQ(Out.Stats().Queued, 0u);
  // The reset dropped A's other 90 frames, so nothing is left to play and the position stays at
  // 10.
  EXPECT_EQ(Out.Advance(100), 0u);
  EXPECT_EQ(Out.Position(), 10u) << "the position counts up from the open";

  // Queued again without a new Prepare: a header stays prepared through a reset. The third report
  // below shows that this write was taken.
  Out.Write(A.Header);
  Out.Close();
  EXPECT_EQ(Done.Count, 3) << "closing returns what is still queued";
  EXPECT_EQ(Out.Position(), 0u);
  EXPECT_FALSE(Out.Write(A.Header)) << "closed";
  Out.Reset(); // no effect on a closed device
  EXPECT_EQ(Done.Count, 3);
}

TEST(TestWaveOut, RefusesHeadersThatAreNotPrepared) {
  TTestWaveOut Out;
  TDoneCounter Done;
  ASSERT_TRUE(Out.Open(TDoneCounter::Done, &Done));
  TOwnedBuffer A(10, 0);
  EXPECT_FALSE(Out.Write(A.Header));
  // Unprepare takes back what Prepare allowed, so the header is refused just as it was before.
  Out.Prepare(A.Header);
  Out.Unprepare(A.Header);
  EXPECT_FALSE(Out.Write(A.Header));
}

TEST(TestWaveOut, SimulatesTheFaultsOfARealDevice) {
  // One counter serves all the devices below and is not set back between them, so the counts
  // expected for Stuck rely on no earlier device having reported a buffer.
  TDoneCounter Done;
  TTestWaveOut Missing(TFault::fl_NoDevice);
  EXPECT_FALSE(Missing.DeviceExists());
  EXPECT_FALSE(Missing.Open(TDoneCounter::Done, &Done));

  TTestWaveOut Broken(TFault::fl_OpenFails);
  EXPECT_TRUE(Broken.DeviceExists());
  EXPECT_FALSE(Broken.Open(TDoneCounter::Done, &Done));

  TTestWaveOut Stuck(TFault::fl_NeverReturns);
  ASSERT_TRUE(Stuck.Open(TDoneCounter::Done, &Done));
  TOwnedBuffer A(10, 0);
  Stuck.Prepare(A.Header);
  Stuck.Write(A.Header);
  // The buffer stays queued: no frame is consumed and no report comes, however far the device is
  // advanced.
  EXPECT_EQ(Stuck.Advance(100), 0u);
  EXPECT_EQ(Done.Count, 0);
  Stuck.Reset();
  EXPECT_EQ(Done.Count, 1) << "a reset still returns the buffer";

  TTestWaveOut Holding;
  // The two values act separately: the first holds Position() back behind the frames fetched, the
  // second is just what OutputLatency() returns while open.
  Holding.SetLatency(0.001, 0.002); // 44 frames held, 2 ms reported
  EXPECT_EQ(Holding.OutputLatency(), 0.0) << "closed";
  ASSERT_TRUE(Holding.Open(TDoneCounter::Done, &Done));
  EXPECT_EQ(Holding.OutputLatency(), 0.002);
  TOwnedBuffer Long(100, 0);
  Holding.Prepare(Long.Header);
  Holding.Write(Long.Header);
  Holding.Advance(40);
  // Only 40 frames are fetched, fewer than the 44 held, so the position stays at zero instead of
  // wrapping below it.
  EXPECT_EQ(Holding.Position(), 0u);
  Holding.Advance(60);
  // 100 frames fetched less the 44 held gives 56, while FetchedFrames() counts all 100.
  EXPECT_EQ(Holding.Position(), 56u);
  EXPECT_EQ(Holding.FetchedFrames(), 100u);

  // The second argument is where the position starts, here 16 frames short of the 32-bit wrap; ten
  // frames later it is 6 short of it.
  TTestWaveOut NearWrap(TFault::fl_None, 0xFFFFFFF0u);
  ASSERT_TRUE(NearWrap.Open(TDoneCounter::Done, &Done));
  NearWrap.Prepare(A.Header);
  NearWrap.Write(A.Header);
  EXPECT_EQ(NearWrap.Position(), 0xFFFFFFF0u);
  NearWrap.Advance(10);
  EXPECT_EQ(NearWrap.Position(), 0xFFFFFFFAu);
}

TEST(TestWaveOut, ClockPlaysInRealTime) {
  TTestWaveOut Out;
  TDoneCounter Done;
  ASSERT_TRUE(Out.Open(TDoneCounter::Done, &Done));
  TOwnedBuffer A(4410, 0); // 100 ms
  Out.Prepare(A.Header);
  Out.Write(A.Header);
  // Read before the clock starts, so that the measured time covers the whole playback.
  const auto Start = std::chrono::steady_clock::now();
  Out.StartClock();
  ASSERT_TRUE(Out.WaitFor([](const TTestWaveOut::TStats& S) { return S.Returned == 1; }));
  const auto Elapsed = std::chrono::steady_clock::now() - Start;
  Out.StopClock();
  // Only a lower bound, with 5 ms of slack: a busy machine may finish late, but the buffer must
  // not be consumed faster than real time.
  EXPECT_GE(Elapsed, std::chrono::milliseconds(95));
  EXPECT_EQ(Out.PlayedFrames(), 4410u);
}

// Devices are listed, chosen by name (alone or after the host's name), and a
// failure says why in the host's words.
TEST(TestWaveOut, OpensTheDeviceNamedAndSaysWhyAnOpenFailed) {
  struct TCase {
    const char* Selected;
    TFault Fault;
    bool AllowDeviceRate;
    const char* Opened; // nullptr: the open fails
    // The rate expected from OpenRate(), which is 0 after a failed open.
    double Rate;
    const char* Failure;
  };
  // The last two rows share a fault and differ only in AllowDeviceRate: without it the open fails,
  // with it the device opens at 48000 instead of 44100.
  const TCase Cases[] = {
      {"", TFault::fl_None, false, "Test: Test output", 44100.0, ""},
      {"Second output", TFault::fl_None, false, "Test: Second output", 44100.0, ""},
      {"Test: Second output", TFault::fl_None, false, "Test: Second output", 44100.0, ""},
      {"Third output", TFault::fl_None, false, nullptr, 0.0,
       "no output device named \"Third output\""},
      {"", TFault::fl_NoDevice, false, nullptr, 0.0, "no audio output device"},
      {"", TFault::fl_OpenFails, false, nullptr, 0.0, "Device unavailable"},
      {"", TFault::fl_RefusesRate, false, nullptr, 0.0, "Invalid sample rate"},
      {"", TFault::fl_RefusesRate, true, "Test: Test output", 48000.0, ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Selected) + " fault " + std::to_string(static_cast<int>(C.Fault)));
    // A new device for each row, so no selection or failure text carries over from the row before.
    TTestWaveOut Out(C.Fault);
    TDoneCounter Done;
    Out.SelectDevice(C.Selected);
    Out.AllowDeviceRate(C.AllowDeviceRate);
    EXPECT_EQ(Out.Open(TDoneCounter::Done, &Done), C.Opened != nullptr);
    // A null Opened is replaced by an empty string, since a null pointer must not be compared as
    // text.
    EXPECT_EQ(Out.OpenedDevice(), C.Opened != nullptr ? C.Opened : "");
    EXPECT_EQ(Out.OpenRate(), C.Rate);
    EXPECT_EQ(Out.FailureText(), C.Failure);
  }
  TTestWaveOut Listing;
  const std::vector<TWaveDevice> Devices = Listing.Devices();
  ASSERT_EQ(Devices.size(), 2u);
  EXPECT_TRUE(Devices[0].IsDefault);
  EXPECT_FALSE(Devices[1].IsDefault);
  // The host's name, a colon and a space before the device's name make the same form that the
  // third row above selects by.
  EXPECT_EQ(Devices[1].HostApi + ": " + Devices[1].Name, "Test: Second output");
  EXPECT_TRUE(TTestWaveOut(TFault::fl_NoDevice).Devices().empty());
}

TEST(TestWaveOut, AStreamThatEndsOnItsOwnSaysWhyAndPlaysNoMore) {
  TTestWaveOut Out;
  TDoneCounter Done;
  ASSERT_TRUE(Out.Open(TDoneCounter::Done, &Done));
  TOwnedBuffer A(100, 0);
  Out.Prepare(A.Header);
  Out.Write(A.Header);
  Out.Advance(10);
  Out.EndStream("Device disconnected");
  // 90 frames of A are still queued, but an ended stream plays none of them and does not report
  // the buffer either.
  EXPECT_EQ(Out.Advance(90), 0u);
  EXPECT_EQ(Out.FailureText(), "Device disconnected");
  EXPECT_EQ(Done.Count, 0);
  Out.Reset();
  EXPECT_EQ(Done.Count, 1) << "a reset still returns the buffer";
  Out.Close();
  ASSERT_TRUE(Out.Open(TDoneCounter::Done, &Done));
  EXPECT_EQ(Out.FailureText(), "") << "a new stream starts without a failure";
}

} // namespace quellora
