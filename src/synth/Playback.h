// SPDX-License-Identifier: MIT
#pragma once
// Playback as the window and the command-line player drive it: an output
// device whose callback pulls the engine (Engine), the snapshots that edits
// publish to it, and the transport (start, stop, seek, loop, rate, hold,
// gain). Every call is made on one thread (the window's); the device's
// thread only runs the engine's process.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "synth/DesignSnapshot.h"
#include "synth/Engine.h"
#include "synth/Noise.h"
#include "synth/SampleRing.h"
#include "synth/audio/WaveOut.h"

namespace quellora {

class PlayEngine {
public:
  static constexpr std::int64_t NoEnd = Engine::NoEnd;
  static constexpr std::int64_t MinLoopFrames = Engine::MinLoopFrames;

  explicit PlayEngine(std::unique_ptr<WaveOut> device);
  // Stops playback when it runs.
  ~PlayEngine();
  PlayEngine(const PlayEngine&) = delete;
  PlayEngine& operator=(const PlayEngine&) = delete;

  // Whether an output device exists; asked before start.
  bool deviceExists();

  // Starts playback at baseTime (the caller snaps it) of a snapshot of
  // Filters (any range of pointers or unique_ptrs to Filter, in list order)
  // and ampFilter with Source: opens the device with the buffer size chosen
  // and starts its stream, the engine at the rate the device opened with.
  // With an empty list nothing plays (endedEarly). soundFrames, when given,
  // ends the sound after that many frames (silence follows). The noise
  // generator starts at Noise; stop hands back where it ended. A playback
  // still running is stopped first.
  template <class FilterList>
  void start(double baseTime, const FilterList& filters, const Filter& ampFilter,
             std::int64_t soundFrames = NoEnd, std::uint32_t noise = NoiseStartState,
             const NoiseSource& source = {}) {
    startWith(baseTime, filterPointers(filters), ampFilter, soundFrames, noise, source);
  }
  void startWith(double baseTime, const std::vector<const Filter*>& filters,
                 const Filter& ampFilter, std::int64_t soundFrames, std::uint32_t noise,
                 const NoiseSource& source);

  // Stops the stream and closes the device. Returns the generator state the
  // playback stopped at (when nothing was playing: that of the playback
  // stopped last, or NoiseStartState).
  std::uint32_t stop();

  // Started and not stopped since (a start that failed included).
  bool playing() const { return m_playing; }
  // Started, but nothing plays: an empty list, or a device that would not
  // open (openFailed).
  bool endedEarly() const { return m_playing && !m_running; }
  bool openFailed() const { return m_playing && m_openFailed; }
  // The stream runs: the timer and the live updates act only then.
  bool ready() const { return m_running; }

  // The document time now heard (inside a loop once it jumped back), or
  // nothing when not ready.
  std::optional<double> playingTime();
  // Seconds of sound heard since the start, however the time jumped; 0
  // when not ready.
  double playedSeconds();

  // Live update after any change of the design (a curve, the filter list,
  // the source): publishes a snapshot of it, which the sound takes at the
  // engine's next block boundary. Returns false, publishing nothing, when
  // not ready. Throws std::invalid_argument for a width outside 0..1.
  template <class FilterList>
  bool update(const FilterList& filters, const Filter& ampFilter, const NoiseSource& source) {
    return updateWith(filterPointers(filters), ampFilter, source);
  }
  bool updateWith(const std::vector<const Filter*>& filters, const Filter& ampFilter,
                  const NoiseSource& source);
  // The snapshot published last (null before the first start).
  std::shared_ptr<const DesignSnapshot> snapshot() const { return m_snapshot; }
  // The user moved the time cursor to T: the sound continues from T,
  // cross-faded. Does nothing when not ready.
  void timeChanged(double t);

  // The loop region from Start to End (document times; a region shorter
  // than MinLoopFrames does not act), and no loop; while playing or not.
  void setLoop(double start, double end);
  void clearLoop();
  bool loopOn() const { return m_loopOn; }
  double loopStart() const { return m_loopStart; }
  double loopEnd() const { return m_loopEnd; }
  // Document seconds per second (0..Engine::MaxRate), the hold (the time
  // stands still while the noise goes on) and the gain in dB; while
  // playing or not, kept for the next start.
  void setRate(double rate);
  double rate() const { return m_rate; }
  void setHold(bool hold);
  bool held() const { return m_hold; }
  void setGainDb(double gainDb);

  // The device's buffers asked for late since the start, for the status
  // bar; empty before the first start.
  std::string diagnosticText() const;
  // The device's output latency in seconds while it is open, else 0.
  double outputLatency();
  // Why the device would not open, or why its stream ended while playing,
  // in the host's words; empty when neither happened.
  std::string failureText();
  // The device's frame rate while it is open, else 0.
  double deviceRate();
  // The rate the playback renders at (that of the device), once ready.
  double playbackRate() const { return m_engine != nullptr ? m_engine->sampleRate() : 0.0; }

  // The device open opens from the next start on ("" for the default one),
  // and whether it may open at its own rate when it refuses 44100 Hz.
  void selectDevice(const std::string& name);
  void allowDeviceRate(bool allow);
  // The output devices there are (none when the back end cannot tell).
  std::vector<WaveDevice> devices();
  // Frames per device buffer from the next start on, kept within
  // WaveOut::MinBufferFrames..MaxBufferFrames.
  void setBufferFrames(int frames);
  int bufferFrames() const { return m_bufferFrames; }

  // The tap: from the next start on, the device pushes a copy of every
  // buffer it hands out to a ring made here (once, with room for
  // capacityFrames frames, a power of two) that one thread, the window's,
  // reads through tap(). Does nothing while playing. Each block is stamped
  // with its first frame's index since the start.
  void enableTap(std::uint32_t capacityFrames = SampleRing::DefaultFrames);
  SampleRing* tap() { return m_tap.get(); }
  // The document time frame Frame (counted as the tap counts) was rendered
  // for; nothing when not ready.
  std::optional<double> fetchedFrameTime(std::uint64_t frame);

  // For tests and benchmarks.
  Engine* engine() { return m_engine.get(); }
  WaveOut& device() { return *m_device; }

private:
  template <class FilterList>
  static std::vector<const Filter*> filterPointers(const FilterList& l) {
    std::vector<const Filter*> pointers;
    for (const auto& filter : l)
      pointers.push_back(&*filter);
    return pointers;
  }
  static void renderCallback(void* instance, std::int16_t* frames, int count) noexcept;
  void applyTransport();

  // Before the device, which pushes to it until it is destroyed.
  std::unique_ptr<SampleRing> m_tap;
  std::unique_ptr<WaveOut> m_device;
  std::unique_ptr<Engine> m_engine;
  SnapshotBuilder m_builder;
  std::shared_ptr<const DesignSnapshot> m_snapshot;
  bool m_playing = false;
  bool m_running = false;
  bool m_openFailed = false;
  bool m_started = false; // a start was made since construction
  std::uint32_t m_stoppedNoise = NoiseStartState;
  int m_bufferFrames = WaveOut::DefaultBufferFrames;
  bool m_loopOn = false;
  double m_loopStart = 0.0;
  double m_loopEnd = 0.0;
  double m_rate = 1.0;
  bool m_hold = false;
  double m_gainDb = 0.0;
};

} // namespace quellora
