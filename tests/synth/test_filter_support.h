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

inline std::unique_ptr<Filter> MakeFilter(FilterType Type, Points Freq, Points Band = {},
                                          Points Gain = {}) {
  auto F = std::make_unique<Filter>();
  F->setFilterType(Type);
  SetPoints(F->curve(0), Freq);
  SetPoints(F->curve(1), Band);
  SetPoints(F->curve(2), Gain);
  return F;
}

inline std::unique_ptr<Filter> MakeAmplitude(Points Amp = {}) {
  auto F = std::make_unique<Filter>();
  F->setFilterType(FilterType::Amplitude);
  SetPoints(F->curve(0), Amp);
  return F;
}

// Document-side filters and the render chains made from them.
struct Rig {
  std::vector<std::unique_ptr<Filter>> Filters;
  std::unique_ptr<Filter> Amp = MakeAmplitude();
  RenderChains Chains;

  // Copies of the filters, sought to Time.
  void Start(double time = 0.0) {
    Chains = RenderChains::make(Filters, *Amp);
    seekChains(Chains, time);
  }
};

// A chain of every type with moving curves, for comparisons between paths.
inline void AddMixedFilters(Rig& S) {
  S.Filters.push_back(
      MakeFilter(FilterType::LowPass, {{0.0, 8000.0}, {0.3, 300.0}}, {{0.0, 40.0}}));
  S.Filters.push_back(MakeFilter(FilterType::Peak, {{0.0, 500.0}, {0.25, 3000.0}},
                                 {{0.0, 20.0}, {0.2, 60.0}}, {{0, 6}}));
  S.Filters.push_back(MakeFilter(FilterType::HighPass, {{0.0, 50.0}, {0.1, 400.0}}, {{0.0, 10.0}}));
  S.Filters.push_back(
      MakeFilter(FilterType::LowShelf, {{0.0, 200.0}}, {{0.0, 30.0}}, {{0.0, -6.0}, {0.3, 6.0}}));
  S.Filters.push_back(MakeFilter(FilterType::Notch, {{0.0, 1000.0}, {0.2, 2000.0}}, {{0.0, 50.0}}));
  S.Filters.push_back(MakeFilter(FilterType::HighShelf, {{0.0, 5000.0}}, {{0.0, 30.0}},
                                 {{0.0, 3.0}, {0.15, -9.0}}));
  S.Filters.push_back(
      MakeFilter(FilterType::BandPass, {{0.0, 700.0}, {0.3, 1400.0}}, {{0.0, 70.0}}));
  S.Filters.push_back(MakeFilter(FilterType::None, {}));
  S.Amp = MakeAmplitude({{0.0, -3.0}, {0.2, 0.0}, {0.35, -6.0}});
}

// A value of the chains' output as the renderer writes it: limited, then
// halved and rounded.
inline std::int16_t ReferenceSample(double Y) {
  if (std::isnan(Y) || Y < -32760.0)
    Y = -32760.0;
  if (Y > 32760.0)
    Y = 32760.0;
  return static_cast<std::int16_t>(std::nearbyint(Y / 2.0));
}

// The frame algorithm written out one sample at a time: the frame's input
// from NextInput(Left, Right), the left chain, the right chain, the gain,
// limit and halve.
template <class FNextInput>
void RenderFrameByFrame(RenderChains& C, std::int16_t* B, int FrameCount, FNextInput NextInput) {
  for (int I = 0; I < FrameCount; ++I) {
    double In[2];
    NextInput(In[0], In[1]);
    const double Gain = C.gainCopy->coef(0);
    for (int Ch = 0; Ch < 2; ++Ch) {
      double X = In[Ch];
      for (const auto& F : Ch == 0 ? C.leftChain : C.rightChain) {
        X = F->process(X);
        F->advance(PlaybackCursor);
      }
      B[2 * I + Ch] = ReferenceSample(X * Gain);
    }
    C.gainCopy->advanceGain(PlaybackCursor);
  }
}

// Values of old content (both channels interleaved) for a render to fade
// from.
inline std::vector<std::int16_t> OldContent(int Values) {
  std::vector<std::int16_t> B(static_cast<std::size_t>(Values));
  for (int I = 0; I < Values; ++I)
    B[I] = static_cast<std::int16_t>((I * 37) % 20001 - 10000);
  return B;
}

// What a mixing render must leave in a buffer of Old content: frames before
// First as they were, then the fresh frames New (New[0] belongs to frame
// First) mixed in at weight Fade, growing by 1/256 per frame while it is at
// most 1, then New as it is.
inline std::vector<std::int16_t> Faded(const std::vector<std::int16_t>& Old,
                                       const std::vector<std::int16_t>& New, int First,
                                       double Fade) {
  std::vector<std::int16_t> Out = Old;
  const int Frames = static_cast<int>(Old.size() / 2);
  for (int I = First; I < Frames; ++I) {
    for (int Ch = 0; Ch < 2; ++Ch) {
      const int K = 2 * I + Ch;
      const std::int16_t N = New[K - 2 * First];
      Out[K] = Fade <= 1.0
                   ? static_cast<std::int16_t>(std::nearbyint(Old[K] * (1.0 - Fade) + N * Fade))
                   : N;
    }
    if (Fade <= 1.0)
      Fade += 1.0 / 256.0;
  }
  return Out;
}

// Skipped frames one at a time: every copy and the gain advance, nothing is
// processed.
inline void SkipFrameByFrame(RenderChains& C, int FrameCount) {
  for (int I = 0; I < FrameCount; ++I) {
    for (std::size_t J = 0; J < C.leftChain.size(); ++J) {
      C.leftChain[J]->advance(PlaybackCursor);
      C.rightChain[J]->advance(PlaybackCursor);
    }
    C.gainCopy->advanceGain(PlaybackCursor);
  }
}

} // namespace synthtest

} // namespace quellora
