// Sections driven past what their formulas can take recover: a frequency
// swept above half the sample rate, and a gain of thousands of dB.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "test_filter_support.h"

namespace quellora {

using namespace synthtest;

namespace {

constexpr int Rate = 44100;

// Renders Seconds of sound in one-frame pieces and checks after each frame
// that every section's state is finite when Finite is asked for.
std::vector<std::int16_t> RenderLeft(Rig& S, double Seconds, bool CheckFinite) {
  const int Frames = static_cast<int>(Seconds * Rate);
  std::vector<std::int16_t> Left(Frames);
  std::int16_t Frame[2];
  for (int I = 0; I < Frames; ++I) {
    renderNoise(S.Chains, Frame, FreshRender, 2);
    Left[I] = Frame[0];
    if (CheckFinite)
      for (const auto& F : S.Chains.leftChain) {
        EXPECT_TRUE(std::isfinite(F->z1()) && std::isfinite(F->z2())) << "frame " << I;
        if (!std::isfinite(F->z1()) || !std::isfinite(F->z2()))
          return Left;
      }
  }
  return Left;
}

int MaxDifference(const std::vector<std::int16_t>& A, const std::vector<std::int16_t>& B,
                  double From, double To) {
  int Max = 0;
  for (int I = static_cast<int>(From * Rate); I < static_cast<int>(To * Rate); ++I)
    Max = std::max(Max, std::abs(A[I] - B[I]));
  return Max;
}

int CountAt(const std::vector<std::int16_t>& A, std::int16_t V, double From, double To) {
  int N = 0;
  for (int I = static_cast<int>(From * Rate); I < static_cast<int>(To * Rate); ++I)
    N += A[I] == V;
  return N;
}

int peak(const std::vector<std::int16_t>& A, double From, double To) {
  int Max = 0;
  for (int I = static_cast<int>(From * Rate); I < static_cast<int>(To * Rate); ++I)
    Max = std::max(Max, std::abs(int(A[I])));
  return Max;
}

} // namespace

// A sweep to 30 kHz and back: the section's state stays finite all the way
// and, once the frequency is back, it sounds like a section that never
// swept. Held at half the sample rate, the peak and shelf shapes leave a
// pole on the unit circle: they ring loudly (but finitely) there, while
// the other shapes stay in range throughout.
TEST(FilterRecovery, SweepPastHalfTheSampleRateAndBack) {
  const struct {
    FilterType Type;
    bool StaysInRange;
  } Cases[] = {{FilterType::LowPass, true},   {FilterType::HighPass, true},
               {FilterType::BandPass, true},  {FilterType::Notch, true},
               {FilterType::Peak, false},     {FilterType::LowShelf, false},
               {FilterType::HighShelf, false}};
  for (const auto& C : Cases) {
    Rig Swept;
    Swept.Filters.push_back(MakeFilter(
        C.Type, {{0.0, 1000.0}, {0.4, 30000.0}, {0.6, 30000.0}, {1.0, 1000.0}, {10.0, 1000.0}},
        {{0.0, 50.0}}, {{0.0, 6.0}}));
    Swept.Amp = MakeAmplitude({{0.0, -20.0}});
    Swept.Start();
    const auto A = RenderLeft(Swept, 1.5, true);

    Rig Steady;
    Steady.Filters.push_back(MakeFilter(C.Type, {{0.0, 1000.0}}, {{0.0, 50.0}}, {{0.0, 6.0}}));
    Steady.Amp = MakeAmplitude({{0.0, -20.0}});
    Steady.Start();
    const auto B = RenderLeft(Steady, 1.5, false);

    if (C.StaysInRange) {
      EXPECT_EQ(CountAt(A, -16380, 0.0, 1.5), 0) << int(C.Type);
      EXPECT_EQ(CountAt(A, 16380, 0.0, 1.5), 0) << int(C.Type);
    }
    EXPECT_LE(MaxDifference(A, B, 1.3, 1.5), 1) << int(C.Type);
    EXPECT_GT(peak(A, 1.3, 1.5), 10) << int(C.Type);
  }
}

// A gain curve that jumps to 5000 dB for a tenth of a second: while it lasts
// the section's output is not a number (stored as the lower limit); after
// it the section is cleared at a block start and is ordinary filtered noise
// again.
TEST(FilterRecovery, AbsurdGainForATenthOfASecond) {
  for (const FilterType Type : {FilterType::Peak, FilterType::LowShelf, FilterType::HighShelf}) {
    Rig Jump;
    Jump.Filters.push_back(MakeFilter(
        Type, {{0.0, 1000.0}}, {{0.0, 50.0}},
        {{0.0, 0.0}, {0.2, 0.0}, {0.2, 5000.0}, {0.3, 5000.0}, {0.3, 0.0}, {10.0, 0.0}}));
    Jump.Amp = MakeAmplitude({{0.0, -20.0}});
    Jump.Start();
    const auto A = RenderLeft(Jump, 1.0, false);

    Rig Plain;
    Plain.Filters.push_back(MakeFilter(Type, {{0.0, 1000.0}}, {{0.0, 50.0}}, {{0.0, 0.0}}));
    Plain.Amp = MakeAmplitude({{0.0, -20.0}});
    Plain.Start();
    const auto B = RenderLeft(Plain, 1.0, false);

    EXPECT_LE(MaxDifference(A, B, 0.0, 0.19), 1) << int(Type);
    EXPECT_GT(CountAt(A, -16380, 0.21, 0.29), 0) << int(Type);
    EXPECT_EQ(CountAt(A, -16380, 0.35, 1.0), 0) << int(Type);
    EXPECT_LE(MaxDifference(A, B, 0.5, 1.0), 1) << int(Type);
    EXPECT_GT(peak(A, 0.5, 1.0), 10) << int(Type);
    for (const auto& F : Jump.Chains.leftChain)
      EXPECT_TRUE(std::isfinite(F->z1()) && std::isfinite(F->z2()));
  }
}

namespace {

// Noise values as the renderer takes them: the generator's sequence from its
// start value, limited, halved and rounded (no filter, unity gain).
std::vector<std::int16_t> PlainNoise(double Seconds) {
  std::uint32_t state = NoiseStartState;
  std::vector<std::int16_t> Out(static_cast<std::size_t>(Seconds * Rate));
  for (auto& V : Out) {
    const double S = std::clamp(nextNoise(state) - 32768.0, -32760.0, 32760.0);
    V = static_cast<std::int16_t>(std::nearbyint(S / 2.0));
  }
  return Out;
}

} // namespace

// One drag put the frequency nodes far below 0 Hz: the low-pass falls to
// 0 Hz, a double pole on the unit circle, and stays there. From the first
// block that starts at 0 Hz on it is silent, not stuck at a DC level.
TEST(FilterRecovery, LowPassFallingToZeroHertzFallsSilent) {
  Rig S;
  S.Filters.push_back(MakeFilter(FilterType::LowPass,
                                 {{0.0, 400.0}, {0.2, -5500.0}, {5.0, -5500.0}}, {{0.0, 20.0}}));
  S.Start();
  const auto Left = RenderLeft(S, 1.0, true);
  EXPECT_GT(peak(Left, 0.0, 0.1), 1000);
  // The frequency reaches 0 Hz just after 0.1 s; the block starting at
  // 0.12 s at the latest starts there.
  EXPECT_EQ(peak(Left, 0.13, 1.0), 0);
}

// A high-pass at 0 Hz has the same poles and zeros that cancel them: once
// a block starts there, it passes its input exactly.
TEST(FilterRecovery, HighPassAtZeroHertzPassesItsInput) {
  Rig S;
  S.Filters.push_back(MakeFilter(FilterType::HighPass,
                                 {{0.0, 3000.0}, {0.2, -100.0}, {5.0, -100.0}}, {{0.0, 20.0}}));
  S.Start();
  const auto Left = RenderLeft(S, 1.0, true);
  const auto Input = PlainNoise(1.0);
  EXPECT_GT(MaxDifference(Left, Input, 0.0, 0.1), 1000);
  EXPECT_EQ(MaxDifference(Left, Input, 0.2, 1.0), 0);
}

} // namespace quellora
