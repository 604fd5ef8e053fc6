// SPDX-License-Identifier: MIT
#pragma once
// The engine's one door to the render core: the render plans of one design
// snapshot, and everything the engine does with them (start, seek, render a
// run, carry the sound over from the plans of the snapshot before).

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "synth/DesignSnapshot.h"
#include "synth/Noise.h"

namespace quellora {

class EngineChains {
public:
  // Plans of Snapshot's filters (one for both channels) and of its
  // amplitude filter at sampleRate, reading the snapshot's curves.
  // Allocates: made on the window's thread.
  EngineChains(std::shared_ptr<const DesignSnapshot> snapshot, double sampleRate);
  EngineChains(const EngineChains&) = delete;
  EngineChains& operator=(const EngineChains&) = delete;

  const DesignSnapshot& snapshot() const { return *m_snapshot; }
  bool empty() const { return m_chains.plans.empty(); }

  // Sections at rest, the generator at Noise with the snapshot's source,
  // every plan sought to T.
  void start(double t, std::uint32_t noise);
  // Takes over from Old where it stands in its block: the generator and the
  // source's state (changed to this snapshot's settings), and each filter
  // that Old has too (by key): all of its render state when it is the same
  // filter, else its section state and coefficients, gliding from them to
  // this filter's values at the block end. Filters new here start from rest
  // on Old's block grid. Allocates nothing.
  void takeOver(const EngineChains& old);
  // Marks these plans as another design's, started at T (see startAfter)
  // instead of taking the sound over; set before they are handed over.
  void markReplacement(double t) { m_replacementTime = t; }
  const std::optional<double>& replacementTime() const { return m_replacementTime; }
  // Starts at T as start does, at rest, the generator and the source's state
  // going on from Old's (changed to this snapshot's settings). Allocates
  // nothing.
  void startAfter(const EngineChains& old, double t);
  // Every plan to T, the sections keeping their state (a jump or a seek,
  // whose cross-fade hides the step).
  void seek(double t);
  // Document seconds per second from each plan's next block on.
  void setTimeRate(double rate);

  // Frames fresh stereo frames into V (the values v before rounding, with
  // headroom: the 16-bit output limits them itself). No allocation, lock
  // or exception.
  void render(double* v, int frames) noexcept;

  // Frames up to the amplitude plan's next block end (its block length at
  // a block boundary).
  int framesToBlockEnd() const;
  bool atBlockStart() const;
  // The start time of the amplitude plan's block.
  double blockTime() const;
  std::uint32_t noise() const { return m_chains.noise; }

private:
  std::shared_ptr<const DesignSnapshot> m_snapshot;
  RenderChains m_chains;
  std::vector<std::uint64_t> m_keys;
  std::optional<double> m_replacementTime;
};

} // namespace quellora
