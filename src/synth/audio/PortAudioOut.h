// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The wave output on PortAudio: a stream whose callback renders each buffer
// the device asks for straight through the render callback (and hands a
// copy to the tap). The stream asks for the buffer size given to open, with
// the device's low latency; heardFrames subtracts the stream's output
// latency from the frames handed out.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "synth/audio/WaveOut.h"

namespace quellora {

class PortAudioOut final : public WaveOut {
public:
  PortAudioOut();
  ~PortAudioOut() override;
  PortAudioOut(const PortAudioOut&) = delete;
  PortAudioOut& operator=(const PortAudioOut&) = delete;

  // Restarts PortAudio when it found no device before (or could not open the
  // one it found), so that a sound server started since then is seen.
  bool deviceExists() override;
  bool open(WaveRenderProc render, void* instance, int bufferFrames) override;
  bool start() override;
  void stop() override;
  void close() override;
  bool isOpen() const override { return m_stream != nullptr; }
  std::uint64_t heardFrames() const override;
  double outputLatency() const override { return m_latency; }
  std::uint64_t lateCallbacks() const override { return m_late.load(std::memory_order_relaxed); }
  std::vector<WaveDevice> devices() override;
  void selectDevice(const std::string& name) override { m_selected = name; }
  void allowDeviceRate(bool allow) override { m_allowDeviceRate = allow; }
  double openRate() const override { return m_stream != nullptr ? m_openRate : 0.0; }
  std::string failureText() const override;

private:
  void fillOutput(std::int16_t* out, unsigned long frameCount, bool underflow) noexcept;

  bool initialise();
  void terminate();
  // The selected device's index, or -1 (paNoDevice) with m_failure set.
  int findDevice();
  void fail(int error);

  bool m_initialised = false;
  void* m_stream = nullptr; // PaStream
  bool m_started = false;
  WaveRenderProc m_render = nullptr;
  void* m_instance = nullptr;
  double m_latency = 0.0;
  std::uint64_t m_latencyFrames = 0;

  std::string m_selected;
  bool m_allowDeviceRate = false;
  double m_openRate = 0.0;
  std::string m_failure;
  // Set by PortAudio's thread when the stream has finished: while m_started,
  // it ended on its own (an error, a device that went away); stop clears it.
  std::atomic<bool> m_finished{false};
  // Frames handed out since open, and buffers the stream reported it ran
  // dry before.
  std::atomic<std::uint64_t> m_handed{0};
  std::atomic<std::uint64_t> m_late{0};
};

} // namespace quellora
