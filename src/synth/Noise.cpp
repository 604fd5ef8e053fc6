// SPDX-License-Identifier: MIT
#include "synth/Noise.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "synth/NoiseValues.h"
#include "synth/RenderedSample.h"

namespace quellora {

void RenderChains::addFilter(const Filter& filter) {
  addPlan(FilterPlan(filter));
}

void RenderChains::addPlan(const FilterPlan& plan) {
  plans.push_back(plan);
  sections.emplace_back();
}

void RenderChains::clear() {
  plans.clear();
  sections.clear();
  gainPlan.reset();
}

bool RenderChains::takeFilterState(int j, const RenderChains& from, int i) {
  const auto inRange = [](int k, const RenderChains& c) {
    return k >= 0 && static_cast<std::size_t>(k) < c.plans.size() &&
           static_cast<std::size_t>(k) < c.sections.size();
  };
  if (!inRange(j, *this) || !inRange(i, from) || !plans[j].takePosition(from.plans[i]))
    return false;
  // The right state stands where the left one does unless From's channels
  // were apart; taken apart here later, it starts as a copy of the left.
  sections[j] = from.sections[i];
  if (!from.channelsApart)
    sections[j].right = sections[j].left;
  return true;
}

bool RenderChains::takeGainState(const RenderChains& from) {
  return gainPlan && from.gainPlan && gainPlan->takePosition(*from.gainPlan);
}

void RenderChains::takeNoiseState(const RenderChains& from) {
  noise = from.noise;
  source = from.source;
  channelsApart = from.channelsApart;
}

void seekChains(RenderChains& chains, double time) {
  for (FilterPlan& plan : chains.plans)
    plan.seek(time);
  if (chains.gainPlan)
    chains.gainPlan->seekGain(time);
}

namespace {

void checkChains(const RenderChains& chains) {
  if (!chains.gainPlan)
    throw std::invalid_argument("Render without an amplitude plan");
  if (chains.plans.size() != chains.sections.size())
    throw std::invalid_argument("Render plans and sections differ in number");
}

// Writes rendered frames in Format: as they are, or while a fade runs,
// mixed with the buffer's old content, the new part growing by 1/256 per
// frame.
template <class Format> class FrameStore {
public:
  using Sample = typename Format::Sample;
  explicit FrameStore(Sample* buffer, double fade = RenderRequest::NoFade)
      : m_buffer(buffer), m_fade(fade) {}

  void store(int frame, Sample l, Sample r) {
    Sample* p = m_buffer + 2 * frame;
    if constexpr (Format::Fades) {
      if (fading()) {
        l = Format::mix(p[0], l, m_fade);
        r = Format::mix(p[1], r, m_fade);
        m_fade += 1.0 / 256.0;
      }
    }
    p[0] = l;
    p[1] = r;
  }

  // Frames First..First+Count-1 from the filtered samples XL, XR and their
  // gains G. Once no fade runs, the frames go straight in.
  void storeRun(int first, int count, const double* xl, const double* xr, const double* g) {
    int k = 0;
    for (; k < count && fading(); ++k)
      store(first + k, Format::fromAmplified(xl[k] * g[k]), Format::fromAmplified(xr[k] * g[k]));
    Sample* p = m_buffer + 2 * first;
    for (; k < count; ++k) {
      p[2 * k] = Format::fromAmplified(xl[k] * g[k]);
      p[2 * k + 1] = Format::fromAmplified(xr[k] * g[k]);
    }
  }

  // The same for a channel pair that carries one signal: each frame's value
  // is computed once and stored to both.
  void storeMirroredRun(int first, int count, const double* x, const double* g) {
    int k = 0;
    for (; k < count && fading(); ++k) {
      const Sample v = Format::fromAmplified(x[k] * g[k]);
      store(first + k, v, v);
    }
    Sample* p = m_buffer + 2 * first;
    for (; k < count; ++k) {
      const Sample v = Format::fromAmplified(x[k] * g[k]);
      p[2 * k] = v;
      p[2 * k + 1] = v;
    }
  }

  bool fading() const {
    if constexpr (Format::Fades)
      return m_fade <= 1.0;
    else
      return false;
  }
  // Where frame First goes, for a run stored while no fade runs.
  Sample* framesAt(int first) const { return m_buffer + 2 * first; }

private:
  Sample* m_buffer;
  double m_fade;
};

// The generator as the source of a run: sample I is the next value,
// centred on zero.
struct NoiseSource {
  std::uint32_t state;
  double operator()(int) { return nextNoise(state) - 32768; }
};

// The end of a mirrored run while no fade runs: each filtered sample times
// the gain, in Format, to both channels of its frame; the gain moves on by
// its increment after every frame.
template <class Format> struct MirroredFrameSink {
  typename Format::Sample* frames;
  double gain;
  double increment;
  void operator()(int i, double y) {
    const typename Format::Sample v = Format::fromAmplified(y * gain);
    frames[2 * i] = v;
    frames[2 * i + 1] = v;
    gain += increment;
  }
};

// Frames are rendered (and skipped) in runs during which no plan and not
// the gain reaches a block end; a frame at a block end goes through the
// chain one sample at a time. Inside a run each section takes the whole run
// at once (generator first, then the sections, then the gain). That
// computes exactly what frame-by-frame rendering computes: no curve is read
// inside a run, and a section's samples depend on nothing but its input, its
// plan's coefficients and its own state.
//
// With the channels together the chain runs once through the left states
// and its value goes to both channels. While no fade runs, the generator
// then feeds the first pair of sections directly and the last pair hands
// its samples straight to the gain and the store: both fill slack in the
// pair loop, which waits on the sections' recurrences. With the channels
// apart both channels run side by side in the two lanes of an SSE2 register
// (each lane doing what biquadStep does, so each channel keeps its bits), a
// white source straight from its generators to the frames as above; with
// the scalar lane set each section takes both channels' samples in turn on
// its one set of coefficients.
//
// White noise in both channels alike comes straight from the generator;
// any other source (a colour, a width) fills the run's input first.
class ChainRenderer {
public:
  explicit ChainRenderer(RenderChains& chains)
      : m_plans(chains.plans.data()), m_sections(chains.sections.data()),
        m_count(chains.plans.size()), m_gain(*chains.gainPlan), m_noise(chains.noise),
        m_source(chains.source.plain() ? nullptr : &chains.source), m_apart(chains.channelsApart),
        m_laneSet(chains.laneSet) {}

  // Renders frames First..Last-1 into Store.
  template <class Format> void render(FrameStore<Format>& store, int first, int last) {
    int i = first;
    while (i < last) {
      const int run = std::min(last - i, freeRun());
      if (run == 0) {
        typename Format::Sample l, r;
        renderFrame<Format>(l, r);
        store.store(i, l, r);
        ++i;
        continue;
      }
      if (!m_apart && !store.fading()) {
        renderMirroredRun<Format>(store.framesAt(i), run);
      } else if (wideWhite() && !store.fading()) {
        renderWideRun<Format>(store.framesAt(i), run);
      } else {
        renderRun(run);
        if (m_apart)
          store.storeRun(i, run, m_xl, m_xr, m_g);
        else
          store.storeMirroredRun(i, run, m_xl, m_g);
      }
      i += run;
    }
  }

  // Moves the interpolation on by Count frames without drawing noise or
  // running a section (block starts may still clear a state; see
  // FilterPlan::advance).
  void skip(int count) {
    while (count > 0) {
      const int run = std::min(count, freeRun());
      if (run == 0) {
        skipFrame();
        --count;
        continue;
      }
      for (std::size_t j = 0; j < m_count; ++j)
        m_plans[j].advanceRun(run);
      m_gain.gainRun(m_g, run);
      count -= run;
    }
  }

  // Longer than a block of 10 ms at 44100 or 48000 Hz, so that a block takes
  // one run: every run sets up each section loop once.
  static constexpr int MaxRun = 512;

  // The frames the next run may take (at most MaxRun); 0 when the next
  // frame reaches a block end.
  int freeRun() const {
    int run = std::min(MaxRun, m_gain.freeRun());
    for (std::size_t j = 0; j < m_count && run > 0; ++j)
      run = std::min(run, m_plans[j].freeRun());
    return run;
  }

  // The parts of a run for a render of several chains in lanes
  // (renderInLanes): the input of Run frames, then the sections (in lanes,
  // through the channels' buffers), then the gains and the store.
  void fillRunInput(int run) {
    if (m_source)
      m_source->fillRun(m_noise, m_xl, m_apart ? m_xr : nullptr, run);
    else
      fillWhiteRun(run);
  }
  template <class Format> void storeRunFrames(FrameStore<Format>& store, int first, int run) {
    m_gain.gainRun(m_g, run);
    if (m_apart)
      store.storeRun(first, run, m_xl, m_xr, m_g);
    else
      store.storeMirroredRun(first, run, m_xl, m_g);
  }
  // One frame at a block end into Store at Frame.
  template <class Format> void renderFrameInto(FrameStore<Format>& store, int frame) {
    typename Format::Sample l, r;
    renderFrame<Format>(l, r);
    store.store(frame, l, r);
  }
  // White noise in both channels alike: the generator fills a lane at X
  // (every Stride-th value) directly, and the lane goes straight to the
  // frames (storeMirroredLane) while no fade runs.
  bool plainMono() const { return m_source == nullptr && !m_apart; }
  std::uint32_t noiseState() const { return m_noise; }
  void setNoiseState(std::uint32_t noise) { m_noise = noise; }
  void fillWhiteLane(double* x, int stride, int run) {
    std::uint32_t noise = m_noise;
    for (int k = 0; k < run; ++k)
      x[k * stride] = nextNoise(noise) - 32768;
    m_noise = noise;
  }
  template <class Format>
  void storeMirroredLane(typename Format::Sample* frames, const double* x, int stride, int run) {
    MirroredFrameSink<Format> sink{frames, m_gain.currentGain(), m_gain.gainIncrement()};
    for (int k = 0; k < run; ++k)
      sink(k, x[k * stride]);
    m_gain.endGainRun(sink.gain, run);
  }
  std::size_t sectionCount() const { return m_count; }
  bool apart() const { return m_apart; }
  FilterPlan& plan(std::size_t j) { return m_plans[j]; }
  FilterPlan& gainPlan() { return m_gain; }
  SectionState& state(std::size_t j, int channel) {
    return channel == 0 ? m_sections[j].left : m_sections[j].right;
  }
  // The run buffer of Channel (0 left, 1 right).
  double* channelRun(int channel) { return channel == 0 ? m_xl : m_xr; }
  // Plan J follows Leader[J] where Follows[J] (see FilterPlan::advanceAlong),
  // and the gain plan LeaderGain unless that is null; Leader renders each
  // frame at a block end first.
  void follow(const FilterPlan* leader, const bool* follows, const FilterPlan* leaderGain) {
    m_leader = leader;
    m_follows = follows;
    m_leaderGain = leaderGain;
  }

private:
  // The states plan J moves at a block start: the left one, and the right
  // one while the channels are apart.
  void advancePlan(std::size_t j) {
    SectionState* right = m_apart ? &m_sections[j].right : nullptr;
    if (m_follows != nullptr && m_follows[j])
      m_plans[j].advanceAlong(m_leader[j], m_sections[j].left, right);
    else
      m_plans[j].advance(m_sections[j].left, right);
  }
  void advanceGain() {
    if (m_leaderGain != nullptr)
      m_gain.advanceGainAlong(*m_leaderGain);
    else
      m_gain.advanceGain();
  }

  void skipFrame() {
    for (std::size_t j = 0; j < m_count; ++j)
      advancePlan(j);
    advanceGain();
  }

  // One frame: generator, chain, gain, then Format. Each section processes
  // its samples with the coefficients current before its plan's advance.
  template <class Format> void renderFrame(typename Format::Sample& l, typename Format::Sample& r) {
    double sl, sr;
    if (m_source)
      m_source->nextFrame(m_noise, sl, sr);
    else
      sl = sr = nextNoise(m_noise) - 32768;
    for (std::size_t j = 0; j < m_count; ++j) {
      FilterPlan& plan = m_plans[j];
      sl = plan.process(m_sections[j].left, sl);
      if (m_apart)
        sr = plan.process(m_sections[j].right, sr);
      advancePlan(j);
    }
    const double gain = m_gain.currentGain();
    l = Format::fromAmplified(sl * gain);
    r = m_apart ? Format::fromAmplified(sr * gain) : l;
    advanceGain();
  }

  // Run frames into m_xl, m_xr (filtered samples; m_xl only with the
  // channels together) and m_g (their gains).
  void renderRun(int run) {
    fillRunInput(run);
    if (m_apart) {
      processApartRun(run);
    } else {
      std::size_t j = 0;
      for (; j + 1 < m_count; j += 2)
        FilterPlan::processPairRun(m_plans[j], m_sections[j].left, m_plans[j + 1],
                                   m_sections[j + 1].left, m_xl, run);
      if (j < m_count)
        m_plans[j].processSingleRun(m_sections[j].left, m_xl, run);
    }
    m_gain.gainRun(m_g, run);
  }

  // A white source with a width, its channels side by side in two lanes:
  // one pass per stage of two sections, the first from the generators, the
  // last to the frames.
  bool wideWhite() const {
    return m_apart && m_laneSet != LaneSet::Scalar && m_source != nullptr &&
           m_source->settings().color == SourceColor::White;
  }
  template <class Format> void renderWideRun(typename Format::Sample* frames, int run) {
    WideLanes io{m_noise,
                 m_source->secondNoise(),
                 m_source->directShare(),
                 m_source->crossShare(),
                 m_gain.currentGain(),
                 m_gain.gainIncrement(),
                 frames};
    LaneSection a, b;
    const std::size_t stages = (m_count + 1) / 2;
    if (stages == 0) {
      // No section: the source straight to the frames, through one that
      // passes its input on.
      a = {};
      a.coefs[0][0] = a.coefs[0][1] = 1.0;
      a.flat = true;
      runWideStage(m_laneSet, a, nullptr, io, true, true, Format::Kind, run, m_lanes);
    }
    for (std::size_t s = 0; s < stages; ++s) {
      const std::size_t j = 2 * s;
      const bool pair = j + 1 < m_count;
      toStereoLanes(a, j);
      if (pair)
        toStereoLanes(b, j + 1);
      runWideStage(m_laneSet, a, pair ? &b : nullptr, io, s == 0, s + 1 == stages, Format::Kind,
                   run, m_lanes);
      fromStereoLanes(a, j, run);
      if (pair)
        fromStereoLanes(b, j + 1, run);
    }
    m_noise = io.first;
    m_source->setSecondNoise(io.second);
    m_gain.endGainRun(io.gain, run);
  }

  // Both channels' sections over Run frames: side by side in two lanes, in
  // stages of two sections, or one channel after the other per section.
  void processApartRun(int run) {
    if (m_laneSet == LaneSet::Scalar) {
      for (std::size_t j = 0; j < m_count; ++j)
        m_plans[j].processStereoRun(m_sections[j].left, m_xl, m_sections[j].right, m_xr, run);
      return;
    }
    for (int k = 0; k < run; ++k) {
      m_lanes[2 * k] = m_xl[k];
      m_lanes[2 * k + 1] = m_xr[k];
    }
    LaneSection a, b;
    std::size_t j = 0;
    for (; j + 1 < m_count; j += 2) {
      toStereoLanes(a, j);
      toStereoLanes(b, j + 1);
      runLanePair(m_laneSet, a, b, m_lanes, run, 2);
      fromStereoLanes(a, j, run);
      fromStereoLanes(b, j + 1, run);
    }
    if (j < m_count) {
      toStereoLanes(a, j);
      runLaneSingle(m_laneSet, a, m_lanes, run, 2);
      fromStereoLanes(a, j, run);
    }
    for (int k = 0; k < run; ++k) {
      m_xl[k] = m_lanes[2 * k];
      m_xr[k] = m_lanes[2 * k + 1];
    }
  }
  void toStereoLanes(LaneSection& lanes, std::size_t j) const {
    m_plans[j].toLane(lanes, 0, m_sections[j].left);
    m_plans[j].toLane(lanes, 1, m_sections[j].right);
    lanes.flat = m_plans[j].flat();
  }
  void fromStereoLanes(const LaneSection& lanes, std::size_t j, int run) {
    m_plans[j].fromLane(lanes, 0, m_sections[j].left, true, run);
    m_plans[j].fromLane(lanes, 1, m_sections[j].right, false, run);
  }

  // The generator's values into m_xl (and m_xr with the channels apart).
  void fillWhiteRun(int run) {
    std::uint32_t noise = m_noise;
    for (int k = 0; k < run; ++k)
      m_xl[k] = nextNoise(noise) - 32768;
    m_noise = noise;
    if (m_apart)
      std::copy(m_xl, m_xl + run, m_xr);
  }

  // Run frames of the chain through the left states, from the generator to
  // the frames stored at Frames, in stages of two sections (the last one
  // alone when the count is odd).
  template <class Format> void renderMirroredRun(typename Format::Sample* frames, int run) {
    if (m_source) {
      m_source->fillRun(m_noise, m_xl, nullptr, run);
      RunBuffer input{m_xl};
      runMirroredStages<Format>(frames, run, input);
      return;
    }
    NoiseSource noise{m_noise};
    runMirroredStages<Format>(frames, run, noise);
    m_noise = noise.state;
  }

  // The stages of a mirrored run from the input In on (which may be m_xl
  // itself: each stage reads a sample before it writes it).
  template <class Format, class Source>
  void runMirroredStages(typename Format::Sample* frames, int run, Source& in) {
    MirroredFrameSink<Format> sink{frames, m_gain.currentGain(), m_gain.gainIncrement()};
    RunBuffer buffer{m_xl};
    const std::size_t stages = (m_count + 1) / 2;
    if (stages == 0) {
      for (int k = 0; k < run; ++k)
        sink(k, in(k));
    } else if (stages == 1) {
      runStage(0, run, in, sink);
    } else {
      runStage(0, run, in, buffer);
      for (std::size_t s = 1; s + 1 < stages; ++s)
        runStage(2 * s, run, buffer, buffer);
      runStage(2 * (stages - 1), run, buffer, sink);
    }
    m_gain.endGainRun(sink.gain, run);
  }

  // The stage of the chain that starts at section J.
  template <class Source, class Sink> void runStage(std::size_t j, int run, Source& in, Sink& out) {
    if (j + 1 < m_count)
      FilterPlan::processPairRun(m_plans[j], m_sections[j].left, m_plans[j + 1],
                                 m_sections[j + 1].left, run, in, out);
    else
      m_plans[j].processSingleRun(m_sections[j].left, run, in, out);
  }

  FilterPlan* m_plans;
  SectionPair* m_sections;
  std::size_t m_count;
  FilterPlan& m_gain;
  std::uint32_t& m_noise;
  SourceState* m_source; // none for white noise in both channels alike
  bool m_apart;
  LaneSet m_laneSet;
  const FilterPlan* m_leader = nullptr;
  const bool* m_follows = nullptr;
  const FilterPlan* m_leaderGain = nullptr;
  double m_xl[MaxRun];
  double m_xr[MaxRun];
  double m_g[MaxRun];
  double m_lanes[2 * MaxRun]; // both channels interleaved
};

// Several chains rendered side by side into fresh frames (no fade): each
// run's input and store are each chain's own, as its renderer alone would
// make them; the sections of every channel of every chain run in the lanes
// of one register set. A frame at a block end goes through each chain alone.
class LaneRenderer {
public:
  LaneRenderer(ChainRenderer* const* renderers, int count, LaneSet set)
      : m_renderers(renderers), m_count(count), m_set(set) {
    for (int k = 0; k < count; ++k)
      for (int channel = 0; channel < (renderers[k]->apart() ? 2 : 1); ++channel)
        m_lanes[m_laneCount++] = {k, channel};
    const int unit = laneWidth(set);
    m_stride = (m_laneCount + unit - 1) / unit * unit;
    for (int k = 0; k < count; ++k)
      m_plainCount += renderers[k]->plainMono();
    m_sectionLanes.resize(renderers[0]->sectionCount());
    followFirst();
  }

  // Renders frames First..Last-1 of chain K into Stores[K].
  template <class Format> void render(FrameStore<Format>* stores, int first, int last) {
    int i = first;
    while (i < last) {
      int run = last - i;
      for (int k = 0; k < m_count; ++k)
        run = std::min(run, m_renderers[k]->freeRun());
      if (run == 0) {
        for (int k = 0; k < m_count; ++k)
          m_renderers[k]->renderFrameInto(stores[k], i);
        ++i;
        continue;
      }
      if (m_plainCount == m_laneCount) {
        renderPlainRun<Format>(stores, i, run);
        i += run;
        continue;
      }
      fillLanes(run);
      processSections(run);
      for (int l = 0; l < m_laneCount; ++l) {
        const int k = m_lanes[l].chain;
        if (m_lanes[l].channel != 0)
          continue;
        if (m_renderers[k]->plainMono()) {
          m_renderers[k]->template storeMirroredLane<Format>(stores[k].framesAt(i), m_x + l,
                                                             m_stride, run);
          continue;
        }
        copyFromLanes(l, run);
        if (m_renderers[k]->apart())
          copyFromLanes(l + 1, run);
        m_renderers[k]->storeRunFrames(stores[k], i, run);
      }
      i += run;
    }
  }

private:
  struct Lane {
    int chain;
    int channel;
  };

  // Every chain white noise in both channels alike (a lane each): one pass
  // from the generators through every section to the frames.
  template <class Format> void renderPlainRun(FrameStore<Format>* stores, int first, int run) {
    PlainLanes io{};
    io.active = m_laneCount;
    for (int l = 0; l < m_laneCount; ++l) {
      ChainRenderer& renderer = *m_renderers[l];
      io.noise[l] = renderer.noiseState();
      io.gain[l] = renderer.gainPlan().currentGain();
      io.increment[l] = renderer.gainPlan().gainIncrement();
      io.frames[l] = stores[l].framesAt(first);
    }
    const std::size_t sections = m_renderers[0]->sectionCount();
    for (std::size_t j = 0; j < sections; ++j)
      toLanes(m_sectionLanes[j], j);
    runPlainLanes(m_set, m_sectionLanes.data(), static_cast<int>(sections), io, Format::Kind, run,
                  m_stride, m_x);
    for (std::size_t j = 0; j < sections; ++j)
      fromLanes(m_sectionLanes[j], j, run);
    for (int l = 0; l < m_laneCount; ++l) {
      m_renderers[l]->setNoiseState(io.noise[l]);
      m_renderers[l]->gainPlan().endGainRun(io.gain[l], run);
    }
  }

  // Each chain's input into its lanes: white noise in both channels alike
  // straight from the generator, any other source through its run buffers.
  void fillLanes(int run) {
    for (int l = 0; l < m_laneCount; ++l) {
      ChainRenderer& renderer = *m_renderers[m_lanes[l].chain];
      if (m_lanes[l].channel != 0)
        continue;
      if (renderer.plainMono()) {
        renderer.fillWhiteLane(m_x + l, m_stride, run);
        continue;
      }
      renderer.fillRunInput(run);
      copyToLanes(l, run);
      if (renderer.apart())
        copyToLanes(l + 1, run);
    }
    for (int l = m_laneCount; l < m_stride; ++l)
      for (int k = 0; k < run; ++k)
        m_x[k * m_stride + l] = 0.0;
  }
  void copyToLanes(int l, int run) {
    const double* x = laneRun(l);
    for (int k = 0; k < run; ++k)
      m_x[k * m_stride + l] = x[k];
  }
  void copyFromLanes(int l, int run) {
    double* x = laneRun(l);
    for (int k = 0; k < run; ++k)
      x[k] = m_x[k * m_stride + l];
  }

  void processSections(int run) {
    const std::size_t sections = m_renderers[0]->sectionCount();
    std::size_t j = 0;
    for (; j + 1 < sections; j += 2) {
      toLanes(m_a, j);
      toLanes(m_b, j + 1);
      runLanePair(m_set, m_a, m_b, m_x, run, m_stride);
      fromLanes(m_a, j, run);
      fromLanes(m_b, j + 1, run);
    }
    if (j < sections) {
      toLanes(m_a, j);
      runLaneSingle(m_set, m_a, m_x, run, m_stride);
      fromLanes(m_a, j, run);
    }
  }

  // Plans that read the same curves as the first chain's and stand where
  // they stand (variations that differ in their noise alone) take each
  // block from there rather than compute it again.
  void followFirst() {
    ChainRenderer& first = *m_renderers[0];
    const std::size_t sections = first.sectionCount();
    m_follows = std::make_unique<bool[]>(sections * MaxLaneChains);
    for (int k = 1; k < m_count; ++k) {
      ChainRenderer& renderer = *m_renderers[k];
      bool* follows = m_follows.get() + k * sections;
      for (std::size_t j = 0; j < sections; ++j)
        follows[j] = renderer.plan(j).samePlace(first.plan(j));
      const bool gain = renderer.gainPlan().samePlace(first.gainPlan());
      renderer.follow(sections > 0 ? &first.plan(0) : nullptr, follows,
                      gain ? &first.gainPlan() : nullptr);
    }
  }

  double* laneRun(int l) { return m_renderers[m_lanes[l].chain]->channelRun(m_lanes[l].channel); }

  // Section J of every lane; idle lanes hold zeros, which stay zeros.
  void toLanes(LaneSection& section, std::size_t j) {
    section = {};
    section.flat = true;
    for (int l = 0; l < m_laneCount; ++l) {
      ChainRenderer& renderer = *m_renderers[m_lanes[l].chain];
      renderer.plan(j).toLane(section, l, renderer.state(j, m_lanes[l].channel));
      section.flat = section.flat && renderer.plan(j).flat();
    }
  }
  void fromLanes(const LaneSection& section, std::size_t j, int run) {
    for (int l = 0; l < m_laneCount; ++l) {
      ChainRenderer& renderer = *m_renderers[m_lanes[l].chain];
      const int channel = m_lanes[l].channel;
      renderer.plan(j).fromLane(section, l, renderer.state(j, channel), channel == 0, run);
    }
  }

  ChainRenderer* const* m_renderers;
  int m_count;
  LaneSet m_set;
  std::unique_ptr<bool[]> m_follows;
  std::vector<LaneSection> m_sectionLanes; // every section, for a plain run
  Lane m_lanes[MaxLanes];
  int m_laneCount = 0;
  int m_plainCount = 0; // lanes of white noise in both channels alike
  int m_stride = 1;
  LaneSection m_a, m_b;
  double m_x[ChainRenderer::MaxRun * MaxLanes];
};

// Takes the right states apart for a source with a width, each from its
// left one, or joins them again for a mono source.
void placeChannels(RenderChains& chains) {
  const bool apart = !chains.source.mono();
  if (apart && !chains.channelsApart)
    for (SectionPair& s : chains.sections)
      s.right = s.left;
  chains.channelsApart = apart;
}

// Renders into Buffer as Request asks (see renderNoise).
void renderFrames(ChainRenderer& renderer, std::int16_t* buffer, RenderRequest request,
                  int frames) {
  const int kept = std::min(std::max(request.keptFrames, 0), std::max(frames, 0));
  renderer.skip(kept);
  FrameStore<RoundedSamples> store(buffer, request.fadeWeight);
  renderer.render(store, kept, frames);
}

// Checks the chains, readies the source for their rate, places the
// channels and hands a renderer over them to fillFrames.
template <class Fill> void renderChains(RenderChains& chains, Fill&& fillFrames) {
  checkChains(chains);
  if (!chains.source.plain())
    chains.source.prepare(chains.gainPlan->sampleRate());
  placeChannels(chains);
  ChainRenderer renderer(chains);
  fillFrames(renderer);
}

// Checks and readies each of Count chains as renderChains does, and hands
// a lane renderer over them to fillFrames.
template <class Fill>
void renderChainsInLanes(RenderChains* const* chains, int count, LaneSet set, Fill&& fillFrames) {
  if (count < 1 || count > MaxLaneChains)
    throw std::invalid_argument("A lane render takes 1 to " + std::to_string(MaxLaneChains) +
                                " chains");
  std::vector<std::unique_ptr<ChainRenderer>> renderers;
  ChainRenderer* pointers[MaxLaneChains];
  for (int k = 0; k < count; ++k) {
    RenderChains& c = *chains[k];
    checkChains(c);
    if (c.plans.size() != chains[0]->plans.size())
      throw std::invalid_argument("Chains rendered in lanes differ in their number of plans");
    if (!c.source.plain())
      c.source.prepare(c.gainPlan->sampleRate());
    placeChannels(c);
    renderers.push_back(std::make_unique<ChainRenderer>(c));
    pointers[k] = renderers.back().get();
  }
  auto lanes = std::make_unique<LaneRenderer>(pointers, count, set);
  fillFrames(*lanes);
}

// Frames fresh frames into each chain's buffer through a lane renderer.
template <class Format, class Sample>
void renderInLanes(RenderChains* const* chains, Sample* const* buffers, int count, int frames,
                   LaneSet set) {
  renderChainsInLanes(chains, count, set, [&](LaneRenderer& lanes) {
    std::vector<FrameStore<Format>> stores;
    for (int k = 0; k < count; ++k)
      stores.emplace_back(buffers[k]);
    lanes.render(stores.data(), 0, std::max(frames, 0));
  });
}

} // namespace

void renderNoiseInLanes(RenderChains* const* chains, std::int16_t* const* buffers, int count,
                        int frames, LaneSet set) {
  renderInLanes<RoundedSamples>(chains, buffers, count, frames, set);
}

void renderNoiseValuesInLanes(RenderChains* const* chains, double* const* values, int count,
                              int frames, ValueRange range, LaneSet set) {
  if (range == ValueRange::Headroom)
    renderInLanes<HeadroomValues>(chains, values, count, frames, set);
  else
    renderInLanes<LimitedValues>(chains, values, count, frames, set);
}

void renderNoise(RenderChains& chains, std::int16_t* buffer, RenderRequest request, int n) {
  renderChains(chains,
               [&](ChainRenderer& renderer) { renderFrames(renderer, buffer, request, n / 2); });
}

void renderNoiseValues(RenderChains& chains, double* v, int frames, ValueRange range) {
  // The range is chosen once per call: each store is its own instance of
  // the render loop.
  const auto renderInto = [&](auto&& store) {
    renderChains(chains,
                 [&](ChainRenderer& renderer) { renderer.render(store, 0, std::max(frames, 0)); });
  };
  if (range == ValueRange::Headroom)
    renderInto(FrameStore<HeadroomValues>(v));
  else
    renderInto(FrameStore<LimitedValues>(v));
}

} // namespace quellora
