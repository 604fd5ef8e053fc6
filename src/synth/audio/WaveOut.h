#pragma once
// The wave output the playback engine plays through: a queue of buffers of
// 16-bit stereo frames at 44100 frames per second, played in order and back
// to back, each handed back through a callback when it has been played or
// when a reset returned it.
//
// What every implementation guarantees:
// - deviceExists: true when an output device is there to be opened.
// - Open: true on success; from then on Done(Instance) is called once for
//   every buffer that finished playing or was returned by Reset.
// - Prepare / Unprepare: once per header and playback; a prepared header is
//   queued again and again with Write.
// - Write: queues the header's buffer behind those already queued. The device
//   reads the frames when it plays them, not when they are written, so frames
//   it has not fetched yet may still be changed by the caller (below).
// - Position: frames played since Open, counting up (wrapping at 2^32).
// - Reset: stops at once and returns every queued buffer through Done.
//   Resetting a device that is not open does nothing.
// - Close: closes the device; no Done call follows.
//
// - fetchedFrames: frames taken from the queue since Open, in queue order
//   (the frames of every buffer written, back to back). The device's reader
//   publishes it with release ordering once it has read those frames, and
//   reads in pieces far smaller than a buffer, so a caller that loads it may
//   change a queued buffer's frames that lie well beyond it.
// - publishChanges: called after such a change; the reader acquires what it
//   publishes before it reads on, so the new frames are what it fetches.
//
// - setTap: from the next Open on, the device's reader also pushes a copy of
//   every piece of frames it fetches, with the piece's first index in
//   fetchedFrames' count, to a ring (null: to none). The reader is then the
//   ring's only producer; what it fetched is what is heard, live updates
//   included.
//
// Calls on one device are made one at a time (the engine holds its device
// lock around each), except fetchedFrames, which any thread may call at any
// time. Done runs on the device's own thread and must return at once: no
// lock, no allocation, no I/O.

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

// One buffer handed to the device: its frames and its length in bytes. The
// memory stays valid and in place from Prepare until Unprepare.
struct WaveHeader {
  std::int16_t* data = nullptr;
  std::uint32_t bytes = 0;
};

using WaveDoneProc = void (*)(void* instance) noexcept;

class WaveOut {
public:
  static constexpr int SampleRate = 44100;
  static constexpr int Channels = 2;
  static constexpr int BytesPerFrame = 4;

  virtual ~WaveOut() = default;

  virtual bool deviceExists() = 0;
  virtual bool open(WaveDoneProc done, void* instance) = 0;
  virtual void prepare(WaveHeader& header) = 0;
  virtual void unprepare(WaveHeader& header) = 0;
  // False when the device is not open or the header is not prepared.
  virtual bool write(WaveHeader& header) = 0;
  virtual std::uint32_t position() = 0;
  virtual void reset() = 0;
  virtual void close() = 0;

  // Seconds between a frame leaving the queue and being heard, as the device
  // reports it while open; 0 when closed or unknown.
  virtual double outputLatency() const = 0;

  virtual std::uint64_t fetchedFrames() const noexcept = 0;
  virtual void publishChanges() noexcept = 0;

  // The ring outlives the device's use of it: it is replaced only while the
  // device is closed.
  virtual void setTap(SampleRing* ring) noexcept { m_tap.store(ring, std::memory_order_release); }

  // Devices and failures, for a back end that can tell; the defaults
  // describe one unnamed default device at sampleRate that never explains
  // itself.
  //
  // The output devices there are, the default one marked.
  virtual std::vector<WaveDevice> devices() { return {}; }
  // The device Open opens from now on: "" for the default device, else a
  // device's Name or "hostApi: Name" as Devices lists them.
  virtual void selectDevice(const std::string& name) { (void)name; }
  // When Allow is set, Open falls back to the device's default rate when the
  // device refuses sampleRate; openRate then tells which rate is in use.
  virtual void allowDeviceRate(bool allow) { (void)allow; }
  // The frame rate of the open stream; 0 when closed.
  virtual double openRate() const { return SampleRate; }
  // Why the last Open failed, or why the stream ended while it was meant
  // to play, in the host's words; empty when neither happened since Open.
  virtual std::string failureText() const { return {}; }

protected:
  // For the reader: Count frames it has just fetched, the first of them
  // frame First since Open, go to the tap. Never blocks or allocates.
  void tapFrames(const std::int16_t* frames, std::uint32_t count, std::uint64_t first) noexcept {
    if (SampleRing* ring = m_tap.load(std::memory_order_acquire))
      ring->push(frames, count, first);
  }

private:
  std::atomic<SampleRing*> m_tap{nullptr};
};

} // namespace quellora
