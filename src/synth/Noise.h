#pragma once
// Filtered white noise: a 16-bit multiply-with-carry generator sent through a
// left and a right chain of filter copies and the amplitude copy's gain,
// written as 16-bit stereo frames (left sample first). renderNoiseValues
// (dpNoiseValues.h) runs the same loop and stores the values before rounding.

#include <cstdint>
#include <memory>
#include <vector>

#include "synth/Filter.h"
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

// The state a render works on, owned by whoever renders (a playback, an
// export, a test): the filter copies, the noise generator and the source
// that colours and widens its noise (white and mono unless set). Copy j of
// leftChain and of rightChain come from the same document filter, gainCopy
// from the amplitude filter. The copies share the document's curves, so the
// document's filters must outlive them.
struct RenderChains {
  std::vector<std::unique_ptr<Filter>> leftChain;
  std::vector<std::unique_ptr<Filter>> rightChain;
  std::unique_ptr<Filter> gainCopy;
  std::uint32_t noise = NoiseStartState;
  SourceState source;

  // Copies of Filters (one per chain each, in order) and of ampFilter, with
  // the generator at Noise and the source started from it. Filters is any
  // range of pointers or unique_ptrs to Filter.
  template <class FilterList>
  static RenderChains make(const FilterList& filters, const Filter& ampFilter,
                           std::uint32_t noise = NoiseStartState, const NoiseSource& source = {}) {
    RenderChains chains;
    chains.noise = noise;
    chains.source.start(source, noise);
    for (const auto& filter : filters)
      chains.addFilter(*filter);
    chains.gainCopy = Filter::createCopy(ampFilter);
    return chains;
  }

  // Appends one copy of Source to each chain.
  void addFilter(const Filter& source);
  // Releases every copy (the curves stay with their owners); the generator
  // keeps its state.
  void clear();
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
// Request asks.
// With a mono source both channels take the same noise: when every right
// copy stands exactly where its left copy does (bit for bit), the left
// chain is computed once for both and each right copy is then given its
// left copy's state, the state a second pass would have left; otherwise
// (and with a stereo width) each chain takes its own pass. Allocates nothing and takes no lock.
// Throws std::invalid_argument when gainCopy is missing or the chains differ in length.
void renderNoise(RenderChains& chains, std::int16_t* buffer, RenderRequest request, int n);

// Seeks every copy to Time: for each j the left then the right copy, then
// the gain copy.
void seekChains(RenderChains& chains, double time);

} // namespace quellora
