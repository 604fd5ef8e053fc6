// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The output device the playback engine plays through: a stream of 16-bit
// stereo frames at 44100 frames per second (or the device's own rate when
// allowed) that pulls its frames from a render callback, one buffer of a
// chosen size at a time, on the device's own thread.
//
// What every implementation guarantees:
// - deviceExists: true when an output device is there to be opened.
// - open: true on success; the stream is then ready but silent.
// - start: from then on Render(Instance, Frames, Count) is called on the
//   device's thread for every buffer it plays (Count frames, usually the
//   buffer size asked for in open); stop returns once no call runs or will
//   follow. Render must return at once: no lock, no allocation, no I/O.
// - heardFrames: frames handed out since open less those the device still
//   holds (its output latency): the frames heard.
// - setTap: from the next open on, every buffer handed out is also pushed,
//   with its first frame's index since open, to a ring (null: to none). The
//   device's thread is then the ring's only producer.
// - lateCallbacks: buffers the device asked for later than it played the
//   one before (an underrun), since open.
//
// Calls other than Render are made from one thread at a time.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "synth/SampleRing.h"

namespace quellora {

// An output device as a back end lists it.
struct WaveDevice {
  std::string hostApi; // the host's sound system ("ALSA", "JACK Audio Connection Kit")
  std::string name;
  double defaultRate = 0.0;
  bool isDefault = false;
};

using WaveRenderProc = void (*)(void* instance, std::int16_t* frames, int count) noexcept;

class WaveOut {
public:
  static constexpr int SampleRate = 44100;
  static constexpr int Channels = 2;
  static constexpr int BytesPerFrame = 4;
  // The buffer sizes a stream may ask for.
  static constexpr int MinBufferFrames = 64;
  static constexpr int MaxBufferFrames = 4096;
  static constexpr int DefaultBufferFrames = 256;

  virtual ~WaveOut() = default;

  virtual bool deviceExists() = 0;
  virtual bool open(WaveRenderProc render, void* instance, int bufferFrames) = 0;
  virtual bool start() = 0;
  virtual void stop() = 0;
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  virtual std::uint64_t heardFrames() const = 0;
  // Seconds between a frame being handed out and being heard, as the device
  // reports it while open; 0 when closed or unknown.
  virtual double outputLatency() const = 0;
  virtual std::uint64_t lateCallbacks() const { return 0; }

  // The ring outlives the device's use of it: it is replaced only while the
  // device is closed.
  virtual void setTap(SampleRing* ring) noexcept { m_tap.store(ring, std::memory_order_release); }

  // Devices and failures, for a back end that can tell; the defaults
  // describe one unnamed default device at sampleRate that never explains
  // itself.
  //
  // The output devices there are, the default one marked.
  virtual std::vector<WaveDevice> devices() { return {}; }
  // The device open opens from now on: "" for the default device, else a
  // device's Name or "hostApi: Name" as devices lists them.
  virtual void selectDevice(const std::string& name) { (void)name; }
  // When Allow is set, open falls back to the device's default rate when the
  // device refuses sampleRate; openRate then tells which rate is in use.
  virtual void allowDeviceRate(bool allow) { (void)allow; }
  // The frame rate of the open stream; 0 when closed.
  virtual double openRate() const { return SampleRate; }
  // Why the last open failed, or why the stream ended while it was meant
  // to play, in the host's words; empty when neither happened since open.
  virtual std::string failureText() const { return {}; }

protected:
  // For the device's thread: renders Count frames into Frames, the first of
  // them frame First since open, and hands a copy to the tap. Never blocks
  // or allocates.
  static void renderBuffer(WaveRenderProc render, void* instance, std::int16_t* frames, int count,
                           std::uint64_t first, SampleRing* tap) noexcept {
    render(instance, frames, count);
    if (tap != nullptr)
      tap->push(frames, static_cast<std::uint32_t>(count), first);
  }
  SampleRing* tapRing() const noexcept { return m_tap.load(std::memory_order_acquire); }

private:
  std::atomic<SampleRing*> m_tap{nullptr};
};

} // namespace quellora
