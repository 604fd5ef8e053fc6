// The PortAudio wave output. Without a sound device only the refusals are
// checked; the sound-server test (test_playback_server.sh) runs these tests
// again against a private PulseAudio.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "synth/audio/dpPortAudioOut.h"

namespace quellora {

namespace {

struct TDoneLog {
  static void Done(void* Instance) noexcept {
    auto* Log = static_cast<TDoneLog*>(Instance);
    {
      std::lock_guard Guard(Log->Lock);
      ++Log->Count;
    }
    Log->Changed.notify_all();
  }
  bool WaitFor(int Count) {
    std::unique_lock Guard(Lock);
    return Changed.wait_for(Guard, std::chrono::seconds(10), [&] { return this->Count >= Count; });
  }
  std::mutex Lock;
  std::condition_variable Changed;
  int Count = 0;
};

} // namespace

TEST(PortAudioOut, RefusesEverythingWhenClosed) {
  TPortAudioOut Out;
  std::vector<std::int16_t> Samples(64);
  TWaveHeader Header{Samples.data(), 128};
  EXPECT_FALSE(Out.Write(Header));
  EXPECT_EQ(Out.Position(), 0u);
  EXPECT_EQ(Out.OutputLatency(), 0.0);
  Out.Reset();
  Out.Close();
}

// An unknown name fails to open and says so; the devices listed (none
// without a sound server) can be opened by the name they are listed with.
TEST(PortAudioOut, OpensDevicesByTheNamesItLists) {
  TPortAudioOut Out;
  TDoneLog Log;
  Out.SelectDevice("No such device");
  EXPECT_FALSE(Out.DeviceExists());
  EXPECT_FALSE(Out.Open(TDoneLog::Done, &Log));
  EXPECT_EQ(Out.FailureText(), "no output device named \"No such device\"");

  const std::vector<TWaveDevice> Devices = Out.Devices();
  if (Devices.empty())
    GTEST_SKIP() << "no audio output device";
  for (const TWaveDevice& Device : Devices) {
    SCOPED_TRACE(Device.HostApi + ": " + Device.Name);
    std::cout << "device " << Device.HostApi << ": " << Device.Name << " at " << Device.DefaultRate
              << " Hz" << (Device.IsDefault ? " (default)" : "") << "\n";
    Out.SelectDevice(Device.HostApi + ": " + Device.Name);
    Out.AllowDeviceRate(true);
    ASSERT_TRUE(Out.DeviceExists());
    ASSERT_TRUE(Out.Open(TDoneLog::Done, &Log)) << Out.FailureText();
    EXPECT_EQ(Out.FailureText(), "");
    EXPECT_GT(Out.OpenRate(), 0.0);
    Out.Close();
    EXPECT_EQ(Out.OpenRate(), 0.0);
  }
}

TEST(PortAudioOut, PlaysBuffersInOrderAndCountsFramesHeard) {
  TPortAudioOut Out;
  TDoneLog Log;
  if (!Out.DeviceExists()) {
    EXPECT_FALSE(Out.Open(TDoneLog::Done, &Log));
    GTEST_SKIP() << "no audio output device";
  }
  // The callback hands a copy of what it fetches to the tap.
  TdSampleRing Tap(16384);
  Out.SetTap(&Tap);
  ASSERT_TRUE(Out.Open(TDoneLog::Done, &Log));
  EXPECT_EQ(Out.OpenRate(), 44100.0);
  const double Latency = Out.OutputLatency();
  RecordProperty("OutputLatencyMs", std::to_string(Latency * 1000.0));
  std::cout << "output latency " << Latency * 1000.0 << " ms\n";
  EXPECT_GT(Latency, 0.0);
  EXPECT_LT(Latency, 0.1) << "small enough for edits to be heard about 113 ms later";

  constexpr int Frames = 4410; // 100 ms each
  std::vector<std::int16_t> Samples(3 * Frames * 2);
  std::iota(Samples.begin(), Samples.end(), std::int16_t{0});
  std::array<TWaveHeader, 3> Headers;
  for (int I = 0; I < 3; ++I) {
    Headers[I] = {Samples.data() + I * Frames * 2, Frames * 4};
    Out.Prepare(Headers[I]);
  }
  const auto Start = std::chrono::steady_clock::now();
  for (TWaveHeader& H : Headers)
    ASSERT_TRUE(Out.Write(H));
  ASSERT_TRUE(Log.WaitFor(3));
  const std::chrono::duration<double> Elapsed = std::chrono::steady_clock::now() - Start;
  // Taken in real time: at least the 300 ms played less what the stream
  // buffers ahead.
  EXPECT_GT(Elapsed.count(), 0.3 - Latency - 0.05);
  const std::uint32_t Heard = Out.Position();
  EXPECT_LE(Heard, 3u * Frames);
  EXPECT_EQ(Out.FetchedFrames(), 3u * Frames) << "every buffer done was fetched whole";
  std::vector<std::int16_t> Tapped(Samples.size() + 2);
  std::uint32_t TappedFrames = 0;
  for (;;) {
    const TdSampleRing::TRead Read =
        Tap.Pop(Tapped.data() + 2 * TappedFrames, 3 * Frames + 1 - TappedFrames);
    if (Read.Frames == 0)
      break;
    EXPECT_EQ(Read.DeviceFrame, TappedFrames);
    TappedFrames += Read.Frames;
  }
  Tapped.resize(2 * TappedFrames);
  EXPECT_EQ(Tapped, Samples);

  // More buffers, then a reset: every one comes back at once and the
  // position never falls.
  for (TWaveHeader& H : Headers)
    ASSERT_TRUE(Out.Write(H));
  Out.Reset();
  {
    std::lock_guard Guard(Log.Lock);
    EXPECT_EQ(Log.Count, 6);
  }
  EXPECT_GE(Out.Position(), Heard);
  for (TWaveHeader& H : Headers)
    Out.Unprepare(H);
  Out.Close();
  EXPECT_EQ(Out.Position(), 0u);
}

} // namespace quellora
