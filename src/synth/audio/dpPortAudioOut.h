#pragma once
// The wave output on PortAudio's default output device.
//
// PortAudio pulls frames through a callback, so this adapter keeps the queue
// of written buffers itself: a fixed ring of slots that Write fills and the
// callback empties, handed over with atomics only. The callback copies frames
// out of the head buffer (and a copy of them to the tap), and when a buffer
// is used up it frees the slot and reports the buffer done. An empty queue
// plays silence that is not counted. It reads at most CallbackFrames at a
// time past the fetched count it last published.
//
// PortAudio's own buffering is kept small (the device's low latency and a
// small callback size), and Position subtracts the stream's output latency
// from the frames taken from the queue, so that it counts frames heard.
// Frames still in the stream when it stops (Reset, Close) are dropped.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "synth/audio/dpWaveOut.h"

namespace quellora {

class TPortAudioOut final : public TWaveOut {
public:
  // Frames per PortAudio callback (about 11.6 ms).
  static constexpr unsigned long CallbackFrames = 512;

  TPortAudioOut();
  ~TPortAudioOut() override;
  TPortAudioOut(const TPortAudioOut&) = delete;
  TPortAudioOut& operator=(const TPortAudioOut&) = delete;

  // Restarts PortAudio when it found no device before (or could not open the
  // one it found), so that a sound server started since then is seen.
  bool DeviceExists() override;
  bool Open(TWaveDoneProc Done, void* Instance) override;
  void Prepare(TWaveHeader& Header) override;
  void Unprepare(TWaveHeader& Header) override;
  bool Write(TWaveHeader& Header) override;
  std::uint32_t Position() override;
  void Reset() override;
  void Close() override;
  double OutputLatency() const override { return FLatency; }
  std::uint64_t FetchedFrames() const noexcept override {
    return FFetched.load(std::memory_order_acquire);
  }
  void PublishChanges() noexcept override { FChanges.fetch_add(1, std::memory_order_release); }
  std::vector<TWaveDevice> Devices() override;
  void SelectDevice(const std::string& Name) override { FSelected = Name; }
  void AllowDeviceRate(bool Allow) override { FAllowDeviceRate = Allow; }
  double OpenRate() const override { return FStream != nullptr ? FOpenRate : 0.0; }
  std::string FailureText() const override;

private:
  struct TSlot {
    const std::int16_t* Data = nullptr;
    std::uint32_t Frames = 0;
  };
  static constexpr std::uint32_t RingSize = 8; // a power of two
  static constexpr std::size_t MaxPrepared = 8;

  void FillOutput(std::int16_t* Out, unsigned long FrameCount) noexcept;

  bool Initialise();
  void Terminate();
  // The selected device's index, or -1 (paNoDevice) with FFailure set.
  int FindDevice();
  void Fail(int Error);
  bool IsPrepared(const TWaveHeader& Header) const;
  void CountHeard(unsigned long Data, unsigned long Silence) noexcept;

  bool FInitialised = false;
  void* FStream = nullptr; // PaStream
  bool FStarted = false;
  TWaveDoneProc FDone = nullptr;
  void* FInstance = nullptr;
  double FLatency = 0.0;
  std::uint64_t FLatencyFrames = 0;

  std::array<const TWaveHeader*, MaxPrepared> FPrepared{};

  std::string FSelected;
  bool FAllowDeviceRate = false;
  double FOpenRate = 0.0;
  std::string FFailure;
  // Set by PortAudio's thread when the stream has finished: while FStarted,
  // it ended on its own (an error, a device that went away); Reset clears it.
  std::atomic<bool> FFinished{false};

  // The ring: FTail is advanced by Write, FHead by the callback (and by Reset
  // once the stream has stopped). Indices grow without bound, slot = index %
  // RingSize.
  std::array<TSlot, RingSize> FRing{};
  std::atomic<std::uint32_t> FHead{0};
  std::atomic<std::uint32_t> FTail{0};
  // Frames of the head buffer already copied out; the callback's own.
  std::uint32_t FHeadOffset = 0;
  // The callback's count of what has been heard since the stream was last
  // started: frames taken from the queue, less the output latency, plus the
  // silence played since the last of them (which pushes them out to the
  // speaker), up to the latency. Reset and Open touch these only while the
  // stream is stopped.
  std::uint64_t FConsumed = 0;
  std::uint64_t FDrained = 0;
  std::uint64_t FHeardBase = 0;
  // Frames heard since Open, as the callback last counted them; never falls.
  std::atomic<std::uint64_t> FHeard{0};
  // Frames copied out of the queue since Open, stored by the callback after
  // each copy; and the count of PublishChanges calls, which the callback
  // loads before it copies.
  std::atomic<std::uint64_t> FFetched{0};
  std::atomic<std::uint32_t> FChanges{0};
};

} // namespace quellora
