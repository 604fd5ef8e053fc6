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

#include "synth/audio/PortAudioOut.h"

namespace quellora {

namespace {

struct TDoneLog {
  static void Done(void* Instance) noexcept {
    auto* Log = static_cast<TDoneLog*>(Instance);
    {
      std::lock_guard Guard(Log->Lock);
      ++Log->count;
    }
    Log->Changed.notify_all();
  }
  bool WaitFor(int count) {
    std::unique_lock Guard(Lock);
    return Changed.wait_for(Guard, std::chrono::seconds(10), [&] { return this->count >= count; });
  }
  std::mutex Lock;
  std::condition_variable Changed;
  int count = 0;
};

} // namespace

TEST(PortAudioOut, RefusesEverythingWhenClosed) {
  PortAudioOut Out;
  std::vector<std::int16_t> Samples(64);
  WaveHeader Header{Samples.data(), 128};
  EXPECT_FALSE(Out.write(Header));
  EXPECT_EQ(Out.position(), 0u);
  EXPECT_EQ(Out.outputLatency(), 0.0);
  Out.reset();
  Out.close();
}

// An unknown name fails to open and says so; the devices listed (none
// without a sound server) can be opened by the name they are listed with.
TEST(PortAudioOut, OpensDevicesByTheNamesItLists) {
  PortAudioOut Out;
  TDoneLog Log;
  Out.selectDevice("No such device");
  EXPECT_FALSE(Out.deviceExists());
  EXPECT_FALSE(Out.open(TDoneLog::Done, &Log));
  EXPECT_EQ(Out.failureText(), "no output device named \"No such device\"");

  const std::vector<WaveDevice> Devices = Out.devices();
  if (Devices.empty())
    GTEST_SKIP() << "no audio output device";
  for (const WaveDevice& Device : Devices) {
    SCOPED_TRACE(Device.hostApi + ": " + Device.name);
    std::cout << "device " << Device.hostApi << ": " << Device.name << " at " << Device.defaultRate
              << " Hz" << (Device.isDefault ? " (default)" : "") << "\n";
    Out.selectDevice(Device.hostApi + ": " + Device.name);
    Out.allowDeviceRate(true);
    ASSERT_TRUE(Out.deviceExists());
    ASSERT_TRUE(Out.open(TDoneLog::Done, &Log)) << Out.failureText();
    EXPECT_EQ(Out.failureText(), "");
    EXPECT_GT(Out.openRate(), 0.0);
    Out.close();
    EXPECT_EQ(Out.openRate(), 0.0);
  }
}

TEST(PortAudioOut, PlaysBuffersInOrderAndCountsFramesHeard) {
  PortAudioOut Out;
  TDoneLog Log;
  if (!Out.deviceExists()) {
    EXPECT_FALSE(Out.open(TDoneLog::Done, &Log));
    GTEST_SKIP() << "no audio output device";
  }
  // The callback hands a copy of what it fetches to the tap.
  SampleRing Tap(16384);
  Out.setTap(&Tap);
  ASSERT_TRUE(Out.open(TDoneLog::Done, &Log));
  EXPECT_EQ(Out.openRate(), 44100.0);
  const double Latency = Out.outputLatency();
  RecordProperty("OutputLatencyMs", std::to_string(Latency * 1000.0));
  std::cout << "output latency " << Latency * 1000.0 << " ms\n";
  EXPECT_GT(Latency, 0.0);
  EXPECT_LT(Latency, 0.1) << "small enough for edits to be heard about 113 ms later";

  constexpr int Frames = 4410; // 100 ms each
  std::vector<std::int16_t> Samples(3 * Frames * 2);
  std::iota(Samples.begin(), Samples.end(), std::int16_t{0});
  std::array<WaveHeader, 3> Headers;
  for (int I = 0; I < 3; ++I) {
    Headers[I] = {Samples.data() + I * Frames * 2, Frames * 4};
    Out.prepare(Headers[I]);
  }
  const auto Start = std::chrono::steady_clock::now();
  for (WaveHeader& H : Headers)
    ASSERT_TRUE(Out.write(H));
  ASSERT_TRUE(Log.WaitFor(3));
  const std::chrono::duration<double> Elapsed = std::chrono::steady_clock::now() - Start;
  // Taken in real time: at least the 300 ms played less what the stream
  // buffers ahead.
  EXPECT_GT(Elapsed.count(), 0.3 - Latency - 0.05);
  const std::uint32_t Heard = Out.position();
  EXPECT_LE(Heard, 3u * Frames);
  EXPECT_EQ(Out.fetchedFrames(), 3u * Frames) << "every buffer done was fetched whole";
  std::vector<std::int16_t> Tapped(Samples.size() + 2);
  std::uint32_t TappedFrames = 0;
  for (;;) {
    const SampleRing::Read read =
        Tap.pop(Tapped.data() + 2 * TappedFrames, 3 * Frames + 1 - TappedFrames);
    if (read.frames == 0)
      break;
    EXPECT_EQ(read.deviceFrame, TappedFrames);
    TappedFrames += read.frames;
  }
  Tapped.resize(2 * TappedFrames);
  EXPECT_EQ(Tapped, Samples);

  // More buffers, then a reset: every one comes back at once and the
  // position never falls.
  for (WaveHeader& H : Headers)
    ASSERT_TRUE(Out.write(H));
  Out.reset();
  {
    std::lock_guard Guard(Log.Lock);
    EXPECT_EQ(Log.count, 6);
  }
  EXPECT_GE(Out.position(), Heard);
  for (WaveHeader& H : Headers)
    Out.unprepare(H);
  Out.close();
  EXPECT_EQ(Out.position(), 0u);
}

} // namespace quellora
