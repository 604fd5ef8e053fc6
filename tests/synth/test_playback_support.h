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

using synthtest::SetPoints;

// A small document: moving low-pass and peak filters, a moving amplitude.
// Two instances are built alike, so that a reference render never shares a
// curve (and its playback cursor) with the engine.
struct TDocFilters {
  std::vector<std::unique_ptr<Filter>> Filters;
  Filter Amp;

  explicit TDocFilters(int count = 2) {
    Amp.setFilterType(FilterType::Amplitude);
    SetPoints(Amp.curve(0), {{0.0, -2.0}, {1.0, 3.0}, {2.0, 0.0}});
    for (int I = 0; I < count; ++I) {
      auto F = std::make_unique<Filter>();
      if (I % 2 == 0) {
        F->setFilterType(FilterType::LowPass);
        SetPoints(F->curve(0), {{0.0, 500.0 + 100 * I}, {1.0, 7000.0}, {2.0, 900.0}});
        SetPoints(F->curve(1), {{0.0, 40.0}, {2.0, 60.0}});
      } else {
        F->setFilterType(FilterType::Peak);
        SetPoints(F->curve(0), {{0.0, 2500.0}, {2.0, 800.0}});
        SetPoints(F->curve(1), {{0.0, 20.0}});
        SetPoints(F->curve(2), {{0.0, 1.5}, {2.0, -1.0}});
      }
      Filters.push_back(std::move(F));
    }
  }

  // The edit the live-update tests make: the first filter's frequency jumps.
  void Edit() { SetPoints(Filters[0]->curve(0), {{0.0, 150.0}, {2.0, 200.0}}); }
};

// Consecutive fresh buffers of a playback started at baseTime, from the
// generator's start value: what the engine must play.
inline std::vector<std::int16_t> ReferenceFrames(TDocFilters& Doc, double BaseTime, int Buffers) {
  RenderChains Chains = RenderChains::make(Doc.Filters, Doc.Amp);
  seekChains(Chains, BaseTime);
  std::vector<std::int16_t> Out(static_cast<std::size_t>(Buffers) * Values);
  for (int B = 0; B < Buffers; ++B)
    renderNoise(Chains, Out.data() + static_cast<std::size_t>(B) * Values, FreshRender, Values);
  return Out;
}

// The engine on a test wave output that the test drives by hand.
struct TRig {
  explicit TRig(TestWaveOut::Fault fault = TestWaveOut::Fault::None,
                std::uint32_t PositionStart = 0, int FilterCount = 2)
      : Doc(FilterCount) {
    auto Out = std::make_unique<TestWaveOut>(fault, PositionStart);
    Device = Out.get();
    Engine = std::make_unique<PlayEngine>(std::move(Out));
  }
  ~TRig() { Engine.reset(); }

  void Start(double BaseTime = 0.0) { Engine->start(BaseTime, Doc.Filters, Doc.Amp); }
  // Waits until the device has seen Count writes in all.
  void WaitForWrites(int count) {
    ASSERT_TRUE(Device->waitFor([count](const TestWaveOut::Stats& S) { return S.writes >= count; }))
        << "the engine did not queue buffer " << count;
  }
  // Plays one whole buffer and waits for the engine to queue the next.
  void PlayBuffer() {
    const int Writes = Device->stats().writes;
    ASSERT_EQ(Device->advance(Frames), static_cast<std::size_t>(Frames));
    WaitForWrites(Writes + 1);
  }

  TDocFilters Doc;
  TestWaveOut* Device = nullptr;
  std::unique_ptr<PlayEngine> Engine;
};

} // namespace playtest

} // namespace quellora
