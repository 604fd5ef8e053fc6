#pragma once
// Small builders shared by the filter and noise tests, and the frame
// algorithm written out to check the renderer against.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "synth/Filter.h"
#include "synth/Noise.h"

#include "curve_points.h"

namespace quellora {

namespace synthtest {

inline std::unique_ptr<Filter> makeFilter(FilterType type, Points freq, Points band = {},
                                          Points gain = {}) {
  auto f = std::make_unique<Filter>();
  f->setFilterType(type);
  setPoints(f->curve(0), freq);
  setPoints(f->curve(1), band);
  setPoints(f->curve(2), gain);
  return f;
}

inline std::unique_ptr<Filter> makeAmplitude(Points amp = {}) {
  auto f = std::make_unique<Filter>();
  f->setFilterType(FilterType::Amplitude);
  setPoints(f->curve(0), amp);
  return f;
}

// Document-side filters and the render chains made from them.
struct Rig {
  std::vector<std::unique_ptr<Filter>> filters;
  std::unique_ptr<Filter> amp = makeAmplitude();
  RenderChains chains;

  // Copies of the filters, sought to Time.
  void start(double time = 0.0) {
    chains = RenderChains::make(filters, *amp);
    seekChains(chains, time);
  }
};

// A chain of every type with moving curves, for comparisons between paths.
inline void addMixedFilters(Rig& s) {
  s.filters.push_back(
      makeFilter(FilterType::LowPass, {{0.0, 8000.0}, {0.3, 300.0}}, {{0.0, 40.0}}));
  s.filters.push_back(makeFilter(FilterType::Peak, {{0.0, 500.0}, {0.25, 3000.0}},
                                 {{0.0, 20.0}, {0.2, 60.0}}, {{0, 6}}));
  s.filters.push_back(makeFilter(FilterType::HighPass, {{0.0, 50.0}, {0.1, 400.0}}, {{0.0, 10.0}}));
  s.filters.push_back(
      makeFilter(FilterType::LowShelf, {{0.0, 200.0}}, {{0.0, 30.0}}, {{0.0, -6.0}, {0.3, 6.0}}));
  s.filters.push_back(makeFilter(FilterType::Notch, {{0.0, 1000.0}, {0.2, 2000.0}}, {{0.0, 50.0}}));
  s.filters.push_back(makeFilter(FilterType::HighShelf, {{0.0, 5000.0}}, {{0.0, 30.0}},
                                 {{0.0, 3.0}, {0.15, -9.0}}));
  s.filters.push_back(
      makeFilter(FilterType::BandPass, {{0.0, 700.0}, {0.3, 1400.0}}, {{0.0, 70.0}}));
  s.filters.push_back(makeFilter(FilterType::None, {}));
  s.amp = makeAmplitude({{0.0, -3.0}, {0.2, 0.0}, {0.35, -6.0}});
}

// A value of the chains' output as the renderer writes it: limited, then
// halved and rounded.
inline std::int16_t referenceSample(double y) {
  if (std::isnan(y) || y < -32760.0)
    y = -32760.0;
  if (y > 32760.0)
    y = 32760.0;
  return static_cast<std::int16_t>(std::nearbyint(y / 2.0));
}

// The frame algorithm written out one sample at a time: the frame's input
// from nextInput(Left, Right), the left chain, the right chain, the gain,
// limit and halve.
template <class FNextInput>
void renderFrameByFrame(RenderChains& c, std::int16_t* b, int frameCount, FNextInput nextInput) {
  for (int i = 0; i < frameCount; ++i) {
    double in[2];
    nextInput(in[0], in[1]);
    const double gain = c.gainCopy->coef(0);
    for (int ch = 0; ch < 2; ++ch) {
      double x = in[ch];
      for (const auto& f : ch == 0 ? c.leftChain : c.rightChain) {
        x = f->process(x);
        f->advance();
      }
      b[2 * i + ch] = referenceSample(x * gain);
    }
    c.gainCopy->advanceGain();
  }
}

// Values of old content (both channels interleaved) for a render to fade
// from.
inline std::vector<std::int16_t> oldContent(int values) {
  std::vector<std::int16_t> b(static_cast<std::size_t>(values));
  for (int i = 0; i < values; ++i)
    b[i] = static_cast<std::int16_t>((i * 37) % 20001 - 10000);
  return b;
}

// What a mixing render must leave in a buffer of Old content: frames before
// First as they were, then the fresh frames New (New[0] belongs to frame
// First) mixed in at weight Fade, growing by 1/256 per frame while it is at
// most 1, then New as it is.
inline std::vector<std::int16_t> faded(const std::vector<std::int16_t>& old,
                                       const std::vector<std::int16_t>& incoming, int first,
                                       double fade) {
  std::vector<std::int16_t> out = old;
  const int frames = static_cast<int>(old.size() / 2);
  for (int i = first; i < frames; ++i) {
    for (int ch = 0; ch < 2; ++ch) {
      const int k = 2 * i + ch;
      const std::int16_t n = incoming[k - 2 * first];
      out[k] = fade <= 1.0
                   ? static_cast<std::int16_t>(std::nearbyint(old[k] * (1.0 - fade) + n * fade))
                   : n;
    }
    if (fade <= 1.0)
      fade += 1.0 / 256.0;
  }
  return out;
}

// Skipped frames one at a time: every copy and the gain advance, nothing is
// processed.
inline void skipFrameByFrame(RenderChains& c, int frameCount) {
  for (int i = 0; i < frameCount; ++i) {
    for (std::size_t j = 0; j < c.leftChain.size(); ++j) {
      c.leftChain[j]->advance();
      c.rightChain[j]->advance();
    }
    c.gainCopy->advanceGain();
  }
}

} // namespace synthtest

} // namespace quellora
