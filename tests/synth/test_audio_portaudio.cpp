// The PortAudio wave output. Without a sound device only the refusals are
// checked; the sound-server test (test_playback_server.sh) runs these tests
// again against a private PulseAudio.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "synth/audio/PortAudioOut.h"

namespace quellora {

namespace {

// A render callback that writes a counting ramp (frame index in both
// channels, wrapping at 16 bits) and counts the frames it was asked for.
struct Ramp {
  static void render(void* instance, std::int16_t* frames, int count) noexcept {
    auto* ramp = static_cast<Ramp*>(instance);
    const std::uint64_t first = ramp->frames.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i)
      frames[2 * i] = frames[2 * i + 1] = static_cast<std::int16_t>(first + i);
    ramp->frames.store(first + static_cast<std::uint64_t>(count), std::memory_order_release);
    ramp->lastCount.store(count, std::memory_order_relaxed);
  }
  std::atomic<std::uint64_t> frames{0};
  std::atomic<int> lastCount{0};
};

} // namespace

TEST(PortAudioOut, RefusesEverythingWhenClosed) {
  PortAudioOut out;
  EXPECT_FALSE(out.isOpen());
  EXPECT_FALSE(out.start());
  EXPECT_EQ(out.heardFrames(), 0u);
  EXPECT_EQ(out.outputLatency(), 0.0);
  out.stop();
  out.close();
}

// An unknown name fails to open and says so; the devices listed (none
// without a sound server) can be opened by the name they are listed with.
TEST(PortAudioOut, OpensDevicesByTheNamesItLists) {
  PortAudioOut out;
  Ramp ramp;
  out.selectDevice("No such device");
  EXPECT_FALSE(out.deviceExists());
  EXPECT_FALSE(out.open(Ramp::render, &ramp, 256));
  EXPECT_EQ(out.failureText(), "no output device named \"No such device\"");

  const std::vector<WaveDevice> devices = out.devices();
  if (devices.empty())
    GTEST_SKIP() << "no audio output device";
  for (const WaveDevice& device : devices) {
    SCOPED_TRACE(device.hostApi + ": " + device.name);
    std::cout << "device " << device.hostApi << ": " << device.name << " at " << device.defaultRate
              << " Hz" << (device.isDefault ? " (default)" : "") << "\n";
    out.selectDevice(device.hostApi + ": " + device.name);
    out.allowDeviceRate(true);
    ASSERT_TRUE(out.deviceExists());
    ASSERT_TRUE(out.open(Ramp::render, &ramp, 256)) << out.failureText();
    EXPECT_EQ(out.failureText(), "");
    EXPECT_GT(out.openRate(), 0.0);
    out.close();
    EXPECT_EQ(out.openRate(), 0.0);
  }
}

// The stream pulls buffers of the size asked for through the callback, hands
// the tap what it rendered, and counts the frames heard in real time.
TEST(PortAudioOut, PullsBuffersOfTheSizeAskedAndCountsFramesHeard) {
  PortAudioOut out;
  Ramp ramp;
  if (!out.deviceExists()) {
    EXPECT_FALSE(out.open(Ramp::render, &ramp, 256));
    GTEST_SKIP() << "no audio output device";
  }
  SampleRing tap(65536);
  out.setTap(&tap);
  ASSERT_TRUE(out.open(Ramp::render, &ramp, 256));
  EXPECT_EQ(out.openRate(), 44100.0);
  const double latency = out.outputLatency();
  RecordProperty("OutputLatencyMs", std::to_string(latency * 1000.0));
  std::cout << "output latency " << latency * 1000.0 << " ms\n";
  EXPECT_GT(latency, 0.0);
  EXPECT_LT(latency, 0.1);

  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(out.start());
  while (ramp.frames.load() < 13230 &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    std::this_thread::yield();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  out.stop();
  const std::uint64_t rendered = ramp.frames.load();
  ASSERT_GE(rendered, 13230u);
  EXPECT_EQ(ramp.lastCount.load(), 256);
  // Pulled in real time: at least the 300 ms less what the stream buffers
  // ahead.
  EXPECT_GT(elapsed.count(), 0.3 - latency - 0.05);
  EXPECT_LE(out.heardFrames(), rendered);
  std::vector<std::int16_t> tapped(2 * rendered);
  std::uint64_t tappedFrames = 0;
  for (;;) {
    const SampleRing::Read read = tap.pop(tapped.data() + 2 * tappedFrames,
                                          static_cast<std::uint32_t>(rendered - tappedFrames));
    if (read.frames == 0)
      break;
    EXPECT_EQ(read.deviceFrame, tappedFrames);
    tappedFrames += read.frames;
  }
  ASSERT_EQ(tappedFrames, rendered);
  for (std::uint64_t i = 0; i < rendered; ++i)
    ASSERT_EQ(tapped[2 * i], static_cast<std::int16_t>(i)) << "frame " << i;
  out.close();
  EXPECT_EQ(out.heardFrames(), 0u);
}

} // namespace quellora
