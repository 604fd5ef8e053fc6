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

#include "synth/audio/dpWaveOut.h"

namespace quellora {

class TTestWaveOut final : public TWaveOut {
public:
  enum class TFault {
    fl_None,
    fl_NoDevice,     // DeviceExists is false and Open fails
    fl_OpenFails,    // DeviceExists is true, Open fails
    fl_NeverReturns, // plays nothing: buffers come back only through Reset
    fl_RefusesRate,  // refuses 44100 Hz; its default rate is 48000 Hz
  };

  // The devices it lists: the default "Test output" and a "Second output",
  // both of the host "Test".
  static constexpr const char* HostName = "Test";
  static constexpr const char* DefaultName = "Test output";
  static constexpr const char* SecondName = "Second output";
  static constexpr double RefusedRateDefault = 48000.0;

  // What happened so far; a snapshot taken under the device's lock.
  struct TStats {
    bool IsOpen = false;
    int Opens = 0;
    int Closes = 0;
    int Prepares = 0;
    int Unprepares = 0;
    int Writes = 0;
    int Resets = 0;
    int Returned = 0; // buffers reported through the done callback
    std::size_t Queued = 0;
    std::size_t MaxQueued = 0;
    // Frames the clock was due to play while the queue was empty, after the
    // first Write since Open and before a Reset: an underrun.
    std::uint64_t StarvedFrames = 0;
    // Buffers queued right after each Write, in order.
    std::vector<std::size_t> QueuedAfterWrite;
  };

  explicit TTestWaveOut(TFault Fault = TFault::fl_None, std::uint32_t PositionStart = 0);
  ~TTestWaveOut() override;
  TTestWaveOut(const TTestWaveOut&) = delete;
  TTestWaveOut& operator=(const TTestWaveOut&) = delete;

  bool DeviceExists() override;
  bool Open(TWaveDoneProc Done, void* Instance) override;
  void Prepare(TWaveHeader& Header) override;
  void Unprepare(TWaveHeader& Header) override;
  bool Write(TWaveHeader& Header) override;
  std::uint32_t Position() override;
  void Reset() override;
  void Close() override;
  double OutputLatency() const override;
  std::vector<TWaveDevice> Devices() override;
  void SelectDevice(const std::string& Name) override;
  void AllowDeviceRate(bool Allow) override;
  double OpenRate() const override;
  std::string FailureText() const override;

  // The stream ends as a vanished device ends it: nothing more is played,
  // no buffer comes back until Reset, and FailureText says Text.
  void EndStream(const std::string& Text);
  // The device last opened ("" before the first Open).
  std::string OpenedDevice() const;
  std::uint64_t FetchedFrames() const noexcept override {
    return FFetched.load(std::memory_order_acquire);
  }
  void PublishChanges() noexcept override { FChanges.fetch_add(1, std::memory_order_release); }

  // Makes the device behave like one that holds Held seconds of sound
  // between fetching frames (which is when they are recorded here) and their
  // being heard: the position lags the fetched frames by that much. It
  // reports Reported as its output latency, which a real device may
  // understate. Both 0 by default; set before Open.
  void SetLatency(double Held, double Reported);

  // Plays up to Frames frames from the head of the queue, recording them and
  // reporting each buffer used up; returns the frames played (fewer when the
  // queue runs empty).
  std::size_t Advance(std::size_t Frames);
  // Plays the queue on a thread of its own at Speed times real time until
  // StopClock (or destruction).
  void StartClock(double Speed = 1.0);
  void StopClock();

  TStats Stats() const;
  // Waits until Condition holds for the stats (checked after every call on
  // the device and every buffer played); false on timeout.
  bool WaitFor(const std::function<bool(const TStats&)>& Condition,
               std::chrono::milliseconds Timeout = std::chrono::seconds(10)) const;

  // Every sample played since construction (or ClearPlayed), left first.
  std::vector<std::int16_t> Played() const;
  std::size_t PlayedFrames() const;
  void ClearPlayed();

private:
  struct TQueued {
    const TWaveHeader* Header;
    std::uint32_t Offset; // frames already played
  };

  std::size_t AdvanceLocked(std::size_t Frames);
  void ReturnHead();
  void ReturnAll();
  bool IsPrepared(const TWaveHeader& Header) const;
  void RunClock(double Speed);

  const TFault FFault;
  const std::uint32_t FPositionStart;

  mutable std::mutex FLock;
  mutable std::condition_variable FChanged;
  TStats FStats;
  TWaveDoneProc FDone = nullptr;
  void* FInstance = nullptr;
  std::vector<const TWaveHeader*> FPrepared;
  std::vector<TQueued> FQueue;
  std::uint32_t FFramesSinceOpen = 0;
  std::uint32_t FHeldFrames = 0;
  bool FStreaming = false; // written to since Open, not reset since
  std::string FSelected;
  std::string FOpened;
  bool FAllowDeviceRate = false;
  double FOpenRate = 0.0;
  bool FEnded = false;
  std::string FFailure;
  double FReportedLatency = 0.0;
  std::vector<std::int16_t> FPlayed;
  // The hand-over with a caller that changes queued frames works as on a
  // real device, through atomics alone: the position and the fetched count
  // are stored (under the lock) once frames have been played, and are read
  // without it; PublishChanges takes no lock either.
  std::atomic<std::uint32_t> FPosition{0};
  std::atomic<std::uint64_t> FFetched{0};
  std::atomic<std::uint32_t> FChanges{0};

  bool FClockStop = false;
  std::thread FClock;
};

} // namespace quellora
