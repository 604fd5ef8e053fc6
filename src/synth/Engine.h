// SPDX-License-Identifier: MIT
#pragma once
// The playback engine, pulled by whoever plays its sound: a device's
// callback (PortAudio), a test device or a host. process fills any number of
// frames and is real-time safe: it allocates nothing, takes no lock, never
// waits, does no I/O and throws nothing, in bounded time.
//
// What it plays comes from two sides, both handed over through atomics:
// - a design snapshot (DesignSnapshot) that an edit publishes from the
//   window's thread. The engine takes the latest at its next block boundary
//   (the filters' 10 ms coefficient block) and carries each filter's sound
//   over into the new snapshot, so that a changed parameter glides there
//   with the block's coefficient interpolation. The copies it stops using go
//   back to the publishing side, which frees them (collect, or the next
//   publish); the audio thread never frees anything.
// - the transport: a seek (the time cursor moved, a document replaced), the
//   loop region, the rate (document seconds per second, 0..MaxRate; 0 holds
//   the moment), the hold and the gain in dB, also taken at a block
//   boundary. Rate and gain move over one block. A seek and a loop's jump
//   cross-fade the old sound's continuation into the new one over
//   FadeFrames frames.
//
// Frames are counted from the start: frame N is the N-th frame process has
// produced since start, and timeAt tells the document time it was rendered
// for. The engine renders in runs of its own (never across a block
// boundary), so its output does not depend on how the caller splits it.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "synth/DesignSnapshot.h"
#include "synth/LockFree.h"

namespace quellora {

class EngineChains;

class Engine {
public:
  // The most frames one process call renders in one go (a longer call is
  // rendered in pieces of this size).
  static constexpr int MaxFrames = 4096;
  static constexpr int FadeFrames = 257;
  static constexpr double MaxRate = 8.0;
  // The shortest loop that acts (about 23 ms at 44100 Hz).
  static constexpr std::int64_t MinLoopFrames = 1024;
  static constexpr std::int64_t NoEnd = -1;

  explicit Engine(double sampleRate);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  double sampleRate() const { return m_sampleRate; }

  // ---- The publishing side (one thread, the window's). ----

  // Starts over at document time T with Snapshot and the generator at
  // Noise, frame 0 next; the transport keeps its loop, rate, hold and gain.
  // Not while process runs: before the device starts or after it stopped.
  void start(std::shared_ptr<const DesignSnapshot> snapshot, double t, std::uint32_t noise);
  // Hands Snapshot to the engine, which plays it from its next block
  // boundary on (a snapshot published before and not yet taken is dropped).
  // Frees what the engine handed back. Allocates (the render copies).
  void publish(std::shared_ptr<const DesignSnapshot> snapshot);
  // Hands over Snapshot of another design, which the engine plays from
  // document time T at its next block boundary, from rest as a start would,
  // the generator going on: the old sound cross-fades into it as at a seek.
  // Allocates; drops a snapshot published before and not yet taken.
  void replace(std::shared_ptr<const DesignSnapshot> snapshot, double t);
  // Frees the copies the engine has stopped using.
  void collect();
  void seek(double t);
  // The loop region: a playback before its end jumps from End back to Start;
  // a region shorter than MinLoopFrames does not act.
  void setLoop(double start, double end);
  void clearLoop();
  // Clamped to 0..MaxRate; not a number counts as 1.
  void setRate(double rate);
  void setHold(bool hold);
  bool held() const { return m_transport.hold; }
  void setGainDb(double gainDb);
  // The sound ends after Frames frames (NoEnd: never); silence follows.
  void setSoundFrames(std::int64_t frames);
  // For tests: a published snapshot is taken at the first block boundary at
  // or after frame Frame (0: the next one).
  void takeSnapshotsFrom(std::uint64_t frame) {
    m_takeFrom.store(frame, std::memory_order_relaxed);
  }

  // ---- Any thread. ----

  // Frames produced since start.
  std::uint64_t frames() const { return m_framesOut.load(std::memory_order_acquire); }
  // The document time frame Frame was rendered for; nothing before start.
  std::optional<double> timeAt(std::uint64_t frame) const;
  // Snapshots taken since start, and the first frame rendered from the last.
  std::uint64_t snapshotsTaken() const { return m_taken.load(std::memory_order_acquire); }
  std::uint64_t lastTakenFrame() const { return m_takenFrame.load(std::memory_order_acquire); }
  // The generator state the sound stands at (read when process does not run).
  std::uint32_t noise() const;

  // ---- The audio thread. ----

  // Frames interleaved stereo 16-bit frames (left first): what a 16-bit
  // render of the design writes (silence before the first start).
  void process(std::int16_t* out, int frames) noexcept;
  // The same as 32-bit float, full scale 1.0: what a float render writes;
  // separate channels, or interleaved.
  void process(float* left, float* right, int frames) noexcept;
  void processInterleaved(float* out, int frames) noexcept;

private:
  struct Transport {
    double rate = 1.0;
    bool hold = false;
    double gainDb = 0.0;
    bool loopOn = false;
    double loopStart = 0.0;
    double loopEnd = 0.0;
    std::uint64_t seekSerial = 0;
    double seekTime = 0.0;
    std::int64_t soundFrames = NoEnd;
  };
  // Where the document time runs from frame on (Rate seconds per frame
  // times the sample period); readers find the latest at or before a frame.
  struct Anchor {
    std::atomic<std::uint64_t> frame{0};
    std::atomic<double> time{0.0};
    std::atomic<double> rate{1.0};
  };
  static constexpr std::size_t AnchorCount = 64;
  static constexpr std::int64_t NoJump = std::int64_t{1} << 60;

  void publishTransport();
  // The next Frames (at most MaxFrames) values into m_values.
  void renderValues(int frames) noexcept;
  // Frames frames in pieces of at most MaxFrames, each rendered into
  // m_values and handed to Store(first frame, count).
  template <class Store> void renderInPieces(int frames, Store&& store) noexcept;
  void takeBoundary() noexcept;
  void applyTransport(const Transport& t) noexcept;
  void takeSnapshot() noexcept;
  void handOver(EngineChains* chains);
  void takeLoop(const Transport& t) noexcept;
  void jumpTo(double t) noexcept;
  void addAnchor(double time) noexcept;
  double effectiveRate(const Transport& t) const noexcept;
  std::int64_t framesToLoopEnd() const noexcept;

  const double m_sampleRate;

  // The publishing side's own copy of the transport.
  Transport m_transport;
  TripleBuffer<Transport> m_transportBox;
  std::atomic<EngineChains*> m_pending{nullptr};
  SpscRing<EngineChains*, 64> m_retired;
  std::atomic<std::uint64_t> m_takeFrom{0};

  // The audio thread's state.
  EngineChains* m_chains = nullptr;
  std::vector<double> m_values;
  std::vector<double> m_fade; // the old sound's continuation
  int m_faded = FadeFrames;   // frames of the fade done
  std::uint64_t m_frame = 0;
  std::uint64_t m_boundaryFrame = ~std::uint64_t{0};
  double m_time = 0.0;     // the document time of frame m_frame
  double m_rate = 1.0;     // of the block under way
  double m_nextRate = 1.0; // of the copies' next block
  std::uint64_t m_seekSerial = 0;
  bool m_loopOn = false;
  double m_loopStart = 0.0;
  double m_loopEnd = 0.0;
  std::int64_t m_loopFrames = 0;
  bool m_loopAhead = false; // the loop's end lies ahead: it jumps there
  std::int64_t m_toJump = NoJump;
  double m_gain = 1.0;
  double m_gainStep = 0.0;
  double m_gainTarget = 1.0;
  int m_gainLeft = 0;
  std::int64_t m_soundFrames = NoEnd;

  // The sound's end as set on the publishing side, for timeAt.
  std::atomic<std::int64_t> m_soundEnd{NoEnd};
  std::atomic<std::uint64_t> m_framesOut{0};
  std::atomic<std::uint64_t> m_taken{0};
  std::atomic<std::uint64_t> m_takenFrame{0};
  std::array<Anchor, AnchorCount> m_anchors;
  std::atomic<std::uint64_t> m_anchorCount{0};
};

} // namespace quellora
