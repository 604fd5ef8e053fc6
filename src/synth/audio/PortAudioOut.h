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

#include "synth/audio/WaveOut.h"

namespace quellora {

class PortAudioOut final : public WaveOut {
public:
  // Frames per PortAudio callback (about 11.6 ms).
  static constexpr unsigned long CallbackFrames = 512;

  PortAudioOut();
  ~PortAudioOut() override;
  PortAudioOut(const PortAudioOut&) = delete;
  PortAudioOut& operator=(const PortAudioOut&) = delete;

  // Restarts PortAudio when it found no device before (or could not open the
  // one it found), so that a sound server started since then is seen.
  bool deviceExists() override;
  bool open(WaveDoneProc done, void* instance) override;
  void prepare(WaveHeader& header) override;
  void unprepare(WaveHeader& header) override;
  bool write(WaveHeader& header) override;
  std::uint32_t position() override;
  void reset() override;
  void close() override;
  double outputLatency() const override { return m_latency; }
  std::uint64_t fetchedFrames() const noexcept override {
    return m_fetched.load(std::memory_order_acquire);
  }
  void publishChanges() noexcept override { m_changes.fetch_add(1, std::memory_order_release); }
  std::vector<WaveDevice> devices() override;
  void selectDevice(const std::string& name) override { m_selected = name; }
  void allowDeviceRate(bool allow) override { m_allowDeviceRate = allow; }
  double openRate() const override { return m_stream != nullptr ? m_openRate : 0.0; }
  std::string failureText() const override;

private:
  struct Slot {
    const std::int16_t* data = nullptr;
    std::uint32_t frames = 0;
  };
  static constexpr std::uint32_t RingSize = 8; // a power of two
  static constexpr std::size_t MaxPrepared = 8;

  void fillOutput(std::int16_t* out, unsigned long frameCount) noexcept;

  bool initialise();
  void terminate();
  // The selected device's index, or -1 (paNoDevice) with m_failure set.
  int findDevice();
  void fail(int error);
  bool isPrepared(const WaveHeader& header) const;
  void countHeard(unsigned long data, unsigned long silence) noexcept;

  bool m_initialised = false;
  void* m_stream = nullptr; // PaStream
  bool m_started = false;
  WaveDoneProc m_done = nullptr;
  void* m_instance = nullptr;
  double m_latency = 0.0;
  std::uint64_t m_latencyFrames = 0;

  std::array<const WaveHeader*, MaxPrepared> m_prepared{};

  std::string m_selected;
  bool m_allowDeviceRate = false;
  double m_openRate = 0.0;
  std::string m_failure;
  // Set by PortAudio's thread when the stream has finished: while m_started,
  // it ended on its own (an error, a device that went away); Reset clears it.
  std::atomic<bool> m_finished{false};

  // The ring: m_tail is advanced by Write, m_head by the callback (and by Reset
  // once the stream has stopped). Indices grow without bound, slot = index %
  // RingSize.
  std::array<Slot, RingSize> m_ring{};
  std::atomic<std::uint32_t> m_head{0};
  std::atomic<std::uint32_t> m_tail{0};
  // Frames of the head buffer already copied out; the callback's own.
  std::uint32_t m_headOffset = 0;
  // The callback's count of what has been heard since the stream was last
  // started: frames taken from the queue, less the output latency, plus the
  // silence played since the last of them (which pushes them out to the
  // speaker), up to the latency. Reset and Open touch these only while the
  // stream is stopped.
  std::uint64_t m_consumed = 0;
  std::uint64_t m_drained = 0;
  std::uint64_t m_heardBase = 0;
  // Frames heard since Open, as the callback last counted them; never falls.
  std::atomic<std::uint64_t> m_heard{0};
  // Frames copied out of the queue since Open, stored by the callback after
  // each copy; and the count of publishChanges calls, which the callback
  // loads before it copies.
  std::atomic<std::uint64_t> m_fetched{0};
  std::atomic<std::uint32_t> m_changes{0};
};

} // namespace quellora
