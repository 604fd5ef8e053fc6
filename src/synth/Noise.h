// SPDX-License-Identifier: MIT
#pragma once
// Filtered white noise: a 16-bit multiply-with-carry generator sent through a
// chain of filter plans (one section state per channel) and the gain plan,
// written as 16-bit stereo frames (left sample first). renderNoiseValues
// (dpNoiseValues.h) runs the same loop and stores the values before rounding.

#include <cstdint>
#include <optional>
#include <vector>

#include "synth/FilterPlan.h"
#include "synth/NoiseSource.h"

namespace quellora {

// A generator state holds its value (low 16 bits) and carry (high 16 bits).
// Every render owns one (RenderChains::Noise); a render of a document
// starts from NoiseStartState, and the window hands each playback the state
// the previous one stopped at, so that playbacks continue the sequence.
inline constexpr std::uint32_t NoiseStartState = 0x159A55E5;

// The next generator value, 0..65535; moves State on.
inline int nextNoise(std::uint32_t& state) {
  // Lag-1 multiply-with-carry, multiplier 0x4C80: value * 19584 + carry never
  // exceeds 32 bits.
  state = (state & 0xFFFFu) * 19584u + (state >> 16);
  return static_cast<int>(state & 0xFFFFu);
}

// The variance of the renderer's values (before rounding, at a gain of 0 dB)
// for the bare generator: uniform integers over 16 bits, halved when stored.
inline constexpr double NoiseValueVariance = (65536.0 * 65536.0 - 1.0) / 12.0 / 4.0;

// Whether the generator started at State stands still, giving one value for
// ever: 0, the other fixed point 0x4C7FFFFF and the two states that step onto
// it. Every other state runs on the generator's long cycle.
constexpr bool noiseStandsStill(std::uint32_t state) {
  return state == 0 || state == 0x4C7FFFFFu || state == 0x98FFFFFEu || state == 0xE57FFFFDu;
}

// The section states of one filter: the left channel's, and the right's
// while the channels carry different signals.
struct SectionPair {
  SectionState left;
  SectionState right;
};

// The state a render works on, owned by whoever renders (a playback, an
// export, a test): a plan per document filter (plans[j]) with its section
// states (sections[j]), the amplitude filter's plan, the noise generator
// and the source that colours and widens its noise (white and mono unless
// set). The plans read the document's curves (or the node lists they were
// built over), which must outlive them.
//
// With a mono source both channels carry one signal, so the left states
// serve both; a source with a width takes the right states apart, each
// starting as a copy of its left one, and a mono source again leaves them.
struct RenderChains {
  std::vector<FilterPlan> plans;
  std::vector<SectionPair> sections;
  std::optional<FilterPlan> gainPlan;
  bool channelsApart = false; // the right states are in use
  // With the channels apart, both run in the lanes of this set.
  LaneSet laneSet = BaselineLaneSet;
  std::uint32_t noise = NoiseStartState;
  SourceState source;

  // Plans of Filters (in order) and of ampFilter, the sections at rest,
  // with the generator at Noise and the source started from it. Filters is
  // any range of pointers or unique_ptrs to Filter.
  template <class FilterList>
  static RenderChains make(const FilterList& filters, const Filter& ampFilter,
                           std::uint32_t noise = NoiseStartState, const NoiseSource& source = {}) {
    RenderChains chains;
    chains.noise = noise;
    chains.source.start(source, noise);
    for (const auto& filter : filters)
      chains.addFilter(*filter);
    chains.gainPlan.emplace(ampFilter);
    return chains;
  }

  // Appends a plan of Filter with its sections at rest.
  void addFilter(const Filter& filter);
  // Appends Plan with its sections at rest.
  void addPlan(const FilterPlan& plan);
  // Releases every plan and section (the curves stay with their owners);
  // the generator keeps its state.
  void clear();
  // Plan J takes the block position of plan I of From (see
  // FilterPlan::takePosition) and section J the states of From's section
  // I, so that a filter goes on sounding as it did when new chains over the
  // same filter replace From. False, taking nothing, when an index is out
  // of range or the plans differ in type, step or rate.
  bool takeFilterState(int j, const RenderChains& from, int i);
  // The same for the gain plan.
  bool takeGainState(const RenderChains& from);
  // The generators, the source (settings and colour filters) and the
  // placing of the channels as From has them.
  void takeNoiseState(const RenderChains& from);
};

// What a render is asked to do with the buffer it fills: the first
// keptFrames frames are left as they are (the filters and the gain move on
// through them, no noise is drawn), then the frames are rendered, the old
// content fading into the new from weight fadeWeight (the new content's
// share, growing by 1/256 a frame) while that is at most 1.
struct RenderRequest {
  static constexpr double NoFade = 2.0;
  // The fade's length in frames after its start at weight 0.
  static constexpr int FadeFrames = 256;

  int keptFrames = 0;
  double fadeWeight = NoFade;

  // Every frame rendered as it comes.
  static constexpr RenderRequest fresh() { return {}; }
  // Frames kept, then a whole fade from the old content.
  static constexpr RenderRequest keepFirst(int frames) { return {frames, 0.0}; }
  // A fade under way from the first frame on, at Weight.
  static constexpr RenderRequest fadeFrom(double weight) { return {0, weight}; }
  // A new sound spliced in at Frame of this buffer with a fade, or, for a
  // Frame at or below 0, a splice that began -Frame frames before it (and
  // ended, from -FadeFrames on, leaving the frames to render fresh).
  static constexpr RenderRequest spliceAt(int frame) {
    if (frame > 0)
      return keepFirst(frame);
    if (frame >= -FadeFrames)
      return fadeFrom(-frame / static_cast<double>(FadeFrames));
    return fresh();
  }

  bool operator==(const RenderRequest&) const = default;
};

// Fills N / 2 frames of Buffer (N counts 16-bit values, both channels) as
// Request asks. Each plan moves once per frame for both channels; with a
// mono source one pass through the left states gives both channels, with a
// width each channel takes its own states, the two side by side in the
// lanes of chains.laneSet (the same bits as one after the other). Allocates
// nothing and takes no
// lock (the right states are taken apart in place). Throws
// std::invalid_argument when gainPlan is missing or the plans and sections
// differ in number.
void renderNoise(RenderChains& chains, std::int16_t* buffer, RenderRequest request, int n);

// The most chains one lane render takes.
inline constexpr int MaxLaneChains = 4;

// Renders Frames fresh frames of each of Count chains (1..MaxLaneChains)
// into Buffers[K] (2 * Frames values each), as renderNoise with a fresh
// request renders each alone, bit for bit, with their sections run side by
// side in the lanes of Set. The chains must have one number of plans on one
// block grid (the same document's, with other curves or noise). Throws
// std::invalid_argument as renderNoise does, and when the chains differ in
// their number of plans.
void renderNoiseInLanes(RenderChains* const* chains, std::int16_t* const* buffers, int count,
                        int frames, LaneSet set);

// Seeks every plan and the gain plan to Time; the section states are kept.
void seekChains(RenderChains& chains, double time);

} // namespace quellora
