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

struct DoneLog {
  static void done(void* instance) noexcept {
    auto* log = static_cast<DoneLog*>(instance);
    {
      std::lock_guard guard(log->lock);
      ++log->count;
    }
    log->changed.notify_all();
  }
  bool waitFor(int count) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(10), [&] { return this->count >= count; });
  }
  std::mutex lock;
  std::condition_variable changed;
  int count = 0;
};

} // namespace

TEST(PortAudioOut, RefusesEverythingWhenClosed) {
  PortAudioOut out;
  std::vector<std::int16_t> samples(64);
  WaveHeader header{samples.data(), 128};
  EXPECT_FALSE(out.write(header));
  EXPECT_EQ(out.position(), 0u);
  EXPECT_EQ(out.outputLatency(), 0.0);
  out.reset();
  out.close();
}

// An unknown name fails to open and says so; the devices listed (none
// without a sound server) can be opened by the name they are listed with.
TEST(PortAudioOut, OpensDevicesByTheNamesItLists) {
  PortAudioOut out;
  DoneLog log;
  out.selectDevice("No such device");
  EXPECT_FALSE(out.deviceExists());
  EXPECT_FALSE(out.open(DoneLog::done, &log));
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
    ASSERT_TRUE(out.open(DoneLog::done, &log)) << out.failureText();
    EXPECT_EQ(out.failureText(), "");
    EXPECT_GT(out.openRate(), 0.0);
    out.close();
    EXPECT_EQ(out.openRate(), 0.0);
  }
}

TEST(PortAudioOut, PlaysBuffersInOrderAndCountsFramesHeard) {
  PortAudioOut out;
  DoneLog log;
  if (!out.deviceExists()) {
    EXPECT_FALSE(out.open(DoneLog::done, &log));
    GTEST_SKIP() << "no audio output device";
  }
  // The callback hands a copy of what it fetches to the tap.
  SampleRing tap(16384);
  out.setTap(&tap);
  ASSERT_TRUE(out.open(DoneLog::done, &log));
  EXPECT_EQ(out.openRate(), 44100.0);
  const double latency = out.outputLatency();
  RecordProperty("OutputLatencyMs", std::to_string(latency * 1000.0));
  std::cout << "output latency " << latency * 1000.0 << " ms\n";
  EXPECT_GT(latency, 0.0);
  EXPECT_LT(latency, 0.1) << "small enough for edits to be heard about 113 ms later";

  constexpr int frames = 4410; // 100 ms each
  std::vector<std::int16_t> samples(3 * frames * 2);
  std::iota(samples.begin(), samples.end(), std::int16_t{0});
  std::array<WaveHeader, 3> headers;
  for (int i = 0; i < 3; ++i) {
    headers[i] = {samples.data() + i * frames * 2, frames * 4};
    out.prepare(headers[i]);
  }
  const auto start = std::chrono::steady_clock::now();
  for (WaveHeader& h : headers)
    ASSERT_TRUE(out.write(h));
  ASSERT_TRUE(log.waitFor(3));
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  // Taken in real time: at least the 300 ms played less what the stream
  // buffers ahead.
  EXPECT_GT(elapsed.count(), 0.3 - latency - 0.05);
  const std::uint32_t heard = out.position();
  EXPECT_LE(heard, 3u * frames);
  EXPECT_EQ(out.fetchedFrames(), 3u * frames) << "every buffer done was fetched whole";
  std::vector<std::int16_t> tapped(samples.size() + 2);
  std::uint32_t tappedFrames = 0;
  for (;;) {
    const SampleRing::Read read =
        tap.pop(tapped.data() + 2 * tappedFrames, 3 * frames + 1 - tappedFrames);
    if (read.frames == 0)
      break;
    EXPECT_EQ(read.deviceFrame, tappedFrames);
    tappedFrames += read.frames;
  }
  tapped.resize(2 * tappedFrames);
  EXPECT_EQ(tapped, samples);

  // More buffers, then a reset: every one comes back at once and the
  // position never falls.
  for (WaveHeader& h : headers)
    ASSERT_TRUE(out.write(h));
  out.reset();
  {
    std::lock_guard guard(log.lock);
    EXPECT_EQ(log.count, 6);
  }
  EXPECT_GE(out.position(), heard);
  for (WaveHeader& h : headers)
    out.unprepare(h);
  out.close();
  EXPECT_EQ(out.position(), 0u);
}

} // namespace quellora
