#pragma once
// A playback engine on the test wave output, and an independent render of
// what it should play.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "synth/Filter.h"
#include "synth/Noise.h"
#include "synth/Playback.h"
#include "synth/audio/TestWaveOut.h"

#include "curve_points.h"

namespace quellora {

namespace playtest {

constexpr int Frames = PlayState::BufferFrames;
constexpr int Values = PlayState::BufferValues;
constexpr double Rate = 44100.0;

using synthtest::setPoints;

// A small document: moving low-pass and peak filters, a moving amplitude.
// Two instances are built alike, so that a reference render never shares a
// curve (and its playback cursor) with the engine.
struct DocFilters {
  std::vector<std::unique_ptr<Filter>> filters;
  Filter amp;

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
};

// Consecutive fresh buffers of a playback started at baseTime, from the
// generator's start value: what the engine must play.
inline std::vector<std::int16_t> referenceFrames(DocFilters& doc, double baseTime, int buffers) {
  RenderChains chains = RenderChains::make(doc.filters, doc.amp);
  seekChains(chains, baseTime);
  std::vector<std::int16_t> out(static_cast<std::size_t>(buffers) * Values);
  for (int b = 0; b < buffers; ++b)
    renderNoise(chains, out.data() + static_cast<std::size_t>(b) * Values, RenderRequest::fresh(),
                Values);
  return out;
}

// The engine on a test wave output that the test drives by hand.
struct Rig {
  explicit Rig(TestWaveOut::Fault fault = TestWaveOut::Fault::None, std::uint32_t positionStart = 0,
               int filterCount = 2)
      : doc(filterCount) {
    auto out = std::make_unique<TestWaveOut>(fault, positionStart);
    device = out.get();
    engine = std::make_unique<PlayEngine>(std::move(out));
  }
  ~Rig() { engine.reset(); }

  void start(double baseTime = 0.0) { engine->start(baseTime, doc.filters, doc.amp); }
  // Waits until the device has seen Count writes in all.
  void waitForWrites(int count) {
    ASSERT_TRUE(device->waitFor([count](const TestWaveOut::Stats& s) { return s.writes >= count; }))
        << "the engine did not queue buffer " << count;
  }
  // Plays one whole buffer and waits for the engine to queue the next.
  void playBuffer() {
    const int writes = device->stats().writes;
    ASSERT_EQ(device->advance(Frames), static_cast<std::size_t>(Frames));
    waitForWrites(writes + 1);
  }

  DocFilters doc;
  TestWaveOut* device = nullptr;
  std::unique_ptr<PlayEngine> engine;
};

} // namespace playtest

} // namespace quellora
