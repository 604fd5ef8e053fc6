#pragma once
// A wave output without sound, for tests and benchmarks: it plays its queue on
// a virtual clock that the caller advances (or that runs at real-time pace on
// a thread of its own), records every frame it plays and counts every call.
// It can also behave like a machine without a device, a device that will not
// open, a device whose position counter starts anywhere (near 2^27, say) and
// a device that never finishes a buffer.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "synth/audio/WaveOut.h"

namespace quellora {

class TestWaveOut final : public WaveOut {
public:
  enum class Fault {
    None,
    NoDevice,     // deviceExists is false and Open fails
    OpenFails,    // deviceExists is true, Open fails
    NeverReturns, // plays nothing: buffers come back only through Reset
    RefusesRate,  // refuses 44100 Hz; its default rate is 48000 Hz
  };

  // The devices it lists: the default "Test output" and a "Second output",
  // both of the host "Test".
  static constexpr const char* HostName = "Test";
  static constexpr const char* DefaultName = "Test output";
  static constexpr const char* SecondName = "Second output";
  static constexpr double RefusedRateDefault = 48000.0;

  // What happened so far; a snapshot taken under the device's lock.
  struct Stats {
    bool isOpen = false;
    int opens = 0;
    int closes = 0;
    int prepares = 0;
    int unprepares = 0;
    int writes = 0;
    int resets = 0;
    int returned = 0; // buffers reported through the done callback
    std::size_t queued = 0;
    std::size_t maxQueued = 0;
    // Frames the clock was due to play while the queue was empty, after the
    // first Write since Open and before a Reset: an underrun.
    std::uint64_t starvedFrames = 0;
    // Buffers queued right after each Write, in order.
    std::vector<std::size_t> queuedAfterWrite;
  };

  explicit TestWaveOut(Fault fault = Fault::None, std::uint32_t positionStart = 0);
  ~TestWaveOut() override;
  TestWaveOut(const TestWaveOut&) = delete;
  TestWaveOut& operator=(const TestWaveOut&) = delete;

  bool deviceExists() override;
  bool open(WaveDoneProc done, void* instance) override;
  void prepare(WaveHeader& header) override;
  void unprepare(WaveHeader& header) override;
  bool write(WaveHeader& header) override;
  std::uint32_t position() override;
  void reset() override;
  void close() override;
  double outputLatency() const override;
  std::vector<WaveDevice> devices() override;
  void selectDevice(const std::string& name) override;
  void allowDeviceRate(bool allow) override;
  double openRate() const override;
  std::string failureText() const override;

  // The stream ends as a vanished device ends it: nothing more is played,
  // no buffer comes back until Reset, and failureText says Text.
  void endStream(const std::string& text);
  // The device last opened ("" before the first Open).
  std::string openedDevice() const;
  std::uint64_t fetchedFrames() const noexcept override {
    return m_fetched.load(std::memory_order_acquire);
  }
  void publishChanges() noexcept override { m_changes.fetch_add(1, std::memory_order_release); }

  // Makes the device behave like one that holds Held seconds of sound
  // between fetching frames (which is when they are recorded here) and their
  // being heard: the position lags the fetched frames by that much. It
  // reports Reported as its output latency, which a real device may
  // understate. Both 0 by default; set before Open.
  void setLatency(double held, double reported);

  // Plays up to Frames frames from the head of the queue, recording them and
  // reporting each buffer used up; returns the frames played (fewer when the
  // queue runs empty).
  std::size_t advance(std::size_t frames);
  // Plays the queue on a thread of its own at Speed times real time until
  // stopClock (or destruction).
  void startClock(double speed = 1.0);
  void stopClock();

  Stats stats() const;
  // Waits until Condition holds for the stats (checked after every call on
  // the device and every buffer played); false on timeout.
  bool waitFor(const std::function<bool(const Stats&)>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // Every sample played since construction (or clearPlayed), left first.
  std::vector<std::int16_t> played() const;
  std::size_t playedFrames() const;
  void clearPlayed();

private:
  struct Queued {
    const WaveHeader* header;
    std::uint32_t offset; // frames already played
  };

  std::size_t advanceLocked(std::size_t frames);
  void returnHead();
  void returnAll();
  bool isPrepared(const WaveHeader& header) const;
  void runClock(double speed);

  const Fault m_fault;
  const std::uint32_t m_positionStart;

  mutable std::mutex m_lock;
  mutable std::condition_variable m_changed;
  Stats m_stats;
  WaveDoneProc m_done = nullptr;
  void* m_instance = nullptr;
  std::vector<const WaveHeader*> m_prepared;
  std::vector<Queued> m_queue;
  std::uint32_t m_framesSinceOpen = 0;
  std::uint32_t m_heldFrames = 0;
  bool m_streaming = false; // written to since Open, not reset since
  std::string m_selected;
  std::string m_opened;
  bool m_allowDeviceRate = false;
  double m_openRate = 0.0;
  bool m_ended = false;
  std::string m_failure;
  double m_reportedLatency = 0.0;
  std::vector<std::int16_t> m_played;
  // The hand-over with a caller that changes queued frames works as on a
  // real device, through atomics alone: the position and the fetched count
  // are stored (under the lock) once frames have been played, and are read
  // without it; publishChanges takes no lock either.
  std::atomic<std::uint32_t> m_position{0};
  std::atomic<std::uint64_t> m_fetched{0};
  std::atomic<std::uint32_t> m_changes{0};

  bool m_clockStop = false;
  std::thread m_clock;
};

} // namespace quellora
