// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An output device without sound, for tests and benchmarks: it pulls buffers
// from the render callback either when the caller steps it (pull, with any
// buffer size) or on a thread of its own at real-time pace (startClock), and
// records every frame it was handed. It can also behave like a machine
// without a device, a device that will not open, one that refuses 44100 Hz
// and one that never asks for a buffer.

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
    NoDevice,    // deviceExists is false and open fails
    OpenFails,   // deviceExists is true, open fails
    NeverPulls,  // opens and starts, but never asks for a buffer
    RefusesRate, // refuses 44100 Hz; its default rate is 48000 Hz
  };

  // The devices it lists: the default "Test output" and a "Second output",
  // both of the host "Test".
  static constexpr const char* HostName = "Test";
  static constexpr const char* DefaultName = "Test output";
  static constexpr const char* SecondName = "Second output";
  static constexpr double RefusedRateDefault = 48000.0;

  // What happened so far; a copy taken under the device's lock.
  struct Stats {
    bool isOpen = false;
    bool running = false; // started and not stopped since
    int opens = 0;
    int closes = 0;
    int starts = 0;
    int stops = 0;
    int bufferFrames = 0; // asked for by the last open
    std::uint64_t callbacks = 0;
    std::uint64_t pulledFrames = 0; // since the last open
    // The clock's buffers asked for more than a buffer's time late, and the
    // callbacks that took longer than a buffer's time.
    std::uint64_t late = 0;
    std::uint64_t overruns = 0;
  };

  // A device whose default rate is Rate (RefusedRateDefault when it
  // refuses 44100 Hz); it opens at its default rate.
  explicit TestWaveOut(Fault fault = Fault::None, double rate = SampleRate);
  ~TestWaveOut() override;
  TestWaveOut(const TestWaveOut&) = delete;
  TestWaveOut& operator=(const TestWaveOut&) = delete;

  bool deviceExists() override;
  bool open(WaveRenderProc render, void* instance, int bufferFrames) override;
  bool start() override;
  void stop() override;
  void close() override;
  bool isOpen() const override;
  std::uint64_t heardFrames() const override;
  double outputLatency() const override;
  std::uint64_t lateCallbacks() const override;
  std::vector<WaveDevice> devices() override;
  void selectDevice(const std::string& name) override;
  void allowDeviceRate(bool allow) override;
  double openRate() const override;
  std::string failureText() const override;

  // The stream ends as a vanished device ends it: no buffer is asked for
  // any more, and failureText says Text.
  void endStream(const std::string& text);
  // The device last opened ("" before the first open).
  std::string openedDevice() const;

  // Makes the device hold Held seconds of sound between a buffer handed out
  // (which is when it is recorded here) and its being heard, and report
  // Reported as its output latency. Both 0 by default; set before open.
  void setLatency(double held, double reported);
  // Whether handed frames are recorded (by default they are); a long run
  // turns it off to keep its memory flat.
  void setRecording(bool record);

  // Asks for one buffer of Frames frames at once on the caller's thread, as
  // the device's thread would; 0 (nothing asked) unless started, or while
  // the clock runs. Returns the frames handed.
  std::size_t pull(int frames);
  // Asks for buffers of the opened size on a thread of its own at Speed
  // times real time while started, until stopClock.
  void startClock(double speed = 1.0);
  void stopClock();
  // Called on the device's thread after each buffer with the buffer's first
  // frame index, its frames and the steady time the render returned.
  using Observer = std::function<void(std::uint64_t first, const std::int16_t* frames, int count,
                                      std::chrono::steady_clock::time_point handed)>;
  void setObserver(Observer observer);

  Stats stats() const;
  // Waits until Condition holds for the stats (checked after every buffer
  // and every call on the device); false on timeout.
  bool waitFor(const std::function<bool(const Stats&)>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // Every sample handed since construction (or clearPlayed), left first.
  std::vector<std::int16_t> played() const;
  std::size_t playedFrames() const;
  void clearPlayed();

private:
  // One buffer of Frames frames through the callback; the caller holds
  // m_pullLock.
  std::size_t handOut(int frames);
  void runClock();
  void startClockThread();
  void stopClockThread();

  const Fault m_fault;
  const double m_rate;

  mutable std::mutex m_lock;
  mutable std::condition_variable m_changed;
  Stats m_stats;
  WaveRenderProc m_render = nullptr;
  void* m_instance = nullptr;
  std::string m_selected;
  std::string m_opened;
  bool m_allowDeviceRate = false;
  double m_openRate = 0.0;
  std::atomic<bool> m_ended{false};
  std::string m_failure;
  double m_heldSeconds = 0.0;
  std::uint64_t m_heldFrames = 0;
  double m_reportedLatency = 0.0;
  bool m_recording = true;
  std::vector<std::int16_t> m_played;
  std::vector<std::int16_t> m_buffer;
  Observer m_observer;
  std::atomic<std::uint64_t> m_handed{0};
  std::atomic<std::uint64_t> m_late{0};

  // One buffer at a time, from the clock or a step.
  std::mutex m_pullLock;
  bool m_clockWanted = false;
  double m_clockSpeed = 1.0;
  std::atomic<bool> m_clockStop{false};
  std::thread m_clock;
};

} // namespace quellora
