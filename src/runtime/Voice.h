// SPDX-License-Identifier: MIT
#pragma once
// One voice of the runtime library: the pulled engine playing one design,
// with the transport a game or a host drives. The control side (design,
// seek, parameters, collect) may be called from any thread; its calls are
// serialised by a lock of the voice's own, which the audio side never
// takes: the engine's publishing side is single-threaded, its audio side is
// handed everything through atomics.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "synth/DesignSnapshot.h"
#include "synth/Engine.h"
#include "synth/Noise.h"

namespace quellora {

class Document;

class Voice {
public:
  struct Config {
    double sampleRate = 44100.0;
    int maxBlockFrames = 4096;
    std::uint32_t noise = NoiseStartState; // the generator's start state
  };

  explicit Voice(const Config& config);
  Voice(const Voice&) = delete;
  Voice& operator=(const Voice&) = delete;

  int maxBlockFrames() const { return m_maxBlockFrames; }

  // ---- Control side, any thread. They allocate and may throw bad_alloc. ----

  // The first design starts the engine at the time sought so far (0 unless
  // a seek came first); a later one replaces the design playing at the next
  // block boundary, from document time 0, with the seek's cross-fade.
  void setDocument(std::shared_ptr<const Document> document);
  void seek(double t);
  void setGainDb(double gainDb);
  void setRate(double rate);
  // A width for the design's source instead of the document's own.
  void setWidth(double width);
  void collect();

  // ---- Audio side: no allocation, lock, wait or exception. ----

  // Frames frames (at most maxBlockFrames) into Left and Right, or Left
  // alone when Right is null. Silence while no design is set.
  void process(float* left, float* right, int frames) noexcept;
  // Interleaved, Channels 1 (the left) or 2.
  void processInterleaved(float* out, int channels, int frames) noexcept;

private:
  std::shared_ptr<const DesignSnapshot> snapshotOf(const Document& document);

  const int m_maxBlockFrames;
  const std::uint32_t m_noise;
  std::mutex m_control;
  Engine m_engine;
  SnapshotBuilder m_builder;
  std::shared_ptr<const Document> m_document;
  std::optional<double> m_width;
  double m_startTime = 0.0;
  // Set once the engine has been started; the audio side plays silence
  // before and never touches the engine.
  std::atomic<bool> m_started{false};
  // The right channel a mono output leaves out.
  std::vector<float> m_spare;
};

} // namespace quellora
