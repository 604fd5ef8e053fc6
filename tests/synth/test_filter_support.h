#pragma once
// Small builders shared by the filter and noise tests, and the frame
// algorithm written out to check the renderer against.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "curve/Curve.h"
#include "synth/Filter.h"
#include "synth/FilterPlan.h"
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

// A document filter with one channel through it: the filter's plan and a
// section state, for the tests of a single section.
struct Section : FilterPlan {
  std::unique_ptr<Filter> filter;
  SectionState state;

  explicit Section(std::unique_ptr<Filter> f) : FilterPlan(*f), filter(std::move(f)) {}
  using FilterPlan::process;
  double process(double x) { return process(state, x); }
  void advance() { FilterPlan::advance(state); }
  Curve& curve(int index) { return filter->curve(index); }
  double z1() const { return state.z1; }
  double z2() const { return state.z2; }
};

inline std::unique_ptr<Section> makeSection(FilterType type, Points freq, Points band = {},
                                            Points gain = {}) {
  return std::make_unique<Section>(makeFilter(type, freq, band, gain));
}

inline std::unique_ptr<Section> makeGainSection(Points amp = {}) {
  return std::make_unique<Section>(makeAmplitude(amp));
}

// Document-side filters and the render chains made from them.
struct Rig {
  std::vector<std::unique_ptr<Filter>> filters;
  std::unique_ptr<Filter> amp = makeAmplitude();
  NoiseSource source; // white and mono unless set
  RenderChains chains;

  // Plans of the filters, sought to Time.
  void start(double time = 0.0) {
    chains = RenderChains::make(filters, *amp, NoiseStartState, source);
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

// The channels as the renderer places them before a render: apart for a
// source with a width (each right state from its left one where they were
// together), together for a mono one.
inline bool placeChannels(RenderChains& c) {
  const bool apart = !c.source.mono();
  if (apart && !c.channelsApart)
    for (SectionPair& s : c.sections)
      s.right = s.left;
  c.channelsApart = apart;
  return apart;
}

// The frame algorithm written out one sample at a time: the frame's input
// from nextInput(Left, Right); for each filter the left sample through its
// left state and (channels apart) the right one through its right state,
// then the plan's advance; the gain, limit and halve. With the channels
// together the right channel is the left one.
template <class FNextInput>
void renderFrameByFrame(RenderChains& c, std::int16_t* b, int frameCount, FNextInput nextInput) {
  const bool apart = placeChannels(c);
  for (int i = 0; i < frameCount; ++i) {
    double in[2];
    nextInput(in[0], in[1]);
    const double gain = c.gainPlan->coef(0);
    for (std::size_t j = 0; j < c.plans.size(); ++j) {
      in[0] = c.plans[j].process(c.sections[j].left, in[0]);
      if (apart)
        in[1] = c.plans[j].process(c.sections[j].right, in[1]);
      c.plans[j].advance(c.sections[j].left, apart ? &c.sections[j].right : nullptr);
    }
    b[2 * i] = referenceSample(in[0] * gain);
    b[2 * i + 1] = apart ? referenceSample(in[1] * gain) : b[2 * i];
    c.gainPlan->advanceGain();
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

// Skipped frames one at a time: every plan and the gain advance, nothing is
// processed.
inline void skipFrameByFrame(RenderChains& c, int frameCount) {
  const bool apart = placeChannels(c);
  for (int i = 0; i < frameCount; ++i) {
    for (std::size_t j = 0; j < c.plans.size(); ++j)
      c.plans[j].advance(c.sections[j].left, apart ? &c.sections[j].right : nullptr);
    c.gainPlan->advanceGain();
  }
}

} // namespace synthtest

} // namespace quellora
