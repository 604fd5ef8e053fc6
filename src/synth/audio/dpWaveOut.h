#pragma once
// The wave output the playback engine plays through: a queue of buffers of
// 16-bit stereo frames at 44100 frames per second, played in order and back
// to back, each handed back through a callback when it has been played or
// when a reset returned it.
//
// What every implementation guarantees:
// - DeviceExists: true when an output device is there to be opened.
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
// - FetchedFrames: frames taken from the queue since Open, in queue order
//   (the frames of every buffer written, back to back). The device's reader
//   publishes it with release ordering once it has read those frames, and
//   reads in pieces far smaller than a buffer, so a caller that loads it may
//   change a queued buffer's frames that lie well beyond it.
// - PublishChanges: called after such a change; the reader acquires what it
//   publishes before it reads on, so the new frames are what it fetches.
//
// - SetTap: from the next Open on, the device's reader also pushes a copy of
//   every piece of frames it fetches, with the piece's first index in
//   FetchedFrames' count, to a ring (null: to none). The reader is then the
//   ring's only producer; what it fetched is what is heard, live updates
//   included.
//
// Calls on one device are made one at a time (the engine holds its device
// lock around each), except FetchedFrames, which any thread may call at any
// time. Done runs on the device's own thread and must return at once: no
// lock, no allocation, no I/O.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "synth/dpSampleRing.h"

namespace quellora {

// An output device as a back end lists it.
struct TWaveDevice {
  std::string HostApi; // the host's sound system ("ALSA", "JACK Audio Connection Kit")
  std::string Name;
  double DefaultRate = 0.0;
  bool IsDefault = false;
};

// One buffer handed to the device: its frames and its length in bytes. The
// memory stays valid and in place from Prepare until Unprepare.
struct TWaveHeader {
  std::int16_t* Data = nullptr;
  std::uint32_t Bytes = 0;
};

using TWaveDoneProc = void (*)(void* Instance) noexcept;

class TWaveOut {
public:
  static constexpr int SampleRate = 44100;
  static constexpr int Channels = 2;
  static constexpr int BytesPerFrame = 4;

  virtual ~TWaveOut() = default;

  virtual bool DeviceExists() = 0;
  virtual bool Open(TWaveDoneProc Done, void* Instance) = 0;
  virtual void Prepare(TWaveHeader& Header) = 0;
  virtual void Unprepare(TWaveHeader& Header) = 0;
  // False when the device is not open or the header is not prepared.
  virtual bool Write(TWaveHeader& Header) = 0;
  virtual std::uint32_t Position() = 0;
  virtual void Reset() = 0;
  virtual void Close() = 0;

  // Seconds between a frame leaving the queue and being heard, as the device
  // reports it while open; 0 when closed or unknown.
  virtual double OutputLatency() const = 0;

  virtual std::uint64_t FetchedFrames() const noexcept = 0;
  virtual void PublishChanges() noexcept = 0;

  // The ring outlives the device's use of it: it is replaced only while the
  // device is closed.
  virtual void SetTap(TdSampleRing* Ring) noexcept { FTap.store(Ring, std::memory_order_release); }

  // Devices and failures, for a back end that can tell; the defaults
  // describe one unnamed default device at SampleRate that never explains
  // itself.
  //
  // The output devices there are, the default one marked.
  virtual std::vector<TWaveDevice> Devices() { return {}; }
  // The device Open opens from now on: "" for the default device, else a
  // device's Name or "HostApi: Name" as Devices lists them.
  virtual void SelectDevice(const std::string& Name) { (void)Name; }
  // When Allow is set, Open falls back to the device's default rate when the
  // device refuses SampleRate; OpenRate then tells which rate is in use.
  virtual void AllowDeviceRate(bool Allow) { (void)Allow; }
  // The frame rate of the open stream; 0 when closed.
  virtual double OpenRate() const { return SampleRate; }
  // Why the last Open failed, or why the stream ended while it was meant
  // to play, in the host's words; empty when neither happened since Open.
  virtual std::string FailureText() const { return {}; }

protected:
  // For the reader: Count frames it has just fetched, the first of them
  // frame First since Open, go to the tap. Never blocks or allocates.
  void TapFrames(const std::int16_t* Frames, std::uint32_t Count, std::uint64_t First) noexcept {
    if (TdSampleRing* Ring = FTap.load(std::memory_order_acquire))
      Ring->Push(Frames, Count, First);
  }

private:
  std::atomic<TdSampleRing*> FTap{nullptr};
};

} // namespace quellora
