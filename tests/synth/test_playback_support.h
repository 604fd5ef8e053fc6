#pragma once
// The playback engine's tests: a small design, independent renders of what
// it should play, and the engine on a test device that the test steps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "synth/DesignSnapshot.h"
#include "synth/Filter.h"
#include "synth/Noise.h"
#include "synth/NoiseValues.h"
#include "synth/Playback.h"
#include "synth/SampleFormats.h"
#include "synth/audio/TestWaveOut.h"

#include "curve_points.h"

namespace quellora {

namespace playtest {

constexpr double Rate = 44100.0;

using synthtest::setPoints;

// A small design: moving low-pass and peak filters, a moving amplitude. Two
// instances are built alike, so that a reference render never shares a
// curve (and its cursor) with the engine.
struct DocFilters {
  std::vector<std::unique_ptr<Filter>> filters;
  Filter amp;
  NoiseSource source;

  explicit DocFilters(int count = 2) {
    amp.setFilterType(FilterType::Amplitude);
    setPoints(amp.curve(0), {{0.0, -2.0}, {1.0, 3.0}, {2.0, 0.0}});
    for (int i = 0; i < count; ++i) {
      auto f = std::make_unique<Filter>();
      if (i % 2 == 0) {
        f->setFilterType(FilterType::LowPass);
        setPoints(f->curve(0), {{0.0, 500.0 + 100 * i}, {1.0, 7000.0}, {2.0, 900.0}});
        setPoints(f->curve(1), {{0.0, 40.0}, {2.0, 60.0}});
      } else {
        f->setFilterType(FilterType::Peak);
        setPoints(f->curve(0), {{0.0, 2500.0}, {2.0, 800.0}});
        setPoints(f->curve(1), {{0.0, 20.0}});
        setPoints(f->curve(2), {{0.0, 1.5}, {2.0, -1.0}});
      }
      filters.push_back(std::move(f));
    }
  }

  // The edit the live-update tests make: the first filter's frequency jumps.
  void edit() { setPoints(filters[0]->curve(0), {{0.0, 150.0}, {2.0, 200.0}}); }

  std::vector<const Filter*> heard() const {
    std::vector<const Filter*> list;
    for (const auto& f : filters)
      list.push_back(f.get());
    return list;
  }
};

// The values v of a render started at baseTime at Rate, from the
// generator's start value: what the engine must play.
inline std::vector<double> referenceValues(DocFilters& doc, double baseTime, int frames,
                                           double rate = Rate) {
  RenderChains chains = RenderChains::make(doc.filters, doc.amp, NoiseStartState, doc.source);
  setChainsSampleRate(chains, static_cast<float>(rate));
  seekChains(chains, baseTime);
  std::vector<double> v(2 * static_cast<std::size_t>(frames));
  renderNoiseValues(chains, v.data(), frames, ValueRange::Headroom);
  return v;
}

// The same as a 16-bit render writes it.
inline std::vector<std::int16_t> referenceFrames(DocFilters& doc, double baseTime, int frames,
                                                 double rate = Rate) {
  RenderChains chains = RenderChains::make(doc.filters, doc.amp, NoiseStartState, doc.source);
  setChainsSampleRate(chains, static_cast<float>(rate));
  seekChains(chains, baseTime);
  std::vector<std::int16_t> out(2 * static_cast<std::size_t>(frames));
  renderNoise(chains, out.data(), RenderRequest::fresh(), 2 * frames);
  return out;
}

inline std::vector<std::int16_t> quantised16(const std::vector<double>& v) {
  std::vector<std::int16_t> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i)
    out[i] = quantiseSample16(std::clamp(v[i], -LimitedValue, LimitedValue));
  return out;
}

// The engine on a test device that the test steps.
struct Rig {
  explicit Rig(TestWaveOut::Fault fault = TestWaveOut::Fault::None, int filterCount = 2,
               double rate = Rate)
      : doc(filterCount) {
    auto out = std::make_unique<TestWaveOut>(fault, rate);
    device = out.get();
    engine = std::make_unique<PlayEngine>(std::move(out));
  }
  ~Rig() { engine.reset(); }

  void start(double baseTime = 0.0) {
    engine->start(baseTime, doc.filters, doc.amp, PlayEngine::NoEnd, NoiseStartState, doc.source);
  }
  // Asks for Frames frames in buffers of Buffer frames.
  void pull(int frames, int buffer = 512) {
    for (int done = 0; done < frames; done += buffer)
      ASSERT_EQ(device->pull(std::min(buffer, frames - done)),
                static_cast<std::size_t>(std::min(buffer, frames - done)));
  }

  DocFilters doc;
  TestWaveOut* device = nullptr;
  std::unique_ptr<PlayEngine> engine;
};

} // namespace playtest

} // namespace quellora
